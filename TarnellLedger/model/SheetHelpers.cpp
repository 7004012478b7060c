/*
 * Answers questions about sheets and workbooks by walking them, and makes one change in place,
 * resetArrayFormulaCells. The comparisons of two workbooks first pair their sheets, by id in
 * changedReadOnlySheet and storedCellChanges but by position in cellFontsUnchanged. The last two
 * then leave the walk over cells to forEachDifference.
 */
#include "model/SheetHelpers.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "model/Address.h"

namespace tarnell {

std::string normalizedRangeText(std::int64_t row1, std::int64_t col1, std::int64_t row2, std::int64_t col2) {
  // Rows and columns are sorted separately: corners (3, 0) and (0, 2) give top 0, left 0, bottom
  // 3, right 2, two corners the caller did not pass.
  const std::int64_t top = std::min(row1, row2);
  const std::int64_t bottom = std::max(row1, row2);
  const std::int64_t left = std::min(col1, col2);
  const std::int64_t right = std::max(col1, col2);
  if (top == bottom && left == right) return cellKey(top, left);
  return cellKey(top, left) + ":" + cellKey(bottom, right);
}

std::string rangeText(std::int64_t firstRow, std::int64_t firstCol, std::int64_t lastRow, std::int64_t lastCol) {
  return cellKey(firstRow, firstCol) + ":" + cellKey(lastRow, lastCol);
}

const Sheet* changedReadOnlySheet(const std::vector<Sheet>& sheets, const Workbook& proposed) {
  for (const Sheet& sheet : sheets) {
    if (!sheet.readOnlyReason) continue;
    const auto match = std::find_if(proposed.sheets.begin(), proposed.sheets.end(),
                                    [&](const Sheet& candidate) { return candidate.id == sheet.id; });
    // The whole sheet is compared, so a new name or column width counts as much as a changed cell.
    // The pointer leads into `sheets` and is good only while that vector stays as it is.
    if (match == proposed.sheets.end() || !(*match == sheet)) return &sheet;
  }
  return nullptr;
}

void resetArrayFormulaCells(Workbook& book) {
  for (Sheet& sheet : book.sheets) {
    if (!sheet.arrayRanges) continue;
    std::set<std::string> stale;
    for (const auto& [key, range] : *sheet.arrayRanges) {
      const std::optional<Address> anchor = parseAddress(key);
      const Cell* cell = anchor ? sheet.cells.find(*anchor) : nullptr;
      // A key that is no valid address is stale too, like an anchor with no stored cell or one
      // without an array reference.
      if (!cell || !cell->arrayRef()) stale.insert(key);
    }
    // Leaving here avoids edit(), which would clone an array list that another copy shares.
    if (stale.empty()) continue;
    std::vector<Address> members;
    for (const auto& [address, cell] : sheet.cells) {
      // Members are found by their own reference to a stale key, not by the range text, so cells
      // of other arrays inside that range stay untouched.
      if (cell.arrayRef() && stale.count(*cell.arrayRef())) members.push_back(address);
    }
    // Changed only after the walk has ended, because writing can clone shared cell storage that
    // the loop above would still be reading.
    for (const Address& address : members) {
      Cell* cell = sheet.cells.findMutable(address);
      cell->cachedValue.reset();
      cell->setCachedType(std::nullopt);
      cell->setFormulaKind(std::nullopt);
      cell->setArrayRef(std::nullopt);
      cell->dynamicArray.reset();
      cell->setSpillParent(std::nullopt);
    }
    auto& ranges = sheet.arrayRanges.edit();
    for (const std::string& key : stale) ranges.erase(key);
  }
}

namespace {
// Works on the raw JSON and checks each type before reading, so a field that is absent or of
// another type counts as no criteria instead of throwing.
bool filterHasCriteria(const nlohmann::json& filter) {
  if (!filter.is_object()) return false;
  const auto columns = filter.find("columns");
  if (columns != filter.end() && columns->is_array() && !columns->empty()) return true;
  const auto unsupported = filter.find("hasUnsupportedCriteria");
  return unsupported != filter.end() && unsupported->is_boolean() && unsupported->get<bool>();
}
}  // namespace

bool hasActiveFilter(const Sheet& sheet) {
  if (sheet.recordFilter && filterHasCriteria(sheet.recordFilter->json())) return true;
  if (sheet.tables) {
    for (const SpreadsheetTable& table : *sheet.tables)
      if (table.filter && filterHasCriteria(table.filter->json())) return true;
  }
  return false;
}

std::string_view fillDirectionRawValue(FillDirection direction) {
  switch (direction) {
    case FillDirection::down: return "down";
    case FillDirection::up: return "up";
    case FillDirection::right: return "right";
    case FillDirection::left: return "left";
  }
  return "down";
}

std::optional<FillDirection> fillDirectionFromRawValue(std::string_view raw) {
  // Searches through fillDirectionRawValue, so the two conversions cannot disagree. The match is
  // exact: "Down" gives none. A new direction must be added to this list as well as to the switch.
  for (FillDirection direction : {FillDirection::down, FillDirection::up, FillDirection::right, FillDirection::left}) {
    if (fillDirectionRawValue(direction) == raw) return direction;
  }
  return std::nullopt;
}

bool isForward(FillDirection direction) { return direction == FillDirection::down || direction == FillDirection::right; }

std::string firstVisibleSheetID(const Workbook& book) {
  for (const Sheet& sheet : book.sheets) {
    // A sheet that does not say whether it is hidden counts as visible.
    if (!sheet.hidden.value_or(false)) return sheet.id;
  }
  return book.sheets.empty() ? std::string() : book.sheets.front().id;
}

std::pair<std::int64_t, std::int64_t> clampToSheet(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  const auto clamp = [](std::int64_t value, std::int64_t count) {
    // std::clamp is undefined when its upper bound lies below its lower one, as a count of 0 would
    // make it. With 52 columns, 60 becomes 51 and -3 becomes 0.
    if (count <= 0) return std::int64_t{0};
    return std::clamp<std::int64_t>(value, 0, count - 1);
  };
  return {clamp(row, sheet.rowCount), clamp(col, sheet.columnCount)};
}

std::vector<std::string> missingWorkbookFonts(const Workbook& book,
                                              const std::function<bool(const std::string&)>& isAvailable) {
  // Asked again after every edit: a style is looked at once, not once for each cell that shares
  // it (styles are interned, so neighbouring cells usually hold the very same one).
  std::set<std::string> names;
  // Styles are told apart by address. Two equal styles at different addresses are both looked at,
  // and the set of names removes the repeat.
  std::unordered_set<const CellStyle*> seen;
  const CellStyle* last = nullptr;
  const auto take = [&](const CellStyle& style) {
    // Spares the hash lookup for a run of cells that share one style.
    if (&style == last) return;
    last = &style;
    if (seen.insert(&style).second && style.fontName) names.insert(*style.fontName);
  };
  for (const Sheet& sheet : book.sheets) {
    for (const auto& [address, cell] : sheet.cells) {
      take(cell.style());
      if (cell.richRuns()) {
        for (const RichRun& run : *cell.richRuns()) take(run.styleBox.value());
      }
    }
  }
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!isAvailable(name)) missing.push_back(name);
  }
  return missing;  // std::set keeps byte order, the plain comparison
}

bool cellFontsUnchanged(const Workbook& before, const Workbook& after) {
  if (before.sheets.size() != after.sheets.size()) return false;
  // Rich text counts as naming a font whatever its runs hold, since each run carries a style of
  // its own.
  const auto namesFont = [](const Cell& cell) { return cell.style().fontName.has_value() || cell.richRuns(); };
  for (std::size_t i = 0; i < before.sheets.size(); ++i) {
    // Pairing by position means that reordered sheets give false even when no font changed.
    if (before.sheets[i].id != after.sheets[i].id) return false;
    const bool same = after.sheets[i].cells.forEachDifference(
        before.sheets[i].cells, [&](const Address&, const Cell* now, const Cell* was) {
          // Compares addresses, not contents: an equal style held elsewhere gives false, which is
          // the cautious answer, as the caller then has to look at the fonts again.
          if (now && was) return &now->style() == &was->style() && !now->richRuns() && !was->richRuns();
          const Cell* only = now ? now : was;
          return only == nullptr || !namesFont(*only);
        });
    if (!same) return false;
  }
  return true;
}

std::vector<CellKey> storedCellChanges(const Workbook& before, const Workbook& after) {
  std::vector<CellKey> changed;
  for (const Sheet& sheet : after.sheets) {
    const auto twin = std::find_if(before.sheets.begin(), before.sheets.end(),
                                   [&](const Sheet& candidate) { return candidate.id == sheet.id; });
    if (twin == before.sheets.end()) {
      for (const auto& entry : sheet.cells) changed.push_back(CellKey{sheet.id, entry.first});
      continue;
    }
    sheet.cells.forEachDifference(twin->cells, [&](const Address& at, const Cell* now, const Cell* was) {
      // Either one side alone has the cell, or both have it and their values differ; a pair that
      // compares equal is left out.
      if ((now == nullptr) != (was == nullptr) || (now && !(*now == *was))) changed.push_back(CellKey{sheet.id, at});
      return true;
    });
  }
  return changed;
}

}  // namespace tarnell
