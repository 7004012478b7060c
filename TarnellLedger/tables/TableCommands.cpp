/*
 * Registers the commands that create tables, fill calculated columns and filter or sort records,
 * and turns their dialog answers into workbook changes. The dialog handlers refuse a place they
 * cannot work on and change nothing unless a button asks for it. Creating or editing a table is
 * computed at once; the other changes are handed to jobs that receive a workbook and sheet id of
 * their own. Those jobs capture ids, columns and conditions instead of pointers into the current
 * sheet. The answer names the handlers look up must match the ones registered at the end.
 */
#include "tables/TableCommands.h"

#include <algorithm>
#include <functional>
#include <string>

#include "commands/CommandRegistry.h"
#include "data-tools/DataToolJob.h"
#include "data-tools/SortRecords.h"
#include "model/Address.h"
#include "formatting/CellValueText.h"
#include "model/Sheet.h"
#include "tables/RecordFilterRules.h"
#include "tables/TableLayout.h"
#include "tables/TableRecords.h"

namespace tarnell {

namespace {

// Turns a failed result into a refusal with its message and a good one into the effect's change.
// The undo name is left for the caller to set.
CommandEffect tableCommandsEffect(Outcome<Workbook> result) {
  if (!result) return CommandEffect::refuse(result.error().message);
  CommandEffect effect;
  effect.change = std::move(*result);
  return effect;
}

// The change made by a record job named `title` (its undo name) on a copy of the workbook.
CommandEffect tableCommandsJob(std::string title, RecordJobWork work) {
  return runRecordJob(std::move(title), std::move(work));
}

// A table tool whose result is previewed before it is committed, with the tool's note.
CommandEffect tableCommandsPreviewedJob(std::string title, std::string message, RecordJobWork work) {
  return runDataToolJob(std::move(title), [message = std::move(message), work = std::move(work)](
                                              const Workbook& book, const std::string& sheetID) -> Outcome<WorkflowResult> {
    // A failure is passed on without the note, which goes only with a finished workbook. The note
    // is copied, not moved, as the lambda's captures are const.
    Outcome<Workbook> made = work(book, sheetID);
    if (!made) return made.error();
    return WorkflowResult{std::move(*made), message};
  });
}

// The values the filters will read, from the window's current calculation: the record job
// then need not calculate its copy of the workbook again. While a calculation runs, the
// results at hand may be of an earlier workbook, and the job calculates its own.
std::shared_ptr<const KnownRecordValues> tableCommandsKnownValues(const CommandContext& context,
                                                                  const FilterReads& reads) {
  // Null is a valid answer here: the functions taking `known` accept it as "no values supplied".
  if (!context.book || context.window.calculating) return nullptr;
  return readKnownRecordValues(*context.book, context.sheetID, context.snapshot, reads.top, reads.bottom, reads.columns);
}

// A missing button answer compares unequal to "Apply", so a command run without answers is not
// taken as confirmed.
bool tableCommandsApplied(const CommandContext& context) {
  return context.textArg("button") == std::optional<std::string>("Apply");
}

// The anchor may lie below or to the right of the head, so each edge is taken separately: anchor
// row 7, column 1 and head row 3, column 4 give rows 3 to 7 and columns 1 to 4.
MergeRange tableCommandsSelectionRect(const Selection& selection) {
  return MergeRange{Address{std::min(selection.anchor.row, selection.head.row), std::min(selection.anchor.col, selection.head.col)},
                    Address{std::max(selection.anchor.row, selection.head.row), std::max(selection.anchor.col, selection.head.col)}};
}

// Edits the table under the active cell, or creates one from the selection when there is none.
// Refusals come before the button is looked at, so a table that may not be edited is reported even
// when nothing was applied.
CommandEffect runShowTable(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet || sheet->readOnlyReason || context.filteredRows) return CommandEffect::refuse(kTableViewFilterMessage);
  const SpreadsheetTable* existing = tableAtCell(*sheet, context.selection.active().row, context.selection.active().col);
  if (existing)
    if (std::optional<std::string> refused = tableCommandRefusal(*existing)) return CommandEffect::refuse(*refused);
  if (!tableCommandsApplied(context)) return CommandEffect::nothing();

  // Each missing answer falls back to the existing table's setting where it has one, so applying a
  // single answer leaves name, range, style, totals row and banding as they were. A new table
  // starts from the selection, without a totals row and with banded rows.
  TableDialogAnswers answers;
  answers.initialRangeText =
      existing ? tableRangeText(existing->range) : tableSelectionRangeText(tableCommandsSelectionRect(context.selection));
  answers.rangeText = context.textArg("Range").value_or(answers.initialRangeText);
  answers.name = context.textArg("Table name").value_or(existing ? existing->name : defaultTableName(*context.book));
  answers.styleName = context.textArg("Style").value_or(existing ? existing->styleName : std::string("Tarnell Teal"));
  answers.totalsColumn = context.textArg("Totals column").value_or("Keep column totals");
  answers.aggregation = context.textArg("Aggregation").value_or("None");
  answers.showTotals = context.boolArg("Show totals row").value_or(existing && existing->totals);
  answers.bandedRows = context.boolArg("Banded rows").value_or(!existing || existing->stripes);

  // `existing` stays null for a new table, which is how proposeTable can tell creating from
  // editing. The header texts come from the values shown in the window.
  Outcome<SpreadsheetTable> proposed = proposeTable(answers, existing, tableHeaderTexts(context));
  if (!proposed) return CommandEffect::refuse(proposed.error().message);
  // The proposal is only a table description; updateTableLayout turns it into a workbook or an
  // error. Setting the undo name afterwards is harmless for a refusal and needed for a change.
  CommandEffect effect = tableCommandsEffect(updateTableLayout(*proposed, context.sheetID, *context.book));
  effect.undoName = existing ? "Edit Table" : "Create Table";
  return effect;
}

// Fills the table column under the active cell with one formula, through a previewed job. The note
// shown with the preview names the column and the cell that relative references start from.
CommandEffect runCalculatedColumn(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const SpreadsheetTable* table = sheet ? tableAtCell(*sheet, context.selection.active().row, context.selection.active().col) : nullptr;
  if (!table) return CommandEffect::refuse(kCalculatedColumnCellMessage);
  if (std::optional<std::string> refused = tableCommandRefusal(*table)) return CommandEffect::refuse(*refused);
  if (!tableCommandsApplied(context)) return CommandEffect::nothing();
  const std::int64_t column = context.selection.active().col;
  // Turns the sheet column into a position in the table: a table starting at column 2 with the
  // active cell in column 4 gives 2, its third column. A position past the column list leaves the
  // name empty instead of reading out of bounds.
  const std::size_t k = static_cast<std::size_t>(std::max<std::int64_t>(0, column - table->range.start.col));
  const std::string name = k < table->columns.size() ? table->columns[k].name : std::string();
  // Rows are counted from zero in the model, so a first record row of 4 is written as 5.
  std::string message = "Fill all records in " + name + ", with relative references anchored at " +
                        columnLetters(column) + std::to_string(tableFirstRecordRow(*table) + 1) + ".";
  // The table is passed by id because `table` points into the current workbook, while the job
  // works on the one it is given. A missing formula answer is passed on as empty text.
  return tableCommandsPreviewedJob(
      "Calculated Column", std::move(message),
      [formula = context.textArg("Formula").value_or(""), column, tableID = table->id](const Workbook& book,
                                                                                     const std::string& sheetID) {
        return fillCalculatedColumn(formula, column, tableID, sheetID, book);
      });
}

// Finds the code by the exact title shown in the menu. Null covers both a missing answer and an
// entry that is no operation, such as "No second condition".
const char* tableCommandsOperationCode(const std::string& title) {
  for (const FilterOperation& operation : filterOperationCodes())
    if (title == operation.title) return operation.code;
  return nullptr;
}

// The condition the filter dialog's answers describe.
ColumnFilter tableCommandsCondition(const CommandContext& context) {
  ColumnFilter condition;
  // Checked values are the default mode, but the branch below also needs the list itself. Without
  // an array under that name, the condition answers are used instead.
  const bool checked = context.textArg("Filter mode").value_or("Checked values") == "Checked values";
  const auto values = context.args.find("Checked values");
  if (checked && values != context.args.end() && values->is_array()) {
    condition.operation = "values";
    std::vector<std::string> texts;
    // Entries that are not text are skipped. An empty array still yields a values condition, one
    // with no values in it, which differs from a condition whose `values` is not set.
    for (const nlohmann::json& text : *values)
      if (text.is_string()) texts.push_back(text.get<std::string>());
    condition.values = std::move(texts);
    return condition;
  }
  const char* first = tableCommandsOperationCode(context.textArg("First condition").value_or("Equals"));
  condition.operation = first ? first : "equal";
  condition.operand = context.textArg("First condition value").value_or("");
  // The second operand is stored only together with a second operation, so text left in its field
  // has no effect when no second condition is chosen.
  if (const char* second = tableCommandsOperationCode(context.textArg("Second condition").value_or(""))) {
    condition.secondOperation = second;
    condition.secondOperand = context.textArg("Second condition value").value_or("");
  }
  // Only the answer "OR" sets this; a missing answer combines the two conditions as "AND".
  condition.any = context.textArg("Combine") == std::optional<std::string>("OR");
  return condition;
}

// Clears, filters or sorts by the table column under the active cell. The table and the age of the
// answers are checked first, then the button decides, and only "Apply" goes on to the chosen
// operation.
CommandEffect runFilterTableColumn(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const std::int64_t column = context.selection.active().col;
  const SpreadsheetTable* table = sheet ? tableAtCell(*sheet, context.selection.active().row, column) : nullptr;
  if (!table) return CommandEffect::refuse(kTableFilterCellMessage);
  if (std::optional<std::string> refused = tableCommandRefusal(*table)) return CommandEffect::refuse(*refused);
  // Answers chosen over values read at an earlier edit are stale. (A context without the
  // document's edit generation, 0, cannot tell.)
  const auto generation = context.args.find("editGeneration");
  // The comparison is made only when both sides are known: a command run without a generation
  // among its answers goes ahead.
  if (context.editGeneration != 0 && generation != context.args.end() && generation->is_number_unsigned() &&
      generation->get<std::uint64_t>() != context.editGeneration)
    return CommandEffect::refuse(kFilterValuesChangedMessage);
  const std::string button = context.textArg("button").value_or("Cancel");
  const std::string tableID = table->id;
  // What the sheet's filters read afterwards, this column's condition among them.
  FilterReads reads = sheetFilterReads(*sheet);
  // Carries nothing but the column, as the read must include it even when no filter uses it yet.
  ColumnFilter chosen;
  chosen.column = column;
  reads.add(tableFilterRange(*table), {chosen});
  if (button == "Clear Column Filter") {
    // Passing no condition is what removes this column's filter. The known values still go along,
    // gathered for the sheet's filters as well as this column.
    return tableCommandsJob("Filter Table Column", [tableID, column, known = tableCommandsKnownValues(context, reads)](
                                                       const Workbook& book, const std::string& sheetID) {
      return applyTableColumnFilter(sheetID, tableID, column, std::nullopt, book, known);
    });
  }
  if (button != "Apply") return CommandEffect::nothing();
  const std::string operation = context.textArg("Operation").value_or("Filter records");
  if (operation == "Sort all records ascending" || operation == "Sort all records descending") {
    const bool ascending = operation == "Sort all records ascending";
    // Both ends count, so records on rows 3 to 12 make 10. When the last row lies before the
    // first, the count is held at 0 rather than going negative.
    const std::int64_t records = std::max<std::int64_t>(0, tableLastRecordRow(*table) - tableFirstRecordRow(*table) + 1);
    // Sorting is previewed, unlike filtering. No known values are passed, since they were read by
    // row position and sorting moves the records.
    return tableCommandsPreviewedJob(
        "Sort Table Records",
        "Sort all " + std::to_string(records) + " records and reapply every supported table filter.",
        [tableID, column, ascending](const Workbook& book, const std::string& sheetID) {
          return sortTableRecords(sheetID, tableID, column, ascending, book);
        });
  }
  // The condition and the known values are worked out while the job is being set up, so the job
  // itself never needs the command context.
  return tableCommandsJob("Filter Table Column", [tableID, column, condition = tableCommandsCondition(context),
                                                  known = tableCommandsKnownValues(context, reads)](
                                                     const Workbook& book, const std::string& sheetID) {
    return applyTableColumnFilter(sheetID, tableID, column, condition, book, known);
  });
}

// The sheet column a "Condition N" menu names ("B · Team" or "B"); none for "No condition".
std::optional<std::int64_t> tableCommandsFilterColumn(const std::string& text) {
  std::int64_t column = 0;
  std::size_t used = 0;
  for (const char c : text) {
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
    // Checked at each letter, so a long run of capitals is turned away before the number can
    // overflow.
    if (column > kMaxColumns) return std::nullopt;
    ++used;
  }
  // After the letters: nothing, or " · " and the header's text.
  if (used == 0 || (used < text.size() && text.compare(used, 4, " \xC2\xB7 ") != 0)) return std::nullopt;
  return column - 1;
}

// Applies or clears the conditions of the filter at the selection head, which belongs to a table
// if one is there and to the sheet otherwise. The dialog is built for simple filters, so one it
// cannot show may be cleared here but not changed.
CommandEffect runShowRecordFilter(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::refuse(kRecordFilterSheetMissingMessage);
  const std::string button = context.textArg("button").value_or("Cancel");
  const RecordFilterTarget target = recordFilterTarget(*sheet, context.selection.active());
  // Having no filter yet counts as simple, so a first one can be created.
  const bool simple = !target.existing || recordFilterIsSimple(*target.existing);
  if (button == "Clear Filters") {
    // This range matters only for the sheet's own filter; setRecordFilter uses the table's filter
    // range when the head is in a table.
    const MergeRange range = target.existing && recordFilterRange(*target.existing) ? *recordFilterRange(*target.existing)
                                                                                   : MergeRange{};
    if (!target.table && !target.existing) return CommandEffect::nothing();
    // An empty condition list clears the filter. No known values are passed, as setRecordFilter
    // reads none without conditions.
    return tableCommandsJob(simple ? "Filter Records" : "Clear Filters",
                            [head = context.selection.active(), range](const Workbook& book, const std::string& sheetID) {
                              return setRecordFilter(sheetID, book, head, range, {});
                            });
  }
  // Applying over a filter that is not simple would replace criteria the dialog never showed, so
  // nothing is done.
  if (button != "Apply" || !simple) return CommandEffect::nothing();
  const RecordBlock block = recordBlock(*sheet, context.selection);
  // A cell away from the data has no header and records to filter.
  if (block.outside) return CommandEffect::refuse(kRecordFilterColumnsMessage);
  const RecordRange records = block.rows;
  const MergeRange range{{records.r1, records.c1}, {records.r2, records.c2}};
  std::vector<ColumnFilter> conditions;
  const auto& operations = recordFilterDialogOperations();
  // Unused menus are skipped, so conditions 1 and 3 alone give a list of two. With all three
  // unused the list is empty, and applying it removes the sheet's filter or leaves the table's
  // filter without conditions.
  for (int row = 1; row <= 3; ++row) {
    const std::string label = "Condition " + std::to_string(row);
    const std::optional<std::string> menu = context.textArg(label);
    if (!menu || *menu == "No condition") continue;
    const std::optional<std::int64_t> column = tableCommandsFilterColumn(*menu);
    // A menu text that names no column refuses the whole command; skipping it would apply a filter
    // with fewer conditions than were asked for.
    if (!column) return CommandEffect::refuse(kRecordFilterColumnsMessage);
    ColumnFilter condition;
    condition.column = *column;
    const std::string title = context.textArg(label + " operation").value_or("Equals");
    const auto operation = std::find_if(operations.begin(), operations.end(),
                                        [&](const FilterOperation& entry) { return title == entry.title; });
    // An operation title outside the dialog's list is treated as "Equals", the same as a missing
    // one.
    condition.operation = operation != operations.end() ? operation->code : "equal";
    condition.operand = context.textArg(label + " value").value_or("");
    conditions.push_back(std::move(condition));
  }
  // What the conditions alone refuse is told at once; the rows they hide are found by the job.
  if (std::optional<std::string> refused = recordFilterRefusal(*sheet, context.selection.active(), range, conditions))
    return CommandEffect::refuse(*refused);
  FilterReads reads;
  // The area must be chosen as setRecordFilter chooses it, so that the known values cover the
  // cells it reads. This also has to run before the conditions are moved into the job.
  reads.add(target.table ? tableFilterRange(*target.table) : range, conditions);
  return tableCommandsJob("Filter Records", [head = context.selection.active(), range, conditions = std::move(conditions),
                                             known = tableCommandsKnownValues(context, reads)](
                                                const Workbook& book, const std::string& sheetID) {
    // The target is looked up again from the head in the job's workbook, and the conditions are
    // checked there once more.
    return setRecordFilter(sheetID, book, head, range, conditions, known);
  });
}

// Evaluates the sheet's filters again with their stored conditions; it has no dialog and reads no
// answers. Without a sheet the job is still started, with no known values.
CommandEffect runReapplyFilters(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  std::shared_ptr<const KnownRecordValues> known =
      sheet ? tableCommandsKnownValues(context, sheetFilterReads(*sheet)) : nullptr;
  return tableCommandsJob("Reapply Filters", [known = std::move(known)](const Workbook& book, const std::string& sheetID) {
    return applyRecordFilter(sheetID, book, known);
  });
}

// The column's distinct values are read as a record job before its filter is shown; a column
// the command would refuse shows its sentence without a read.
std::optional<CommandRead> tableCommandsFilterValuesRead(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  const Address head = context.selection.active();
  const SpreadsheetTable* table = sheet ? tableAtCell(*sheet, head.row, head.col) : nullptr;
  // Once the values are among the arguments no further read is asked for, which keeps the command
  // from reading them again when it runs with them.
  if (!table || tableCommandRefusal(*table) || context.args.contains(kFilterValuesKey)) return std::nullopt;
  CommandRead read;
  read.title = "Read Filter Values";
  // The same sentence is used when answers turn out to be stale in runFilterTableColumn, so a
  // change during the read and one after it are told alike.
  read.changedMessage = kFilterValuesChangedMessage;
  // Captures the column and the table's id by value, as the read runs on the workbook it is
  // handed.
  read.work = [column = head.col, tableID = table->id](const Workbook& book, const std::string& sheetID) {
    return filterValuesAnswer(column, tableID, sheetID, book);
  };
  return read;
}

// The first flag is false without a sheet and while a cell is being edited, for all the commands
// registered here.
CommandState tableCommandsState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

}  // namespace

TableHeaderText tableHeaderTexts(const CommandContext& context) {
  // The returned function holds a reference to the context and must not be kept beyond it;
  // runShowTable uses it within its own call.
  return [&context](std::int64_t row, std::int64_t col) { return generalText(context.shownValue(row, col)); };
}

// Adds each command before describing its answers. The names given here are the keys the handlers
// look up: renaming one on this side only would make the handler fall back to its default without
// a message.
void registerTableCommands(CommandRegistry& registry) {
  registry.add(Command{"showTable:", "Create Table", runShowTable, tableCommandsState});
  registry.add(Command{"calculatedTableColumn:", "Calculated Column", runCalculatedColumn, tableCommandsState});
  registry.add(Command{"filterActiveTableColumn:", "Filter Table Column", runFilterTableColumn, tableCommandsState,
                       false, tableCommandsFilterValuesRead});
  registry.add(Command{"showRecordFilter:", "Filter Records", runShowRecordFilter, tableCommandsState});
  registry.add(Command{"reapplyRecordFilters:", "Reapply Filters", runReapplyFilters, tableCommandsState});
  // Their dialogs are in tables/ui; until the window shows them, menus show them disabled.
  for (const char* id : {"showTable:", "calculatedTableColumn:", "filterActiveTableColumn:", "showRecordFilter:"}) registry.setAsksFirst(id);

  std::vector<std::string> styles = builtInTableStyleNames();
  styles.push_back("No such style");  // a style the workbook may keep but the menu does not list
  registry.setAnswers("showTable:", {{AnswerField::button({"Apply", "Cancel"}), AnswerField::text("Table name"),
                                      AnswerField::range("Range"), AnswerField::choice("Style", std::move(styles)),
                                      AnswerField::column("Totals column", {"Keep column totals"}),
                                      AnswerField::choice("Aggregation", tableAggregationTitles()),
                                      AnswerField::flag("Show totals row"), AnswerField::flag("Banded rows")}});
  registry.setAnswers("calculatedTableColumn:", {{AnswerField::button({"Apply", "Cancel"}), AnswerField::formula("Formula")}});
  // Both menus offer the same operations, but the second begins with an entry that has no code,
  // which tableCommandsCondition reads as no second condition.
  std::vector<std::string> operations, secondOperations{"No second condition"};
  for (const FilterOperation& operation : filterOperationCodes()) {
    operations.emplace_back(operation.title);
    secondOperations.emplace_back(operation.title);
  }
  registry.setAnswers(
      "filterActiveTableColumn:",
      {{AnswerField::button({"Apply", "Clear Column Filter", "Cancel"}),
        AnswerField::choice("Operation", {"Filter records", "Sort all records ascending", "Sort all records descending"}),
        AnswerField::choice("Filter mode", {"Checked values", "Conditions"}), AnswerField::textList("Checked values"),
        AnswerField::choice("First condition", operations), AnswerField::text("First condition value"),
        AnswerField::choice("Combine", {"AND", "OR"}), AnswerField::choice("Second condition", secondOperations),
        AnswerField::text("Second condition value")}});
  // This dialog offers its own nine operations, the same list recordFilterIsSimple checks against,
  // so a filter made here can be shown again later.
  std::vector<std::string> recordOperations;
  for (const FilterOperation& operation : recordFilterDialogOperations()) recordOperations.emplace_back(operation.title);
  AnswerSchema recordFilter{{AnswerField::button({"Apply", "Clear Filters", "Cancel"})}};
  // The labels and their " operation" and " value" endings repeat what runShowRecordFilter puts
  // together for rows 1 to 3. Another condition would need a change here, in that loop and in the
  // limit of three in recordFilterIsSimple.
  for (const char* label : {"Condition 1", "Condition 2", "Condition 3"}) {
    recordFilter.fields.push_back(AnswerField::column(label, {"No condition"}));
    recordFilter.fields.push_back(AnswerField::choice(std::string(label) + " operation", recordOperations));
    recordFilter.fields.push_back(AnswerField::text(std::string(label) + " value"));
  }
  registry.setAnswers("showRecordFilter:", std::move(recordFilter));
}

}  // namespace tarnell
