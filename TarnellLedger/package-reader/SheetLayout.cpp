/*
 * Turns the layout parts of a worksheet's XML into fields of a Sheet: view flags, default sizes,
 * column widths and styles, row attributes, outline levels, merges, frozen panes and the sheet's
 * extent. Functions given the root walk the parsed tree, while the two row functions take one
 * row's attribute texts. Where column elements overlap, a table of links to the next unclaimed
 * column settles which one wins. Positions count from 1 in the file and from 0 in the Sheet.
 * readColumnLayout must run before applyRowAttributes, and readMergesAndPanes before
 * applyUsedExtent, which uses the frozen counts.
 */
#include "package-reader/SheetLayout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "base/OperationCancellation.h"
#include "common/number_text.h"
#include "model/OutlineState.h"
#include "model/ValueText.h"
#include "package-reader/SheetCells.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Null means the attribute is absent; pugixml's value() alone would give "" for both an absent and
// an empty one. The text belongs to the document and lives no longer than it.
const char* attributeText(pugi::xml_node node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? attribute.value() : nullptr;
}

std::optional<double> readNumberText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return doubleFromString(text);
}

// The default row height of 15 points becomes 20 units.
double pointsToUnits(double points) { return points * 4.0 / 3.0; }
// The default width of 8.43 characters becomes 7 * 8.43 + 5 = 64.01 units.
double charactersToUnits(double characters) { return 7.0 * characters + 5.0; }

// The next column at or after `column` that no later element has claimed yet, with path
// halving; `next` has one extra slot for "none left".
std::int64_t nextFree(std::vector<std::int32_t>& next, std::int64_t column) {
  // A column that names itself is free; a claimed one links to the right. With 0, 1 and 2 claimed
  // (links 1, 2, 3), a search from 0 relinks 0 to 2, moves to 2, then reaches 3 and returns it.
  // The next search from 0 takes fewer steps.
  while (next[static_cast<std::size_t>(column)] != column) {
    const std::int32_t parent = next[static_cast<std::size_t>(column)];
    next[static_cast<std::size_t>(column)] = next[static_cast<std::size_t>(parent)];
    column = next[static_cast<std::size_t>(column)];
  }
  return column;
}

// Each entry starts out naming itself, so all columns are free. Spans end at kMaxColumns - 1 at
// the latest, so the extra slot is never claimed and always stops the search.
std::vector<std::int32_t> freeColumns() {
  std::vector<std::int32_t> next(static_cast<std::size_t>(kMaxColumns) + 1);
  std::iota(next.begin(), next.end(), 0);
  return next;
}

// A split value as a whole count: not a number gives 0; truncated toward zero; anything
// beyond the 64-bit range saturates (the caller limits it to the sheet anyway).
std::int64_t splitCount(const char* text) {
  const std::optional<double> value = readNumberText(text != nullptr ? text : "0");
  if (!value || std::isnan(*value)) return 0;
  const double truncated = std::trunc(*value);
  // Converting a double outside the 64-bit range is undefined, so the test stops a little short of
  // 2^63 (about 9.223e18). Infinity is caught here too.
  if (truncated >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (truncated <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(truncated);
}

}  // namespace

std::optional<std::int64_t> readIntegerText(std::string_view text) {
  const std::optional<long long> value = number_text::parse_integer(text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Compared exactly: "TRUE" or " 1" counts as false, just like an absent attribute.
bool isTrueFlag(const char* text) {
  if (text == nullptr) return false;
  const std::string_view value(text);
  return value == "1" || value == "true";
}

void readViewFlagsAndFormat(pugi::xml_node root, Sheet& sheet) {
  const pugi::xml_node view = firstChildElement(firstChildElement(root, "sheetViews"), "sheetView");
  if (view) {
    // An absent attribute leaves the field as it was, which is not the same as storing false.
    if (const char* rtl = attributeText(view, "rightToLeft")) sheet.rightToLeft = isTrueFlag(rtl);
    if (const char* grid = attributeText(view, "showGridLines")) {
      const std::string_view value(grid);
      // The reverse of isTrueFlag: anything but "0" or "false" shows the grid lines, so an odd
      // text does not hide them.
      sheet.showGridLines = !(value == "0" || value == "false");
    }
  }
  const pugi::xml_node format = firstChildElement(root, "sheetFormatPr");
  const char* rowHeight = format ? attributeText(format, "defaultRowHeight") : nullptr;
  const char* columnWidth = format ? attributeText(format, "defaultColWidth") : nullptr;
  // Only an absent attribute takes the default text. One that is present but cannot be read as a
  // number leaves the sheet's default empty instead.
  const std::optional<double> height = readNumberText(rowHeight != nullptr ? rowHeight : "15");
  const std::optional<double> width = readNumberText(columnWidth != nullptr ? columnWidth : "8.43");
  sheet.defaultRowHeight = height ? std::optional<double>(pointsToUnits(*height)) : std::nullopt;
  sheet.defaultColumnWidth = width ? std::optional<double>(charactersToUnits(*width)) : std::nullopt;
}

// Collects the valid `col` elements as spans, then settles each column. On return
// `columnStyleIndexes` has one entry per column, -1 where no element sets a style. Its other
// entries index `styles` unchecked, so `styleCount` must not exceed the size of `styles`.
void readColumnLayout(pugi::xml_node root, Sheet& sheet, std::size_t styleCount, const std::vector<CellStyle>& styles,
                      std::vector<std::int32_t>& columnStyleIndexes) {
  // Heights and hidden rows are emptied here although rows fill them: run after
  // applyRowAttributes, this would discard what the rows had set.
  sheet.heights = IndexMap<double>{};
  sheet.hiddenRows = std::vector<std::int64_t>{};
  sheet.hiddenColumns = std::vector<std::int64_t>{};

  // Width and style are optional so that an element setting only one of them does not claim its
  // columns for the other.
  struct Span {
    std::int64_t first = 0;  // 0-based, inclusive
    std::int64_t last = 0;
    std::optional<double> width;
    bool hidden = false;
    std::optional<std::int32_t> style;
  };
  std::vector<Span> spans;
  const pugi::xml_node cols = firstChildElement(root, "cols");
  std::size_t seen = 0;
  for (pugi::xml_node col = cols.first_child(); col; col = col.next_sibling()) {
    // Counts nodes of every kind, so a long run of skipped ones still reaches the cancellation
    // check.
    if (++seen % 4096 == 0) checkCancellation();
    if (col.type() != pugi::node_element || xmlLocalName(col.name()) != "col") continue;
    const char* minText = attributeText(col, "min");
    const char* maxText = attributeText(col, "max");
    if (minText == nullptr || maxText == nullptr) continue;
    const std::optional<std::int64_t> min = readIntegerText(minText);
    const std::optional<std::int64_t> max = readIntegerText(maxText);
    // A range that is reversed or leaves the sheet is dropped whole, not clipped. The loops below
    // rely on this to stay inside their tables.
    if (!min || !max || *min < 1 || *min > *max || *max > kMaxColumns) continue;
    // From 1-based to 0-based, both ends inclusive: min 2 and max 4 become 1 to 3.
    Span span{*min - 1, *max - 1, std::nullopt, isTrueFlag(attributeText(col, "hidden")), std::nullopt};
    const std::optional<double> width = readNumberText(attributeText(col, "width"));
    // An unusable width stays unset, so an earlier element's width can still apply. A width of 10
    // gives 75 units, before the cap.
    if (width && std::isfinite(*width) && *width > 0)
      span.width = std::min(kMaxImportedSize, charactersToUnits(*width));
    // A style text that names no style still counts as style 0 and claims the columns.
    if (const char* style = attributeText(col, "style"))
      span.style = static_cast<std::int32_t>(styleIndexForText(std::string_view(style), styleCount));
    spans.push_back(span);
  }

  // Widths and styles: the last element that sets a column wins, so walk the elements from
  // the last and give each column to the first element that reaches it; every column is
  // claimed once, whatever the number of elements.
  std::vector<std::optional<double>> widths(static_cast<std::size_t>(kMaxColumns));
  columnStyleIndexes.assign(static_cast<std::size_t>(kMaxColumns), -1);
  std::vector<std::int32_t> widthFree = freeColumns();
  std::vector<std::int32_t> styleFree = freeColumns();
  // With columns 1-5 at width 10 followed by 3-4 at width 20, the second element is walked first
  // and takes indexes 2 and 3. The first then takes 0 and 1 and jumps to 4, giving 75, 75, 145,
  // 145, 75 units.
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    if (span->width) {
      for (std::int64_t c = nextFree(widthFree, span->first); c <= span->last; c = nextFree(widthFree, c)) {
        widths[static_cast<std::size_t>(c)] = span->width;
        // Linking to the right neighbour marks the column as claimed and lets the next search from
        // `c` move on; without it the loop would not end.
        widthFree[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c + 1);
      }
    }
    if (span->style) {
      for (std::int64_t c = nextFree(styleFree, span->first); c <= span->last; c = nextFree(styleFree, c)) {
        columnStyleIndexes[static_cast<std::size_t>(c)] = *span->style;
        styleFree[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c + 1);
      }
    }
  }
  // Hidden columns in the order met, each once.
  std::vector<std::int32_t> hiddenFree = freeColumns();
  std::vector<std::int64_t>& hidden = sheet.hiddenColumns.edit();
  for (const Span& span : spans) {
    // Unlike widths, hiding is not overridden: a later element without the flag does not show a
    // column that an earlier one hid.
    if (!span.hidden) continue;
    for (std::int64_t c = nextFree(hiddenFree, span.first); c <= span.last; c = nextFree(hiddenFree, c)) {
      hidden.push_back(c);
      hiddenFree[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c + 1);
    }
  }

  IndexMap<double>& widthMap = sheet.widths.edit();
  IndexMap<CellStyle> columnStyles;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (widths[c]) widthMap[std::to_string(c)] = *widths[c];
    if (columnStyleIndexes[c] >= 0) columnStyles[std::to_string(c)] = styles[static_cast<std::size_t>(columnStyleIndexes[c])];
  }
  sheet.columnStyles = std::move(columnStyles);
}

void applyRowAttributes(const char* style, const char* height, const char* hidden, std::int64_t rowNumber, Sheet& sheet,
                        const std::vector<CellStyle>& styles) {
  // `rowNumber` is 1-based, and a row outside the sheet is ignored. The maps are keyed by the
  // 0-based index as decimal text, so row 1 is "0".
  if (rowNumber < 1 || rowNumber > kMaxRows) return;
  const std::string index = std::to_string(rowNumber - 1);
  if (style != nullptr)
    sheet.rowStyles.editOrCreate()[index] = styles[styleIndexForText(std::string_view(style), styles.size())];
  // A height that is missing, zero, negative or not finite leaves the row at the default. 30
  // points give 40 units; 0.5 points give 0.67, raised to 1.
  const std::optional<double> points = readNumberText(height);
  if (points && std::isfinite(*points) && *points > 0)
    sheet.heights.editOrCreate()[index] = std::clamp(pointsToUnits(*points), 1.0, kMaxImportedSize);
  if (isTrueFlag(hidden)) sheet.hiddenRows.editOrCreate().push_back(rowNumber - 1);
}

namespace {
// Gives nothing when there is no outline to record, so callers store only rows and columns that
// differ from the plain state.
std::optional<OutlineState> outlineAttributes(const char* level, const char* collapsed) {
  // A malformed level counts as absent; a well-formed one outside 0 to 7 passes the element over.
  const std::optional<std::int64_t> number = level != nullptr ? readIntegerText(level) : std::nullopt;
  // Level "9" discards the element even if it is collapsed, while level "abc" with collapsed "1"
  // gives level 0, collapsed.
  if (number && (*number < 0 || *number > 7)) return std::nullopt;
  const OutlineState state{number ? static_cast<int>(*number) : 0, isTrueFlag(collapsed)};
  if (state.level == 0 && !state.collapsed) return std::nullopt;
  return state;
}
}  // namespace

void applyRowOutline(const char* level, const char* collapsed, std::int64_t rowNumber, Sheet& sheet) {
  if (rowNumber < 1 || rowNumber > kMaxRows) return;
  if (const std::optional<OutlineState> state = outlineAttributes(level, collapsed))
    sheet.rowOutlines.editOrCreate()[std::to_string(rowNumber - 1)] = outlineRecord(*state);
}

void readOutlineProperties(pugi::xml_node root, Sheet& sheet) {
  // Cleared first, so that an absent attribute stays distinguishable from an explicit true or
  // false.
  sheet.outlineSummaryBelow = std::nullopt;
  const pugi::xml_node outline = firstChildElement(firstChildElement(root, "sheetPr"), "outlinePr");
  if (const char* below = outline ? attributeText(outline, "summaryBelow") : nullptr) {
    std::string text(below);
    // Lowercased, so "FALSE" counts as false here, unlike in isTrueFlag. The lambda takes unsigned
    // char because tolower is undefined for negative values other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    sheet.outlineSummaryBelow = !(text == "0" || text == "false");
  }

  // Column levels: later elements win where they overlap, so walk from the last element and
  // give each column to the first that reaches it.
  struct OutlineSpan {
    std::int64_t first = 0, last = 0;
    OutlineState state;
  };
  std::vector<OutlineSpan> spans;
  const pugi::xml_node cols = firstChildElement(root, "cols");
  for (pugi::xml_node col = cols.first_child(); col; col = col.next_sibling()) {
    if (col.type() != pugi::node_element || xmlLocalName(col.name()) != "col") continue;
    const char* minText = attributeText(col, "min");
    const char* maxText = attributeText(col, "max");
    const std::optional<std::int64_t> min = minText ? readIntegerText(minText) : std::nullopt;
    const std::optional<std::int64_t> max = maxText ? readIntegerText(maxText) : std::nullopt;
    if (!min || !max || *min < 1 || *min > *max || *max > kMaxColumns) continue;
    // An element without an outline adds no span, so it does not clear the level an earlier
    // element gave the same columns.
    if (const std::optional<OutlineState> state =
            outlineAttributes(attributeText(col, "outlineLevel"), attributeText(col, "collapsed")))
      spans.push_back(OutlineSpan{*min - 1, *max - 1, *state});
  }
  if (spans.empty()) {
    sheet.columnOutlines = std::nullopt;
    return;
  }
  std::vector<std::int32_t> free = freeColumns();
  IndexMap<OutlineDimension> columns;
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    for (std::int64_t c = nextFree(free, span->first); c <= span->last; c = nextFree(free, c)) {
      columns.emplace(std::to_string(c), outlineRecord(span->state));
      free[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(c + 1);
    }
  }
  sheet.columnOutlines = std::move(columns);
}

void readMergesAndPanes(pugi::xml_node root, Sheet& sheet) {
  // Without a `mergeCells` element the sheet's merges stay untouched; with one they are replaced,
  // even by an empty list. References that cannot be parsed are left out.
  if (const pugi::xml_node merges = firstChildElement(root, "mergeCells")) {
    std::vector<MergeRange> ranges;
    std::size_t seen = 0;
    for (pugi::xml_node merge = merges.first_child(); merge; merge = merge.next_sibling()) {
      if (++seen % 4096 == 0) checkCancellation();
      if (merge.type() != pugi::node_element || xmlLocalName(merge.name()) != "mergeCell") continue;
      const char* ref = attributeText(merge, "ref");
      if (ref == nullptr) continue;
      if (const auto range = parseRange(ref)) ranges.push_back(MergeRange{range->first, range->second});
    }
    sheet.merges = std::move(ranges);
  }

  const pugi::xml_node pane =
      firstChildElement(firstChildElement(firstChildElement(root, "sheetViews"), "sheetView"), "pane");
  const char* state = pane ? attributeText(pane, "state") : nullptr;
  // Any other state, or none, leaves all the frozen fields as they were.
  if (state == nullptr || !(std::string_view(state) == "frozen" || std::string_view(state) == "frozenSplit")) return;
  const std::int64_t rows = splitCount(attributeText(pane, "ySplit"));
  const std::int64_t columns = splitCount(attributeText(pane, "xSplit"));
  sheet.frozenFirstRow = rows == 1;
  // splitCount may return a negative or saturated number, so it is limited here: 2.7 freezes 2
  // rows, -3 freezes none.
  sheet.frozenRowCount = std::clamp<std::int64_t>(rows, 0, kMaxRows);
  sheet.frozenColumnCount = std::clamp<std::int64_t>(columns, 0, kMaxColumns);
}

void applyUsedExtent(Sheet& sheet) {
  const auto [usedRows, usedColumns] = sheet.usedBounds();
  const std::int64_t frozenRows = sheet.frozenRowCount.value_or(0);
  const std::int64_t frozenColumns = sheet.frozenColumnCount.value_or(0);
  // At least 10,000 rows, or 100 beyond the used ones: 9,950 used rows give 10,050. The frozen
  // count plus one keeps a row outside the frozen area, as far as kMaxRows allows.
  sheet.rowCount = std::min<std::int64_t>(kMaxRows, std::max<std::int64_t>({10'000, usedRows + 100, frozenRows + 1}));
  // Columns get no spare beyond the used ones: 60 used give 60, and 10 used give the minimum of
  // 52.
  sheet.columnCount =
      std::min<std::int64_t>(kMaxColumns, std::max<std::int64_t>({52, usedColumns, frozenColumns + 1}));
}

}  // namespace tarnell
