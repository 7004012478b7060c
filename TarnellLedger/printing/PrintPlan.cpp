/*
 * Works out which cells of a sheet land on which printed page. The areas are the resolved print
 * areas, or else the used cells widened by merges, sparklines, charts and images. One set of
 * cumulative row and column offsets is then built to cover them all, and each axis of an area is
 * cut into pages on its own. Row pages times column pages give the tiles, appended in printing
 * order. The first step that fails ends the whole plan with an error instead of a partial result.
 */
#include "printing/PrintPlan.h"

#include <algorithm>
#include <cmath>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "model/WorkbookJSON.h"
#include "printing/PrintAreas.h"
#include "sparklines/SparklineModel.h"

#include <nlohmann/json.hpp>

namespace tarnell {
namespace {

constexpr std::size_t kPrintPageLimit = 1000;

// Widens the used counts so they take in a chart or image. Its size is divided by the default row
// height or column width, not by the actual sizes of the rows it covers, so the result is an
// estimate. With rows of 29, an object 58 high at row index 4 gives 4 + 2 + 1 = 7 rows. A record
// without a readable anchor changes nothing.
void printPlanGrowByAnchor(const Sheet& sheet, const PreservedRecord& record, std::int64_t& rows, std::int64_t& columns) {
  const nlohmann::json& value = record.json();
  if (!value.is_object() || !value.contains("anchor")) return;
  Outcome<DrawingAnchor> anchor = fromJSONValue<DrawingAnchor>(value["anchor"]);
  if (!anchor) return;
  const double rowUnit = sheet.defaultRowHeight ? std::max(1.0, *sheet.defaultRowHeight) : 29.0;
  const double columnUnit = sheet.defaultColumnWidth ? std::max(1.0, *sheet.defaultColumnWidth) : 136.0;
  const Address base = anchor->end ? *anchor->end : anchor->start;
  const double down = std::ceil((anchor->height + std::max(anchor->offsetY, 0.0)) / rowUnit);
  const double across = std::ceil((anchor->width + std::max(anchor->offsetX, 0.0)) / columnUnit);
  // The cap at 1e9 keeps the cast within integer range, and a size that is not finite is ignored.
  if (std::isfinite(down)) rows = std::max(rows, base.row + static_cast<std::int64_t>(std::min(down, 1e9)) + 1);
  if (std::isfinite(across)) columns = std::max(columns, base.col + static_cast<std::int64_t>(std::min(across, 1e9)) + 1);
}

// Size of the indexes first to last, both included; offsets must hold an entry at last + 1. With
// offsets 0, 29, 58, 87 the span 1 to 2 is 87 - 29 = 58.
double printPlanSpan(const std::vector<double>& offsets, std::int64_t first, std::int64_t last) {
  return offsets[static_cast<std::size_t>(last + 1)] - offsets[static_cast<std::size_t>(first)];
}

// Running totals with count + 1 entries, so a span is one subtraction. A hidden index adds 0 even
// if it has its own size; otherwise its own size, keyed by the index as decimal text, wins over
// the default.
std::vector<double> printPlanOffsets(std::int64_t count, const std::set<std::int64_t>& hidden,
                                     const IndexMap<double>* sizes, std::optional<double> fallback,
                                     double standard) {
  std::vector<double> offsets(static_cast<std::size_t>(count) + 1, 0.0);
  const double base = fallback.value_or(standard);
  for (std::int64_t i = 0; i < count; ++i) {
    double size = base;
    if (hidden.contains(i)) size = 0;
    else if (sizes) {
      const auto found = sizes->find(std::to_string(i));
      if (found != sizes->end()) size = found->second;
    }
    offsets[static_cast<std::size_t>(i) + 1] = offsets[static_cast<std::size_t>(i)] + size;
  }
  return offsets;
}

}  // namespace

PrintGeometry buildPrintGeometry(const Sheet& sheet, std::int64_t rowCount, std::int64_t columnCount) {
  std::set<std::int64_t> hiddenColumns;
  if (sheet.hiddenColumns) hiddenColumns.insert(sheet.hiddenColumns->begin(), sheet.hiddenColumns->end());
  std::set<std::int64_t> hiddenRows;
  if (sheet.hiddenRows) hiddenRows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  for (std::int64_t row : filterExcludedRows(sheet)) hiddenRows.insert(row);
  PrintGeometry geometry;
  geometry.columns = printPlanOffsets(columnCount, hiddenColumns, &*sheet.widths, sheet.defaultColumnWidth, 136);
  geometry.rows = printPlanOffsets(rowCount, hiddenRows, sheet.heights.get(), sheet.defaultRowHeight, 29);
  return geometry;
}

// Fills pages greedily, with offsets and capacity both in sheet units. With rows of 29 and a
// capacity of 100, three rows make 87 and a fourth would make 116, so the pages are 0 to 2, 3 to 5
// and so on. There is no result for a capacity that is not positive, for more than 1,000 pages, or
// when nothing in the range has a size.
std::optional<std::vector<PrintAxisPage>> paginateAxis(std::int64_t first, std::int64_t last,
                                                      const std::vector<double>& offsets,
                                                      const std::set<std::int64_t>& breaks,
                                                      const std::optional<IndexSpan>& title, double capacity) {
  if (!(capacity > 0)) return std::nullopt;
  const double limit = capacity + 0.001;
  const auto size = [&](std::int64_t a, std::int64_t b) { return printPlanSpan(offsets, a, b); };
  const bool overlaps = title && title->second >= first && last >= title->first;
  std::vector<PrintAxisPage> pages;
  std::int64_t pos = first;
  while (true) {
    if (pos > last) {
      if (pages.empty()) return std::nullopt;
      return pages;
    }
    if (pages.size() >= kPrintPageLimit) return std::nullopt;
    double used = 0;
    std::optional<IndexSpan> pageTitle;
    // A title inside the area is not repeated before its own place. With area 0 to 9 and title 2
    // to 3, a page starting at 0 goes without it and prints 2 and 3 as body, while one starting at
    // 4 repeats it. If the area starts inside the title, the body begins after the title.
    if (title && !(overlaps && (pos < title->first || (pos <= title->second && pos != first)))) {
      used = size(title->first, title->second);
      if (used > limit) return std::nullopt;
      pageTitle = title;
      if (title->first <= pos && pos <= title->second) pos = title->second + 1;
    }
    if (pos > last) {
      // The title used up the area, so the page has no body. A fully hidden title has no size and
      // makes no page.
      if (used > 0) {
        pages.push_back(PrintAxisPage{std::nullopt, pageTitle});
        return pages;
      }
      continue;
    }
    std::int64_t i = pos;
    std::int64_t end = pos - 1;
    bool restart = false;
    bool finished = false;
    while (true) {
      // A break at the page's first index is already satisfied, and one that follows nothing but
      // hidden entries would leave a blank page; both are passed over.
      if (i > pos && breaks.contains(i) && used > 0) break;
      std::int64_t unitLast = i;
      if (overlaps && i == title->first) unitLast = std::min(last, title->second);
      const double z = size(i, unitLast);
      // Hidden entries have size 0 and join the page however full it is. An entry too large even
      // as the first on its page ends the pagination without a result.
      if (z > 0 && used + z > limit) {
        if (end < pos) return std::nullopt;
        if (used > 0) break;
        pos = i;
        restart = true;
        break;
      }
      used += z;
      end = unitLast;
      i = unitLast + 1;
      if (i > last) {
        if (used > 0) {
          pages.push_back(PrintAxisPage{IndexSpan{pos, end}, pageTitle});
          return pages;
        }
        pos = i;
        finished = true;
        break;
      }
    }
    if (restart || finished) continue;
    // Here end is at least pos, so each page moves pos forward.
    pages.push_back(PrintAxisPage{IndexSpan{pos, end}, pageTitle});
    pos = end + 1;
  }
}

Outcome<PrintPlan> planPrintJob(const Workbook& book, const Sheet& sheet) {
  PrintPlan plan;
  plan.settings = sheet.printSettings.value_or(SheetPrintSettings{});
  if (Outcome<void> valid = validatePrintSettings(plan.settings); !valid) return valid.error();
  std::tie(plan.pageWidth, plan.pageHeight) = printPageSize(plan.settings);
  const SheetPrintSettings& s = plan.settings;

  auto [usedRows, usedColumns] = sheet.usedBounds();
  if (sheet.merges)
    for (const MergeRange& merge : *sheet.merges) {
      usedRows = std::max(usedRows, merge.end.row + 1);
      usedColumns = std::max(usedColumns, merge.end.col + 1);
    }
  // A sparkline's cell prints even when nothing is stored in it.
  if (sheet.sparklines)
    for (const auto& [at, where] : sparklines::sparklineLocationMap(sparklines::sheetSparklineGroups(sheet))) {
      usedRows = std::max(usedRows, at.row + 1);
      usedColumns = std::max(usedColumns, at.col + 1);
    }
  for (const auto* list : {sheet.charts.get(), sheet.images.get()})
    if (list)
      for (const PreservedRecord& record : *list) printPlanGrowByAnchor(sheet, record, usedRows, usedColumns);

  Outcome<std::optional<std::vector<MergeRange>>> resolved = resolvePrintAreas(book, sheet);
  if (!resolved) return resolved.error();
  std::vector<MergeRange> areas;
  if (*resolved) {
    areas = **resolved;
  } else {
    // The last index does not drop below 0, so a sheet with nothing in it still gets an area of
    // one cell.
    const std::int64_t lastColumn = std::max<std::int64_t>(0, std::min<std::int64_t>(usedColumns, 16'384) - 1);
    const std::int64_t lastRow = std::max<std::int64_t>(0, std::min<std::int64_t>(usedRows, 100'000) - 1);
    areas.push_back(MergeRange{{0, 0}, {lastRow, lastColumn}});
  }
  if (areas.empty() || areas.size() > 32) return FileError(std::string(kPrintAreaLimitMessage));
  // This also limits the area made from used cells: 100,000 rows by 10 columns just passes, 11
  // columns are refused.
  for (const MergeRange& area : areas)
    if ((area.end.row - area.start.row + 1) * (area.end.col - area.start.col + 1) > 1'000'000)
      return FileError(std::string(kPrintAreaLimitMessage));

  Outcome<PrintTitleRanges> titles = resolvePrintTitles(book, sheet);
  if (!titles) return titles.error();

  // The offsets must reach past the last index of each area and title, or printPlanSpan would read
  // outside them.
  std::int64_t rowCount = 0;
  std::int64_t columnCount = 0;
  for (const MergeRange& area : areas) {
    rowCount = std::max(rowCount, area.end.row + 1);
    columnCount = std::max(columnCount, area.end.col + 1);
  }
  if (sheet.merges)
    for (const MergeRange& merge : *sheet.merges) {
      rowCount = std::max(rowCount, merge.end.row + 1);
      columnCount = std::max(columnCount, merge.end.col + 1);
    }
  if (titles->rows) rowCount = std::max(rowCount, titles->rows->second + 1);
  if (titles->columns) columnCount = std::max(columnCount, titles->columns->second + 1);
  plan.geometry = buildPrintGeometry(sheet, rowCount, columnCount);

  // Margins are inches of 72 points. A page 612 points wide with side margins of 0.7 leaves 612 -
  // 100.8 = 511.2 points; at scale 0.75 that is 681.6 sheet units, room for five default columns
  // (680).
  const double printableWidth = plan.pageWidth - (s.left + s.right) * 72 - (s.headings ? 30 : 0);
  const double printableHeight = plan.pageHeight - (s.top + s.bottom) * 72 - (s.headings ? 20 : 0);
  const FileError empty{std::string(kEmptyPrintJobMessage)};

  for (std::size_t k = 0; k < areas.size(); ++k) {
    checkCancellation();
    const MergeRange& area = areas[k];
    std::set<std::int64_t> rowBreakSet;
    std::set<std::int64_t> columnBreakSet;
    if (!s.fit) {
      for (const PrintBreak& item : s.rowBreaks) {
        if (!item.manual || item.maximum < area.start.col || item.minimum > area.end.col) continue;
        // A break across part of the area cannot be shown by cutting a whole axis, so the plan is
        // refused.
        if (item.minimum > area.start.col || item.maximum < area.end.col) return FileError(std::string(kPartialBreaksMessage));
        // Only breaks inside the area can start a page; the set stays as small as the area.
        if (item.id > area.start.row && item.id <= area.end.row) rowBreakSet.insert(item.id);
      }
      for (const PrintBreak& item : s.columnBreaks) {
        if (!item.manual || item.maximum < area.start.row || item.minimum > area.end.row) continue;
        if (item.minimum > area.start.row || item.maximum < area.end.row) return FileError(std::string(kPartialBreaksMessage));
        if (item.id > area.start.col && item.id <= area.end.col) columnBreakSet.insert(item.id);
      }
    }
    double scale = static_cast<double>(s.scale) * 0.75 / 100.0;
    // Bisects for the largest scale up to 100 % that keeps to the wanted page counts, where 0
    // means no limit. For ten default columns (1360) on one page of 511.2 points, the first try
    // 0.3755 has room for 1361.4 and passes; the next, 0.56275, has 908.4 and fails. Manual breaks
    // play no part here.
    if (s.fit) {
      double lo = 0.001;
      double hi = 0.75;
      const std::set<std::int64_t> none;
      for (int step = 0; step < 20; ++step) {
        const double mid = (lo + hi) * 0.5;
        const auto rows = paginateAxis(area.start.row, area.end.row, plan.geometry.rows, none, titles->rows, printableHeight / mid);
        if (!rows) {
          hi = mid;
          continue;
        }
        const auto columns =
            paginateAxis(area.start.col, area.end.col, plan.geometry.columns, none, titles->columns, printableWidth / mid);
        if (!columns) {
          hi = mid;
          continue;
        }
        if (s.fitWidth != 0 && static_cast<std::size_t>(s.fitWidth) < columns->size()) {
          hi = mid;
          continue;
        }
        if (s.fitHeight != 0 && static_cast<std::size_t>(s.fitHeight) < rows->size()) hi = mid;
        else lo = mid;
      }
      scale = lo;
    }
    const auto rowPages =
        paginateAxis(area.start.row, area.end.row, plan.geometry.rows, rowBreakSet, titles->rows, printableHeight / scale);
    const auto columnPages = paginateAxis(area.start.col, area.end.col, plan.geometry.columns, columnBreakSet,
                                          titles->columns, printableWidth / scale);
    // The limit counts the tiles of earlier areas too, and one area without a visible page fails
    // the whole job.
    if (!rowPages || !columnPages || rowPages->empty() || columnPages->empty() ||
        plan.tiles.size() + rowPages->size() * columnPages->size() > kPrintPageLimit)
      return empty;
    const auto makeTile = [&](const PrintAxisPage& rowPage, const PrintAxisPage& columnPage) {
      // A page without a body has a title, so one of the two is set. The tile's range names the
      // body cells, while its width and height include the repeated title.
      const IndexSpan rows = rowPage.body ? *rowPage.body : *rowPage.title;
      const IndexSpan columns = columnPage.body ? *columnPage.body : *columnPage.title;
      PrintTile tile;
      tile.range = MergeRange{{rows.first, columns.first}, {rows.second, columns.second}};
      tile.scale = scale;
      const auto axisSize = [](const std::vector<double>& offsets, const PrintAxisPage& page) {
        double total = 0;
        if (page.title) total += printPlanSpan(offsets, page.title->first, page.title->second);
        if (page.body) total += printPlanSpan(offsets, page.body->first, page.body->second);
        return total;
      };
      tile.width = axisSize(plan.geometry.columns, columnPage);
      tile.height = axisSize(plan.geometry.rows, rowPage);
      tile.area = static_cast<std::int64_t>(k);
      tile.rowPage = rowPage;
      tile.columnPage = columnPage;
      plan.tiles.push_back(std::move(tile));
    };
    // For two row pages and three column pages, across first gives r1c1, r1c2, r1c3, r2c1;
    // otherwise the order is r1c1, r2c1, r1c2.
    if (s.acrossFirst) {
      for (const PrintAxisPage& rowPage : *rowPages)
        for (const PrintAxisPage& columnPage : *columnPages) makeTile(rowPage, columnPage);
    } else {
      for (const PrintAxisPage& columnPage : *columnPages)
        for (const PrintAxisPage& rowPage : *rowPages) makeTile(rowPage, columnPage);
    }
  }
  return plan;
}

}  // namespace tarnell
