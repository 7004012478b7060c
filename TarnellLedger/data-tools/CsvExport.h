#pragma once
// Export Current Sheet as CSV: the values of one sheet, recalculated on a copy of the
// workbook by an engine of the export's own, as comma-separated text written atomically.
#include <filesystem>
#include <string>

#include "base/FileError.h"
#include "calculation/EngineCalls.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kCsvTooWideMessage =
    "This sheet is too wide to export as CSV. Save as .xlsx to preserve its layout.";
inline constexpr const char* kCsvSheetMissingMessage = "The sheet to export no longer exists.";
inline constexpr std::int64_t kCsvCellLimit = 2'000'000;
// The export's one choice, a check box on the sheet that asks where (and its answer's key).
inline constexpr const char* kCsvFullValuesChoice = "Write full values instead of values as shown";

// What a field holds: the cell as the grid shows it under its number format (dates as dates,
// percentages with their sign, no binary noise), or its full value in the shortest text that
// reads back as the same number.
enum class CsvValues { asShown, full };

// The CSV text of the sheet: every row and column up to the larger of its used bounds and its
// calculated bounds (spills included), hidden or not; fields joined by "," and records by CR
// LF with no line end after the last; a field with a comma, a quote or a line break quoted.
// Fails with the calculation's sentence when the recalculation gives no result, and over
// 2,000,000 cells. `calcEngine` empty: the native engine.
Outcome<std::string> sheetCsvText(const Workbook& book, const std::string& sheetID,
                                  CsvValues values = CsvValues::asShown, const CalcEngine& calcEngine = {});

// The text above written to `destination` in UTF-8 without a byte-order mark, atomically: a
// failure leaves no partial file.
Outcome<void> exportSheetCsv(const Workbook& book, const std::string& sheetID, const std::filesystem::path& destination,
                             CsvValues values = CsvValues::asShown, const CalcEngine& calcEngine = {});

}  // namespace tarnell
