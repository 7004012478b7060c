/*
 * Puts an item chooser into a choice alert with three buttons. The chooser must exist before the
 * base class is constructed, so the public constructor creates it and delegates to the private
 * one, which also keeps the pointer.
 */
#include "pivot/ui/PivotFilterSheet.h"

#include "pivot/ui/PivotItemChooser.h"

namespace tarnell {
namespace {

PivotItemChooser* pivotFilterChooser(PivotItemChoice choice) {
  auto* chooser = new PivotItemChooser(std::move(choice));
  chooser->setMinimumWidth(450);
  return chooser;
}

}  // namespace

PivotFilterSheet::PivotFilterSheet(const QString& fieldName, PivotItemChoice choice, QWidget* parent)
    : PivotFilterSheet(fieldName, pivotFilterChooser(std::move(choice)), parent) {}

PivotFilterSheet::PivotFilterSheet(const QString& fieldName, PivotItemChooser* chooser, QWidget* parent)
    : ChoiceAlert(parent, QStringLiteral("Filter ") + fieldName,
                  QStringLiteral("Filters combine with AND. Searching narrows this list without changing your selection."),
                  {QStringLiteral("Apply"), QStringLiteral("Cancel"), QStringLiteral("Remove Filter")}, chooser),
      chooser_(chooser) {}

// An empty result counts as Cancel, so callers need to compare button titles only.
QString PivotFilterSheet::ask() {
  const QString pressed = ChoiceAlert::ask();
  return pressed.isEmpty() ? QStringLiteral("Cancel") : pressed;
}

}  // namespace tarnell
