/*
 * Asks for up to two sort columns with their orders and turns them into the JSON arguments of the
 * sort command. The constructor builds one row of widgets per level and, unless the records are a
 * table's, a header check box that rewrites the explanation when toggled. run() shows the form and
 * gives answers() on acceptance; answers() reads the widgets as they stand, so it also works
 * without run().
 */
#include "data-tools/ui/AdvancedSortForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include "commands/ui/DataForm.h"
#include "data-tools/SortCommands.h"

namespace tarnell {

namespace {
// Both the row labels and the keys of the answers, so rewording one also renames a command
// argument.
constexpr const char* kAdvancedSortLevels[2] = {"Sort by", "Then by"};
}  // namespace

AdvancedSortForm::AdvancedSortForm(const std::string& firstColumn, const RecordBlock& block)
    : form_(std::make_unique<DataForm>(QString::fromUtf8(kSortRowsTitle),
                                       QString::fromStdString(sortRowsExplanation(block, std::nullopt)))) {
  for (std::size_t level = 0; level < 2; ++level) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    columns[level] = new QLineEdit(level == 0 ? QString::fromStdString(firstColumn) : QString());
    columns[level]->setPlaceholderText(QStringLiteral("Column, for example B"));
    columns[level]->setAccessibleName(QString::fromUtf8(kAdvancedSortLevels[level]));
    orders[level] = new QComboBox;
    orders[level]->addItems({QStringLiteral("Ascending"), QStringLiteral("Descending")});
    orders[level]->setAccessibleName(QString::fromUtf8(kAdvancedSortLevels[level]) + QStringLiteral(" order"));
    layout->addWidget(columns[level], 1);
    layout->addWidget(orders[level]);
    form_->makeLabeledRow(QString::fromUtf8(kAdvancedSortLevels[level]), row);
  }
  // A table's header rows are its own; other records may or may not have one.
  if (block.table) return;
  DataForm* form = form_.get();
  // `block` is captured by copy because the constructor's reference may not outlive the call,
  // while the handler runs later.
  header = makeCheckbox(QString::fromUtf8(kSortHeaderAnswer), [form, block](bool checked) {
    form->setExplanation(QString::fromStdString(sortRowsExplanation(block, checked)));
  });
  header->setChecked(block.headerRows > 0);
  form_->makeLabeledRow(QStringLiteral("Header"), header);
}

// Defined here, where DataForm is a complete type, as the unique_ptr needs to delete it.
AdvancedSortForm::~AdvancedSortForm() = default;

nlohmann::json AdvancedSortForm::answers() const {
  nlohmann::json answers = {{"button", "Apply"}};
  for (std::size_t level = 0; level < 2; ++level) {
    // Typing " b " gives "B"; whether the letters name a column inside the range isn't checked
    // here.
    const std::string column = columns[level]->text().trimmed().toUpper().toStdString();
    if (column.empty()) {
      answers[kAdvancedSortLevels[level]] = "No level";
    } else {
      answers[kAdvancedSortLevels[level]] = nlohmann::json::array({column, orders[level]->currentText().toStdString()});
    }
  }
  // For a table's records `header` stays null and the key is left out.
  if (header) answers[kSortHeaderAnswer] = header->isChecked();
  return answers;
}

std::optional<nlohmann::json> AdvancedSortForm::run() {
  if (!form_->run()) return std::nullopt;
  return answers();
}

}  // namespace tarnell
