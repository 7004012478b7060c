/*
 * Builds the editor for one column's filter, prefilled from the condition the table already holds
 * for that column, and turns the controls into JSON answers. Whether distinct values came in
 * decides the layout: with values there is a checklist and a mode for it, without them conditions
 * alone. Each button records its name in pressed_ before closing the dialog, and the caller hands
 * that name to answers(). Nothing is filtered or sorted here; the answers only carry the choices
 * to the command.
 */
#include "tables/ui/ColumnFilterDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tables/RecordFilterRules.h"
#include "tables/TableRecords.h"
#include "tables/ui/FilterChecklist.h"
#include "tables/ui/TableDialogParts.h"

namespace tarnell {

namespace {

// Finds a code's position in filterOperationCodes(), which is also its entry in the first
// condition's pop-up because that is filled from the same list. An unknown code gives -1, which
// each caller has to turn into a valid entry.
int columnFilterDialogOperationIndex(const std::string& code) {
  const auto& codes = filterOperationCodes();
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (code == codes[i].code) return static_cast<int>(i);
  return -1;
}

}  // namespace

ColumnFilterDialog::ColumnFilterDialog(const SpreadsheetTable& table, std::int64_t column, std::vector<std::string> values,
                                       std::map<std::string, std::string> labels, std::uint64_t editGeneration,
                                       QWidget* parent)
    : QDialog(parent), editGeneration_(editGeneration) {
  // Holds the first condition found for this column, or stays empty, in which case the controls
  // below keep their defaults.
  std::optional<ColumnFilter> existing;
  if (table.filter)
    for (const ColumnFilter& condition : columnFiltersOf(*table.filter))
      if (condition.column == column) {
        existing = condition;
        break;
      }
  const std::int64_t k = column - table.range.start.col;
  const std::string name = k >= 0 && k < static_cast<std::int64_t>(table.columns.size()) ? table.columns[std::size_t(k)].name : "";
  setWindowTitle(QString::fromStdString("Filter " + name));
  setModal(true);
  // Taken before values is moved into the checklist further down; after the move the vector can no
  // longer tell whether there was a list.
  const bool listed = !values.empty();
  message_ = QStringLiteral(
      "Keep checked values, or choose up to two conditions. Conditions on different columns combine with AND. Sort acts "
      "on all table records, then reapplies the filters.");
  if (!listed) message_ += QStringLiteral(" This column has more than 2,048 distinct values; use conditions for this source.");

  auto* layout = new QVBoxLayout(this);
  addTableDialogHeading(*this, *layout, windowTitle(), message_);

  auto* stack = new QWidget(this);
  stack->setFixedHeight(listed ? 350 : 200);
  auto* form = new QFormLayout(stack);
  const auto row = [&](const char* label, QWidget* control) {
    control->setAccessibleName(QString::fromUtf8(label));
    form->addRow(QString::fromUtf8(label), control);
  };
  operation_ = new QComboBox(stack);
  operation_->addItems({QStringLiteral("Filter records"), QStringLiteral("Sort all records ascending"),
                        QStringLiteral("Sort all records descending")});
  row("Operation", operation_);
  mode_ = new QComboBox(stack);
  if (listed) mode_->addItem(QStringLiteral("Checked values"));
  mode_->addItem(QStringLiteral("Conditions"));
  // A condition without a value list opens on Conditions, which is the last entry in both layouts:
  // entry 1 when Checked values is there, entry 0 when it stands alone. Otherwise the first entry
  // is chosen.
  mode_->setCurrentIndex(existing && !existing->values ? mode_->count() - 1 : 0);
  row("Filter mode", mode_);
  if (listed) {
    const std::optional<std::vector<std::string>> checked = existing ? existing->values : std::nullopt;
    checklist_ = new FilterChecklist(std::move(values), checked, std::move(labels), stack);
    form->addRow(checklist_);
  }
  // The pop-up and the field come in as references to the member pointers, so one call both builds
  // the row and sets the two members that answers() reads later.
  const auto conditionRow = [&](const char* label, QComboBox*& popUp, QLineEdit*& field) {
    auto* line = new QWidget(stack);
    auto* box = new QHBoxLayout(line);
    box->setContentsMargins(0, 0, 0, 0);
    popUp = new QComboBox(line);
    field = new QLineEdit(line);
    popUp->setAccessibleName(QString::fromUtf8(label));
    field->setAccessibleName(QString::fromUtf8(label) + QStringLiteral(" value"));
    box->addWidget(popUp);
    box->addWidget(field);
    form->addRow(QString::fromUtf8(label), line);
  };
  conditionRow("First condition", first_, firstValue_);
  for (const FilterOperation& operation : filterOperationCodes()) first_->addItem(QString::fromUtf8(operation.title));
  // An unknown code comes back as -1 and is raised to 0, so the first operation is shown.
  first_->setCurrentIndex(std::max(0, existing ? columnFilterDialogOperationIndex(existing->operation) : 0));
  if (existing) firstValue_->setText(QString::fromStdString(existing->operand));
  combine_ = new QComboBox(stack);
  combine_->addItems({QStringLiteral("AND"), QStringLiteral("OR")});
  combine_->setCurrentIndex(existing && existing->any ? 1 : 0);
  row("Combine", combine_);
  conditionRow("Second condition", second_, secondValue_);
  second_->addItem(QStringLiteral("No second condition"));
  for (const FilterOperation& operation : filterOperationCodes()) second_->addItem(QString::fromUtf8(operation.title));
  // Entry 0 is the one for no second condition, so operations sit one further down than in the
  // code list: position 4 selects entry 5, and an unknown code, at -1, selects entry 0.
  second_->setCurrentIndex(existing && existing->secondOperation
                               ? 1 + std::max(-1, columnFilterDialogOperationIndex(*existing->secondOperation))
                               : 0);
  if (existing && existing->secondOperand) secondValue_->setText(QString::fromStdString(*existing->secondOperand));
  layout->addWidget(stack);

  auto* buttons = new QDialogButtonBox(this);
  apply_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
  auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  clear_ = buttons->addButton(QStringLiteral("Clear Column Filter"), QDialogButtonBox::ActionRole);
  apply_->setDefault(true);
  // Apply and Clear Column Filter both accept, so the dialog's result cannot tell them apart and
  // pressed_ has to. It starts as Cancel, which also covers closing the dialog with Escape or from
  // its title bar.
  connect(apply_, &QPushButton::clicked, this, [this] {
    pressed_ = "Apply";
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, [this] {
    pressed_ = "Cancel";
    reject();
  });
  connect(clear_, &QPushButton::clicked, this, [this] {
    pressed_ = "Clear Column Filter";
    accept();
  });
  layout->addWidget(buttons);
}

// Pop-ups answer with the text they display, not an index, so rewording an entry changes what the
// command receives.
nlohmann::json ColumnFilterDialog::answers(const std::string& button) const {
  nlohmann::json out{{"button", button},
                     {"editGeneration", editGeneration_},
                     {"Operation", operation_->currentText().toStdString()},
                     {"Filter mode", mode_->currentText().toStdString()},
                     {"First condition", first_->currentText().toStdString()},
                     {"First condition value", firstValue_->text().toStdString()},
                     {"Combine", combine_->currentText().toStdString()},
                     {"Second condition", second_->currentText().toStdString()},
                     {"Second condition value", secondValue_->text().toStdString()}};
  // Without a checklist the key is left out rather than sent empty, which keeps "no list was
  // offered" apart from "nothing is checked".
  if (checklist_) out["Checked values"] = checklist_->chosenValues();
  return out;
}

}  // namespace tarnell
