/*
 * Runs Remove Duplicates as a command and registers it with its answers. runRemoveDuplicates reads
 * the answers, lists the visible rows of the record range and checks the comparison columns; the
 * rest happens in the function it hands to runDataToolJob. That function calculates the records,
 * compacts them, applies the cell changes and then moves notes, links and sparklines by the same
 * row mapping. Refusals that need no calculation come first, so the user gets them before a job
 * starts.
 */
#include "data-tools/DuplicateCommands.h"

#include <algorithm>
#include <set>

#include "data-tools/CellChangeSet.h"
#include "data-tools/DataToolJob.h"
#include "data-tools/DuplicateRecords.h"
#include "data-tools/PasteAnnotations.h"
#include "data-tools/SortCommands.h"
#include "data-tools/SortRecords.h"

namespace tarnell {

namespace {

CommandEffect runRemoveDuplicates(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::refuse(kSortSheetMissingMessage);
  if (std::optional<std::string> refused = duplicateRefusalBeforeAsking(*sheet, context.selection))
    return CommandEffect::refuse(*refused);
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  const RecordRange range = defaultRecordRange(*sheet, context.selection, true);

  // Rows the user hid or a filter excludes stay where they are.
  std::set<std::int64_t> hidden;
  if (sheet->hiddenRows) hidden.insert(sheet->hiddenRows->begin(), sheet->hiddenRows->end());
  for (std::int64_t row : filterExcludedRows(*sheet)) hidden.insert(row);
  // With rows 2 to 6 and row 4 hidden, visible is 2, 3, 5, 6; compaction relies on this ascending
  // order to fill gaps from the top.
  std::vector<std::int64_t> visible;
  for (std::int64_t row = range.r1; row <= range.r2; ++row)
    if (!hidden.contains(row)) visible.push_back(row);

  std::string columnsText;
  if (auto typed = context.textArg("Comparison columns")) {
    columnsText = *typed;
  } else {
    // The default is written as text, such as "B,C,D" for a range from B to D, so that it takes
    // the same parser as a typed answer.
    for (std::int64_t col = range.c1; col <= range.c2; ++col)
      columnsText += (col == range.c1 ? "" : ",") + columnLetters(col);
  }
  const bool header =
      context.boolArg("First record is a header").value_or(duplicateHeaderByDefault(*sheet, context.selection));
  const bool caseSensitive = context.boolArg("Case-sensitive text").value_or(false);

  const std::vector<std::int64_t> columns = duplicateComparisonColumns(columnsText);
  // Refused before the workbook is calculated.
  if (!duplicateColumnsAccepted(visible.size(), range.c1, range.c2, columns))
    return CommandEffect::refuse(kDuplicateColumnsMessage);
  // The captures are values because the job outlives this call and its context. visible is moved
  // only after its size was checked above.
  return runDataToolJob(kRemoveDuplicatesTitle, [visible = std::move(visible), range, columns, header, caseSensitive](
                                                    const Workbook& book, const std::string& sheetID) -> Outcome<WorkflowResult> {
    // The sheet is looked up again by ID, as the job works on the workbook it is given and not on
    // the one seen above.
    const Sheet* before = nullptr;
    for (const Sheet& candidate : book.sheets)
      if (candidate.id == sheetID) before = &candidate;
    if (!before) return FileError(kSortSheetMissingMessage);
    auto calculated = calculateRecords(book, sheetID);
    if (const Refusal* refused = std::get_if<Refusal>(&calculated)) return FileError(refused->message);
    const RecordCalculation& calculation = std::get<RecordCalculation>(calculated);
    auto compacted = compactUniqueRecords(*before, visible, range.c1, range.c2, columns, header, caseSensitive,
                                          calculation.value);
    if (const Refusal* refused = std::get_if<Refusal>(&compacted)) return FileError(refused->message);
    CompactedRecords& done = std::get<CompactedRecords>(compacted);
    CellChangeSet changes;
    for (auto& [address, cell] : done.changes) changes.emplace(address, std::move(cell));
    // Cells go first, as the annotation step takes the changed workbook and puts the original's
    // objects at their new rows in it.
    Outcome<Workbook> moved = applyCellChangeSet(changes, sheetID, book, {}, calculation.results());
    if (!moved) return moved.error();
    // The objects of kept records move with them; those of removed records go.
    Outcome<Workbook> carried =
        withReorderedAnnotations(std::move(*moved), sheetID, book, done.rowMapping, range.c1, range.c2, visible);
    if (!carried) return carried.error();
    return WorkflowResult{std::move(*carried), duplicateRemovalMessage(done.removed)};
  });
}

}  // namespace

std::optional<std::string> duplicateRefusalBeforeAsking(const Sheet& sheet, const Selection& selection) {
  // A cell away from the data has no records to compare.
  if (recordBlock(sheet, selection).outside) return std::string(kDuplicateColumnsMessage);
  return std::nullopt;
}

bool duplicateHeaderByDefault(const Sheet& sheet, const Selection& selection) {
  return recordBlock(sheet, selection).headerRows > 0;
}

void registerDuplicateCommands(CommandRegistry& registry) {
  registry.add(Command{"removeDuplicateRecords:", kRemoveDuplicatesTitle, runRemoveDuplicates, recordToolState});
  // The labels have to match the keys runRemoveDuplicates reads; an answer under another name
  // would count as absent.
  registry.setAnswers("removeDuplicateRecords:",
                      {{AnswerField::button({"Apply", "Cancel"}), AnswerField::column("Comparison columns"),
                        AnswerField::flag("First record is a header"), AnswerField::flag("Case-sensitive text")}});
}

}  // namespace tarnell
