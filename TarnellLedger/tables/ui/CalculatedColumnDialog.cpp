/*
 * Asks for the formula of one table column, prefilled in the constructor from the stored formula
 * or the first record's input, and hands the edited text back through answers() once the caller
 * has run the dialog.
 */
#include "tables/ui/CalculatedColumnDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/Address.h"
#include "tables/TableRecords.h"
#include "tables/ui/TableDialogParts.h"

namespace tarnell {

CalculatedColumnDialog::CalculatedColumnDialog(const SpreadsheetTable& table, std::int64_t column,
                                               const std::string& firstCellInput, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Calculated Table Column"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  const std::string first = cellKey(tableFirstRecordRow(table), column);
  informative_ = QString::fromUtf8(("Formula for " + first +
                                    ", the first data row. The preview fills every record, including filtered and hidden "
                                    "records, and retains each cell\u2019s appearance. Totals stay separate.")
                                       .c_str());
  addTableDialogHeading(*this, *layout, windowTitle(), informative_);
  auto* form = new QFormLayout;
  // table.columns counts from the table's left edge: with range.start.col 3, column 5 is entry 2.
  // An index outside the table finds no stored formula, so the field falls back to firstCellInput.
  const std::int64_t k = column - table.range.start.col;
  const std::optional<std::string> stored =
      k >= 0 && k < static_cast<std::int64_t>(table.columns.size()) ? table.columns[std::size_t(k)].formula : std::nullopt;
  // The stored formula has no leading =, so it is put back here.
  formula_ = new QLineEdit(QString::fromStdString(stored ? "=" + *stored : firstCellInput), this);
  formula_->setPlaceholderText(QStringLiteral("=[@Amount]*0.15"));
  formula_->setAccessibleName(QStringLiteral("Formula"));
  form->addRow(QStringLiteral("Formula"), formula_);
  layout->addLayout(form);
  apply_ = addTableDialogButtons(*this, *layout);
}

// The button reads Apply however the dialog ended, so a caller must check for acceptance before
// using this.
nlohmann::json CalculatedColumnDialog::answers() const {
  return nlohmann::json{{"Formula", formula_->text().toStdString()}, {"button", "Apply"}};
}

}  // namespace tarnell
