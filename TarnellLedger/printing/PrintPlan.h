#pragma once
// Which cells of one sheet go on which page: the settings applied, the sheet's cumulative
// column and row offsets, and the pages in printing order. A pure function of the workbook
// value; every constant and tie-break below decides where pages are cut.
//
// Sheet units are the grid's (default row 29, column 136); a print scale of 100 % is 0.75
// points per sheet unit.
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "printing/PrintTitles.h"

namespace tarnell {

inline constexpr std::string_view kPrintAreaLimitMessage =
    "Print up to 32 areas with at most one million cells per area. Set a smaller print area for a sparse sheet.";
inline constexpr std::string_view kPartialBreaksMessage =
    "Partial manual page breaks remain preserved. Use Fit to Pages or remove manual breaks to preview this print "
    "area in Tarnell.";
inline constexpr std::string_view kEmptyPrintJobMessage =
    "This print job is empty, exceeds 1,000 pages, or has a row/column/title block larger than the printable page. "
    "Use Fit to Pages, unhide printable cells, or reduce the print area and title ranges.";

struct PrintGeometry {
  std::vector<double> columns;  // columns[0] = 0, columns[i + 1] = columns[i] + width of column i
  std::vector<double> rows;
};

// One page along one axis: the area's indexes it prints and the title repeated before them.
struct PrintAxisPage {
  std::optional<IndexSpan> body;
  std::optional<IndexSpan> title;

  friend bool operator==(const PrintAxisPage&, const PrintAxisPage&) = default;
};

struct PrintTile {
  MergeRange range;
  double scale = 0.75;  // points per sheet unit
  double width = 0;     // sheet units: title plus body columns
  double height = 0;
  std::int64_t area = 0;
  std::optional<PrintAxisPage> rowPage;
  std::optional<PrintAxisPage> columnPage;
};

struct PrintPlan {
  SheetPrintSettings settings;
  PrintGeometry geometry;
  std::vector<PrintTile> tiles;
  double pageWidth = 0;   // points, landscape applied
  double pageHeight = 0;
};

Outcome<PrintPlan> planPrintJob(const Workbook& book, const Sheet& sheet);
PrintGeometry buildPrintGeometry(const Sheet& sheet, std::int64_t rowCount, std::int64_t columnCount);
// The pages of one axis of one area; nothing when it cannot be paginated.
std::optional<std::vector<PrintAxisPage>> paginateAxis(std::int64_t first, std::int64_t last,
                                                      const std::vector<double>& offsets,
                                                      const std::set<std::int64_t>& breaks,
                                                      const std::optional<IndexSpan>& title, double capacity);

}  // namespace tarnell
