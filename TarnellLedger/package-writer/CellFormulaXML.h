#pragma once
// The calculated part of a rewritten worksheet: cached results, the spilled ranges of
// dynamic-array formulas (an `f` with t="array" and `ref`, values in every member cell, the
// `cm` mark) and the removal of spill results that no longer hold.
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calculation/CalculationResults.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

class ExcelArrayMetadata;
class ExcelSheetData;

inline constexpr const char* kCalculatedArrayRangeMessage = "A calculated array exceeds Tarnell\u2019s supported range.";

// `calculated`: the sheet's cells of the save's one calculation, in address order (none when
// nothing was calculated); `valuesWritten`: formula cells, in address order, whose result the
// cell rewrite has already written from that calculation. `workbookChanged` says that cached
// results may have changed everywhere, else only new or changed spills are written. Throws
// PackageWriteError with kCalculatedArrayRangeMessage before changing anything when a spill
// passes the sheet's limits.
// The cells writing a sheet's results looks at besides the calculated ones, each list in
// address order: the sheet's formulas that use a dynamic array function where `spills` (only
// read) holds no range, and the baseline's spill members and its dynamic anchors (with a range
// and no spill parent). Found in `shares` shares of rows side by side (one: in one pass); the
// same lists for any number of shares.
struct CellFormulaXmlFound {
  std::vector<Address> dynamicFormulas;
  std::vector<std::pair<Address, const Cell*>> spillMembers;
  std::vector<std::pair<Address, const Cell*>> dynamicAnchors;
};
CellFormulaXmlFound findCellFormulaXmlCells(const Sheet& baseline, const Sheet& sheet,
                                            const std::map<Address, MergeRange>& spills, unsigned shares);

// The workbook's defined names that stand for one value (each of their definitions one cell
// or a constant), lower-cased: a formula reading one where one value is taken is the same
// stored as an ordinary formula.
std::set<std::string> singleValueNames(const Workbook& book);

// `singleValueNames` as singleValueNames gives them: a typed formula that would calculate
// otherwise stored as an ordinary formula is written as an array formula of its one cell.
void writeCellFormulaXML(const Sheet& baseline, const Sheet& sheet, std::span<const CalculatedAt> calculated,
                         std::span<const Address> valuesWritten, ExcelArrayMetadata& metadata, bool workbookChanged,
                         const std::set<std::string>& singleValueNames, ExcelSheetData& sheetData);

}  // namespace tarnell
