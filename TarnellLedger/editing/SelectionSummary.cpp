/*
 * Words a selection's position and size, and totals the numbers in its shown cells. The total is
 * made in stages: the cells are counted first, then each distinct address is read once through the
 * caller's valueAt, and the collected values go to numberSummaryText. Nothing is kept between
 * calls.
 */
#include "editing/SelectionSummary.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "common/number_text.h"
#include "formatting/CellValueText.h"

namespace tarnell {

namespace {

struct Bounds {
  std::int64_t top, left, bottom, right;
  // Both edges are inclusive, hence the + 1: B2:D4 is 3 rows by 3 columns, 9 cells.
  std::int64_t cells() const { return (bottom - top + 1) * (right - left + 1); }
};

Bounds boundsOf(const Selection& s) {
  // The head may lie above or left of the anchor, so the corners are sorted here.
  return Bounds{std::min(s.anchor.row, s.head.row), std::min(s.anchor.col, s.head.col),
                std::max(s.anchor.row, s.head.row), std::max(s.anchor.col, s.head.col)};
}

std::string summaryNumber(double x) {
  if (!std::isfinite(x)) return "#NUM!";
  // Negative zero also compares equal to 0, so it too is shown as "0".
  if (x == 0) return "0";
  return number_text::general(x, 15);
}

}  // namespace

std::string selectionStatusText(const SelectionStatus& status) {
  std::string text;
  if (status.readOnlyReason) {
    text = *status.readOnlyReason;
  } else {
    text = status.matchingRows ? groupedDecimalText(static_cast<double>(*status.matchingRows), 0) + " matching rows"
                               : status.sheetName;
    text += "   /   ";
    // The size is that of the main selection alone; further areas add to the area count below.
    const std::int64_t cells = boundsOf(status.selection).cells();
    text += cells == 1 ? "Cell " + cellKey(status.selection.active())
                       : groupedDecimalText(static_cast<double>(cells), 0) + " cells selected";
    if (status.areas > 1) text += " \u00B7 " + std::to_string(status.areas) + " areas";
    if (status.visibleOnly) text += " \u00B7 Visible only";
  }
  if (status.calculating) text += " \u00B7 Calculating\u2026";
  return text;
}

std::string numberSummaryText(const std::vector<Value>& values) {
  double sum = 0;
  std::int64_t count = 0;
  for (const Value& value : values) {
    if (const auto* number = std::get_if<Value::Number>(&value.kind)) {
      sum += number->value;
      ++count;
    }
  }
  // Leaving here also keeps the average from dividing by zero.
  if (count == 0) return {};
  return "Sum  " + summaryNumber(sum) + "     Average  " + summaryNumber(sum / static_cast<double>(count)) +
         "     Count  " + std::to_string(count);
}

std::string selectionSummaryText(const std::vector<Selection>& areas, bool calculating, const ShownCells& shown,
                                 const std::function<Value(const Address&)>& valueAt) {
  if (calculating) return {};
  std::int64_t total = 0;
  for (const Selection& area : areas) {
    total += shown.countIn(area);
    // Checked before any value is read, so a huge selection costs no reads; exactly 10,000 cells
    // are still totalled.
    if (total > kMaxSummaryCells) return kLargeSelectionText;
  }
  std::unordered_set<Address, AddressHash> seen;
  std::vector<Value> values;
  for (const Selection& area : areas) {
    const Bounds b = boundsOf(area);
    for (std::int64_t row = b.top; row <= b.bottom; ++row) {
      if (!shown.rowShown(row)) continue;
      for (std::int64_t col = b.left; col <= b.right; ++col) {
        // The insert reports false for an address already seen, so A1:B2 with B2:C3 reads 7 cells,
        // not 8.
        if (shown.columnShown(col) && seen.insert(Address{row, col}).second) values.push_back(valueAt(Address{row, col}));
      }
    }
  }
  return numberSummaryText(values);
}

}  // namespace tarnell
