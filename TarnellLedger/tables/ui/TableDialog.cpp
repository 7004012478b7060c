/*
 * Builds the modal form that collects a table's name, range, style, totals and banding, and hands
 * the choices back as JSON. One call to ask covers the whole cycle: the constructor fills the
 * controls from the existing table or the proposed values, exec waits for the user, and answers
 * reads the controls. The table itself is taken as const and not changed here. For a new table the
 * range field also drives the list of totals columns, which is rebuilt on each edit.
 */
#include "tables/ui/TableDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "tables/TableLayout.h"
#include "tables/ui/TableDialogParts.h"

namespace tarnell {

// headerText is moved into the member before the body runs; the body relies on that, because its
// call to listTotalsColumns reads headerText_.
TableDialog::TableDialog(const SpreadsheetTable* existing, const std::string& proposedName, const std::string& rangeText,
                         TableHeaderText headerText, QWidget* parent)
    : QDialog(parent), headerText_(std::move(headerText)) {
  setWindowTitle(existing ? QStringLiteral("Table Options") : QStringLiteral("Create Table"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  addTableDialogHeading(*this, *layout, windowTitle(),
                        QStringLiteral("The first row contains headers. Typing directly below a table expands it. "
                                       "The range includes the totals row when enabled."));

  auto* accessory = new QWidget(this);
  accessory->setFixedWidth(390);
  auto* form = new QFormLayout(accessory);
  form->setVerticalSpacing(10);
  // The label is also the control's accessible name, and answers() uses the same words as its
  // keys.
  const auto row = [&](const char* label, QWidget* control) {
    control->setAccessibleName(QString::fromUtf8(label));
    form->addRow(QString::fromUtf8(label), control);
  };
  name_ = new QLineEdit(QString::fromStdString(existing ? existing->name : proposedName), accessory);
  // Read-only text can still be selected and copied, but answers() then returns the name the table
  // already has.
  name_->setReadOnly(existing != nullptr);
  row("Table name", name_);
  range_ = new QLineEdit(QString::fromStdString(rangeText), accessory);
  row("Range", range_);
  style_ = new QComboBox(accessory);
  for (const std::string& name : builtInTableStyleNames()) style_->addItem(QString::fromStdString(name));
  if (existing) {
    // setCurrentText on a non-editable box ignores a text that is not in the list. Without the
    // added entry, a table with a style outside the built-in ones would show the first style, and
    // Apply would report that one.
    if (style_->findText(QString::fromStdString(existing->styleName)) < 0)
      style_->addItem(QString::fromStdString(existing->styleName));
    style_->setCurrentText(QString::fromStdString(existing->styleName));
  }
  row("Style", style_);
  column_ = new QComboBox(accessory);
  // Must come after range_ and column_ are created, since the call reads one and fills the other.
  listTotalsColumns(existing);
  // A new table's columns follow its range as the range is typed.
  if (!existing) connect(range_, &QLineEdit::textChanged, this, [this] { listTotalsColumns(nullptr); });
  row("Totals column", column_);
  aggregation_ = new QComboBox(accessory);
  for (const std::string& title : tableAggregationTitles()) aggregation_->addItem(QString::fromStdString(title));
  row("Aggregation", aggregation_);
  auto* boxes = new QWidget(accessory);
  auto* boxRow = new QHBoxLayout(boxes);
  boxRow->setContentsMargins(0, 0, 0, 0);
  totals_ = new QCheckBox(QStringLiteral("Show totals row"), boxes);
  // A new table starts with no totals row and with banding on; an existing one shows its own
  // settings.
  totals_->setChecked(existing && existing->totals);
  banded_ = new QCheckBox(QStringLiteral("Banded rows"), boxes);
  banded_->setChecked(!existing || existing->stripes);
  boxRow->addWidget(totals_);
  boxRow->addWidget(banded_);
  form->addRow(boxes);
  layout->addWidget(accessory);

  apply_ = addTableDialogButtons(*this, *layout);
}

// Rebuilds the list and restores the choice by text, not position, so a column that moves stays
// chosen. If "Sales" is no longer there, findText gives -1 and max turns that into 0, the "Keep
// column totals" entry.
void TableDialog::listTotalsColumns(const SpreadsheetTable* existing) {
  const QString chosen = column_->currentText();
  column_->clear();
  column_->addItem(QStringLiteral("Keep column totals"));
  for (const std::string& name : tableTotalsColumnNames(existing, range_->text().toStdString(), headerText_))
    column_->addItem(QString::fromStdString(name));
  column_->setCurrentIndex(std::max(0, column_->findText(chosen)));
}

// The pop-ups are reported by their shown text, so an untouched totals column comes back as "Keep
// column totals". "button" is fixed because ask calls this only after the dialog was accepted.
nlohmann::json TableDialog::answers() const {
  return nlohmann::json{{"Table name", name_->text().toStdString()},
                        {"Range", range_->text().toStdString()},
                        {"Style", style_->currentText().toStdString()},
                        {"Totals column", column_->currentText().toStdString()},
                        {"Aggregation", aggregation_->currentText().toStdString()},
                        {"Show totals row", totals_->isChecked()},
                        {"Banded rows", banded_->isChecked()},
                        {"button", "Apply"}};
}

std::optional<nlohmann::json> TableDialog::ask(const SpreadsheetTable* existing, const std::string& proposedName,
                                               const std::string& rangeText, TableHeaderText headerText,
                                               QWidget* parent) {
  // The dialog lives on the stack, so the answers have to be copied out before it is destroyed on
  // return. Cancel, Escape and closing the window all give an absent result.
  TableDialog dialog(existing, proposedName, rangeText, std::move(headerText), parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.answers();
}

}  // namespace tarnell
