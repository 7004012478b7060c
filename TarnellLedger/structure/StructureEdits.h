#pragma once
// The workbook operations behind the row, column and sheet commands: each validates its
// request, runs the structure guards and hands the change to the structural transform, or
// refuses with one sentence. None changes its input.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "model/Workbook.h"
#include "package-writer/StructureShift.h"
#include "structure/TransformRequests.h"

namespace tarnell {

namespace structure_messages {
inline constexpr const char* kRowColumnBounds = "Select from 1 to 1,000 rows or columns within the worksheet limits.";
inline constexpr const char* kPageBreakLimit = "Inserting here would move a page break beyond Excel\u2019s worksheet limit.";
inline constexpr const char* kDrawingLimit = "Inserting here would move a drawing beyond the worksheet limit.";
inline constexpr const char* kObjectLimit = "Inserting here would move a worksheet object beyond the supported limits.";
inline constexpr const char* kCellLimit = "Inserting here would move existing cells beyond the worksheet limit.";
inline constexpr const char* kSpill =
    "Move or delete the entire spilled array; inserting or deleting inside a spill is protected.";
inline constexpr const char* kTableHeader = "Keep a table\u2019s header row, or delete the entire table range.";
inline constexpr const char* kTableDataRow = "Keep at least one data row in the table, or delete its entire range.";
inline constexpr const char* kTableSpecialHeader =
    "Special table-header characters prevent safely deleting these columns.";
inline constexpr const char* kSheetName = "Use a unique sheet name of 1\u201331 characters without [ ] : * ? / or \\.";
inline constexpr const char* kVisibleSheet = "Keep at least one visible sheet.";
inline constexpr const char* kUnprotectForSheets = "Unprotect the workbook before adding or duplicating sheets.";
inline constexpr const char* kSheetLimit = kSheetLimitSentence;
inline constexpr const char* kClearFilters = "Clear filters before inserting or deleting entire rows or columns.";
inline constexpr const char* kSelectionRows = "Select up to 1,000 rows or columns at a time.";
}  // namespace structure_messages

// Inserts or deletes `count` rows (columns) at the 0-based `at` of the sheet. A spilled array
// follows the edit as its anchor's formula does: nothing is calculated for it here.
// `kept`: the engine's kept model of the workbook's formulas, where the rewrite may run
// (applyStructuralTransform).
Outcome<Workbook> applyRowColumnEdit(const Workbook& workbook, const std::string& sheetID, bool rows, std::int64_t at,
                                     std::int64_t count, bool deleting,
                                     const TransformEngine& engine = nativeTransformEngine(),
                                     const std::optional<KeptModelRequest>& kept = std::nullopt);

// Several row (or column) insertions or deletions of one sheet, in order (each `at` as the
// edits before it left the sheet), checked as each would be and carried in as few engine calls
// as the references allow. The result equals applying them one at a time. Edits of mixed axes
// run one at a time.
Outcome<Workbook> applyRowColumnEdits(const Workbook& workbook, const std::string& sheetID,
                                      const std::vector<StructureEdit>& edits,
                                      const TransformEngine& engine = nativeTransformEngine(),
                                      const std::optional<KeptModelRequest>& kept = std::nullopt);

// A sheet name of 1 to 31 UTF-16 units (so the engine and other readers accept it), without
// [ ] : * ? / \ or NUL, not beginning or ending with an apostrophe.
bool sheetNameAllowed(std::string_view name);

Outcome<Workbook> renameSheetInWorkbook(const Workbook& workbook, const std::string& sheetID, const std::string& name,
                                        const TransformEngine& engine = nativeTransformEngine());
Outcome<Workbook> removeSheetFromWorkbook(const Workbook& workbook, const std::string& sheetID,
                                          const TransformEngine& engine = nativeTransformEngine());
// The copy takes the id `copyID` when one is given (a sheet id no sheet has), else a new one.
Outcome<Workbook> duplicateSheetInWorkbook(const Workbook& workbook, const std::string& sheetID,
                                           const TransformEngine& engine = nativeTransformEngine(),
                                           const std::string& copyID = {});

struct ArrayAreas;

// Only the anchors of the document's results that the spill checks and marks of row, column and
// cell edits read (arrays larger than one cell, and dynamic arrays of one), small enough to take
// along to a job.
CalculationSnapshot spillAnchorsOf(const CalculationSnapshot& current);
// The same, shared for a job; `arrays` (when known) are those of `current`: a result without
// arrays has no anchor to look for.
std::shared_ptr<const CalculationSnapshot> spillAnchorsShared(const CalculationSnapshot& current,
                                                              const ArrayAreas* arrays);

// Appends a default sheet named "Sheet N" (the smallest N no sheet has, ignoring case).
Outcome<Workbook> appendReportSheet(const Workbook& workbook);

}  // namespace tarnell
