// The table commands' dialogs, asked before they run: Table…, Calculated Table Column… and the
// active column's filter. A command that would refuse (no table at the active cell) runs on an
// "Apply" alone, so its sentence is shown.
#include <QMessageBox>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "commands/ui/CommandDialogs.h"
#include "common/number_text.h"
#include "commands/ui/DataForm.h"
#include "data-tools/SortRecords.h"
#include "formatting/CellValueText.h"
#include "model/Sheet.h"
#include "platform/Alerts.h"
#include "tables/RecordFilterRules.h"
#include "tables/TableCommands.h"
#include "tables/TableLayout.h"
#include "tables/TableRecords.h"
#include "tables/ui/CalculatedColumnDialog.h"
#include "tables/ui/ColumnFilterDialog.h"
#include "tables/ui/TableDialog.h"

namespace tarnell {
namespace {

// Null when there is no active sheet or no table at the active cell. The Table dialog is handed
// the null as it is, while the two column dialogs test for it first.
const SpreadsheetTable* tableDialogTable(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return sheet ? tableAtCell(*sheet, context.selection.active().row, context.selection.active().col) : nullptr;
}

// The anchor may be any corner of the selection, so rows and columns are ordered separately: an
// anchor at row 7, column 2 with the head at row 2, column 4 gives a start of row 2, column 2 and
// an end of row 7, column 4.
std::string tableDialogRangeText(const Selection& s) {
  const Address start{std::min(s.anchor.row, s.head.row), std::min(s.anchor.col, s.head.col)};
  const Address end{std::max(s.anchor.row, s.head.row), std::max(s.anchor.col, s.head.col)};
  return cellKey(start) + ":" + cellKey(end);
}

const nlohmann::json kTableDialogApplyAlone = {{"button", "Apply"}};

// The sheet's "Filter Records": the alert for a filter beyond the editor, else three condition
// rows over the record range, answered under their labels ("Condition 1", "Condition 1
// operation", "Condition 1 value") with the pressed button.
std::optional<nlohmann::json> askRecordFilter(QWidget* parent, const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return kTableDialogApplyAlone;
  const RecordFilterTarget target = recordFilterTarget(*sheet, context.selection.active());
  // The three rows below hold one operation and one value each, so a filter that needs more could
  // not be shown in them without losing criteria. Such a filter can only be kept or cleared here,
  // and the editor never opens on it.
  if (target.existing && !recordFilterIsSimple(*target.existing)) {
    QMessageBox alert(parent);
    alert.setText(QStringLiteral("Existing Excel Filter"));
    alert.setInformativeText(QStringLiteral("This filter has criteria beyond the simple editor. Its criteria and hidden "
                                            "rows remain preserved. Clear it before creating a different filter."));
    alert.addButton(QStringLiteral("Keep Filter"), QMessageBox::RejectRole);
    QPushButton* clear = alert.addButton(QStringLiteral("Clear Filters"), QMessageBox::DestructiveRole);
    alert.exec();
    // Compared by button because exec() gives no usable standard code for buttons added with their
    // own text. Closing the alert with Escape counts as Keep Filter, so only an explicit press
    // clears anything.
    if (alert.clickedButton() != clear) return std::nullopt;
    return nlohmann::json{{"button", "Clear Filters"}};
  }
  const RecordBlock block = recordBlock(*sheet, context.selection);
  // Away from the data there is nothing to filter; an existing filter can still be cleared.
  if (block.outside && !target.existing) {
    presentAlert(kRecordFilterColumnsMessage);
    return std::nullopt;
  }
  const RecordRange records = block.rows;
  // No filter gives an empty list, which leaves all three rows at "No condition".
  const std::vector<ColumnFilter> existing = target.existing ? columnFiltersOf(*target.existing) : std::vector<ColumnFilter>{};
  const auto& operations = recordFilterDialogOperations();

  DataForm form(QStringLiteral("Filter Records"),
                QStringLiteral("Combine up to three column conditions. All conditions must match. Filters are stored in "
                               "the XLSX; use Apply again to refresh after editing values."));
  struct Row {
    QComboBox* column;
    QComboBox* operation;
    QLineEdit* value;
  };
  std::vector<Row> rows;
  for (int index = 0; index < 3; ++index) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    Row row{new QComboBox, new QComboBox, new QLineEdit};
    row.column->addItem(QStringLiteral("No condition"));
    // A label joins the column's letters, a middle dot and the text shown in the range's first
    // row, so two columns with the same heading still differ. The answers send this whole label
    // back, so its form matters to whoever reads them.
    for (std::int64_t col = records.c1; col <= records.c2; ++col)
      row.column->addItem(QString::fromStdString(columnLetters(col) + " \xC2\xB7 " +
                                                 generalText(context.shownValue(records.r1, col))));
    for (const FilterOperation& operation : operations) row.operation->addItem(QString::fromUtf8(operation.title));
    row.value->setPlaceholderText(QStringLiteral("Value"));
    row.value->setMinimumWidth(140);
    if (static_cast<std::size_t>(index) < existing.size()) {
      const ColumnFilter& condition = existing[static_cast<std::size_t>(index)];
      // Entry 0 is "No condition", so the range's first column is entry 1: a condition on column 4
      // of a range starting at column 2 selects 4 - 2 + 1 = 3. The clamp keeps the index within
      // the entries the pop-up has.
      row.column->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(condition.column - records.c1 + 1, 0,
                                                                            row.column->count() - 1)));
      // An operation that is not in this dialog's list falls back to the first entry.
      const auto found = std::find_if(operations.begin(), operations.end(),
                                      [&](const FilterOperation& operation) { return condition.operation == operation.code; });
      row.operation->setCurrentIndex(found == operations.end() ? 0 : static_cast<int>(found - operations.begin()));
      row.value->setText(QString::fromStdString(condition.operand));
    }
    // The list's type is spelled out because the controls are of different classes and none could
    // be deduced. Equal stretch shares the line's width among the three.
    for (QWidget* control : std::initializer_list<QWidget*>{row.column, row.operation, row.value})
      layout->addWidget(control, 1);
    form.makeLabeledRow(QStringLiteral("Condition %1").arg(index + 1), line);
    rows.push_back(row);
  }
  // The flag means something only after run() has returned, and it is tested before the rows are
  // read, so clearing discards whatever was typed into them.
  bool cleared = false;
  form.addEndingButton(QStringLiteral("Clear Filters"), cleared);
  if (!form.run()) return std::nullopt;
  if (cleared) return nlohmann::json{{"button", "Clear Filters"}};
  nlohmann::json answers{{"button", "Apply"}};
  // All three rows are answered, those left at "No condition" included, so the reader has to skip
  // them by that text.
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const std::string label = "Condition " + std::to_string(index + 1);
    answers[label] = rows[index].column->currentText().toStdString();
    answers[label + " operation"] = rows[index].operation->currentText().toStdString();
    answers[label + " value"] = rows[index].value->text().toStdString();
  }
  return answers;
}

}  // namespace

// Ties four command names to the dialogs that gather their args. Each callback returns those args,
// or nullopt when the user backed out, when an alert has already given the reason, or when Table…
// has no workbook to work on.
void registerTableCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("showTable:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    // Checked first because the default table name is worked out from the workbook itself.
    if (!context.book) return std::nullopt;
    return TableDialog::ask(tableDialogTable(context), defaultTableName(*context.book),
                            tableDialogRangeText(context.selection), tableHeaderTexts(context), parent);
  });
  dialogs.add("calculatedTableColumn:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    const SpreadsheetTable* table = tableDialogTable(context);
    const Sheet* sheet = context.sheet();
    if (!table || !sheet) return kTableDialogApplyAlone;
    const std::int64_t column = context.selection.active().col - table->range.start.col;
    const std::string first = sheet->cellAt(tableFirstRecordRow(*table), context.selection.active().col).input;
    CalculatedColumnDialog dialog(*table, column, first, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.answers();
  });
  dialogs.add("showRecordFilter:", askRecordFilter);
  dialogs.add("filterActiveTableColumn:", [](QWidget* parent, const CommandContext& context) -> std::optional<nlohmann::json> {
    const SpreadsheetTable* table = tableDialogTable(context);
    if (!table || !context.book) return kTableDialogApplyAlone;
    // Stays the sheet's own column number, not an offset into the table: the dialog compares it
    // with each condition's column, and the check below compares it with the column the values
    // were read from.
    const std::int64_t column = context.selection.active().col;
    // The window reads the values as a job first; asked without them, the dialog reads here.
    Outcome<nlohmann::json> read = context.args.contains(kFilterValuesKey)
                                       ? Outcome<nlohmann::json>(context.args)
                                       : filterValuesAnswer(column, table->id, context.sheetID, *context.book);
    // A refused read ends here with its own sentence; the dialog is not opened, and nullopt is
    // returned as for a cancel.
    if (!read) {
      presentAlert(read.error().message);
      return std::nullopt;
    }
    // Values read for another sheet, table or column (the window moved meanwhile) are stale.
    const auto readFrom = [&read](const char* key, const nlohmann::json& expected) {
      // A key that is missing counts as a match, so only a value that is present and different
      // makes the read stale: values read for column 3 are turned down when the active cell is now
      // in column 4.
      const auto found = read->find(key);
      return found == read->end() || *found == expected;
    };
    if (!readFrom("sheet", context.sheetID) || !readFrom("table", table->id) || !readFrom("column", column)) {
      presentAlert(kFilterValuesChangedMessage);
      return std::nullopt;
    }
    std::vector<std::string> values;
    // Null stands for more values than the checklist holds. It leaves the vector empty, which is
    // how the dialog is told to offer conditions only.
    if (const nlohmann::json& listed = (*read)[kFilterValuesKey]; listed.is_array())
      for (const nlohmann::json& value : listed)
        if (value.is_string()) values.push_back(value.get<std::string>());
    // In a date column the checklist shows each number as its date, texts as they are.
    std::map<std::string, std::string> labels;
    // The style of the first record's cell decides for the whole column; a date format further
    // down is not noticed. With no values there is no checklist, so no labels are needed.
    if (const Sheet* sheet = context.sheet(); sheet && !values.empty()) {
      const CellStyle style = sheet->cellAt(tableFirstRecordRow(*table), column).style();
      if (style.format == "date") {
        // The same number is a different day in the two date systems, 1,462 days apart, so the
        // labels have to follow the workbook's own setting. They are keyed by the value as it was
        // read, which itself stays unchanged.
        const bool date1904 = workbookUsesDate1904(*context.book);
        for (const std::string& value : values)
          if (const std::optional<double> number = number_text::parse_decimal(value))
            labels[value] = formattedText(Value::number(*number), style, date1904);
      }
    }
    // The values are moved only now, after the labels were built from them. The edit generation
    // travels through the dialog into its answers, so the command receives the one this context
    // was made with.
    ColumnFilterDialog dialog(*table, column, std::move(values), std::move(labels), context.editGeneration, parent);
    // The result of exec() is not used because applying and clearing both accept; pressed() tells
    // the three outcomes apart.
    dialog.exec();
    if (dialog.pressed() == "Cancel") return std::nullopt;
    return dialog.answers(dialog.pressed());
  });
}

}  // namespace tarnell
