/*
 * Adds the shared top and bottom of a table dialog to the caller's layout. Each function appends,
 * so the order of the calls is the order on screen, and the dialog is the parent that deletes the
 * widgets.
 */
#include "tables/ui/TableDialogParts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnell {

void addTableDialogHeading(QDialog& dialog, QVBoxLayout& layout, const QString& message, const QString& explanation) {
  auto* title = new QLabel(message, &dialog);
  // Changing a copy of the label's font keeps its family and size.
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout.addWidget(title);
  auto* informative = new QLabel(explanation, &dialog);
  informative->setWordWrap(true);
  layout.addWidget(informative);
}

QPushButton* addTableDialogButtons(QDialog& dialog, QVBoxLayout& layout, QDialogButtonBox** box) {
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  apply->setDefault(true);
  // These connections end a running exec() with Accepted or Rejected.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout.addWidget(buttons);
  if (box) *box = buttons;
  return apply;
}

}  // namespace tarnell
