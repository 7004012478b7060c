#pragma once
// Repeating print titles: rows printed at the top and columns at the left of every page,
// kept as the sheet-scoped defined name "_xlnm.Print_Titles" (matched ignoring case). Only
// one row range and one column range of the sheet itself are represented; a name that says
// more is reported and left as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::string_view kPrintTitlesName = "_xlnm.Print_Titles";
inline constexpr std::string_view kPrintTitleRowsMessage = "Enter repeating rows such as 1:2.";
inline constexpr std::string_view kPrintTitleColumnsMessage = "Enter repeating columns such as A:B.";
inline constexpr std::string_view kPrintTitleLimitMessage =
    "The repeating title range is outside the supported worksheet limits.";
inline constexpr std::string_view kPrintTitleOtherSheetMessage =
    "Repeating titles must refer to their own worksheet. The original imported definition remains preserved.";
inline constexpr std::string_view kPrintTitleShapeMessage =
    "Choose one repeating row range and one repeating column range. The original imported title definition remains "
    "preserved.";
inline constexpr std::string_view kPrintTitleSheetMissingMessage = "The print-title worksheet is missing.";

using IndexSpan = std::pair<std::int64_t, std::int64_t>;  // first and last 0-based index

struct PrintTitleRanges {
  std::optional<IndexSpan> rows;
  std::optional<IndexSpan> columns;

  friend bool operator==(const PrintTitleRanges&, const PrintTitleRanges&) = default;
};

// "1:2" (rows) or "A:B" (columns), "$" allowed; nothing for an empty text.
Outcome<std::optional<IndexSpan>> parsePrintTitleRange(std::string_view text, bool rows);
Outcome<PrintTitleRanges> resolvePrintTitles(const Workbook& book, const Sheet& sheet);
// The workbook with the sheet's titles name written (removed when both ranges are absent).
Outcome<Workbook> writePrintTitles(const Workbook& book, const PrintTitleRanges& titles, std::string_view sheetID);
// The texts the titles form shows: "1:2" and "A:B", empty for an absent range.
std::string printTitleRowsText(const PrintTitleRanges& titles);
std::string printTitleColumnsText(const PrintTitleRanges& titles);

}  // namespace tarnell
