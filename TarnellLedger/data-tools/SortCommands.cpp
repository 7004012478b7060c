#include "data-tools/SortCommands.h"

#include <algorithm>
#include <functional>

#include "calculation/KeptModelCalls.h"
#include "data-tools/DataToolJob.h"
#include "model/SheetHelpers.h"

namespace tarnell {

namespace {

// One row of the dialog: its column menu's and order menu's titles.
std::optional<SortLevel> sortLevelFromRow(const nlohmann::json& row, const RecordRange& range) {
  std::string column;
  std::string order = "Ascending";
  if (row.is_string()) {
    column = row.get<std::string>();
  } else if (row.is_array() && !row.empty() && row[0].is_string()) {
    column = row[0].get<std::string>();
    if (row.size() > 1 && row[1].is_string()) order = row[1].get<std::string>();
  } else {
    return std::nullopt;
  }
  if (column.empty() || column == "No level") return std::nullopt;
  // A column the menu does not offer still becomes a level, so that the sort refuses it.
  const std::optional<Address> address = parseAddress(column + "1");
  if (!address) return SortLevel{range.c2 + 1, order != "Descending"};
  return SortLevel{address->col, order != "Descending"};
}

// The sort of the record range (header rows left out) by the levels chosen for it, as the
// window's record job. What can be refused without the values is refused at once.
CommandEffect runRecordSort(const CommandContext& context, std::optional<bool> header,
                            const std::function<std::vector<SortLevel>(const RecordRange&)>& chooseLevels) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::refuse(kSortSheetMissingMessage);
  if (context.filteredRows || hasActiveFilter(*sheet)) return CommandEffect::refuse(kSortFiltersActiveMessage);
  const RecordBlock block = recordBlock(*sheet, context.selection);
  // A cell away from the data has no records to sort by its column.
  if (block.outside) return CommandEffect::refuse(kSortLevelsMessage);
  RecordRange range = block.records(header);
  // A blank cell beside the records (a column left with a style alone) sorts them by its column.
  range.c1 = std::min(range.c1, context.selection.active().col);
  range.c2 = std::max(range.c2, context.selection.active().col);
  std::vector<SortLevel> levels = chooseLevels(range);
  if (auto refused = sortRangeRefusalBeforeKeys(*sheet, range, levels)) return CommandEffect::refuse(*refused);
  // The keys as the document calculated them: the job need not calculate its copy again. A
  // kept model stands only for results without arrays.
  std::shared_ptr<const KnownSortResults> known = readKnownSortResults(
      *context.book, context.sheetID, context.snapshot, range, levels, context.keptModel.has_value());
  // Where the document's engine keeps a model of the workbook, the job notes where each record
  // came from, so that the commit lets the model carry the answers of the formulas that moved
  // with their records.
  CommandEffect effect = runRecordJob(
      kSortRowsTitle, [range, levels = std::move(levels), known = std::move(known),
                       kept = context.keptModel](const Workbook& book, const std::string& sheetID) {
        std::vector<std::int64_t> sources;
        Outcome<Workbook> sorted = sortWorksheetRows(sheetID, range, levels, book, known, kept ? &sources : nullptr);
        // Records found in order (each from its own row) leave the workbook as it was: there is
        // no commit to note for.
        if (sorted && kept && !std::is_sorted(sources.begin(), sources.end()))
          noteKeptModelRowOrder(*kept, RowOrderChange{sheetID, range.r1, range.c1, range.r2, range.c2, std::move(sources)});
        return sorted;
      });
  // The commit recalculates from the cells whose contents the records brought.
  const std::string sheetID = context.sheetID;
  effect.job->changedCells = [sheetID, range](const Workbook& before, const Workbook& after) {
    return sortedContentChanges(before, after, sheetID, range);
  };
  return effect;
}

CommandEffect runSortRows(const CommandContext& context) {
  // The alerts that come before the dialog; without "Apply" nothing else happens.
  if (std::optional<std::string> refused = sortRowsRefusalBeforeAsking(context)) return CommandEffect::refuse(*refused);
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  return runRecordSort(context, context.boolArg(kSortHeaderAnswer), [&](const RecordRange& range) {
    return sortLevelsFromAnswers(context.args, range, context.selection.active().col);
  });
}

// Sort Ascending / Descending: one level, the active cell's column.
CommandRun activeColumnSort(bool ascending) {
  return [ascending](const CommandContext& context) {
    return runRecordSort(context, std::nullopt, [&](const RecordRange&) {
      return std::vector<SortLevel>{SortLevel{context.selection.active().col, ascending}};
    });
  };
}

}  // namespace

std::optional<std::string> sortRowsRefusalBeforeAsking(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return std::nullopt;
  if (context.filteredRows || hasActiveFilter(*sheet)) return std::string(kSortFiltersActiveMessage);
  if (recordBlock(*sheet, context.selection).outside) return std::string(kSortLevelsMessage);
  return std::nullopt;
}

CommandState recordToolState(const CommandContext& context) {
  return CommandState{context.sheet() != nullptr && !context.window.editingCell, false, std::nullopt};
}

std::vector<SortLevel> sortLevelsFromAnswers(const nlohmann::json& args, const RecordRange& range,
                                             std::int64_t activeColumn) {
  std::vector<SortLevel> levels;
  const auto rowOf = [&](const char* label) { return args.is_object() && args.contains(label) ? args[label] : nullptr; };
  const nlohmann::json first = rowOf("Sort by");
  if (first.is_null()) {
    // The menu's preselection: the active cell's column, kept inside the range.
    levels.push_back(SortLevel{std::clamp(activeColumn, range.c1, range.c2), true});
  } else if (auto level = sortLevelFromRow(first, range)) {
    levels.push_back(*level);
  }
  const nlohmann::json then = rowOf("Then by");
  // A list of rows ([["C", "Ascending"], "No level"]) or a single row ("C", ["C", "Descending"]).
  // A single row's pair has an order menu title second.
  const bool singlePair = then.is_array() && then.size() == 2 && then[0].is_string() && then[1].is_string() &&
                          (then[1] == "Ascending" || then[1] == "Descending");
  const bool listOfRows = then.is_array() && !singlePair;
  if (listOfRows) {
    for (const nlohmann::json& row : then)
      if (auto level = sortLevelFromRow(row, range)) levels.push_back(*level);
  } else if (!then.is_null()) {
    if (auto level = sortLevelFromRow(then, range)) levels.push_back(*level);
  }
  return levels;
}

std::string sortRowsExplanation(const RecordBlock& block, std::optional<bool> header) {
  const RecordRange records = block.records(header);
  std::string text = "Sorts complete records in " + rangeText(records.r1, records.c1, records.r2, records.c2);
  // The rows above the records in the block are their header.
  if (const std::int64_t above = records.r1 - block.rows.r1; above == 1)
    text += ", below their header in row " + std::to_string(block.rows.r1 + 1);
  else if (above > 1)
    text += ", below their header in rows " + std::to_string(block.rows.r1 + 1) + " to " + std::to_string(records.r1);
  return text + ". Blanks stay last; equal keys retain their order.";
}

void registerSortCommands(CommandRegistry& registry) {
  registry.add(Command{"showAdvancedSort:", kSortRowsTitle, runSortRows, recordToolState});
  registry.add(Command{"sortAscending:", kSortRowsTitle, activeColumnSort(true), recordToolState});
  registry.add(Command{"sortDescending:", kSortRowsTitle, activeColumnSort(false), recordToolState});
  registry.setAnswers("showAdvancedSort:", {{AnswerField::button({"Apply", "Cancel"}), AnswerField::sortLevel("Sort by"),
                                              AnswerField::sortLevel("Then by", {"No level"}),
                                              AnswerField::flag(kSortHeaderAnswer)}});
  // The ribbon's Sort button offers the three sorts.
  registry.addPopUpMenu("showSort:", {{"Sort ascending (A \u2192 Z)", "sortAscending:"},
                                      {"Sort descending (Z \u2192 A)", "sortDescending:"},
                                      {"Sort by Multiple Columns\u2026", "showAdvancedSort:"}});
}

}  // namespace tarnell
