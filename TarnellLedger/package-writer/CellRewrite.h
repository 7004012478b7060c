#pragma once
// Brings the `c` elements of a rewritten worksheet in line with the model's changed cells.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "calculation/FormulaRewrite.h"
#include "model/Sheet.h"
#include "package-writer/MovedCells.h"
#include "package-writer/SheetChanges.h"

namespace tarnell {

inline constexpr const char* kSharedFormulaEditMessage =
    "Editing shared or array formula contents is not supported. The original file has not been changed.";

class ExcelSheetData;
class ExcelStyleWriter;

struct CellRewriteResult {
  bool recalculationNeeded = false;
  // Formula cells whose result was written, from `values`, in address order.
  std::vector<Address> formulaValuesWritten;
};

// Rewrites the cells of `changedKeys` (A1 keys; others skipped) in address order: style
// index, and for changed content the formula, cached value or constant. `movedTemplates` holds
// the source `c` elements of moved-in cells by source location, with what the source held
// there: a moved-in cell starts as its element and only what differs from that
// cell is written; one without an element is written from the model alone. A shared formula cell whose content changes leaves its
// group, and the group goes on without it (a new anchor when it was the anchor). Throws
// PackageWriteError with kSharedFormulaEditMessage when the content of a legacy array formula
// cell changes, except an anchor's formula rewritten by a row or column edit that kept its
// range whole (the entry refuses such an edit; the save still never writes a broken array).
// The keys are taken, and let go once read: a save that rewrites a great many cells does not
// hold them beside the cells it writes.
CellRewriteResult rewriteWorksheetCells(const Sheet& baseline, const Sheet& sheet,
                                        std::set<std::string> changedKeys, ExcelSheetData& sheetData,
                                        ExcelStyleWriter& styles, const CellValueSource& values,
                                        const MovedCellTemplates& movedTemplates = {});
// The same for cells given by address (`changedCellAddresses`), ascending and each once.
CellRewriteResult rewriteWorksheetCells(const Sheet& baseline, const Sheet& sheet, std::vector<Address> changedCells,
                                        ExcelSheetData& sheetData, ExcelStyleWriter& styles,
                                        const CellValueSource& values, const MovedCellTemplates& movedTemplates = {});

// The text of a cell formula as the package stores it (formulaForPackage: function and LET
// or LAMBDA names in their file form), the leading "=" dropped.
std::string packageFormulaText(std::string_view input);
// The same for a formula at (row, column) of a sheet with these tables (`sheetTableAreas`): a
// structured reference inside a table is named by its table.
std::string packageFormulaText(std::string_view input, std::int64_t row, std::int64_t column,
                               const std::vector<TableArea>& tables);

}  // namespace tarnell
