/*
 * Packs controls into one margin-free horizontal row widget, which becomes their parent.
 */
#include "printing/ui/PrintFormRows.h"

#include <QHBoxLayout>
#include <QWidget>

namespace tarnell {

QWidget* printFormRow(const std::vector<QWidget*>& controls) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* control : controls) layout->addWidget(control);
  // Takes up the spare width, keeping the controls at the left.
  layout->addStretch(1);
  return row;
}

}  // namespace tarnell
