/*
 * Builds the sheet that results from inserting or deleting rows or columns, leaving the sheet
 * passed in untouched. All index arithmetic rests on a few primitives: shiftedIndex for a single
 * line, shiftedRange for a span and clampedAddress for a position that must survive. The helpers
 * for JSON records, tables, drawings and key texts wrap these and report a vanished item as an
 * empty optional, which their callers turn into a dropped entry. applyStructureEdit runs one edit
 * over each part of the sheet in turn. applyStructureEdits chains several, but takes the cells and
 * line styles out of that chain and moves them in one pass at the end.
 */
#include "package-writer/StructureShift.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "calculation/CalculationRequest.h"
#include "model/Queries.h"
#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

// The count of lines on the edited axis, so the highest usable index is one less.
std::int64_t axisLimit(const StructureEdit& edit) { return edit.rows ? kMaxRows : kMaxColumns; }

// Selects the coordinate an edit works on, as a reference that can be assigned to, so the range
// and address arithmetic is written once for both axes.
std::int64_t& axisOf(Address& address, bool rows) { return rows ? address.row : address.col; }
std::int64_t axisOf(const Address& address, bool rows) { return rows ? address.row : address.col; }

// Lists of JSON records that carry a range under `key`: each range moved, records whose range
// vanishes dropped.
json shiftRecordsWithRange(const json& list, const char* key, const StructureEdit& edit) {
  json out = json::array();
  if (!list.is_array()) return list;
  for (const json& record : list) {
    // A record without the key has no place to move and is kept as it is, unlike one whose range
    // is present but cannot be read, which is dropped below.
    if (!record.is_object() || !record.contains(key)) {
      out.push_back(record);
      continue;
    }
    const std::optional<MergeRange> range = rangeFromJSON(record[key]);
    if (!range) continue;
    const std::optional<MergeRange> moved = shiftedRange(*range, edit);
    if (!moved) continue;
    json copy = record;
    copy[key] = rangeToJSON(*moved);
    out.push_back(std::move(copy));
  }
  return out;
}

// Moves each range of the rule and keeps those that survive; the rule itself goes only when none
// is left. A value without a "ranges" array is passed through unchanged, while an unreadable range
// inside the array is left out.
std::optional<ValidationRule> shiftStructureValidation(const ValidationRule& rule, const StructureEdit& edit) {
  const json& value = rule.json();
  if (!value.is_object() || !value.contains("ranges") || !value["ranges"].is_array()) return rule;
  json ranges = json::array();
  for (const json& item : value["ranges"]) {
    const std::optional<MergeRange> range = rangeFromJSON(item);
    if (!range) continue;
    if (const std::optional<MergeRange> moved = shiftedRange(*range, edit)) ranges.push_back(rangeToJSON(*moved));
  }
  if (ranges.empty()) return std::nullopt;
  json copy = value;
  copy["ranges"] = std::move(ranges);
  return PreservedRecord(std::move(copy));
}

std::optional<DrawingAnchor> anchorFromJSON(const json& value) {
  Outcome<DrawingAnchor> anchor = fromJSONValue<DrawingAnchor>(value);
  if (!anchor) return std::nullopt;
  return *anchor;
}

// Moves the anchor inside a chart or image record. Every failure, from a missing anchor to one
// that cannot be written back, returns the record as it was, so a drawing is never lost to an
// edit. The sheet must be the one before the edit, because shiftDrawingAnchor measures the drawing
// with its sizes.
PreservedRecord shiftStructureDrawing(const PreservedRecord& record, const Sheet& sheet, const StructureEdit& edit) {
  const json& value = record.json();
  if (!value.is_object() || !value.contains("anchor")) return record;
  const std::optional<DrawingAnchor> anchor = anchorFromJSON(value["anchor"]);
  if (!anchor) return record;
  Outcome<json> moved = toJSONValue(shiftDrawingAnchor(*anchor, sheet, edit));
  if (!moved) return record;
  json copy = value;
  copy["anchor"] = std::move(*moved);
  return PreservedRecord(std::move(copy));
}

// Only the breaks of the edited axis are rebuilt; the other list is carried over in the copy. A
// break on a deleted line goes.
SheetPrintSettings shiftStructurePrintBreaks(const SheetPrintSettings& settings, const StructureEdit& edit) {
  const std::int64_t last = edit.rows ? 1'048'575 : 16'383;
  std::vector<PrintBreak> breaks;
  for (const PrintBreak& item : edit.rows ? settings.rowBreaks : settings.columnBreaks) {
    const std::optional<std::int64_t> id = shiftedIndex(item.id, edit);
    // An id must stay within 1 to last, so a break that a deletion brings down to 0 is dropped, as
    // is one an insertion pushes beyond the end.
    if (!id || *id < 1 || *id > last) continue;
    PrintBreak copy = item;
    copy.id = *id;
    breaks.push_back(copy);
  }
  SheetPrintSettings copy = settings;
  (edit.rows ? copy.rowBreaks : copy.columnBreaks) = std::move(breaks);
  return copy;
}

// Parses a cell key, moves it and writes it again. An unreadable key and a deleted cell both give
// nullopt, so callers treat them alike.
std::optional<std::string> shiftedKeyText(std::string_view key, const StructureEdit& edit) {
  const std::optional<Address> address = parseAddress(key);
  if (!address) return std::nullopt;
  const std::optional<Address> moved = shiftedAddress(*address, edit);
  if (!moved) return std::nullopt;
  return cellKey(*moved);
}

// The same for a range text. Both ends are written out even when the range has shrunk to a single
// cell.
std::optional<std::string> shiftedRangeText(std::string_view text, const StructureEdit& edit) {
  const auto range = parseRange(text);
  if (!range) return std::nullopt;
  const std::optional<MergeRange> moved = shiftedRange(MergeRange{range->first, range->second}, edit);
  if (!moved) return std::nullopt;
  return cellKey(moved->start) + ":" + cellKey(moved->end);
}

// Each line of a group follows its own location cell, and only that member is rewritten. Lines
// whose cell is deleted go, then groups with no lines left, and with no groups left the result is
// nullopt rather than an empty list.
SharedOptional<std::vector<SparklineGroup>> shiftStructureSparklines(const std::vector<SparklineGroup>& groups,
                                                                    const StructureEdit& edit) {
  std::vector<SparklineGroup> out;
  for (const SparklineGroup& group : groups) {
    const json& value = group.json();
    if (!value.is_object() || !value.contains("lines") || !value["lines"].is_array()) continue;
    json lines = json::array();
    for (const json& line : value["lines"]) {
      if (!line.is_object() || !line.contains("location") || !line["location"].is_string()) continue;
      const std::optional<std::string> moved = shiftedKeyText(line["location"].get<std::string>(), edit);
      if (!moved) continue;
      json copy = line;
      copy["location"] = *moved;
      lines.push_back(std::move(copy));
    }
    if (lines.empty()) continue;
    json copy = value;
    copy["lines"] = std::move(lines);
    out.push_back(PreservedRecord(std::move(copy)));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The frozen rows (columns) after the edit.
void shiftStructureFrozen(Sheet& sheet, const Sheet& before, const StructureEdit& edit) {
  std::int64_t frozen = 0;
  std::int64_t extent = 0;
  if (edit.rows) {
    // Without an explicit count, the first-row flag stands for one frozen row.
    frozen = before.frozenRowCount ? *before.frozenRowCount : (before.frozenFirstRow ? 1 : 0);
    extent = before.rowCount;
  } else {
    frozen = before.frozenColumnCount.value_or(0);
    extent = before.columnCount;
  }
  // The inner max keeps the upper bound from falling below the lower one, for which std::clamp is
  // undefined.
  frozen = std::clamp<std::int64_t>(frozen, 0, std::max<std::int64_t>(extent, 0));
  const std::int64_t last = frozen - 1;
  std::int64_t next = frozen;
  // Only an edit at or before the last frozen line changes the count. With 3 frozen (last is 2),
  // inserting 2 at 1 gives 5, deleting 1 at 0 gives 2, and deleting 4 at 1 takes the last frozen
  // line too and leaves 1. Inserting at 3, just after the frozen part, leaves 3.
  if (last >= edit.at) {
    if (!edit.deleting) next = last + edit.count + 1;
    else if (last >= edit.at + edit.count) next = last - edit.count + 1;
    else next = edit.at;
  }
  next = std::max<std::int64_t>(next, 0);
  if (edit.rows) {
    sheet.frozenRowCount = next;
    // The flag is kept in step with the count: it is set for exactly one frozen row.
    sheet.frozenFirstRow = next == 1;
  } else {
    sheet.frozenColumnCount = next;
  }
}

// The first free "Column" plus number, compared in lower case. The set must hold lower-case names,
// and the caller must add each returned name before asking again, or it gets the same one twice.
std::string newColumnName(const std::set<std::string>& takenLower) {
  for (std::int64_t j = 1;; ++j) {
    const std::string name = "Column" + std::to_string(j);
    std::string lower = "column" + std::to_string(j);
    if (!takenLower.count(lower)) return name;
  }
}

// Folds only A to Z; other bytes, including those of multi-byte characters, pass through
// unchanged.
std::string lowerASCIIText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Moves the table's range and filter, then keeps its column list matched to the range. Entry i of
// the list describes sheet column first + i, so a column edit must remove or insert entries at the
// right positions; a row edit leaves the list alone.
std::optional<SpreadsheetTable> shiftStructureTable(const SpreadsheetTable& table, const StructureEdit& edit) {
  const std::optional<MergeRange> range = shiftedRange(table.range, edit);
  if (!range) return std::nullopt;
  SpreadsheetTable out = table;
  out.range = *range;
  out.filter = shiftRecordFilter(table.filter, edit);
  if (edit.rows) return out;
  const std::int64_t first = table.range.start.col;
  const std::int64_t last = table.range.end.col;
  if (edit.deleting) {
    std::vector<TableColumn> kept;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      const std::int64_t column = first + static_cast<std::int64_t>(i);
      // The test uses the columns' places before the edit. For a table starting at column 2,
      // deleting one column at 3 drops entry 1.
      if (column >= edit.at && column < edit.at + edit.count) continue;
      kept.push_back(table.columns[i]);
    }
    out.columns = std::move(kept);
  } else if (first < edit.at && edit.at <= last) {
    // Reached only when the insertion falls inside the table. At its first column the whole table
    // moves right instead, and past its last column nothing changes, so neither case needs new
    // entries.
    std::set<std::string> taken;
    for (const TableColumn& column : table.columns) taken.insert(lowerASCIIText(column.name));
    std::vector<TableColumn> added;
    for (std::int64_t k = 0; k < edit.count; ++k) {
      TableColumn column;
      column.name = newColumnName(taken);
      taken.insert(lowerASCIIText(column.name));
      added.push_back(std::move(column));
    }
    // The entry before which the new ones go: a table starting at column 2 with an insertion at 4
    // gives position 2. The min keeps the iterator valid when the list is shorter than the range.
    const std::size_t position = std::min<std::size_t>(static_cast<std::size_t>(edit.at - first), out.columns.size());
    out.columns.insert(out.columns.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  }
  return out;
}

// The sum of the row heights (column widths) from `from` up to `to`, hidden ones left out.
double measuredStructureExtent(const Sheet& sheet, bool rows, std::int64_t from, std::int64_t to,
                               const std::set<std::int64_t>& hidden) {
  double total = 0;
  // Heights may be absent, in which case each row counts at the default; widths are read without
  // such a test. The line `to` itself is not counted, since the caller adds the offset into it
  // separately.
  const IndexMap<double>* sizes = rows ? (sheet.heights ? &*sheet.heights : nullptr) : &*sheet.widths;
  const double fallback = rows ? sheet.defaultRowHeight.value_or(29) : sheet.defaultColumnWidth.value_or(136);
  for (std::int64_t i = from; i < to; ++i) {
    if (hidden.count(i)) continue;
    double size = fallback;
    if (sizes) {
      const auto found = sizes->find(std::to_string(i));
      if (found != sizes->end()) size = found->second;
    }
    total += size;
  }
  return total;
}

}  // namespace

// The basic rule for one line. Inserting 2 at 5 leaves 4 alone and moves 5 to 7; deleting 2 at 5
// removes 5 and 6 and moves 7 to 5. No upper limit is applied here.
std::optional<std::int64_t> shiftedIndex(std::int64_t index, std::int64_t at, std::int64_t count, bool deleting) {
  if (index < at) return index;
  if (!deleting) return index + count;
  if (index < at + count) return std::nullopt;
  return index - count;
}

std::optional<std::int64_t> shiftedIndex(std::int64_t index, const StructureEdit& edit) {
  return shiftedIndex(index, edit.at, edit.count, edit.deleting);
}

// As shiftedIndex, but a line pushed past the end of the sheet also counts as gone. Use it for
// indexes that are stored again as row or column numbers.
std::optional<std::int64_t> shiftedLineIndex(std::int64_t index, const StructureEdit& edit) {
  const std::optional<std::int64_t> moved = shiftedIndex(index, edit);
  if (!moved || *moved >= axisLimit(edit)) return std::nullopt;
  return moved;
}

// Moves the coordinate on the edited axis and keeps the other. Only a deletion gives nullopt; the
// cell loops below test the result against the sheet's limits themselves.
std::optional<Address> shiftedAddress(const Address& address, const StructureEdit& edit) {
  const std::optional<std::int64_t> index = shiftedIndex(axisOf(address, edit.rows), edit);
  if (!index) return std::nullopt;
  Address moved = address;
  axisOf(moved, edit.rows) = *index;
  return moved;
}

// Moves a range, growing it when lines are inserted inside it and shrinking it when some of its
// lines are deleted. Gives nullopt when all its lines are deleted or, if bounded, when its end
// would leave the sheet.
std::optional<MergeRange> shiftedRange(const MergeRange& range, const StructureEdit& edit, bool bounded) {
  std::int64_t s = axisOf(range.start, edit.rows);
  std::int64_t e = axisOf(range.end, edit.rows);
  const std::int64_t at = edit.at;
  const std::int64_t count = edit.count;
  if (!edit.deleting) {
    // The two ends move independently: an insertion at the start moves the whole range, one
    // between the ends moves only the end and so widens it, and one just after the end changes
    // nothing.
    if (s >= at) s += count;
    if (e >= at) e += count;
  } else {
    // First trim the ends out of the deleted band, still in the old numbering: a start inside it
    // moves to the first line after it, an end inside it to the last line before it. Deleting 3 at
    // 4 turns 5 to 9 into 7 to 9 here, and the subtraction below makes that 4 to 6; 2 to 5 becomes
    // 2 to 3.
    if (at <= s && s < at + count) s = at + count;
    if (e < at + count) e = std::min(e, at - 1);
    // The ends have crossed, so every line of the range was in the deleted band. This must be
    // tested before the shift.
    if (e < s) return std::nullopt;
    // After the trimming no end lies inside the band, so an end at or past `at` is at least at +
    // count and cannot fall below `at`.
    if (s >= at) s -= count;
    if (e >= at) e -= count;
  }
  if (bounded && e >= axisLimit(edit)) return std::nullopt;
  MergeRange moved = range;
  axisOf(moved.start, edit.rows) = s;
  axisOf(moved.end, edit.rows) = e;
  return moved;
}

// For positions that must not vanish: an address on a deleted line lands on the line that takes
// its place. Deleting rows 4 to 6 moves row 5 to 4 and row 9 to 6. The result is held within the
// sheet, so an insertion cannot push it off the end.
Address clampedAddress(const Address& address, const StructureEdit& edit) {
  std::int64_t i = axisOf(address, edit.rows);
  if (i >= edit.at) {
    if (!edit.deleting) i += edit.count;
    else if (i < edit.at + edit.count) i = edit.at;
    else i -= edit.count;
  }
  Address moved = address;
  axisOf(moved, edit.rows) = std::clamp<std::int64_t>(i, 0, axisLimit(edit) - 1);
  return moved;
}

// An absent list stays absent, while a list whose lines are all gone becomes an empty one.
std::optional<std::vector<std::int64_t>> shiftIndexList(const std::optional<std::vector<std::int64_t>>& list,
                                                        const StructureEdit& edit) {
  if (!list) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(list->size());
  for (std::int64_t index : *list)
    if (const std::optional<std::int64_t> moved = shiftedLineIndex(index, edit)) out.push_back(*moved);
  return out;
}

// Reads a map key as a whole decimal number, or nullopt if any other character is left over or the
// value does not fit 64 bits. "+7" and "007" both give 7; "++7" and an empty key give nothing.
std::optional<std::int64_t> readIndexKey(std::string_view key) {
  // std::from_chars does not accept a plus sign, so one is removed first.
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty() || key.front() == '+') return std::nullopt;
  const bool negative = key.front() == '-';
  const std::string_view digits = negative ? key.substr(1) : key;
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

std::optional<MergeRange> rangeFromJSON(const json& value) {
  Outcome<MergeRange> range = fromJSONValue<MergeRange>(value);
  if (!range) return std::nullopt;
  return *range;
}

// Writes just the two corners. Callers assign the result over the old range value, so any other
// member that value had is not carried along.
json rangeToJSON(const MergeRange& range) {
  return json{{"start", {{"row", range.start.row}, {"col", range.start.col}}},
              {"end", {{"row", range.end.row}, {"col", range.end.col}}}};
}

// Moves a filter's range together with the rows or columns its settings name. A record without a
// range is returned unchanged; one with an unreadable or vanished range gives no filter.
std::optional<RecordFilter> shiftRecordFilter(const std::optional<RecordFilter>& filter, const StructureEdit& edit) {
  if (!filter) return std::nullopt;
  const json& value = filter->json();
  if (!value.is_object() || !value.contains("range")) return filter;
  const std::optional<MergeRange> range = rangeFromJSON(value["range"]);
  if (!range) return std::nullopt;
  const std::optional<MergeRange> moved = shiftedRange(*range, edit);
  // A filter needs at least one row below its first. With rows 4 to 6, deleting 5 and 6 leaves 4
  // to 4, and the filter goes.
  if (!moved || moved->end.row <= moved->start.row) return std::nullopt;
  json copy = value;
  copy["range"] = rangeToJSON(*moved);
  if (edit.rows) {
    // Excluded rows are sheet row indexes, so they move with a row edit; deleted ones and entries
    // that are not integers are left out.
    if (copy.contains("excluded") && copy["excluded"].is_array()) {
      json excluded = json::array();
      for (const json& row : copy["excluded"]) {
        if (!row.is_number_integer()) continue;
        if (const std::optional<std::int64_t> next = shiftedIndex(row.get<std::int64_t>(), edit))
          excluded.push_back(*next);
      }
      copy["excluded"] = std::move(excluded);
    }
  } else {
    // The conditions, and the buttons' looks, follow their columns; a deleted column's go.
    for (const char* key : {"columns", "buttons"}) {
      if (!copy.contains(key) || !copy[key].is_array()) continue;
      json columns = json::array();
      for (const json& column : copy[key]) {
        // An entry that names no column has nothing to follow and is kept.
        if (!column.is_object() || !column.contains("column") || !column["column"].is_number_integer()) {
          columns.push_back(column);
          continue;
        }
        const std::optional<std::int64_t> next = shiftedIndex(column["column"].get<std::int64_t>(), edit);
        if (!next) continue;
        json moved_column = column;
        moved_column["column"] = *next;
        columns.push_back(std::move(moved_column));
      }
      copy[key] = std::move(columns);
    }
  }
  return PreservedRecord(std::move(copy));
}

// Moves a drawing with its cells. An absolute one stays put, and one without an end cell only has
// its start moved. With both ends, the size it had before the edit is recorded as well, so `sheet`
// must still have its old widths and heights.
DrawingAnchor shiftDrawingAnchor(const DrawingAnchor& anchor, const Sheet& sheet, const StructureEdit& edit) {
  if (anchor.absolute.value_or(false)) return anchor;
  DrawingAnchor out = anchor;
  if (!anchor.end) {
    out.start = clampedAddress(anchor.start, edit);
    return out;
  }
  std::set<std::int64_t> hiddenColumns;
  if (sheet.hiddenColumns) hiddenColumns.insert(sheet.hiddenColumns->begin(), sheet.hiddenColumns->end());
  std::set<std::int64_t> hiddenRows;
  if (sheet.hiddenRows) hiddenRows.insert(sheet.hiddenRows->begin(), sheet.hiddenRows->end());
  // Rows the filter excludes take up no height, the same as hidden ones.
  for (std::int64_t row : filterExcludedRows(sheet)) hiddenRows.insert(row);
  // The distance between the two corners: the lines from the start up to the end, less the offset
  // into the first, plus the offset into the last. From column 1 at offset 10 to column 3 at
  // offset 20, with both columns 136 wide, it is 20 - 10 + 272 = 282.
  const double width = anchor.endOffsetX.value_or(0) - anchor.offsetX +
                       measuredStructureExtent(sheet, false, anchor.start.col, anchor.end->col, hiddenColumns);
  const double height = anchor.endOffsetY.value_or(0) - anchor.offsetY +
                        measuredStructureExtent(sheet, true, anchor.start.row, anchor.end->row, hiddenRows);
  out.start = clampedAddress(anchor.start, edit);
  const Address end = clampedAddress(*anchor.end, edit);
  // A deletion can clamp both corners to the same line. If the start offset is then not before the
  // end offset, the corners no longer span anything, so the end is removed and the width and
  // height recorded below carry the size.
  const bool collapses = edit.rows ? (out.start.row == end.row && anchor.offsetY >= anchor.endOffsetY.value_or(0))
                                   : (out.start.col == end.col && anchor.offsetX >= anchor.endOffsetX.value_or(0));
  if (collapses) {
    out.end.reset();
    out.endOffsetX.reset();
    out.endOffsetY.reset();
  } else {
    out.end = end;
  }
  out.width = width;
  out.height = height;
  return out;
}

// Applies one edit. The result starts as a copy, so whatever is not reassigned below carries over,
// and each part is computed from `before`, never from the half-moved sheet.
Sheet applyStructureEdit(const Sheet& before, const StructureEdit& edit) {
  Sheet sheet = before;

  // Cells, re-keyed; array references and spill parents follow. A row edit leaves the rows
  // above it where they are: they keep the storage they share with `before`, unless a cell
  // there names an array or spill range, whose text the edit may move.
  std::int64_t keptRows = 0;
  if (edit.rows) {
    keptRows = std::max<std::int64_t>(edit.at, 0);
    before.cells.forEachInArea(0, 0, keptRows - 1, kMaxColumns - 1, [&](const Address& at, const Cell& cell) {
      // Lowers the boundary to the first row that holds such a cell. For an edit at row 100 with a
      // spill parent in row 40, rows 0 to 39 are kept and the rest go through the loop below,
      // where rows 40 to 99 keep their places but have their texts rewritten.
      if (at.row < keptRows && (cell.arrayRef().has_value() || cell.spillParent().has_value())) keptRows = at.row;
    });
  }
  // For a column edit keptRows is 0, so nothing is taken over here and all rows are rebuilt.
  CellStore cells = before.cells.rowsBefore(keptRows);
  // Entries must reach the store row by row: a row edit keeps the order, and so does a column
  // edit within each row. They go in a few rows at a time, never the whole sheet at once.
  constexpr std::size_t kBatchCells = 4096;
  std::vector<CellStore::Entry> moved;
  before.cells.forEachInArea(keptRows, 0, kMaxRows - 1, kMaxColumns - 1, [&](const Address& at, const Cell& original) {
    const std::optional<Address> address = shiftedAddress(at, edit);
    if (!address || address->row >= kMaxRows || address->col >= kMaxColumns) return;
    // A batch is handed over only where the row changes, so a row is never split between two
    // setEach calls. A batch may therefore exceed kBatchCells by the remainder of a row.
    if (moved.size() >= kBatchCells && moved.back().first.row != address->row) {
      cells.setEach(moved);
      moved.clear();
    }
    Cell cell = original;
    if (cell.arrayRef().has_value()) {
      const std::optional<std::string> ref = shiftedRangeText(std::string(*cell.arrayRef()), edit);
      // When the named range or parent is gone, the cell itself stays and only the reference is
      // cleared.
      if (ref) cell.setArrayRef(*ref);
      else cell.setArrayRef(std::nullopt);
    }
    if (cell.spillParent().has_value()) {
      const std::optional<std::string> parent = shiftedKeyText(std::string(*cell.spillParent()), edit);
      if (parent) cell.setSpillParent(*parent);
      else cell.setSpillParent(std::nullopt);
    }
    moved.emplace_back(*address, std::move(cell));
  });
  // The last batch, which the loop never hands over itself.
  cells.setEach(moved);
  sheet.cells = std::move(cells);

  if (edit.rows) {
    if (before.heights) sheet.heights = shiftIndexedMap(*before.heights, edit);
    if (before.rowStyles) sheet.rowStyles = shiftIndexedMap(*before.rowStyles, edit);
    if (before.rowOutlines) sheet.rowOutlines = shiftIndexedMap(*before.rowOutlines, edit);
    sheet.hiddenRows = shiftIndexList(before.hiddenRows ? std::optional(*before.hiddenRows) : std::nullopt, edit);
    // A sheet keeps at least one row: deleting 5 from a count of 3 gives 1, not -2.
    sheet.rowCount = std::clamp<std::int64_t>(before.rowCount + (edit.deleting ? -edit.count : edit.count), 1, kMaxRows);
  } else {
    sheet.widths = shiftIndexedMap(*before.widths, edit);
    if (before.columnStyles) sheet.columnStyles = shiftIndexedMap(*before.columnStyles, edit);
    if (before.columnOutlines) sheet.columnOutlines = shiftIndexedMap(*before.columnOutlines, edit);
    sheet.hiddenColumns =
        shiftIndexList(before.hiddenColumns ? std::optional(*before.hiddenColumns) : std::nullopt, edit);
    sheet.columnCount =
        std::clamp<std::int64_t>(before.columnCount + (edit.deleting ? -edit.count : edit.count), 1, kMaxColumns);
  }
  shiftStructureFrozen(sheet, before, edit);
  if (before.printSettings) sheet.printSettings = shiftStructurePrintBreaks(*before.printSettings, edit);

  if (before.merges) {
    std::vector<MergeRange> merges;
    merges.reserve(before.merges->size());
    // A merge the deletion shrinks to one cell merges nothing any more.
    for (const MergeRange& merge : *before.merges)
      if (const std::optional<MergeRange> next = shiftedRange(merge, edit); next && next->start != next->end)
        merges.push_back(*next);
    sheet.merges = std::move(merges);
  }
  if (before.arrayRanges) {
    std::map<std::string, std::string> ranges;
    for (const auto& [key, value] : *before.arrayRanges) {
      const std::optional<std::string> owner = shiftedKeyText(key, edit);
      const std::optional<std::string> range = shiftedRangeText(value, edit);
      // An entry needs both its owner cell and its range. Deleting the owner's row drops the entry
      // even if other rows of the range remain.
      if (owner && range) ranges.emplace(*owner, *range);
    }
    sheet.arrayRanges = std::move(ranges);
  }
  if (before.notes) {
    std::vector<CellNote> notes;
    for (const CellNote& note : *before.notes) {
      const std::optional<std::string> address = shiftedKeyText(note.address, edit);
      if (!address) continue;
      CellNote copy = note;
      copy.address = *address;
      notes.push_back(std::move(copy));
    }
    sheet.notes = std::move(notes);
  }
  if (before.watchedCells) {
    std::vector<std::string> watched;
    for (const std::string& text : *before.watchedCells)
      if (const std::optional<std::string> next = shiftedKeyText(text, edit)) watched.push_back(*next);
    sheet.watchedCells = std::move(watched);
  }
  if (before.hyperlinks) {
    std::vector<CellHyperlink> links;
    for (const CellHyperlink& link : *before.hyperlinks) {
      // Each link is wrapped in a one-element list to reuse the record rule: an empty result means
      // its range vanished, and a link without a range is kept.
      const json shifted = shiftRecordsWithRange(json::array({link.json()}), "range", edit);
      if (!shifted.empty()) links.push_back(PreservedRecord(shifted[0]));
    }
    sheet.hyperlinks = std::move(links);
  }
  // Needs no test for presence, since shiftRecordFilter passes an absent filter through.
  sheet.recordFilter = shiftRecordFilter(before.recordFilter, edit);
  if (before.scenarios) {
    // The scenarios' input cells follow the same two rules as everything else, passed in as
    // functions.
    sheet.scenarios = remapInputCells(
        *before.scenarios, [&](const Address& a) { return shiftedAddress(a, edit); },
        [&](const MergeRange& r) { return shiftedRange(r, edit); });
  }
  if (before.sparklines) sheet.sparklines = shiftStructureSparklines(*before.sparklines, edit);
  if (before.validations) {
    std::vector<ValidationRule> rules;
    for (const ValidationRule& rule : *before.validations)
      if (std::optional<ValidationRule> next = shiftStructureValidation(rule, edit)) rules.push_back(std::move(*next));
    sheet.validations = std::move(rules);
  }
  if (before.conditionalFormats) {
    std::vector<ConditionalStyleRule> rules;
    for (const ConditionalStyleRule& rule : *before.conditionalFormats) {
      ConditionalStyleRule copy = rule;
      copy.ranges.clear();
      for (const MergeRange& range : rule.ranges)
        if (const std::optional<MergeRange> next = shiftedRange(range, edit)) copy.ranges.push_back(*next);
      // A rule left with no range applies nowhere and is dropped.
      if (!copy.ranges.empty()) rules.push_back(std::move(copy));
    }
    sheet.conditionalFormats = std::move(rules);
  }
  if (before.charts) {
    std::vector<WorkbookChart> charts;
    // Passes `before` rather than `sheet`, whose sizes have already moved and would give the wrong
    // width and height.
    for (const WorkbookChart& chart : *before.charts) charts.push_back(shiftStructureDrawing(chart, before, edit));
    sheet.charts = std::move(charts);
  }
  if (before.images) {
    std::vector<WorkbookImage> images;
    for (const WorkbookImage& image : *before.images) images.push_back(shiftStructureDrawing(image, before, edit));
    sheet.images = std::move(images);
  }
  if (before.tables) {
    std::vector<SpreadsheetTable> tables;
    for (const SpreadsheetTable& table : *before.tables)
      if (std::optional<SpreadsheetTable> next = shiftStructureTable(table, edit)) tables.push_back(std::move(*next));
    sheet.tables = std::move(tables);
  }
  return sheet;
}

namespace {

// An index-keyed map through every edit of its axis at once, as shiftIndexedMap edit by edit
// leaves it (unreadable and deleted keys dropped, the others in plain decimal); untouched
// when no edit is of its axis.
template <typename T>
IndexMap<T> shiftIndexedMapThroughEdits(const IndexMap<T>& map, const std::vector<StructureEdit>& edits, bool rows) {
  if (std::none_of(edits.begin(), edits.end(), [&](const StructureEdit& edit) { return edit.rows == rows; }))
    return map;
  IndexMap<T> out;
  for (const auto& [key, value] : map) {
    std::optional<std::int64_t> index = readIndexKey(key);
    for (const StructureEdit& edit : edits) {
      if (!index) break;
      // Edits of the other axis are skipped but do not end the chain. The sheet's limit is tested
      // after each edit, so a line pushed off the end does not return through a later deletion.
      if (edit.rows == rows) index = shiftedLineIndex(*index, edit);
    }
    if (index) out.emplace(std::to_string(*index), value);
  }
  return out;
}

// Where each row up to the sheet's last stored one stands after row edits in order (-1 for a
// row deleted, or pushed to the sheet's end, by one of them): the rows are laid out once and
// each edit opens or closes its band in the layout.
std::vector<std::int64_t> structureRowPlaces(const Sheet& sheet, const std::vector<StructureEdit>& edits) {
  std::int64_t last = -1;
  for (const auto& entry : sheet.cells) last = std::max(last, entry.first.row);
  std::vector<std::int64_t> layout(static_cast<std::size_t>(last + 1));
  // Entry i of the layout holds the original row now standing at place i, with -1 for an inserted
  // row. Rows 0 to 3 with one inserted at 2 give 0, 1, -1, 2, 3; deleting one at 0 then gives 1,
  // -1, 2, 3, so row 0 has no place, row 1 is at 0, row 2 at 2 and row 3 at 3.
  for (std::size_t i = 0; i < layout.size(); ++i) layout[i] = static_cast<std::int64_t>(i);
  for (const StructureEdit& edit : edits) {
    const auto at = static_cast<std::size_t>(std::max<std::int64_t>(edit.at, 0));
    // The edit starts after every stored row, so it moves none of them.
    if (at >= layout.size()) continue;
    const auto count = static_cast<std::size_t>(edit.count);
    if (edit.deleting) {
      layout.erase(layout.begin() + static_cast<std::ptrdiff_t>(at),
                   layout.begin() + static_cast<std::ptrdiff_t>(std::min(layout.size(), at + count)));
    } else {
      layout.insert(layout.begin() + static_cast<std::ptrdiff_t>(at), count, -1);
      // Rows pushed past the sheet's end are cut off at once, before the next edit, so that a
      // later deletion cannot bring them back.
      if (layout.size() > static_cast<std::size_t>(kMaxRows)) layout.resize(static_cast<std::size_t>(kMaxRows));
    }
  }
  // Turns the layout round, from place to row into row to place. Rows no longer in the layout keep
  // the initial -1.
  std::vector<std::int64_t> places(static_cast<std::size_t>(last + 1), -1);
  for (std::size_t place = 0; place < layout.size(); ++place)
    if (layout[place] >= 0) places[static_cast<std::size_t>(layout[place])] = static_cast<std::int64_t>(place);
  return places;
}

}  // namespace

// Applies the edits in order, each one's indexes referring to the sheet the previous ones left.
// The result is meant to match applying them singly, with the cells placed only once.
Sheet applyStructureEdits(const Sheet& before, const std::vector<StructureEdit>& edits) {
  // A single edit goes the direct way, which can keep the storage of the rows above it.
  if (edits.size() == 1) return applyStructureEdit(before, edits.front());
  Sheet sheet = before;
  // With no cells in the sheet, the chain of edits below has none to re-key each time; they are
  // moved from `before` at the end.
  sheet.cells = CellStore{};
  // Line styles and outline levels name their line alone (sizes are kept edit by edit: the
  // drawings are measured with them), so they go through all the edits at once.
  sheet.rowStyles = std::nullopt;
  sheet.rowOutlines = std::nullopt;
  sheet.columnStyles = std::nullopt;
  sheet.columnOutlines = std::nullopt;
  for (const StructureEdit& edit : edits) sheet = applyStructureEdit(sheet, edit);
  if (before.rowStyles) sheet.rowStyles = shiftIndexedMapThroughEdits(*before.rowStyles, edits, true);
  if (before.rowOutlines) sheet.rowOutlines = shiftIndexedMapThroughEdits(*before.rowOutlines, edits, true);
  if (before.columnStyles) sheet.columnStyles = shiftIndexedMapThroughEdits(*before.columnStyles, edits, false);
  if (before.columnOutlines) sheet.columnOutlines = shiftIndexedMapThroughEdits(*before.columnOutlines, edits, false);
  // Every edit keeps the order of the rows (and of the cells within a row) it leaves, so the
  // entries still reach the store row by row.
  std::vector<CellStore::Entry> moved;
  moved.reserve(before.cells.size());
  const bool allRows = std::all_of(edits.begin(), edits.end(), [](const StructureEdit& edit) { return edit.rows; });
  const std::vector<std::int64_t> rowPlaces = allRows ? structureRowPlaces(before, edits) : std::vector<std::int64_t>{};
  for (const auto& entry : before.cells) {
    if (allRows) {
      // Rows only: the cell's row is read from the rows' places; the texts naming places still
      // go edit by edit.
      const std::int64_t row = rowPlaces[static_cast<std::size_t>(entry.first.row)];
      if (row < 0 || entry.first.col >= kMaxColumns) continue;
      const Cell& original = entry.second;
      // Most of the saving is here: a cell that names no other place needs only its new row. One
      // that does falls through to the loop, which works out its address again along with its
      // texts.
      if (!original.arrayRef().has_value() && !original.spillParent().has_value()) {
        moved.emplace_back(Address{row, entry.first.col}, original);
        continue;
      }
    }
    std::optional<Address> address = entry.first;
    const Cell& original = entry.second;
    std::optional<std::string> arrayRef, spillParent;
    if (original.arrayRef().has_value()) arrayRef = std::string(*original.arrayRef());
    if (original.spillParent().has_value()) spillParent = std::string(*original.spillParent());
    for (const StructureEdit& edit : edits) {
      address = shiftedAddress(*address, edit);
      // Tested after every edit and not just at the end, for the same reason as in the layout: a
      // cell that leaves the sheet is lost even if a later edit would bring its index back within
      // range.
      if (!address || address->row >= kMaxRows || address->col >= kMaxColumns) {
        address.reset();
        break;
      }
      // Once a text has vanished it stays empty for the remaining edits.
      if (arrayRef) arrayRef = shiftedRangeText(*arrayRef, edit);
      if (spillParent) spillParent = shiftedKeyText(*spillParent, edit);
    }
    if (!address) continue;
    Cell cell = original;
    // The test is on the original because the copy still holds the old reference: one that
    // vanished on the way has to be cleared explicitly.
    if (original.arrayRef().has_value()) {
      if (arrayRef) cell.setArrayRef(*arrayRef);
      else cell.setArrayRef(std::nullopt);
    }
    if (original.spillParent().has_value()) {
      if (spillParent) cell.setSpillParent(*spillParent);
      else cell.setSpillParent(std::nullopt);
    }
    moved.emplace_back(*address, std::move(cell));
  }
  CellStore cells;
  cells.setEach(moved);
  sheet.cells = std::move(cells);
  return sheet;
}

}  // namespace tarnell
