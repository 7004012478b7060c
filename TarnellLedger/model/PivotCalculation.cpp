/*
 * Computes a pivot table from records of item indexes and lays it out as styled cells. One pass
 * over the records filters them and feeds aggregates held per pair of row path and column path.
 * The sorted paths then fix the layout, and page filters, header band and data rows are written
 * from it in that order. An empty path stands for the grand total, or for the single row or column
 * of an axis without fields. Totals are aggregated from the records themselves, not from finished
 * cells, so averages and counts stay exact.
 */
#include "model/PivotCalculation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/OperationCancellation.h"
#include "model/PivotChecks.h"

namespace tarnell {
namespace {

using PivotIndexPath = std::vector<std::int64_t>;

// Starts from the length and mixes in the indexes in order, so {1, 2} and {2, 1} normally hash
// apart. Equal paths give equal hashes, as the unordered containers require.
struct PivotPathHash {
  std::size_t operator()(const PivotIndexPath& path) const noexcept {
    std::size_t seed = path.size();
    for (std::int64_t index : path) {
      seed ^= std::hash<std::int64_t>{}(index) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
    }
    return seed;
  }
};

// Names one output group. An empty path on either side collects the records of that whole axis.
struct PivotGroupKey {
  PivotIndexPath row;
  PivotIndexPath column;
  friend bool operator==(const PivotGroupKey&, const PivotGroupKey&) = default;
};

struct PivotGroupKeyHash {
  std::size_t operator()(const PivotGroupKey& key) const noexcept {
    const std::size_t a = PivotPathHash{}(key.row);
    return a ^ (PivotPathHash{}(key.column) + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
  }
};

constexpr const char* kPivotGreen = "#176B57";
constexpr const char* kPivotTotalFill = "#EAF5F0";

CellStyle pivotBaseStyle() {
  CellStyle style;
  style.fontName = std::string("Carlito");
  style.fontSize = 11.0;
  return style;
}

CellStyle pivotHeaderStyle() {
  CellStyle style = pivotBaseStyle();
  style.bold = true;
  style.fill = kPivotGreen;
  style.foreground = "#FFFFFF";
  return style;
}

// Copies only the number format, so the pivot's own font, fill and bold survive whatever the
// source field looks like.
void pivotTakeNumberFormat(CellStyle& style, const CellStyle& from) {
  style.format = from.format;
  style.numberCode = from.numberCode;
}

// Interns each distinct style once per calculation instead of once per cell.
class PivotStyleBoxes {
 public:
  // The returned reference stays valid while further styles are added, because an unordered_map
  // does not move its elements when it rehashes.
  const CellStyleBox& box(const CellStyle& style) {
    auto found = boxes_.find(style);
    if (found != boxes_.end()) return found->second;
    return boxes_.emplace(style, CellStyleStore::shared().box(style)).first->second;
  }

 private:
  std::unordered_map<CellStyle, CellStyleBox, CellStyleHash> boxes_;
};

PivotAtom pivotLabelAtom(const PivotAtom& item) {
  if (item.kind == PivotAtom::Kind::blank) return PivotAtom::textItem("(blank)");
  return item;
}

// Gives the paths of one axis in output order. An axis without fields yields one empty path, so
// the table still has a row or column to hold its values.
std::vector<PivotIndexPath> pivotSortedKeys(const std::unordered_set<PivotIndexPath, PivotPathHash>& seen, bool withFields,
                                            bool grandTotal) {
  std::vector<PivotIndexPath> keys;
  if (!withFields) {
    keys.emplace_back();
    return keys;
  }
  keys.assign(seen.begin(), seen.end());
  std::sort(keys.begin(), keys.end(), compareIndexPaths);
  // Added after the sort, because an empty path would otherwise sort first and put the grand total
  // ahead of its items.
  if (grandTotal) keys.emplace_back();
  return keys;
}

}  // namespace

// Feeds one item to the running totals. Blanks change nothing; text and other kinds that are not
// numbers raise only the nonblank count, and an error is also remembered.
void PivotAggregate::add(const PivotAtom& item) {
  if (item.kind == PivotAtom::Kind::blank) return;
  ++nonblank;
  if (item.kind == PivotAtom::Kind::number) {
    const double x = item.number;
    ++numbers;
    const double n = static_cast<double>(numbers);
    sum = sum + x;
    // The running mean, kept step by step in this order so results match to the last bit.
    const double t1 = (n - 1.0) / n;
    const double t2 = t1 * mean;
    const double t3 = x / n;
    mean = t3 + t2;
    if (!minimum || *minimum > x) minimum = x;
    if (!maximum || !(*maximum > x)) maximum = x;
  } else if (item.kind == PivotAtom::Kind::error) {
    // The first error met is the one reported, so the result depends on record order.
    if (!error) error = item.text;
  }
}

PivotAtom finishPivotAggregate(PivotAggregation aggregation, const PivotAggregate& aggregate) {
  // Both counts are answered before the error test, so an error among the items does not replace
  // them; the other aggregations return the error instead.
  if (aggregation == PivotAggregation::count) return PivotAtom::numberItem(static_cast<double>(aggregate.nonblank));
  if (aggregation == PivotAggregation::countNums) return PivotAtom::numberItem(static_cast<double>(aggregate.numbers));
  if (aggregate.error) return PivotAtom::errorItem(*aggregate.error);
  switch (aggregation) {
    case PivotAggregation::sum:
      if (!std::isfinite(aggregate.sum)) return PivotAtom::errorItem("#NUM!");
      return PivotAtom::numberItem(aggregate.sum);
    case PivotAggregation::average:
      // With no numbers an average is blank, while min and max give 0.
      if (aggregate.numbers == 0) return PivotAtom::blankItem();
      if (!std::isfinite(aggregate.mean)) return PivotAtom::errorItem("#NUM!");
      return PivotAtom::numberItem(aggregate.mean);
    case PivotAggregation::min: return PivotAtom::numberItem(aggregate.minimum.value_or(0));
    case PivotAggregation::max: return PivotAtom::numberItem(aggregate.maximum.value_or(0));
    default: break;
  }
  return PivotAtom::blankItem();
}

// Translates the allowed atoms of a filter into positions in its field's item list. Matching is by
// item key, so several items with the same key are all admitted. A field out of range gives an
// empty set.
std::pair<std::int64_t, std::set<std::int64_t>> allowedItemIndexes(const PivotFilter& filter,
                                                                  const std::vector<PivotCacheField>& fields) {
  std::set<std::int64_t> indexes;
  if (filter.field < 0 || filter.field >= static_cast<std::int64_t>(fields.size())) return {filter.field, indexes};
  PivotKeySet allowed;
  for (const PivotAtom& atom : filter.allowed) allowed.insert(pivotItemKey(atom));
  const std::vector<PivotAtom>& items = fields[static_cast<std::size_t>(filter.field)].items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (allowed.count(pivotItemKey(items[i])) != 0) indexes.insert(static_cast<std::int64_t>(i));
  }
  return {filter.field, indexes};
}

// Compares item indexes, not the items' text, so labels come out in the order of the field's item
// list. A proper prefix comes first.
bool compareIndexPaths(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

Outcome<PivotCalculation> calculatePivot(const WorkbookPivot& pivot, const std::vector<PivotCacheField>& fields,
                                         const std::vector<std::vector<std::int64_t>>& records) {
  // Must stay first: the code below uses field numbers and item indexes as subscripts without
  // range checks of its own.
  if (Outcome<void> valid = validatePivotDefinition(pivot, fields, records); !valid) return valid.error();

  const std::size_t R = pivot.rows.size();
  const std::size_t C = pivot.columns.size();
  const std::size_t M = pivot.measures.size();

  // Active filters as item-index sets (kept as flags per item for a quick test).
  std::vector<std::pair<std::size_t, std::vector<char>>> active;
  for (const PivotFilter& filter : pivot.filters) {
    if (filter.allowsAll()) continue;
    auto [field, allowed] = allowedItemIndexes(filter, fields);
    std::vector<char> flags(fields[static_cast<std::size_t>(field)].items.size(), 0);
    for (std::int64_t index : allowed) flags[static_cast<std::size_t>(index)] = 1;
    active.emplace_back(static_cast<std::size_t>(field), std::move(flags));
  }

  std::unordered_map<PivotGroupKey, std::vector<PivotAggregate>, PivotGroupKeyHash> groups;
  std::unordered_set<PivotIndexPath, PivotPathHash> seenRows;
  std::unordered_set<PivotIndexPath, PivotPathHash> seenColumns;
  // The flags cross over: column grand totals appear as an extra row, row grand totals as an extra
  // column. Without fields on the axis the ordinary key is already empty, and adding a total would
  // count each record twice in the same group.
  const bool addRowTotal = R > 0 && pivot.columnGrandTotals;
  const bool addColumnTotal = C > 0 && pivot.rowGrandTotals;
  // Scratch keys, overwritten for each passing record; the sets and the map keep copies.
  PivotIndexPath rowKey(R);
  PivotIndexPath columnKey(C);
  const PivotIndexPath empty;
  for (const std::vector<std::int64_t>& record : records) {
    checkCancellation();
    bool passes = true;
    for (const auto& [field, flags] : active) {
      if (flags[static_cast<std::size_t>(record[field])] == 0) {
        passes = false;
        break;
      }
    }
    if (!passes) continue;
    for (std::size_t r = 0; r < R; ++r) rowKey[r] = record[static_cast<std::size_t>(pivot.rows[r])];
    for (std::size_t c = 0; c < C; ++c) columnKey[c] = record[static_cast<std::size_t>(pivot.columns[c])];
    seenRows.insert(rowKey);
    seenColumns.insert(columnKey);
    // With both totals on, a record feeds four groups: its own cell, its row's total, its column's
    // total and the overall total.
    const PivotIndexPath* rowList[2] = {&rowKey, &empty};
    const PivotIndexPath* columnList[2] = {&columnKey, &empty};
    const std::size_t rowCount = addRowTotal ? 2 : 1;
    const std::size_t columnCount = addColumnTotal ? 2 : 1;
    for (std::size_t ri = 0; ri < rowCount; ++ri) {
      for (std::size_t ci = 0; ci < columnCount; ++ci) {
        auto [slot, created] = groups.try_emplace(PivotGroupKey{*rowList[ri], *columnList[ci]});
        // A new group gets one aggregate per measure, in measure order, which the data rows later
        // rely on when they index by k.
        if (created) slot->second.resize(M);
        for (std::size_t k = 0; k < M; ++k) {
          const std::size_t field = static_cast<std::size_t>(pivot.measures[k].field);
          // The record holds an item index, which is looked up in the field's item list to get the
          // value.
          slot->second[k].add(fields[field].items[static_cast<std::size_t>(record[field])]);
        }
      }
    }
    // Tested after each passing record, so the map can exceed the limit by no more than four
    // groups before the calculation stops.
    if (groups.size() > kPivotMaxGroups) return FileError(kPivotTooManyGroupsMessage);
  }
  // Reached with no records at all, or when the filters reject all of them.
  if (seenRows.empty()) return FileError(kPivotNoRowsMessage);

  PivotCalculation result;
  PivotLayout& layout = result.layout;
  layout.rowKeys = pivotSortedKeys(seenRows, R > 0, addRowTotal);
  layout.columnKeys = pivotSortedKeys(seenColumns, C > 0, addColumnTotal);

  std::vector<const PivotFilter*> pageFilters;
  for (const PivotFilter& filter : pivot.filters) {
    // A filter on a row or column field still narrows the records above but gets no line of its
    // own over the table.
    const bool grouping = std::find(pivot.rows.begin(), pivot.rows.end(), filter.field) != pivot.rows.end() ||
                          std::find(pivot.columns.begin(), pivot.columns.end(), filter.field) != pivot.columns.end();
    if (!grouping) pageFilters.push_back(&filter);
  }
  const std::int64_t P = static_cast<std::int64_t>(pageFilters.size());
  // One line per page filter plus an empty row that separates them from the table.
  layout.filterRows = P == 0 ? 0 : P + 1;
  // One header row per column field, and one more for measure names when there are several. Two
  // column fields with one measure take 2 rows; no column fields with three measures take 1.
  layout.headerRows = std::max<std::int64_t>(1, static_cast<std::int64_t>(C) + (M >= 2 ? 1 : 0));
  layout.labelColumns = static_cast<std::int64_t>(R);
  const std::int64_t valueColumns = static_cast<std::int64_t>(layout.columnKeys.size() * M);
  const std::int64_t tableWidth = layout.labelColumns + valueColumns;
  // A filter line needs two columns, caption and value, even when the table itself is only one
  // column wide.
  const std::int64_t width = std::max<std::int64_t>(tableWidth, P > 0 ? 2 : 1);
  const std::int64_t height = layout.filterRows + layout.headerRows + static_cast<std::int64_t>(layout.rowKeys.size());
  const Address start = pivot.start;
  // The division comes before the product so that a huge height is refused without overflowing the
  // multiplication.
  if (height > kPivotMaxOutputCells / width || height * width > kPivotMaxOutputCells || start.row < 0 ||
      start.col < 0 || start.row + height > 100'000 || start.col + width > 16'384) {
    return FileError(kPivotOutputTooLargeMessage);
  }
  layout.output = MergeRange{start, {start.row + height - 1, start.col + width - 1}};
  // The table leaves out the filter lines and any column that only they need; the output range
  // covers both.
  layout.table = MergeRange{{start.row + layout.filterRows, start.col}, {layout.output.end.row, start.col + tableWidth - 1}};

  PivotStyleBoxes boxes;
  const CellStyle header = pivotHeaderStyle();
  // Takes offsets from the pivot's start. A later write to the same cell replaces the earlier one,
  // which the header band depends on.
  auto put = [&](std::int64_t row, std::int64_t col, const CellStyle& style, const PivotAtom& atom) {
    result.cells.insert_or_assign(Address{start.row + row, start.col + col}, makePivotCell(boxes.box(style), atom));
  };

  // Page filters.
  const CellStyle filterValue = pivotBaseStyle();
  for (std::int64_t i = 0; i < P; ++i) {
    const PivotFilter& filter = *pageFilters[static_cast<std::size_t>(i)];
    put(i, 0, header, PivotAtom::textItem(fields[static_cast<std::size_t>(filter.field)].name));
    std::string shown;
    if (filter.allowsAll()) shown = "(All)";
    else if (filter.allowed.size() != 1) shown = "(Multiple Items)";
    else shown = pivotAtomText(filter.allowed.front());
    put(i, 1, filterValue, PivotAtom::textItem(shown));
  }

  // Header band, row field captions.
  const std::int64_t lastHeader = layout.filterRows + layout.headerRows - 1;
  // Paints the whole band with blank header cells first, so corners without a caption still have
  // the fill. Captions and labels must be written after this.
  for (std::int64_t r = layout.filterRows; r <= lastHeader; ++r) {
    for (std::int64_t c = 0; c < tableWidth; ++c) put(r, c, header, PivotAtom::blankItem());
  }
  for (std::size_t c = 0; c < R; ++c) {
    put(lastHeader, static_cast<std::int64_t>(c), header,
        PivotAtom::textItem(fields[static_cast<std::size_t>(pivot.rows[c])].name));
  }

  // Column labels and captions.
  std::vector<CellStyle> columnLabel(C);
  for (std::size_t l = 0; l < C; ++l) {
    columnLabel[l] = header;
    pivotTakeNumberFormat(columnLabel[l], fields[static_cast<std::size_t>(pivot.columns[l])].style);
  }
  for (std::size_t j = 0; j < layout.columnKeys.size(); ++j) {
    const PivotIndexPath& key = layout.columnKeys[j];
    for (std::size_t k = 0; k < M; ++k) {
      // Measures sit side by side within each column key: with one row field and two measures, the
      // second key's first measure lands at offset 1 + 1 * 2 + 0 = 3.
      const std::int64_t col = static_cast<std::int64_t>(R + j * M + k);
      for (std::size_t l = 0; l < C; ++l) {
        PivotAtom label;
        // Inside this loop there is at least one column field, so an empty key can only be the
        // grand total. Its caption goes on the top level, with empty text below.
        if (!key.empty()) {
          const PivotCacheField& field = fields[static_cast<std::size_t>(pivot.columns[l])];
          label = pivotLabelAtom(field.items[static_cast<std::size_t>(key[l])]);
        } else {
          label = PivotAtom::textItem(l == 0 ? "Grand Total" : "");
        }
        put(layout.filterRows + static_cast<std::int64_t>(l), col, columnLabel[l], label);
      }
      // With column fields and a single measure, the last header row holds the deepest column
      // label, and a measure name written here would overwrite it.
      if (C == 0 || M >= 2) put(lastHeader, col, header, PivotAtom::textItem(pivot.measures[k].name));
    }
  }

  // Data rows.
  std::vector<CellStyle> measureStyle(M);
  for (std::size_t k = 0; k < M; ++k) {
    const PivotMeasure& measure = pivot.measures[k];
    measureStyle[k] = pivotBaseStyle();
    // Counts keep the plain format, since a count of dates is not itself a date. Other measures
    // use their own format if set, else that of the source field.
    if (measure.aggregation != PivotAggregation::count && measure.aggregation != PivotAggregation::countNums) {
      pivotTakeNumberFormat(measureStyle[k],
                            measure.format ? *measure.format : fields[static_cast<std::size_t>(measure.field)].style);
    }
  }
  // Used for a row and column pair that both occur but never together in a record: its counts and
  // sums are 0 and its average is blank.
  const std::vector<PivotAggregate> fresh(M);
  for (std::size_t g = 0; g < layout.rowKeys.size(); ++g) {
    checkCancellation();
    const PivotIndexPath& key = layout.rowKeys[g];
    // Without row fields the only key is empty too, yet that row holds ordinary values and must
    // not be styled as a total.
    const bool grandRow = key.empty() && R > 0;
    const std::int64_t row = layout.filterRows + layout.headerRows + static_cast<std::int64_t>(g);
    for (std::size_t c = 0; c < R; ++c) {
      const PivotCacheField& field = fields[static_cast<std::size_t>(pivot.rows[c])];
      CellStyle style = pivotBaseStyle();
      pivotTakeNumberFormat(style, field.style);
      if (grandRow) {
        style.bold = true;
        style.fill = kPivotTotalFill;
      }
      const PivotAtom label = grandRow ? PivotAtom::textItem(c == 0 ? "Grand Total" : "")
                                       : pivotLabelAtom(field.items[static_cast<std::size_t>(key[c])]);
      put(row, static_cast<std::int64_t>(c), style, label);
    }
    for (std::size_t j = 0; j < layout.columnKeys.size(); ++j) {
      auto found = groups.find(PivotGroupKey{key, layout.columnKeys[j]});
      const std::vector<PivotAggregate>& aggregates = found == groups.end() ? fresh : found->second;
      // The same distinction for columns: an empty column key marks a total only when there are
      // column fields.
      const bool total = grandRow || (layout.columnKeys[j].empty() && C > 0);
      for (std::size_t k = 0; k < M; ++k) {
        CellStyle style = measureStyle[k];
        if (total) {
          style.bold = true;
          style.fill = kPivotTotalFill;
        }
        put(row, static_cast<std::int64_t>(R + j * M + k), style,
            finishPivotAggregate(pivot.measures[k].aggregation, aggregates[k]));
      }
    }
  }

  return result;
}

}  // namespace tarnell
