/*
 * Decides whether a calculation of one workbook can stand for another. Equal workbooks pass at
 * once; otherwise the second's hidden rows and filters are laid over a copy of the first, the two
 * must then be fully equal, and the second's formulas are searched for the function name that
 * makes row visibility matter. The search goes by text and parses nothing, so it can say yes where
 * no call is made, which costs only a calculation.
 */
#include "calculation/RowVisibility.h"

#include <string_view>

#include "model/Sheet.h"

namespace tarnell {

namespace {

// The sheet with `visible`'s hidden rows and filters in place of its own.
Sheet rowVisibilityTaken(Sheet sheet, const Sheet& visible) {
  sheet.hiddenRows = visible.hiddenRows;
  sheet.recordFilter = visible.recordFilter;
  // Tables are paired by position. Where the counts differ they stay as they were, so the
  // comparison of the whole workbooks then fails.
  if (sheet.tables && visible.tables && sheet.tables->size() == visible.tables->size() && !(sheet.tables == visible.tables)) {
    std::vector<SpreadsheetTable>& tables = sheet.tables.edit();
    for (std::size_t i = 0; i < tables.size(); ++i) {
      tables[i].filter = (*visible.tables)[i].filter;
      tables[i].filterEnabled = (*visible.tables)[i].filterEnabled;
    }
  }
  return sheet;
}

bool rowVisibilityNamesSubtotal(std::string_view text) {
  static constexpr std::string_view kName = "SUBTOTAL";
  if (text.size() < kName.size()) return false;
  // Only an "S" of either case can start the name; most formulas of a large sheet hold none,
  // which the library's byte search tells quickly.
  const auto matchesAt = [&](std::size_t at) {
    // Clearing bit 0x20 folds lower case to upper: 's' (0x73) becomes 'S' (0x53). `at` is at most
    // `last`, so the read stays inside the text.
    std::size_t matched = 0;
    while (matched < kName.size() && (text[at + matched] & ~0x20) == kName[matched]) ++matched;
    return matched == kName.size();
  };
  const std::size_t last = text.size() - kName.size();
  for (const char first : {'S', 's'})
    for (std::size_t at = text.find(first); at != std::string_view::npos && at <= last; at = text.find(first, at + 1))
      if (matchesAt(at)) return true;
  return false;
}

}  // namespace

bool onlyRowVisibilityDiffers(const Workbook& a, const Workbook& b) {
  if (a.sheets.size() != b.sheets.size()) return false;
  Workbook taken = a;
  for (std::size_t i = 0; i < taken.sheets.size(); ++i) {
    const Sheet& visible = b.sheets[i];
    Sheet& sheet = taken.sheets[i];
    if (sheet.hiddenRows == visible.hiddenRows && sheet.recordFilter == visible.recordFilter &&
        sheet.tables == visible.tables)
      continue;
    sheet = rowVisibilityTaken(std::move(sheet), visible);
  }
  return taken == b;
}

bool formulasReadRowVisibility(const Workbook& book) {
  if (book.names)
    for (const DefinedName& name : *book.names)
      if (rowVisibilityNamesSubtotal(name.formula)) return true;
  for (const Sheet& sheet : book.sheets)
    for (const auto& [address, cell] : sheet.cells) {
      (void)address;
      if (!cell.input.empty() && cell.input.front() == '=' && rowVisibilityNamesSubtotal(cell.input)) return true;
    }
  return false;
}

bool calculatesAlike(const Workbook& a, const Workbook& b) {
  if (a == b) return true;
  // Searching `b` alone is enough: once the first test passes, `a` holds the same formulas.
  return onlyRowVisibilityDiffers(a, b) && !formulasReadRowVisibility(b);
}

}  // namespace tarnell
