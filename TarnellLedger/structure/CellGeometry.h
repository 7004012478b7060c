#pragma once
// Inserting, deleting and moving a rectangle of cells: the edit, the geometry every follower
// shares (where one cell goes, how a range splits into pieces) and the one operation that
// carries the edit out on a whole workbook. Pure functions of values; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "calculation/LineEditCalculation.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "structure/TransformRequests.h"

namespace tarnell {

namespace geometry_messages {
inline constexpr const char* kRange = "Choose a range of up to 100,000 cells inside the worksheet limits.";
inline constexpr const char* kDestination = "The moved range would extend beyond the destination worksheet.";
inline constexpr const char* kObjectLimit = "A shifted worksheet object would extend beyond the worksheet limit.";
inline constexpr const char* kStoredCellLimit = "Shifting here would move a stored cell beyond the worksheet limit.";
inline constexpr const char* kFormattingLimit =
    "Shifting here would move inherited cell formatting beyond the worksheet limit.";
inline constexpr const char* kStoredCells = "The result would exceed 200,000 stored cells.";
inline constexpr const char* kRowFormatting = "Preserving inherited row formatting would exceed 200,000 stored cells.";
inline constexpr const char* kColumnFormatting =
    "Preserving inherited column formatting would exceed 200,000 stored cells.";
inline constexpr const char* kMovedFormatting =
    "Preserving the shifted formatting would exceed 200,000 stored cells. Reduce the moved area or its blank "
    "formatting first.";
inline constexpr const char* kSparkline = "A sparkline would move beyond the worksheet.";
inline constexpr const char* kNote = "A note would move beyond the worksheet limit.";
inline constexpr const char* kWatch = "A watched cell would move beyond the worksheet limit.";
inline constexpr const char* kMergeCut = "Unmerge these cells first, or move the entire merged range.";
// A move that would take or cover part of the merged cells at `place` ("Sheet1!B2:C3").
inline std::string moveCutsMerge(const std::string& place) {
  return "This move would take or cover only part of the merged cells " + place +
         ". Move all of them together, or unmerge them first.";
}
// A move that would take or cover only part of the results the formula at `anchor` spills.
inline std::string moveCutsSpill(const std::string& anchor) {
  return "This move would take or cover only part of the results the formula in " + anchor +
         " spills. Move that cell with all of its results, or paste the cells elsewhere.";
}
inline constexpr const char* kMergeOverlap = "The moved merged range overlaps another merged range.";
inline constexpr const char* kValidationRange = "A validation rule has an unsupported range that must remain intact.";
inline constexpr const char* kConditionalRange = "A conditional rule has an unsupported range.";
inline constexpr const char* kAnnotationLimits =
    "The result would exceed a worksheet\u2019s note, hyperlink or watched-cell limits.";
inline constexpr const char* kScenarioSheet =
    "Scenario inputs and summary references belong to their worksheet. Keep them on this sheet or remove the "
    "affected scenarios before moving these cells to another sheet.";
inline constexpr const char* kTableSplit =
    "This cell shift would split a table or filtered range. Select all of its affected rows or columns.";
inline constexpr const char* kTableMovePart =
    "Move the entire table, or convert it to a range before moving only part of it.";
inline constexpr const char* kTableDestination =
    "The destination overlaps an existing table. Choose cells outside that table.";
// A move that would take the header, totals or a calculated column's cell `cell` of a table,
// or cover its cells.
inline std::string moveTakesTablePart(const std::string& table, const std::string& cell) {
  return "The cut cells hold " + cell + " of the table \u201c" + table +
         "\u201d, a header, totals or calculated column cell that belongs to the table. Move the whole table, or "
         "only cells of its body that hold values.";
}
inline std::string moveCoversTable(const std::string& table, const std::string& cell) {
  return "The destination covers " + cell + " of the table \u201c" + table +
         "\u201d. Paste the cells outside that table.";
}
inline constexpr const char* kFilterMove = "Move the entire table or filtered range together.";
inline constexpr const char* kTableRows =
    "Keep a table\u2019s headers and at least one data row, or remove its complete range.";
inline constexpr const char* kTableHeader = "Keep the table\u2019s header row, or delete its complete range.";
inline constexpr const char* kFilterUnsupported =
    "Clear this imported filter\u2019s unsupported criteria before moving its records.";
inline constexpr const char* kTableColumnIdentity = "The table\u2019s surviving column identities could not be preserved.";
inline constexpr const char* kFilterMovePart = "Clear the worksheet filter before moving only part of its records.";
inline constexpr const char* kFilterHeader = "Keep the worksheet filter\u2019s header row, or delete its complete range.";
inline constexpr const char* kFilterDestination =
    "Keep one worksheet filter with a header and data rows on the destination sheet.";
inline constexpr const char* kTableHeaderCharacters =
    "Special table-header characters prevent safely deleting these columns.";
inline constexpr const char* kStructuredColumnRange =
    "A structured column range prevents safely deleting these table columns.";
inline constexpr const char* kDrawingAnchorDeleted =
    "A cell deletion would remove a drawing\u2019s anchor. Move the drawing first or delete it explicitly.";
inline constexpr const char* kDrawingBeyond = "A drawing would move beyond the worksheet bounds.";
inline constexpr const char* kDrawingBounds = "The moved drawing would exceed its supported bounds.";
inline constexpr const char* kScenarioOverlap =
    "This move would overlap two saved assumptions in a scenario. Move a different destination or update that "
    "scenario first.";
inline constexpr const char* kScenarioLimit = "A scenario changing cell would move beyond the worksheet limit.";
inline constexpr const char* kDestinationCell = "Enter one destination cell, such as D5.";
inline constexpr const char* kSingleRectangle =
    "Select one complete rectangle and clear filters before shifting or moving cells. Copy supports visible cells "
    "and separate areas.";
inline constexpr const char* kSpill =
    "Move or delete the entire spilled array. Inserting, deleting or overwriting only part of its results is "
    "protected.";
inline constexpr const char* kSpillBounds = "A spilled array extends beyond the supported worksheet bounds.";
inline constexpr const char* kMovedArray = "The moved array would extend beyond the supported worksheet bounds.";
inline constexpr const char* kProbeAnswer =
    "The formula update did not answer for every related reference. Nothing was changed.";
}  // namespace geometry_messages

enum class CellGeometryKind { insertDown, deleteUp, insertRight, deleteLeft, moveCells };

// "insert_down", "delete_up", "insert_right", "delete_left", "move_cells".
std::string cellGeometryKindText(CellGeometryKind kind);
std::optional<CellGeometryKind> cellGeometryKindFromText(std::string_view text);

struct CellGeometryPiece {
  Address oldAnchor;  // the old cell that is the piece's top-left after the edit
  MergeRange range;   // after the edit
  std::string sheetID;
  bool moved = false;
  friend bool operator==(const CellGeometryPiece&, const CellGeometryPiece&) = default;
};

struct ShiftedCell {
  std::string sheetID;
  std::int64_t row = 0;
  std::int64_t col = 0;
  friend bool operator==(const ShiftedCell&, const ShiftedCell&) = default;
};

struct CellGeometryEdit {
  CellGeometryKind kind = CellGeometryKind::insertDown;
  std::string sheetID;
  MergeRange range;  // inclusive, 0-based
  std::optional<std::string> targetSheetID;
  std::optional<Address> target;

  bool shiftsRows() const { return kind == CellGeometryKind::insertDown || kind == CellGeometryKind::deleteUp; }
  bool isDeletion() const { return kind == CellGeometryKind::deleteUp || kind == CellGeometryKind::deleteLeft; }
  bool isMove() const { return kind == CellGeometryKind::moveCells; }
  std::int64_t height() const { return range.end.row - range.start.row + 1; }
  std::int64_t width() const { return range.end.col - range.start.col + 1; }
  const std::string& destinationSheetID() const;
  bool isMoveInPlace() const;
  std::optional<MergeRange> destinationRange() const;
  // Where the cell goes, even past the limits; absent when the edit deletes it.
  std::optional<ShiftedCell> shiftedCell(std::int64_t row, std::int64_t col, const std::string& sheet) const;
  // As shiftedCell, and absent where a move's block overwrites the cell.
  std::optional<ShiftedCell> survivingCell(std::int64_t row, std::int64_t col, const std::string& sheet) const;
  // The pieces a range becomes; fails with kObjectLimit when a shifted piece leaves the sheet.
  Outcome<std::vector<CellGeometryPiece>> rangePieces(const MergeRange& range, const std::string& sheet) const;
};

std::optional<MergeRange> intersectionRange(const MergeRange& a, const MergeRange& b);

// The range check every geometry edit passes first.
Outcome<void> checkGeometryRange(const CellGeometryEdit& edit, const Workbook& workbook);

// Re-keys the stored cells of the source and destination sheets, keeps the formatting blank
// positions showed, and applies the 200,000 stored-cell cap.
Outcome<Workbook> shiftStoredCells(const CellGeometryEdit& edit, const Workbook& workbook);

// The cell transform export and the release of its texts; tests stand in their own.
const TransformEngine& nativeCellTransformEngine();

// The edit as the calculation follows it (a move to another sheet is no such change: the caller
// checks).
CellMoveChange cellMoveChangeOf(const CellGeometryEdit& edit);

// Carries the edit out on a copy of the workbook: stored cells, formulas everywhere, notes,
// hyperlinks, watched cells, merges, sparklines, validation and conditional-format rules,
// scenarios, tables and filters, pictures and charts, and defined names follow the cells. What
// cannot follow safely is refused with one sentence, and the input is never changed. Spilled
// arrays are read from `current` (the document's last results) when given, and calculated only
// without it. `kept`, the engine's kept model of the workbook's formulas, computes the rewrite
// in place of a model built from the whole workbook, and is left as it was: it assumes the
// model was built from the texts the transform would send (no names or tables, every sheet in
// the calculation, as for applyStructuralTransform). Where it cannot stand for the workbook,
// or the engine answers that it is not kept at that version, the workbook is sent, and the
// answer is the same either way.
Outcome<Workbook> applyCellGeometryEdit(const CellGeometryEdit& edit, const Workbook& workbook,
                                        const CalculationSnapshot* current = nullptr,
                                        const TransformEngine& engine = nativeCellTransformEngine(),
                                        const std::optional<KeptModelRequest>& kept = std::nullopt);

}  // namespace tarnell
