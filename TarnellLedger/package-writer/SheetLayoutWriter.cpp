/*
 * Carries a sheet's layout (sizes, hidden and grouped rows and columns, panes, merges, protection,
 * used range) into its worksheet part by comparing the sheet with a baseline and writing what
 * differs. Row properties go through setRowAttribute with 1-based row numbers; the rest edits the
 * pugixml tree under worksheetRoot. Comparisons come before any element is looked up or created,
 * so an unchanged setting adds nothing to the part. writeWorksheetLayout runs most of the steps
 * and clears empty column lists last, after the column step has rewritten them. Row styles and the
 * dimension have entry points of their own, as they need a style writer or knowledge of cell
 * changes.
 */
#include "package-writer/SheetLayoutWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "model/OutlineState.h"
#include "model/Queries.h"
#include "common/number_text.h"
#include "model/Address.h"
#include "package-writer/ColumnLayout.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetChanges.h"
#include "package-writer/SheetData.h"
#include "package-writer/StyleWriter.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Sizes the model keeps in pixels, as the package writes them.
std::string layoutColumnWidthText(double pixels) { return packageNumberText((pixels - 5) / 7); }
// Pixels become points at three quarters each: 20 pixels give 15.
std::string layoutRowHeightText(double pixels) { return packageNumberText(pixels * 3 * 0.25); }
// Written for a default the model no longer has.
constexpr std::string_view kLayoutRemovedColumnWidth = "18.714285714285715";  // (136 - 5) / 7
// The value the formula above gives for 29 pixels: 29 * 3 * 0.25 = 21.75.
constexpr std::string_view kLayoutRemovedRowHeight = "21.75";
// These two are in pixels, unlike the ready texts above, and still pass through the conversions.
// They stand in where a row or column has no size of its own and the sheet has no default: 20
// becomes a height of 15.
constexpr double kLayoutColumnWidth = 64;
constexpr double kLayoutRowHeight = 20;

// A 0-based index written as the decimal text of a map key ("+" and "-" allowed); nothing for
// a key that is not an integer.
std::optional<std::int64_t> layoutIndexKey(const std::string& key) {
  // One leading plus is dropped before parsing, so "+5" gives 5 and a lone "+" gives nothing.
  // Negative numbers are returned as they are, so callers must check the range themselves.
  std::string_view text(key);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const std::optional<long long> index = number_text::parse_integer(text);
  if (!index) return std::nullopt;
  return static_cast<std::int64_t>(*index);
}

// The keys whose values differ between the two maps, a key on one side only included.
template <typename T>
std::set<std::string> differingLayoutKeys(const IndexMap<T>* before, const IndexMap<T>* after) {
  // A missing map is read as an empty one. A caller whose optional maps compare unequal because
  // one is absent and the other empty therefore gets no keys and writes nothing.
  static const IndexMap<T> none;
  const IndexMap<T>& a = before ? *before : none;
  const IndexMap<T>& b = after ? *after : none;
  std::set<std::string> keys;
  // This loop finds changed and removed keys, the next one added keys. With {1: 20, 2: 30} before
  // and {2: 35, 3: 40} after, it yields "1" and "2", and the next adds "3".
  for (const auto& [key, value] : a) {
    const auto other = b.find(key);
    if (other == b.end() || !(other->second == value)) keys.insert(key);
  }
  for (const auto& [key, value] : b)
    if (!a.count(key)) keys.insert(key);
  return keys;
}

void setLayoutInteger(pugi::xml_node element, const char* name, std::int64_t value) {
  setXmlAttribute(element, name, std::to_string(value));
}

// The format fixes the order of a worksheet's children, so a new element has to go in at its place
// in that order rather than at the end.
pugi::xml_node layoutElement(pugi::xml_node root, std::string_view name) {
  return findOrCreateChildInOrder(root, name, worksheetChildOrder());
}

// A list created here starts without any col child. If the column step adds none,
// removeEmptyColumnLists takes it out again.
pugi::xml_node layoutColumns(pugi::xml_node root) {
  if (pugi::xml_node cols = firstChildElement(root, "cols")) return cols;
  return layoutElement(root, "cols");
}

void writeSheetFormat(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  // Leaving before the lookup matters, because layoutElement would create a sheetFormatPr in a
  // sheet whose defaults did not change.
  if (sheet.defaultColumnWidth == baseline.defaultColumnWidth && sheet.defaultRowHeight == baseline.defaultRowHeight)
    return;
  pugi::xml_node format = layoutElement(data.worksheetRoot(), "sheetFormatPr");
  if (sheet.defaultColumnWidth != baseline.defaultColumnWidth) {
    if (sheet.defaultColumnWidth) setXmlAttribute(format, "defaultColWidth", layoutColumnWidthText(*sheet.defaultColumnWidth));
    else setXmlAttribute(format, "defaultColWidth", kLayoutRemovedColumnWidth);
  }
  if (sheet.defaultRowHeight != baseline.defaultRowHeight) {
    if (sheet.defaultRowHeight) setXmlAttribute(format, "defaultRowHeight", layoutRowHeightText(*sheet.defaultRowHeight));
    else setXmlAttribute(format, "defaultRowHeight", kLayoutRemovedRowHeight);
  }
  // The format requires defaultRowHeight on sheetFormatPr. When just the column width changed and
  // the element is new, the branch above has not written a height, so it is supplied here.
  if (!format.attribute("defaultRowHeight"))
    setXmlAttribute(format, "defaultRowHeight",
                    sheet.defaultRowHeight ? layoutRowHeightText(*sheet.defaultRowHeight) : std::string(kLayoutRemovedRowHeight));
}

// A height that was taken away is not dropped from its row: the row gets the sheet's default
// height, still marked as custom. With no default set, removing key "4" writes ht 15 on row 5.
void writeRowHeights(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  if (sheet.heights == baseline.heights) return;
  const std::set<std::string> keys =
      differingLayoutKeys(baseline.heights ? &*baseline.heights : nullptr, sheet.heights ? &*sheet.heights : nullptr);
  for (const std::string& key : keys) {
    const std::optional<std::int64_t> index = layoutIndexKey(key);
    // Keys that are no integer or lie outside the sheet are passed over, so a stray key cannot
    // produce a row the format does not allow.
    if (!index || *index < 0 || *index >= kMaxRows) continue;
    double pixels = sheet.defaultRowHeight.value_or(kLayoutRowHeight);
    if (sheet.heights) {
      if (const auto height = sheet.heights->find(key); height != sheet.heights->end()) pixels = height->second;
    }
    // The model counts rows from 0 and the part from 1, hence the + 1 in each setRowAttribute
    // call.
    data.setRowAttribute(*index + 1, "ht", layoutRowHeightText(pixels));
    data.setRowAttribute(*index + 1, "customHeight", std::string("1"));
  }
}

}  // namespace

// Stands apart from writeWorksheetLayout because it needs the style writer: a style has to be
// registered there first to get the number the row refers to.
void writeRowStyles(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data, ExcelStyleWriter& styles) {
  if (sheet.rowStyles == baseline.rowStyles) return;
  const std::set<std::string> keys = differingLayoutKeys(baseline.rowStyles ? &*baseline.rowStyles : nullptr,
                                                         sheet.rowStyles ? &*sheet.rowStyles : nullptr);
  for (const std::string& key : keys) {
    const std::optional<std::int64_t> index = layoutIndexKey(key);
    if (!index || *index < 0 || *index >= kMaxRows) continue;
    // Stays null when the key was removed or the whole map is gone; both cases take the row's
    // style away below.
    const CellStyle* style = nullptr;
    if (sheet.rowStyles)
      if (const auto found = sheet.rowStyles->find(key); found != sheet.rowStyles->end()) style = &found->second;
    if (style) {
      // The s attribute takes effect for the row when customFormat is set, so the two are written
      // together and taken away together.
      data.setRowAttribute(*index + 1, "s", std::to_string(styles.write(*style)));
      data.setRowAttribute(*index + 1, "customFormat", std::string("1"));
    } else {
      data.setRowAttribute(*index + 1, "s", std::nullopt);
      data.setRowAttribute(*index + 1, "customFormat", std::nullopt);
    }
  }
}

namespace {

// Works on the first sheetView and creates it, with its parent, when absent. Call it after finding
// a change, since the call itself can alter the part.
pugi::xml_node layoutSheetView(ExcelSheetData& data) {
  pugi::xml_node views = layoutElement(data.worksheetRoot(), "sheetViews");
  pugi::xml_node view = firstChildElement(views, "sheetView");
  if (!view) view = appendChildElement(views, "sheetView");
  // The format requires workbookViewId on a sheetView; 0 refers to the workbook's first view.
  if (!view.attribute("workbookViewId")) setXmlAttribute(view, "workbookViewId", "0");
  return view;
}

// No value is different from false: false is written as "0", while no value removes the attribute
// and leaves the reader to its default.
void writeViewFlag(pugi::xml_node view, const char* name, const std::optional<bool>& value) {
  if (value) setXmlAttribute(view, name, *value ? "1" : "0");
  else view.remove_attribute(name);
}

void writeViewFlags(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  if (sheet.rightToLeft == baseline.rightToLeft && sheet.showGridLines == baseline.showGridLines) return;
  pugi::xml_node view = layoutSheetView(data);
  if (sheet.rightToLeft != baseline.rightToLeft) writeViewFlag(view, "rightToLeft", sheet.rightToLeft);
  if (sheet.showGridLines != baseline.showGridLines) writeViewFlag(view, "showGridLines", sheet.showGridLines);
}

void writeFrozenPanes(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  // The effective counts are compared, not the stored fields, so a change in the model that
  // freezes the same rows and columns leaves the view alone.
  const std::int64_t rows = effectiveFrozenRows(sheet);
  const std::int64_t columns = effectiveFrozenColumns(sheet);
  if (rows == effectiveFrozenRows(baseline) && columns == effectiveFrozenColumns(baseline)) return;
  pugi::xml_node view = layoutSheetView(data);
  // Old selections go together with the pane because they can name a pane that the new split does
  // not have.
  removeChildElements(view, "pane");
  removeChildElements(view, "selection");
  // With nothing frozen the view is left without a pane, and its topLeftCell stays, so the scroll
  // position is kept.
  if (rows < 1 && columns < 1) return;
  // The frozen rows and columns are counted from the view's top-left cell: the sheet's first
  // ones are frozen only when the view starts at A1 (a view scrolled to A13 would freeze row 13).
  view.remove_attribute("topLeftCell");
  // The active pane is the scrolling one. Two frozen rows alone give bottomLeft with topLeftCell
  // A3; two rows and one column give bottomRight with B3.
  const char* active = columns == 0 ? "bottomLeft" : rows == 0 ? "topRight" : "bottomRight";
  // The format puts pane ahead of selection, so it is prepended. childElementName supplies the
  // name to match the parent's, since prepend_child takes it literally.
  pugi::xml_node pane = view.prepend_child(childElementName(view, "pane").c_str());
  if (rows >= 1) setLayoutInteger(pane, "ySplit", rows);
  if (columns >= 1) setLayoutInteger(pane, "xSplit", columns);
  // The count of frozen columns is also the 0-based index of the first unfrozen one, so it goes to
  // columnLetters unchanged, while the row needs + 1 for its 1-based number.
  setXmlAttribute(pane, "topLeftCell", columnLetters(columns) + std::to_string(rows + 1));
  setXmlAttribute(pane, "state", "frozen");
  setXmlAttribute(pane, "activePane", active);
  setXmlAttribute(appendChildElement(view, "selection"), "pane", active);
}

void writeMerges(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  static const std::vector<MergeRange> none;
  const std::vector<MergeRange>& before = baseline.merges ? *baseline.merges : none;
  const std::vector<MergeRange>& after = sheet.merges ? *sheet.merges : none;
  // An absent list and an empty one are equal here. The comparison includes order, so the same
  // ranges in another order are written again.
  if (before == after) return;
  pugi::xml_node root = data.worksheetRoot();
  removeChildElements(root, "mergeCells");
  // The format does not allow a mergeCells without a mergeCell, so the element stays out when the
  // last merge is gone.
  if (after.empty()) return;
  pugi::xml_node merges = layoutElement(root, "mergeCells");
  // The count must agree with the children appended below. The ranges are 0-based with both ends
  // included: rows 0 to 1 and columns 0 to 2 become A1:C2.
  setLayoutInteger(merges, "count", static_cast<std::int64_t>(after.size()));
  for (const MergeRange& merge : after)
    setXmlAttribute(appendChildElement(merges, "mergeCell"), "ref",
                    columnLetters(merge.start.col) + std::to_string(merge.start.row + 1) + ':' +
                        columnLetters(merge.end.col) + std::to_string(merge.end.row + 1));
}

// Both lists must be in ascending order: set_symmetric_difference and binary_search depend on it
// and give wrong answers otherwise.
void writeHiddenRows(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  const std::vector<std::int64_t> before = hiddenOrFilteredRows(baseline);
  const std::vector<std::int64_t> after = hiddenOrFilteredRows(sheet);
  if (before == after) return;
  std::vector<std::int64_t> changed;
  // Keeps the rows found in one list but not the other. From {2, 5} to {5, 7} that is {2, 7}: row
  // 3 of the part loses its hidden attribute, row 8 gains it, and row 6 is not touched.
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
  for (std::int64_t row : changed) {
    if (row < 0 || row >= kMaxRows) continue;
    const bool hidden = std::binary_search(after.begin(), after.end(), row);
    data.setRowAttribute(row + 1, "hidden", hidden ? std::optional<std::string>("1") : std::nullopt);
  }
}

// The outline state under `key`: level 0 and no marker without an entry.
OutlineState layoutOutlineState(const SharedOptional<IndexMap<OutlineDimension>>& outlines, const std::string& key) {
  if (!outlines) return OutlineState{};
  auto found = outlines->find(key);
  return found == outlines->end() ? OutlineState{} : outlineState(found->second);
}

// The indexes whose outline state differs between the two maps.
std::vector<std::int64_t> changedOutlineIndexes(const SharedOptional<IndexMap<OutlineDimension>>& before,
                                                const SharedOptional<IndexMap<OutlineDimension>>& after,
                                                std::int64_t limit) {
  // Keys from both maps are needed, as a group that was removed is found in the earlier map alone.
  std::set<std::string> keys;
  for (const auto* outlines : {&before, &after})
    if (*outlines)
      for (const auto& entry : **outlines) keys.insert(entry.first);
  std::vector<std::int64_t> changed;
  for (const std::string& key : keys) {
    // States are compared rather than entries, so an entry that amounts to level 0 without a
    // marker equals no entry and does not count as a change.
    if (layoutOutlineState(before, key) == layoutOutlineState(after, key)) continue;
    const std::optional<std::int64_t> index = layoutIndexKey(key);
    if (index && *index >= 0 && *index < limit) changed.push_back(*index);
  }
  // The indexes follow the text order of their keys, so 10 comes before 2. Callers must not take
  // the result as sorted by number.
  return changed;
}

// The deepest level of the sheet's rows (columns), as `outlineLevelRow` (`outlineLevelCol`) of
// the sheet's format properties, which other programs read to size their outline bar.
void writeOutlineDepth(const Sheet& sheet, const SharedOptional<IndexMap<OutlineDimension>>& outlines,
                       const char* attribute, ExcelSheetData& data) {
  // Starts at 0, so removing the last group writes a depth of 0 in place of the old one.
  int deepest = 0;
  if (outlines)
    for (const auto& entry : *outlines) deepest = std::max(deepest, outlineState(entry.second).level);
  // The element may be created here, and then needs the required defaultRowHeight just as in
  // writeSheetFormat.
  pugi::xml_node format = layoutElement(data.worksheetRoot(), "sheetFormatPr");
  if (!format.attribute("defaultRowHeight"))
    setXmlAttribute(format, "defaultRowHeight",
                    sheet.defaultRowHeight ? layoutRowHeightText(*sheet.defaultRowHeight) : std::string(kLayoutRemovedRowHeight));
  setLayoutInteger(format, attribute, deepest);
}

// Only rows whose outline level or marker changed are touched.
void writeRowOutlines(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  if (sheet.rowOutlines == baseline.rowOutlines) return;
  for (std::int64_t row : changedOutlineIndexes(baseline.rowOutlines, sheet.rowOutlines, kMaxRows)) {
    const OutlineState after = layoutOutlineState(sheet.rowOutlines, std::to_string(row));
    // Level 0 and a cleared marker are expressed by leaving the attribute out, not by writing "0".
    data.setRowAttribute(row + 1, "outlineLevel",
                         after.level > 0 ? std::optional<std::string>(std::to_string(after.level)) : std::nullopt);
    data.setRowAttribute(row + 1, "collapsed", after.collapsed ? std::optional<std::string>("1") : std::nullopt);
  }
  // Written whenever the maps differ, even if the loop touched no row. The depth covers the whole
  // map, so it cannot be worked out from the changed rows.
  writeOutlineDepth(sheet, sheet.rowOutlines, "outlineLevelRow", data);
}

// The deepest column level, written whenever the column outlines changed.
void writeColumnOutlineDepth(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  if (sheet.columnOutlines == baseline.columnOutlines) return;
  writeOutlineDepth(sheet, sheet.columnOutlines, "outlineLevelCol", data);
}

// The `col` children of `cols` as runs; an element whose range the reader would skip (a bound
// missing, unreadable, reversed or past the last column) holds no column and is left out.
std::vector<ColumnRun> layoutColumnRuns(pugi::xml_node cols) {
  std::vector<ColumnRun> runs;
  for (pugi::xml_node col : childElements(cols, "col")) {
    const std::optional<long long> min = number_text::parse_integer(col.attribute("min").value());
    const std::optional<long long> max = number_text::parse_integer(col.attribute("max").value());
    if (!min || !max || *min < 1 || *min > *max || *max > kMaxColumns) continue;
    // Bounds become 0-based with both ends included: min 3 and max 5 make the run 2 to 4.
    ColumnRun run{*min - 1, *max - 1, {}};
    for (pugi::xml_attribute attribute : col.attributes()) {
      const std::string_view name = attribute.name();
      // The bounds are left out because they are written anew from the run. Other attributes are
      // carried along as text, known or not, so they survive the rewriting of the elements.
      if (name != "min" && name != "max") run.attributes.emplace_back(name, attribute.value());
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

// A column element needs a width; one made for a hidden or grouped column keeps the width the
// column shows.
void keepLayoutColumnWidth(ColumnLayout& layout, const Sheet& sheet, std::int64_t column) {
  // A width already in the layout wins, whether it came from the part or was just set. For that
  // reason writeColumnLayout applies changed widths before it hides or groups columns.
  if (layout.attribute(column, "width")) return;
  // The widths map is used without a presence check, unlike the heights, so the sheet must have
  // one.
  const auto width = sheet.widths->find(std::to_string(column));
  layout.setAttribute(column, "width",
                      layoutColumnWidthText(width != sheet.widths->end() ? width->second
                                                                         : sheet.defaultColumnWidth.value_or(kLayoutColumnWidth)));
}

// Column widths, hidden columns and column outline levels, where they differ from the
// baseline: each changed column takes its new attributes (a width taken away is written as the
// default width, a hidden or grouped column keeps the width it shows), and the part's `col`
// elements are written again as runs, neighbours with equal attributes in one element. Columns
// are visited once each, in order, whatever the number of changes.
void writeColumnLayout(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  std::vector<std::pair<std::int64_t, std::string>> widened;  // the column and its key, in column order
  if (!(*sheet.widths == *baseline.widths)) {
    for (const std::string& key : differingLayoutKeys(&*baseline.widths, &*sheet.widths)) {
      const std::optional<std::int64_t> index = layoutIndexKey(key);
      if (index && *index >= 0 && *index < kMaxColumns) widened.emplace_back(*index, key);
    }
    // The keys arrive in text order, "10" before "2", and are sorted by column here. Should "+5"
    // and "5" both be present, the pair order puts "+5" first and "5" is applied last.
    std::sort(widened.begin(), widened.end());
  }
  // Filled only when the hidden columns differ. The later loop may index it because the list of
  // changed columns is empty in the other case.
  std::vector<bool> hiddenAfter;
  std::vector<std::int64_t> shown;  // whose hidden state changed
  if (sheet.hiddenColumns != baseline.hiddenColumns) {
    // One flag per column lets the hidden lists be unsorted or hold duplicates, and the scan below
    // still gives each changed column once, in ascending order.
    std::vector<bool> hiddenBefore(static_cast<std::size_t>(kMaxColumns), false);
    hiddenAfter.assign(static_cast<std::size_t>(kMaxColumns), false);
    const auto mark = [](std::vector<bool>& flags, const SharedOptional<std::vector<std::int64_t>>& list) {
      if (!list) return;
      for (std::int64_t column : *list)
        if (column >= 0 && column < kMaxColumns) flags[static_cast<std::size_t>(column)] = true;
    };
    mark(hiddenBefore, baseline.hiddenColumns);
    mark(hiddenAfter, sheet.hiddenColumns);
    for (std::int64_t column = 0; column < kMaxColumns; ++column)
      if (hiddenBefore[static_cast<std::size_t>(column)] != hiddenAfter[static_cast<std::size_t>(column)])
        shown.push_back(column);
  }
  std::vector<std::int64_t> grouped;
  if (sheet.columnOutlines != baseline.columnOutlines)
    grouped = changedOutlineIndexes(baseline.columnOutlines, sheet.columnOutlines, kMaxColumns);
  // Must come before layoutColumns, which would otherwise add a cols element to a part with no
  // column change.
  if (widened.empty() && shown.empty() && grouped.empty()) return;

  pugi::xml_node cols = layoutColumns(data.worksheetRoot());
  ColumnLayout layout(layoutColumnRuns(cols));
  // Widths go first, so a column that is both resized and hidden already has its new width when
  // keepLayoutColumnWidth looks for one.
  for (const auto& [column, key] : widened) {
    const auto width = sheet.widths->find(key);
    // A width taken away is written as the default width rather than dropped.
    const double pixels =
        width != sheet.widths->end() ? width->second : sheet.defaultColumnWidth.value_or(kLayoutColumnWidth);
    layout.setAttribute(column, "width", layoutColumnWidthText(pixels));
    layout.setAttribute(column, "customWidth", "1");
  }
  for (std::int64_t column : shown) {
    if (hiddenAfter[static_cast<std::size_t>(column)]) {
      layout.setAttribute(column, "hidden", "1");
      keepLayoutColumnWidth(layout, sheet, column);
    } else {
      // Showing a column again removes just the hidden attribute; its width and other attributes
      // stay.
      layout.removeAttribute(column, "hidden");
    }
  }
  for (std::int64_t column : grouped) {
    const OutlineState state = layoutOutlineState(sheet.columnOutlines, std::to_string(column));
    if (state.level > 0) layout.setAttribute(column, "outlineLevel", std::to_string(state.level));
    else layout.removeAttribute(column, "outlineLevel");
    if (state.collapsed) layout.setAttribute(column, "collapsed", "1");
    else layout.removeAttribute(column, "collapsed");
    // Runs for an ungrouped column too, so a column whose level fell to 0 also ends up with a
    // width.
    keepLayoutColumnWidth(layout, sheet, column);
  }

  // The old elements can go now because the runs hold their attributes. Removing them before
  // layoutColumnRuns had read them would lose the styles and widths of unchanged columns.
  removeChildElements(cols, "col");
  const std::string name = childElementName(cols, "col");
  for (const ColumnRun& run : layout.runs()) {
    pugi::xml_node col = cols.append_child(name.c_str());
    // Back to the part's 1-based bounds: the run 2 to 4 is written as min 3 and max 5.
    setLayoutInteger(col, "min", run.first + 1);
    setLayoutInteger(col, "max", run.last + 1);
    for (const auto& [attribute, value] : run.attributes) col.append_attribute(attribute.c_str()).set_value(value.c_str());
  }
}

// Where summary rows sit, as `summaryBelow` of sheetPr/outlinePr.
void writeOutlineSummary(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  if (sheet.outlineSummaryBelow == baseline.outlineSummaryBelow) return;
  // The order the format gives the children of sheetPr, needed to place a new outlinePr between
  // its neighbours.
  static constexpr std::array<std::string_view, 3> kSheetPropertiesOrder = {"tabColor", "outlinePr", "pageSetUpPr"};
  pugi::xml_node properties = layoutElement(data.worksheetRoot(), "sheetPr");
  pugi::xml_node outline = findOrCreateChildInOrder(properties, "outlinePr", kSheetPropertiesOrder);
  // Without a value the attribute is removed, and the format's default, summary rows below their
  // details, applies.
  if (sheet.outlineSummaryBelow) setXmlAttribute(outline, "summaryBelow", *sheet.outlineSummaryBelow ? "1" : "0");
  else outline.remove_attribute("summaryBelow");
}

// A `cols` element left with no column and no attribute is not allowed by the format.
// A changed protection replaces the element whole; an unchanged one keeps its bytes.
void writeSheetProtection(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  if (sheet.protection == baseline.protection) return;
  // Stays without a value when the sheet is no longer protected, which is distinct from a
  // protection whose attribute map is empty.
  std::optional<std::map<std::string, std::string>> attributes;
  if (sheet.protection) attributes = sheet.protection->attributes;
  replaceChildInSchemaOrder(attributes, "sheetProtection", data.worksheetRoot(), false);
}

// Needed because writeColumnLayout removes the col children and puts none back when the layout
// yields no run. A list that still has a col or an attribute of its own is kept.
void removeEmptyColumnLists(ExcelSheetData& data) {
  pugi::xml_node root = data.worksheetRoot();
  for (pugi::xml_node cols : childElements(root, "cols"))
    if (!firstChildElement(cols, "col") && !cols.first_attribute()) root.remove_child(cols);
}

}  // namespace

// The range comes from the cells as written, so call this once the sheet data holds its final
// cells.
void writeWorksheetDimension(const Sheet& baseline, bool cellsChanged, bool moved, ExcelSheetData& data) {
  const std::optional<std::pair<Address, Address>> range = data.writtenCellRange();
  if (!range) {
    // With no cells written, a move resets an existing dimension to A1, but none is created.
    // Without a move it is left as it was.
    if (!moved) return;
    if (pugi::xml_node dimension = firstChildElement(data.worksheetRoot(), "dimension")) setXmlAttribute(dimension, "ref", "A1");
    return;
  }
  if (!cellsChanged && !moved) {
    // The bounds are counts and the range is 0-based, hence the strict comparison. With 10 rows
    // and 4 columns, a last cell at D10 (row 9, column 3) fits and the dimension stays; one at E10
    // has column 4 and causes a rewrite.
    const auto [rows, cols] = baseline.usedBounds();
    if (range->second.row < rows && range->second.col < cols) return;
  }
  pugi::xml_node dimension = layoutElement(data.worksheetRoot(), "dimension");
  setXmlAttribute(dimension, "ref", cellKey(range->first) + ":" + cellKey(range->second));
}

void writeWorksheetLayout(const Sheet& baseline, const Sheet& sheet, ExcelSheetData& data) {
  // Limits the clean-up at the end to sheets whose columns changed, so an empty cols already in an
  // otherwise unchanged part is left as found.
  const bool columnsChanged = *sheet.widths != *baseline.widths || sheet.hiddenColumns != baseline.hiddenColumns ||
                              sheet.columnOutlines != baseline.columnOutlines;
  writeSheetFormat(baseline, sheet, data);
  writeColumnLayout(baseline, sheet, data);
  writeRowHeights(baseline, sheet, data);
  writeViewFlags(baseline, sheet, data);
  writeFrozenPanes(baseline, sheet, data);
  writeMerges(baseline, sheet, data);
  writeHiddenRows(baseline, sheet, data);
  writeOutlineSummary(baseline, sheet, data);
  writeRowOutlines(baseline, sheet, data);
  writeColumnOutlineDepth(baseline, sheet, data);
  writeSheetProtection(baseline, sheet, data);
  // Has to follow writeColumnLayout, which can leave a cols element without children.
  if (columnsChanged) removeEmptyColumnLists(data);
}

}  // namespace tarnell
