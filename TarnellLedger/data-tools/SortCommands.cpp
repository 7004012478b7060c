#include "data-tools/SortCommands.h"

#include <algorithm>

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

CommandEffect runSortRows(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CommandEffect::refuse(kSortSheetMissingMessage);
  if (context.filteredRows || hasActiveFilter(*sheet)) return CommandEffect::refuse(kSortFiltersActiveMessage);
  if (context.textArg("button") != std::optional<std::string>("Apply")) return CommandEffect::nothing();
  const RecordRange range = defaultRecordRange(*sheet, context.selection, false);
  const std::vector<SortLevel> levels = sortLevelsFromAnswers(context.args, range, context.selection.head.col);
  auto values = calculatedRecordValues(*context.book, context.sheetID);
  if (const Refusal* refused = std::get_if<Refusal>(&values)) return CommandEffect::refuse(refused->message);
  auto sorted = sortRecords(*sheet, range, levels, std::get<RecordValueReader>(values));
  if (const Refusal* refused = std::get_if<Refusal>(&sorted)) return CommandEffect::refuse(refused->message);
  CommandEffect effect;
  effect.change = std::move(std::get<SortedRecords>(sorted).changes);
  return effect;
}

}  // namespace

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

void registerSortCommands(CommandRegistry& registry) {
  registry.add(Command{"showAdvancedSort:", kSortRowsTitle, runSortRows, recordToolState});
}

}  // namespace tarnell
