#pragma once
// The calculated part of a rewritten worksheet: cached results, the spilled ranges of
// dynamic-array formulas (an `f` with t="array" and `ref`, values in every member cell, the
// `cm` mark) and the removal of spill results that no longer hold.
#include <optional>

#include "calculation/CalculationResults.h"
#include "model/Sheet.h"

namespace tarnell {

class ExcelArrayMetadata;
class ExcelSheetData;

inline constexpr const char* kCalculatedArrayRangeMessage = "A calculated array exceeds Tarnell\u2019s supported range.";

// `calculation` is the save's one calculation (absent when nothing was calculated);
// `workbookChanged` says that cached results may have changed everywhere, else only new or
// changed spills are written. Throws PackageWriteError with kCalculatedArrayRangeMessage
// before changing anything when a spill passes the sheet's limits.
void writeCellFormulaXML(const Sheet& baseline, const Sheet& sheet, const std::optional<CalculationSnapshot>& calculation,
                         ExcelArrayMetadata& metadata, bool workbookChanged, ExcelSheetData& sheetData);

}  // namespace tarnell
