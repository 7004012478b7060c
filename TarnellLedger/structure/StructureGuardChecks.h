#pragma once
// What the structure guard's files share (StructureGuards.cpp, the edit's entry and what every
// edit checks; StructureChartGuards.cpp, charts; StructureWorksheetGuards.cpp, what a worksheet
// part holds that the model does not; StructureLinkedGuards.cpp, pivots, external data and
// links; StructureSheetGuards.cpp, a sheet renamed, deleted or copied). Internal to the guard.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "structure/StructureGuardFacts.h"
#include "structure/StructureGuards.h"

namespace tarnell::structureguards {

namespace msg = structure_messages;
using json = nlohmann::json;

inline bool guardFlag(const std::optional<bool>& flag) { return flag.value_or(false); }

inline std::optional<std::string> guardJSONText(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

inline bool guardJSONFlag(const json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// --- What every edit checks (StructureGuards.cpp) ---
// Row and column edits; those whose effect on places the writer replays on a worksheet part as
// read (rows, columns) or which change no place (a sheet renamed or deleted); edits of the list
// of sheets.
bool rowColumnAction(std::string_view action);
bool replayedOnWorksheet(std::string_view action);
bool sheetListAction(std::string_view action);
// Whether the edit leaves every cell of the range on the sheet at `sheetIndex` where it is: one
// on another sheet, or on the edited sheet before the first row (column) the edit moves. The
// same for the cells a reference reads; false when it reads nothing the workbook has.
bool rangeUnmoved(std::size_t sheetIndex, const MergeRange& range, const Workbook& book, const std::string& sheetID,
                  const StructureEdit* place);
bool referenceUnmoved(const std::string& text, std::size_t ownSheet, const Workbook& book, const std::string& sheetID,
                      const StructureEdit* place);
// Whether a row or column edit moves a range whole, leaves it where it is, or deletes all of it.
bool lineEditKeepsRangeWhole(const MergeRange& range, const StructureEdit& place);
// The first formula of a cell past the limits a rewrite can carry (`refused`, found while the
// cells were walked), else that of a defined name.
Outcome<void> formulaLimitsChecked(std::optional<Outcome<void>> refused, const Workbook& book);
// The facts of the worksheet part a sheet was read from; null when it was read from none.
// `package` holds the package's facts, or the error reading them.
const GuardPartFacts* sourcePartFacts(const Workbook& book, const Sheet& sheet,
                                      Outcome<std::shared_ptr<const GuardPackageFacts>>& package);

// --- Charts (StructureChartGuards.cpp) ---
// Whether a chart's reference names cells only through a name: a name, qualified by a sheet of
// the workbook or by the workbook itself ("[0]!Sales").
bool chartNamePiece(std::string_view piece, const Workbook& book);
// Whether what is left of a chart formula once its references are replaced by spaces names
// cells only through names.
bool chartFormulaRestNamesOnly(const icu::UnicodeString& rest, const Workbook& book);
// The references of the charts the model holds: each must read cells of the workbook, or a name.
Outcome<void> checkChartReferences(const Workbook& book);
// The kept chart of `sheet` read from the part `partPath`, if any.
const KeptChartFormulas* keptChartOfPart(const Sheet& sheet, const std::string& partPath);
// Whether a chart kept as read can follow a structure edit; else the refusal naming the chart.
Outcome<void> checkKeptChart(const KeptChartFormulas& kept, const Workbook& book, std::size_t ownSheet,
                             const std::string& sheetID, const StructureEdit* place);
// Charts whose extensions read cells: a row or column edit may move none of those cells.
Outcome<void> checkRestrictedCharts(const Workbook& book, const std::string& sheetID, const std::string& action,
                                    const StructureEdit* place);
// A sheet that holds no cells (a chart sheet) left as it is by an edit of another sheet, and one
// whose charts' formulas a row or column edit rewrites in their parts.
bool unmodeledSheetUntouched(const Workbook& book, const Sheet& sheet, const std::string& sheetID,
                             const std::string& action);
bool chartSheetFollows(const Workbook& book, const Sheet& sheet, const std::string& action);

// --- Worksheet parts (StructureWorksheetGuards.cpp) ---
// Internal links: a location that reads as a place of the workbook, and one naming no cell.
bool hyperlinkLocationResolves(const std::string& location, const Workbook& book);
bool hyperlinkLocationNamesNoCell(const std::string& location, const Workbook& book);
// The internal links of a sheet: each must read as a place of the workbook, or name no cell;
// one naming the sheet `renamedSheetID` whole (none when empty) would be left naming its old name.
Outcome<void> checkInternalLinks(const Workbook& book, const Sheet& sheet, const std::string& renamedSheetID);
// Whether a row or column edit moves none of the cells a formula kept as written reads, read
// from cells up to `rowReach` rows and `columnReach` columns beyond its own.
bool keptFormulaReadsUnmoved(const std::string& text, std::size_t ownSheet, const Workbook& book,
                             const std::string& sheetID, const StructureEdit* place, std::int64_t rowReach = 0,
                             std::int64_t columnReach = 0);
// Whether the model holds a conditional rule of the sheet's part (by its group and place in it),
// `snapshot` the sheet as read.
bool conditionalRuleModelled(const Sheet* snapshot, const GuardPartFacts::ReferencingRule& rule);
// The facts of the workbook's source package and of every worksheet part of its sheets.
Outcome<std::shared_ptr<const GuardPackageFacts>> workbookPackageFacts(const Workbook& book);
// The package's side of an edit of rows, columns or cells.
Outcome<void> checkSourcePackage(const Workbook& book, const std::string& sheetID, const std::string& action,
                                 const StructureEdit* place);

// --- Pivots, external data and links (StructureLinkedGuards.cpp) ---
Outcome<void> checkPivotPlaces(const Workbook& book, const std::string& sheetID, const std::string& action,
                               const StructureEdit* place);
bool pivotPartsModelled(const Workbook& book, const GuardPackageFacts& facts);
Outcome<void> checkLinkedDefinitions(const Workbook& book, const GuardPackageFacts& facts, const std::string& sheetID,
                                     const std::string& action, const StructureEdit* place);
// The area an external data query fills on the sheet at `sheetIndex`, by its table's part path
// or by the defined name of the sheet its query is named by; none when it cannot be found.
std::optional<MergeRange> queryTableArea(const Workbook& book, std::size_t sheetIndex, const std::string& tablePath,
                                         const std::string& queryName);
Outcome<void> checkQueryTables(const Workbook& book, const Sheet& sheet, const GuardPartFacts& part,
                               const std::string& sheetID, const StructureEdit* place);

// --- Sheets renamed, deleted or copied (StructureSheetGuards.cpp) ---
// The guard of a sheet edit, once the workbook's structure lock has been checked.
Outcome<void> checkSheetListEdit(const Workbook& book, const std::string& sheetID, const std::string& action);

}  // namespace tarnell::structureguards
