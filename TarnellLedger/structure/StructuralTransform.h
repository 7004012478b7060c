#pragma once
// The one operation behind inserting or deleting whole rows or columns and renaming, deleting
// or duplicating a sheet: the sheet structure changes, and every formula the change touches
// (cells, defined names, print areas, hyperlink locations, rule formulas, table formulas,
// chart and sparkline references) is rewritten by the engine so that it keeps pointing at the
// same cells, or reads "#REF!" where they are gone. Works on copies; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "calculation/EngineCalls.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "structure/TransformRequests.h"

namespace tarnell {

inline constexpr const char* kInvalidTransformedCell = "Invalid transformed cell reference.";
inline constexpr const char* kUnsupportedDrawingDimensions =
    "This structure change would create unsupported drawing dimensions. Resize the object first.";

// What changes: a row or column action ("insert_rows", "delete_rows", "insert_columns",
// "delete_columns": `rows` set, `at` 0-based, `count`) or a sheet action ("rename_sheet" with
// the new `name`, "delete_sheet", "duplicate_sheet").
struct StructureChange {
  std::string action;
  std::optional<bool> rows;
  std::int64_t at = 0;
  std::int64_t count = 0;
  bool deleting = false;
  std::string name;
  // "duplicate_sheet": the copy's sheet id, chosen by the caller so it can show the copy once
  // committed; empty: a new one.
  std::string copyID;

  static StructureChange rowColumn(bool rows, std::int64_t at, std::int64_t count, bool deleting);
  static StructureChange sheetAction(std::string action, std::string name = {});
};

// The old and new anchor of a rule or column formula (0-based), when one of its ranges
// survives the change.
struct ReferenceAnchor {
  std::int64_t oldRow = 0;
  std::int64_t oldColumn = 0;
  std::int64_t newRow = 0;
  std::int64_t newColumn = 0;
};
std::optional<ReferenceAnchor> anchorAfterStructureEdit(const std::vector<MergeRange>& ranges,
                                                        std::size_t sheetPosition, std::size_t editedPosition,
                                                        const StructureChange& change);

// Runs the change on a copy of the workbook. The callers have run their own checks (the
// structure guards, the limits of the command); this adds the formula limits of every probe,
// the completeness of the engine's answer (every sheet, every probe exactly once), the cell
// positions it names and the drawing check. Throws UserCancelledError when the running job was
// stopped, after the work.
// `kept`, the engine's kept model of exactly this workbook's formulas (its constants may have
// changed since), lets a row or column edit be rewritten there instead of in a model built from
// the whole workbook: the answer is the same, and the kept model is left moved for the
// commit's recalculation of the same edits. Without it, or where the kept model cannot stand
// for the workbook (names, tables, sheets the calculation leaves out, formulas it reads with
// implied intersections), the workbook is sent.
Outcome<Workbook> applyStructuralTransform(const Workbook& workbook, const std::string& sheetID,
                                           const StructureChange& change,
                                           const TransformEngine& engine = nativeTransformEngine(),
                                           const std::optional<KeptModelRequest>& kept = std::nullopt);

// Runs the row edits in order, as if one by one, but carries as many of them as it can in one
// engine call: every formula, name and reference-bearing record ends as the edits one at a
// time would leave it. Any other change list runs one change per call.
Outcome<Workbook> applyStructuralTransforms(const Workbook& workbook, const std::string& sheetID,
                                            const std::vector<StructureChange>& changes,
                                            const TransformEngine& engine = nativeTransformEngine(),
                                            const std::optional<KeptModelRequest>& kept = std::nullopt);

// Whether the engine's kept model of `workbook` may have been built from the texts a transform
// request would send: no names or tables, every sheet in the calculation, and no formula that
// names another workbook. (A formula the calculation reads with implied intersections written
// out, which the transform sends plain, the engine finds in its model and declines.)
bool keptModelStandsForTransform(const Workbook& workbook);

// Replaces, outside quoted runs, every case-insensitive occurrence of `oldName` that is not
// part of a longer name by `newName` (table names in the cells of a duplicated sheet).
std::string replaceNameInFormula(std::string_view formula, std::string_view oldName, std::string_view newName);

// Gives a formula cell the text an edit rewrote it to. A formula rewritten to keep pointing at
// the same cells still has the result it had: the result its file cached stands until the
// calculation gives it again. That matters where the calculation keeps the file's result
// instead of calculating it (a loop of a workbook that iterates, a formula reading another
// workbook), which would otherwise have nothing to show or save. A rewrite that put "#REF!" in
// the formula lost a cell it read, so its result goes. A rewrite that reads as the formula did
// (rewriteReadsAsWritten) leaves the text as written.
void takeRewrittenFormula(Cell& cell, const std::string& input);

}  // namespace tarnell
