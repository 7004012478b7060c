/*
 * Answers lookups and yes-or-no checks on sheets, cells, names and drawings, and works out where
 * scenarios and pasted areas end up after a move. The input check is the junction of the cell
 * queries: it asks about protection first, then pivot output, then the array that owns the cell.
 * Print formulas are split into parts by one function and joined again by another, so a caller can
 * change the parts in between. Missing or unreadable data mostly shows up as an empty optional or
 * a null pointer, which callers must test before use.
 */
#include "model/Queries.h"

#include <algorithm>
#include <cmath>

#include "model/FeatureTypes.h"
#include "model/UnicodeText.h"

namespace tarnell {

bool sheetIsProtected(const Sheet& sheet) {
  return sheet.protection && boolAttribute(sheet.protection->attributes, "sheet", false);
}

bool cellLockedBySheetProtection(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheetIsProtected(sheet)) return false;
  // A stored cell answers from its own style alone. If that style leaves `locked` absent, the row,
  // column or sheet style is not consulted and the cell counts as locked.
  const Cell* stored = sheet.cells.find(Address{row, col});
  const std::optional<bool> locked = stored ? stored->style().locked : sheet.inheritedStyle(row, col).locked;
  return locked.value_or(true);
}

std::string lockedCellMessage(std::int64_t row, std::int64_t col) {
  return "Cell " + cellKey(row, col) +
         " is locked by worksheet protection. Unlock it before protecting the sheet, or unprotect the worksheet.";
}

bool isCellInputBlocked(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (cellLockedBySheetProtection(sheet, row, col)) return true;
  if (pivotAtCell(sheet, row, col)) return true;
  // A cell of a shared formula takes input like any other: the save splits its group.
  const Cell cell = sheet.cellAt(row, col);
  // The flag is read from the anchor, so a result cell gets the same answer as the formula that
  // fills it. An absent `dynamicArray` also differs from true, which makes an unmarked array a
  // legacy one and blocks input.
  if (std::optional<ArrayAnchor> anchor = arrayAnchorOfCell(sheet, row, col)) return anchor->cell.dynamicArray != true;
  // Reached when no anchor was found, for example for an array formula whose own reference is
  // absent or does not parse and which no listed range covers.
  if (cell.formulaKind() == "array") return cell.dynamicArray != true;
  return false;
}

bool leavesLegacyArray(const Cell& stored, const Cell& next) {
  if (stored.formulaKind() != "array" || stored.dynamicArray == true) return false;
  return next.formulaKind() != stored.formulaKind() || next.dynamicArray != stored.dynamicArray ||
         next.spillParent() != stored.spillParent() || next.arrayRef() != stored.arrayRef();
}

std::int64_t effectiveFrozenRows(const Sheet& sheet) {
  // The inner max keeps the upper bound at 0 or more, because `std::clamp` is undefined when its
  // bounds cross. With 5 frozen rows on a 3-row sheet the result is 3. A stored count, even 0,
  // takes precedence over `frozenFirstRow`.
  if (sheet.frozenRowCount) return std::clamp<std::int64_t>(*sheet.frozenRowCount, 0, std::max<std::int64_t>(0, sheet.rowCount));
  return sheet.frozenFirstRow && sheet.rowCount >= 1 ? 1 : 0;
}

std::int64_t effectiveFrozenColumns(const Sheet& sheet) {
  if (sheet.frozenColumnCount && *sheet.frozenColumnCount >= 0) return std::min(*sheet.frozenColumnCount, sheet.columnCount);
  return 0;
}

// Tries three sources in order: the cell's own spill parent, its own array reference, then the
// sheet's list of array ranges. A parent or range that does not parse is passed over and the
// search goes on, so damaged text in one source does not hide a usable anchor in another.
std::optional<ArrayAnchor> arrayAnchorOfCell(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  const Cell cell = sheet.cellAt(row, col);
  if (cell.spillParent()) {
    if (std::optional<Address> parent = parseAddress(*cell.spillParent())) {
      return ArrayAnchor{*parent, sheet.cellAt(parent->row, parent->col)};
    }
  }
  if (cell.arrayRef() && parseRange(*cell.arrayRef())) return ArrayAnchor{Address{row, col}, cell};
  if (sheet.arrayRanges) {
    for (const auto& [key, rangeText] : *sheet.arrayRanges) {
      const auto range = parseRange(rangeText);
      if (!range) continue;
      if (!MergeRange{range->first, range->second}.contains(row, col)) continue;
      const std::optional<Address> anchor = parseAddress(key);
      if (!anchor) continue;
      return ArrayAnchor{*anchor, sheet.cellAt(anchor->row, anchor->col)};
    }
  }
  return std::nullopt;
}

// The result points into the sheet's own pivot list, so it must not be kept beyond the sheet or
// across a change to that list. A pivot without an output range is skipped.
const WorkbookPivot* pivotAtCell(const Sheet& sheet, std::int64_t row, std::int64_t col) {
  if (!sheet.pivots) return nullptr;
  for (const WorkbookPivot& pivot : *sheet.pivots) {
    const std::optional<MergeRange> output = pivotOutput(pivot);
    if (output && output->contains(row, col)) return &pivot;
  }
  return nullptr;
}

bool isBlankDefaultCell(const Cell& cell) {
  if (!cell.input.empty() || !cell.style().isDefault() || cell.spillParent()) return false;
  // Validity is tested before unpacking because the unpacked result is dereferenced without a
  // check of its own.
  if (SourceCellLocation::isValid(cell.sourceCellLocation) &&
      SourceCellLocation::unpack(cell.sourceCellLocation)->unmodeledContent) {
    return false;
  }
  return true;
}

bool cellHoldsContent(const Cell& cell) {
  return !cell.input.empty() || cell.errorCode() || cell.spillParent();
}

std::optional<std::size_t> sheetIndexWithID(const std::vector<Sheet>& sheets, std::string_view id) {
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].id == id) return i;
  }
  return std::nullopt;
}

std::optional<Sheet> sheetWithID(const std::vector<Sheet>& sheets, std::string_view id) {
  if (std::optional<std::size_t> index = sheetIndexWithID(sheets, id)) return sheets[*index];
  return std::nullopt;
}

std::vector<std::string> sheetIDs(const std::vector<Sheet>& sheets) {
  std::vector<std::string> out;
  out.reserve(sheets.size());
  for (const Sheet& s : sheets) out.push_back(s.id);
  return out;
}

std::vector<std::string> sheetNames(const std::vector<Sheet>& sheets) {
  std::vector<std::string> out;
  out.reserve(sheets.size());
  for (const Sheet& s : sheets) out.push_back(s.name);
  return out;
}

std::vector<std::optional<bool>> sheetHiddenFlags(const std::vector<Sheet>& sheets) {
  std::vector<std::optional<bool>> out;
  out.reserve(sheets.size());
  for (const Sheet& s : sheets) out.push_back(s.hidden);
  return out;
}

std::vector<SpreadsheetTable> allSheetTables(const std::vector<Sheet>& sheets) {
  std::vector<SpreadsheetTable> out;
  for (const Sheet& s : sheets) {
    if (s.tables) out.insert(out.end(), s.tables->begin(), s.tables->end());
  }
  return out;
}

std::vector<Address> addressesFromKeys(const CellStore& cells) {
  std::vector<Address> out;
  out.reserve(cells.size());
  for (const auto& entry : cells) out.push_back(entry.first);
  return out;
}

std::optional<std::size_t> printAreaNameIndex(const std::vector<DefinedName>& names, std::string_view sheetID) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A workbook-wide name has no `sheetID` and so cannot match. The literal must stay in lower
    // case, since it is compared with lowered text.
    if (names[i].sheetID && *names[i].sheetID == sheetID && unicode::toLower(names[i].name) == "_xlnm.print_area")
      return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> namedStyleIndex(const std::vector<NamedCellStyle>& styles, std::string_view name) {
  const std::string folded = unicode::foldCase(name);
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (unicode::foldCase(styles[i].name) == folded) return i;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> printReferenceParts(const DefinedName& name) {
  const std::string lowered = unicode::toLower(name.name);
  if (lowered != "_xlnm.print_area" && lowered != "_xlnm.print_titles") return std::nullopt;
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  for (char c : name.formula) {
    // A doubled apostrophe inside a quoted sheet name flips the flag twice and leaves it as it
    // was. Thus 'Q1, ''A'''!$A$1,Data!$C$3 splits only at the second comma, giving two parts that
    // keep their apostrophes.
    if (c == '\'') quoted = !quoted;
    if (c == ',' && !quoted) {
      parts.push_back(std::move(current));
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  // The last part has no comma after it, so it is added here. An empty formula therefore gives one
  // empty part, not an empty list.
  parts.push_back(std::move(current));
  return parts;
}

std::optional<std::string> printTitlesText(const std::vector<std::string>& parts, const DefinedName& name) {
  const bool titles = unicode::foldCase(name.name) == unicode::foldCase("_xlnm.Print_Titles");
  std::string text;
  bool any = false;
  for (const std::string& part : parts) {
    if (titles && unicode::toUpper(part).find("#REF!") != std::string::npos) continue;
    // The separator depends on `any`, not on whether `text` is empty, so an empty first part keeps
    // its comma: "" and "A" join to ",A".
    if (any) text += ",";
    text += part;
    any = true;
  }
  if (!any) return std::nullopt;
  return text;
}

bool isValidAnchor(const DrawingAnchor& a) {
  constexpr double kOffsetLimit = 200'000'000.0;
  if (a.start.row < 0 || a.start.row >= kMaxRows || a.start.col < 0 || a.start.col >= kMaxColumns) return false;
  for (double v : {a.offsetX, a.offsetY, a.width, a.height}) {
    if (!std::isfinite(v)) return false;
  }
  if (std::fabs(a.offsetX) > kOffsetLimit || std::fabs(a.offsetY) > kOffsetLimit) return false;
  if (!(a.width > 0 && a.width <= 20'000) || !(a.height > 0 && a.height <= 20'000)) return false;
  if (a.end) {
    if (a.end->row < a.start.row || a.end->row >= kMaxRows) return false;
    if (a.end->col < a.start.col || a.end->col >= kMaxColumns) return false;
  }
  // Absent end offsets read as 0 and pass. Offsets that are present are checked even when the
  // anchor has no end cell.
  for (double v : {a.endOffsetX.value_or(0), a.endOffsetY.value_or(0)}) {
    if (!std::isfinite(v) || std::fabs(v) > kOffsetLimit) return false;
  }
  return true;
}

bool anchorSizeFitsFile(const DrawingAnchor& anchor) {
  // Half an EMU, about 0.0000525 units, is the smallest size that rounding to the nearest whole
  // EMU takes to 1 instead of 0.
  constexpr double kHalfEmu = 0.5 / 9'525;
  return anchor.end || (anchor.width >= kHalfEmu && anchor.height >= kHalfEmu);
}

std::optional<WorksheetScenarios> remapInputCells(const WorksheetScenarios& scenarios, const CellMapping& cellMap,
                                                  const RangeMapping& rangeMap) {
  WorksheetScenarios result;
  for (const WorkbookScenario& scenario : scenarios.items) {
    WorkbookScenario moved = scenario;
    moved.inputs.clear();
    for (const ScenarioInput& input : scenario.inputs) {
      const std::optional<Address> old = parseAddress(input.address);
      if (!old) continue;
      const std::optional<Address> now = cellMap(*old);
      if (!now) continue;
      ScenarioInput kept = input;
      kept.address = cellKey(*now);
      moved.inputs.push_back(std::move(kept));
    }
    // A scenario left without inputs is dropped, whether its cells were removed, its addresses did
    // not parse or it had none to begin with.
    if (!moved.inputs.empty()) result.items.push_back(std::move(moved));
  }
  for (const MergeRange& range : scenarios.results) {
    if (std::optional<MergeRange> now = rangeMap(range)) result.results.push_back(*now);
  }
  // Looks in the rebuilt list, so it must run after the scenario loop. A current or shown id whose
  // scenario was dropped is cleared instead of left dangling.
  auto present = [&](const std::optional<std::string>& id) {
    return id && std::any_of(result.items.begin(), result.items.end(),
                             [&](const WorkbookScenario& s) { return s.id == *id; });
  };
  result.currentID = present(scenarios.currentID) ? scenarios.currentID : std::nullopt;
  result.shownID = present(scenarios.shownID) ? scenarios.shownID : std::nullopt;
  result.sourceXML = scenarios.sourceXML;
  // Surviving result ranges do not keep the record alive on their own.
  if (result.items.empty()) return std::nullopt;
  return result;
}

bool rangesWithinCellLimit(const std::vector<MergeRange>& ranges) {
  for (const MergeRange& r : ranges) {
    const std::int64_t rows = r.end.row - r.start.row + 1;
    const std::int64_t cols = r.end.col - r.start.col + 1;
    // Dividing avoids a product that could overflow. For 1,001 columns the quotient is 999, so
    // 1,000 rows are refused; for 1,000 columns it is 1,000, so 1,000 rows pass. Ranges are judged
    // one by one, not by their sum.
    if (rows > 0 && cols > 0 && rows > 1'000'000 / cols) return false;
  }
  return true;
}

MergeRange offsetPastedArea(const Address& payloadOrigin, const Address& areaOrigin, std::int64_t rowCount,
                            std::int64_t longestRow, std::int64_t destinationRow, std::int64_t destinationCol,
                            bool transpose) {
  Address start;
  std::int64_t height = rowCount;
  std::int64_t width = longestRow;
  if (!transpose) {
    start = {areaOrigin.row - payloadOrigin.row + destinationRow, areaOrigin.col - payloadOrigin.col + destinationCol};
  } else {
    // Transposing swaps the area's row and column distance from the payload origin. With the
    // payload at (1, 1), an area at (4, 3) and destination (10, 0), the start is (12, 3) here and
    // (13, 2) without transposing.
    start = {areaOrigin.col - payloadOrigin.col + destinationRow, areaOrigin.row - payloadOrigin.row + destinationCol};
    std::swap(height, width);
  }
  // End corners are inclusive, hence the minus 1. An area with no rows or no columns still covers
  // one cell along that axis.
  return MergeRange{start, {start.row + std::max<std::int64_t>(height - 1, 0), start.col + std::max<std::int64_t>(width - 1, 0)}};
}

}  // namespace tarnell
