/*
 * Works out where cells and ranges land when a rectangle is inserted, deleted or moved, and
 * applies that to the stored cells of a workbook copy. shiftedCell gives the raw mapping,
 * survivingCell adds the cells a move overwrites, and rangePieces does the same for whole ranges.
 * shiftStoredCells checks the edit, collects vacated and placed cells from the input sheets, and
 * changes the copy only after that walk. Blank positions come next, since they may need a stored
 * cell to keep their look. The stored-cell cap counts all sheets together.
 */
#include "structure/CellGeometry.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/OperationCancellation.h"
#include "model/CellStyle.h"

namespace tarnell {

namespace {

namespace gmsg = geometry_messages;

// The axis an insert or delete works on: the shifted coordinate's edit point and count, and the
// band of the other coordinate.
struct GeometryAxis {
  // True when row numbers change and columns form the band; false swaps the two roles.
  bool rows = true;
  std::int64_t at = 0;
  std::int64_t count = 0;
  // Both band ends are inclusive. Cells outside the band stay where they are.
  std::int64_t bandStart = 0;
  std::int64_t bandEnd = 0;
  bool deleting = false;
};

// Lets one piece of arithmetic serve both directions. For rows 5-6 and columns 1-3, insertDown
// gives at 5, count 2, band 1-3, while insertRight gives at 1, count 3, band 5-6.
GeometryAxis geometryAxisOf(const CellGeometryEdit& edit) {
  GeometryAxis axis;
  axis.rows = edit.shiftsRows();
  axis.deleting = edit.isDeletion();
  axis.at = axis.rows ? edit.range.start.row : edit.range.start.col;
  axis.count = axis.rows ? edit.height() : edit.width();
  axis.bandStart = axis.rows ? edit.range.start.col : edit.range.start.row;
  axis.bandEnd = axis.rows ? edit.range.end.col : edit.range.end.row;
  return axis;
}

bool geometryInside(const Address& cell, const MergeRange& range) {
  return cell.row >= range.start.row && cell.row <= range.end.row && cell.col >= range.start.col &&
         cell.col <= range.end.col;
}

// R minus O: above, below, left, right, each skipped when empty.
std::vector<MergeRange> geometrySubtract(const MergeRange& r, const MergeRange& o) {
  // Needs O to lie inside R, so callers pass an intersection. The strips above and below take R's
  // full width and the side strips only O's rows, so no cell appears twice. With R rows 0-4,
  // columns 0-4 and O rows 1-2, columns 1-2, the strips are row 0, rows 3-4, then column 0 and
  // columns 3-4 of rows 1-2.
  std::vector<MergeRange> out;
  if (r.start.row < o.start.row) out.push_back({r.start, {o.start.row - 1, r.end.col}});
  if (o.end.row < r.end.row) out.push_back({{o.end.row + 1, r.start.col}, r.end});
  if (r.start.col < o.start.col) out.push_back({{o.start.row, r.start.col}, {o.end.row, o.start.col - 1}});
  if (o.end.col < r.end.col) out.push_back({{o.start.row, o.end.col + 1}, {o.end.row, r.end.col}});
  return out;
}

// The pointer refers into the workbook's own sheet list and is null for an unknown id.
const Sheet* geometrySheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

// Reads a style map key as an index. Only digits are accepted, so "12" gives 12 while "12a", "-1"
// and an empty key give nothing; seven digits at most keep the value below 10,000,000.
std::optional<std::int64_t> geometryIndexKey(const std::string& key) {
  if (key.empty() || key.size() > 7) return std::nullopt;
  std::int64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The column-level inherited style: the column's style, else the sheet default, else plain.
CellStyle columnLevelStyle(const Sheet& sheet, std::int64_t col) {
  if (sheet.columnStyles) {
    const auto found = sheet.columnStyles->find(std::to_string(col));
    if (found != sheet.columnStyles->end()) return found->second;
  }
  return sheet.defaultStyle.value_or(CellStyle{});
}

// Absent means the row has no style of its own, which callers must tell apart from a row that
// stores a plain style.
std::optional<CellStyle> rowStyleOf(const Sheet& sheet, std::int64_t row) {
  if (!sheet.rowStyles) return std::nullopt;
  const auto found = sheet.rowStyles->find(std::to_string(row));
  if (found == sheet.rowStyles->end()) return std::nullopt;
  return found->second;
}

Cell blankFormattingCell(const CellStyle& style) {
  Cell cell;
  cell.setStyle(style);
  return cell;
}

// The running state of the stored-cell stage.
struct StoredCellWork {
  const CellGeometryEdit& edit;
  const Sheet& source;       // the source sheet as it was
  const Sheet& destination;  // the destination sheet as it was
  // These point into the result's sheet list, so that list must not be resized while this state is
  // in use. For an edit within one sheet both point to the same sheet.
  Sheet* copySource = nullptr;
  Sheet* copyDestination = nullptr;
  // Stored cells over all sheets of the result, kept up to date as blanks are added.
  std::size_t count = 0;
};

// Stores a blank cell with the style a blank source position showed where its new place would
// show another style.
Outcome<void> preserveInheritedFormatting(StoredCellWork& work, std::int64_t row, std::int64_t col) {
  // A stored cell carries its own style along, so only blank positions need help.
  if (work.source.cells.contains(Address{row, col})) return {};
  const std::optional<ShiftedCell> to = work.edit.survivingCell(row, col, work.edit.sheetID);
  if (!to) return {};
  // Styles are compared on the input sheets, not on the copy.
  const Sheet& destination = to->sheetID == work.source.id ? work.source : work.destination;
  const CellStyle before = work.source.inheritedStyle(row, col);
  // This comes before the limit test on purpose: a blank position pushed past the edge is no
  // reason to refuse the edit if the style it showed equals the one inherited at its landing.
  if (before == destination.inheritedStyle(to->row, to->col)) return {};
  if (to->row >= kMaxRows || to->col >= kMaxColumns) return FileError(gmsg::kFormattingLimit);
  Sheet* copy = to->sheetID == work.source.id ? work.copySource : work.copyDestination;
  // Replacing a cell that is already there does not raise the count; only a new address does.
  if (!copy->cells.contains(Address{to->row, to->col})) {
    if (++work.count > kMaxStoredCells) return FileError(gmsg::kMovedFormatting);
  }
  copy->cells.set(Address{to->row, to->col}, blankFormattingCell(before));
  return {};
}

// Counts the positions without a stored cell in the source, which is how many blanks the plan
// could add. rowsFirst tells whether the first list holds rows or columns.
std::size_t plannedBlankCount(const Sheet& source, const std::vector<std::int64_t>& rows,
                              const std::vector<std::int64_t>& cols, bool rowsFirst) {
  std::size_t planned = 0;
  for (std::int64_t a : rows)
    for (std::int64_t b : cols)
      if (!source.cells.contains(rowsFirst ? Address{a, b} : Address{b, a})) ++planned;
  return planned;
}

// Finds the rows whose own style differs between the old and new place, plans the columns where
// that shows, checks the cap on the whole plan, and only then stores blanks through
// preserveInheritedFormatting.
Outcome<void> preserveRowFormatting(StoredCellWork& work) {
  const CellGeometryEdit& edit = work.edit;
  const Sheet& source = work.source;
  if (!source.rowStyles) return {};
  // Signed distance a surviving row travels: positive for an insert, negative for a delete.
  const std::int64_t shift = edit.kind == CellGeometryKind::insertDown ? edit.height() : -edit.height();
  std::set<std::int64_t> candidates;
  for (const auto& [key, style] : *source.rowStyles) {
    const std::optional<std::int64_t> row = geometryIndexKey(key);
    if (!row) continue;
    // A styled row matters twice: as a row that leaves its style behind, and as the landing place
    // of another row. With a style on row 10 and two rows inserted above it, row 10 goes to 12 and
    // row 8 lands on 10, so both are candidates.
    for (std::int64_t r : {*row, *row - shift})
      if (r >= edit.range.start.row && r < kMaxRows) candidates.insert(r);
  }
  using StylePair = std::pair<std::optional<CellStyle>, std::optional<CellStyle>>;
  std::vector<std::pair<StylePair, std::vector<std::int64_t>>> groups;
  for (std::int64_t row : candidates) {
    const std::optional<ShiftedCell> to = edit.shiftedCell(row, edit.range.start.col, edit.sheetID);
    // Rows inside the deleted block have no new place and nothing to preserve.
    if (!to) continue;
    StylePair pair{rowStyleOf(source, row), rowStyleOf(source, to->row)};
    if (pair.first == pair.second) continue;
    // Rows with the same before and after styles share one column scan instead of each repeating
    // it across the band.
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == pair; });
    if (found == groups.end()) groups.push_back({pair, {row}});
    else found->second.push_back(row);
  }
  std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> planned;
  std::size_t total = work.count;
  for (const auto& [pair, rows] : groups) {
    std::vector<std::int64_t> cols;
    // With a row style on only one side, the other side shows the column-level style. A column
    // whose level already gives the same style looks alike before and after and is left out; with
    // two different row styles the whole band is planned.
    const bool onlyOne = !pair.first || !pair.second;
    const std::optional<CellStyle>& present = pair.first ? pair.first : pair.second;
    for (std::int64_t col = edit.range.start.col; col <= edit.range.end.col; ++col)
      if (!onlyOne || !(columnLevelStyle(source, col) == *present)) cols.push_back(col);
    // Each row belongs to one group, so no position is counted twice in the total.
    total += plannedBlankCount(source, rows, cols, true);
    planned.push_back({rows, std::move(cols)});
  }
  if (total > kMaxStoredCells) return FileError(gmsg::kRowFormatting);
  for (const auto& [rows, cols] : planned)
    for (std::int64_t row : rows)
      for (std::int64_t col : cols) {
        checkCancellation();
        if (Outcome<void> kept = preserveInheritedFormatting(work, row, col); !kept) return kept;
      }
  return {};
}

// The sideways counterpart of preserveRowFormatting. A row with its own style is left out because
// that style stays with the row when cells shift along it, so column styles matter only in the
// remaining rows.
Outcome<void> preserveColumnFormatting(StoredCellWork& work) {
  const CellGeometryEdit& edit = work.edit;
  const Sheet& source = work.source;
  std::vector<std::int64_t> rows;
  for (std::int64_t row = edit.range.start.row; row <= edit.range.end.row; ++row)
    if (!rowStyleOf(source, row)) rows.push_back(row);
  if (rows.empty()) return {};
  std::vector<std::int64_t> cols;
  // Only columns with their own style, and those a styled column lands on, can differ.
  std::set<std::int64_t> candidates;
  // Works as in the row case: with three columns inserted and a style on column 8, column 8 moves
  // to 11 and column 5 lands on 8, making both candidates.
  const std::int64_t shift = edit.kind == CellGeometryKind::insertRight ? edit.width() : -edit.width();
  if (source.columnStyles)
    for (const auto& [key, style] : *source.columnStyles)
      if (const std::optional<std::int64_t> col = geometryIndexKey(key))
        for (std::int64_t c : {*col, *col - shift})
          if (c >= edit.range.start.col && c < kMaxColumns) candidates.insert(c);
  for (std::int64_t col : candidates) {
    const std::optional<ShiftedCell> to = edit.shiftedCell(edit.range.start.row, col, edit.sheetID);
    if (!to) continue;
    // The clamp keeps the style lookup on the sheet. A column landing past the last one is planned
    // whatever the comparison says, so that preserveInheritedFormatting decides whether the edit
    // must be refused.
    const std::int64_t landing = std::min(to->col, kMaxColumns - 1);
    if (!(columnLevelStyle(source, col) == columnLevelStyle(source, landing)) || to->col >= kMaxColumns)
      cols.push_back(col);
  }
  if (work.count + plannedBlankCount(source, rows, cols, true) > kMaxStoredCells)
    return FileError(gmsg::kColumnFormatting);
  for (std::int64_t row : rows)
    for (std::int64_t col : cols) {
      checkCancellation();
      if (Outcome<void> kept = preserveInheritedFormatting(work, row, col); !kept) return kept;
    }
  return {};
}

}  // namespace

std::string cellGeometryKindText(CellGeometryKind kind) {
  switch (kind) {
    case CellGeometryKind::insertDown: return "insert_down";
    case CellGeometryKind::deleteUp: return "delete_up";
    case CellGeometryKind::insertRight: return "insert_right";
    case CellGeometryKind::deleteLeft: return "delete_left";
    case CellGeometryKind::moveCells: return "move_cells";
  }
  // Reached only by a value outside the enumerators.
  return "move_cells";
}

// Compares against cellGeometryKindText, so the spellings live in one place; the match is exact,
// including case. A new kind must be added to this list as well as to the switch.
std::optional<CellGeometryKind> cellGeometryKindFromText(std::string_view text) {
  for (CellGeometryKind kind : {CellGeometryKind::insertDown, CellGeometryKind::deleteUp,
                                CellGeometryKind::insertRight, CellGeometryKind::deleteLeft,
                                CellGeometryKind::moveCells})
    if (cellGeometryKindText(kind) == text) return kind;
  return std::nullopt;
}

// Returns a reference into this edit, valid only as long as the edit lives and its ids are not
// replaced. A target sheet set on an insert or delete is ignored.
const std::string& CellGeometryEdit::destinationSheetID() const {
  return isMove() && targetSheetID ? *targetSheetID : sheetID;
}

// Such a move changes nothing, and shiftStoredCells returns the workbook as it came.
bool CellGeometryEdit::isMoveInPlace() const {
  return isMove() && destinationSheetID() == sheetID && target && *target == range.start;
}

// The end is inclusive: a block 3 rows high and 2 wide placed at row 9, column 4 ends at row 11,
// column 5. Absent both without a target and when the block would not fit on the sheet.
std::optional<MergeRange> CellGeometryEdit::destinationRange() const {
  if (!target) return std::nullopt;
  const MergeRange out{*target, {target->row + height() - 1, target->col + width() - 1}};
  if (out.end.row >= kMaxRows || out.end.col >= kMaxColumns) return std::nullopt;
  return out;
}

std::optional<ShiftedCell> CellGeometryEdit::shiftedCell(std::int64_t row, std::int64_t col,
                                                         const std::string& sheet) const {
  if (isMove()) {
    // Each cell of the block keeps its offset from the block's corner. Other cells map to
    // themselves, even those about to be covered, which survivingCell filters out.
    if (sheet == sheetID && target && geometryInside(Address{row, col}, range))
      return ShiftedCell{destinationSheetID(), row + target->row - range.start.row,
                         col + target->col - range.start.col};
    return ShiftedCell{sheet, row, col};
  }
  if (sheet != sheetID) return ShiftedCell{sheet, row, col};
  const GeometryAxis axis = geometryAxisOf(*this);
  const std::int64_t across = axis.rows ? col : row;
  std::int64_t along = axis.rows ? row : col;
  // Cells beside the band or before the edit point keep their address.
  if (across < axis.bandStart || across > axis.bandEnd || along < axis.at) return ShiftedCell{sheet, row, col};
  if (axis.deleting) {
    // With rows 5-6 deleted, row 6 is gone and row 8 becomes 6; with two rows inserted at 5, row 8
    // becomes 10. The result is not held to the sheet limits, so callers test it before storing.
    if (along < axis.at + axis.count) return std::nullopt;
    along -= axis.count;
  } else {
    along += axis.count;
  }
  return axis.rows ? ShiftedCell{sheet, along, col} : ShiftedCell{sheet, row, along};
}

std::optional<ShiftedCell> CellGeometryEdit::survivingCell(std::int64_t row, std::int64_t col,
                                                           const std::string& sheet) const {
  // A cell of the moved block is exempt even if it lies under the destination: when the two areas
  // overlap on one sheet, it travels with the block and is not overwritten.
  if (isMove() && !(sheet == sheetID && geometryInside(Address{row, col}, range)) &&
      sheet == destinationSheetID()) {
    if (const std::optional<MergeRange> covered = destinationRange();
        covered && geometryInside(Address{row, col}, *covered))
      return std::nullopt;
  }
  return shiftedCell(row, col, sheet);
}

std::optional<MergeRange> intersectionRange(const MergeRange& a, const MergeRange& b) {
  const MergeRange out{{std::max(a.start.row, b.start.row), std::max(a.start.col, b.start.col)},
                       {std::min(a.end.row, b.end.row), std::min(a.end.col, b.end.col)}};
  // Inclusive bounds mean ranges that share a single row and column still intersect in one cell.
  if (out.start.row > out.end.row || out.start.col > out.end.col) return std::nullopt;
  return out;
}

// Splits a range into the part the edit takes along and the parts that stay. An empty list is a
// valid answer and means no cell of the range survives.
Outcome<std::vector<CellGeometryPiece>> CellGeometryEdit::rangePieces(const MergeRange& input,
                                                                      const std::string& sheet) const {
  std::vector<CellGeometryPiece> pieces;
  if (isMove()) {
    std::vector<MergeRange> remaining{input};
    if (sheet == sheetID) {
      if (const std::optional<MergeRange> overlap = intersectionRange(input, range)) {
        // In a move shiftedCell has a value for any cell, so both corners can be read directly,
        // and two corners are enough because the whole overlap travels by one offset.
        const std::optional<ShiftedCell> a = shiftedCell(overlap->start.row, overlap->start.col, sheet);
        const std::optional<ShiftedCell> b = shiftedCell(overlap->end.row, overlap->end.col, sheet);
        pieces.push_back(CellGeometryPiece{overlap->start, {{a->row, a->col}, {b->row, b->col}}, a->sheetID, true});
        // The moved part is taken out before the destination is cut away, so cells in both areas
        // are kept as moved rather than dropped as overwritten.
        remaining = geometrySubtract(input, *overlap);
      }
    }
    // Whatever remains under the landing block is overwritten and yields no piece. A part cut in
    // the middle can break into as many as four.
    if (sheet == destinationSheetID()) {
      if (const std::optional<MergeRange> covered = destinationRange()) {
        std::vector<MergeRange> cut;
        for (const MergeRange& part : remaining) {
          const std::optional<MergeRange> overlap = intersectionRange(part, *covered);
          if (!overlap) {
            cut.push_back(part);
            continue;
          }
          for (const MergeRange& rest : geometrySubtract(part, *overlap)) cut.push_back(rest);
        }
        remaining = std::move(cut);
      }
    }
    for (const MergeRange& part : remaining) pieces.push_back(CellGeometryPiece{part.start, part, sheet, false});
    return pieces;
  }
  if (sheet != sheetID) return std::vector<CellGeometryPiece>{CellGeometryPiece{input.start, input, sheet, false}};
  const GeometryAxis axis = geometryAxisOf(*this);
  // The range's extent across the shift, the coordinate the band is measured on. Up to three
  // pieces follow: before the band, inside it and after it.
  const std::int64_t a0 = axis.rows ? input.start.col : input.start.row;
  const std::int64_t a1 = axis.rows ? input.end.col : input.end.row;
  const auto subRange = [&](std::int64_t from, std::int64_t to) {
    return axis.rows ? MergeRange{{input.start.row, from}, {input.end.row, to}}
                     : MergeRange{{from, input.start.col}, {to, input.end.col}};
  };
  const auto outside = [&](std::int64_t from, std::int64_t to) {
    const MergeRange part = subRange(from, to);
    pieces.push_back(CellGeometryPiece{part.start, part, sheet, false});
  };
  // The minimum covers a range that ends before the band starts, which stays whole.
  if (a0 < axis.bandStart) outside(a0, std::min(axis.bandStart - 1, a1));
  const std::int64_t i0 = std::max(a0, axis.bandStart);
  const std::int64_t i1 = std::min(axis.bandEnd, a1);
  if (i0 <= i1) {
    const MergeRange part = subRange(i0, i1);
    // Only an insert can push a corner off the sheet; a deleted corner has no new place and is
    // passed over.
    for (const Address& corner : {part.start, part.end}) {
      const std::optional<ShiftedCell> to = shiftedCell(corner.row, corner.col, sheet);
      if (to && (to->row >= kMaxRows || to->col >= kMaxColumns)) return FileError(gmsg::kObjectLimit);
    }
    std::int64_t lo = axis.rows ? part.start.row : part.start.col;
    std::int64_t hi = axis.rows ? part.end.row : part.end.col;
    bool gone = false;
    if (axis.deleting) {
      const std::int64_t cutEnd = axis.at + axis.count - 1;
      const auto after = [&](std::int64_t v) { return v < axis.at ? v : (v > cutEnd ? v - axis.count : axis.at); };
      // A range wholly inside the cut disappears; one that reaches out of it on either side
      // shrinks instead.
      if (lo >= axis.at && hi <= cutEnd) {
        gone = true;
      } else {
        // A start inside the cut moves to the first line after it, an end inside the cut to the
        // last line before it. With rows 5-6 deleted, rows 6-9 become 5-7 and rows 3-6 become 3-4.
        const std::int64_t newLo = lo >= axis.at && lo <= cutEnd ? axis.at : after(lo);
        const std::int64_t newHi = hi >= axis.at && hi <= cutEnd ? axis.at - 1 : after(hi);
        lo = newLo;
        hi = newHi;
      }
    } else {
      // The ends move independently, so a range across the edit point grows: two rows inserted at
      // 5 turn rows 4-8 into 4-10, while rows 5-8 become 7-10.
      if (lo >= axis.at) lo += axis.count;
      if (hi >= axis.at) hi += axis.count;
    }
    if (!gone) {
      const MergeRange moved = axis.rows ? MergeRange{{lo, part.start.col}, {hi, part.end.col}}
                                         : MergeRange{{part.start.row, lo}, {part.end.row, hi}};
      Address anchor = part.start;
      if (axis.deleting) {
        std::int64_t& v = axis.rows ? anchor.row : anchor.col;
        // The anchor must be a cell that survives. For rows 6-9 with 5-6 deleted it is row 7, the
        // old row that lands on the piece's new first row, 5.
        if (v >= axis.at) v = std::max(v, axis.at + axis.count);
      }
      // Counts as moved when it only grew or shrank as well, even if its top-left stayed in place.
      pieces.push_back(CellGeometryPiece{anchor, moved, sheet, !(moved == part)});
    }
  }
  if (axis.bandEnd < a1) outside(std::max(a0, axis.bandEnd + 1), a1);
  return pieces;
}

Outcome<void> checkGeometryRange(const CellGeometryEdit& edit, const Workbook& workbook) {
  const MergeRange& r = edit.range;
  // The sheet bounds are tested before the area, so the product is formed only from sizes already
  // known to fit. An area of exactly 100,000 cells passes.
  if (!geometrySheet(workbook, edit.sheetID) || r.start.row < 0 || r.start.col < 0 || r.end.row < r.start.row ||
      r.end.col < r.start.col || r.end.row >= kMaxRows || r.end.col >= kMaxColumns ||
      edit.height() * edit.width() > 100'000)
    return FileError(gmsg::kRange);
  if (!edit.isMove()) return {};
  if (!geometrySheet(workbook, edit.destinationSheetID())) return FileError(gmsg::kDestination);
  // Row plus height may equal kMaxRows, since the block's last row is one less.
  if (!edit.target || edit.target->row < 0 || edit.target->col < 0 || edit.target->row + edit.height() > kMaxRows ||
      edit.target->col + edit.width() > kMaxColumns)
    return FileError(gmsg::kDestination);
  return {};
}

Outcome<Workbook> shiftStoredCells(const CellGeometryEdit& edit, const Workbook& workbook) {
  if (Outcome<void> checked = checkGeometryRange(edit, workbook); !checked) return checked.error();
  if (edit.isMoveInPlace()) return workbook;
  Workbook copy = workbook;
  // Both indexes are found in the loop below, as the check above has confirmed the sheets exist.
  // For an insert, a delete or a move within a sheet they are equal.
  std::size_t sourceAt = 0;
  std::size_t destinationAt = 0;
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i) {
    if (workbook.sheets[i].id == edit.sheetID) sourceAt = i;
    if (workbook.sheets[i].id == edit.destinationSheetID()) destinationAt = i;
  }
  // Both refer to the input, so everything read below is the state before the edit even while the
  // copy changes.
  const Sheet& source = workbook.sheets[sourceAt];
  const Sheet& destination = workbook.sheets[destinationAt];
  // Only the cells that move or go are touched, so the copy keeps sharing the rest of its
  // store with the input (and the save compares only what changed). Only the areas where a cell
  // can move or go are read: below (or right of) the band of a shift, the source and the covered
  // destination of a move.
  std::map<std::size_t, std::vector<Address>> vacated;
  // Vacated lists old addresses and placed the cells with their new ones, each by sheet index.
  // Applying them after the walk keeps a moved cell from overwriting one not yet read.
  std::map<std::size_t, std::vector<CellStore::Entry>> placed;
  // The walk's callbacks cannot return an error, so the first one is kept here and returned once
  // the walk ends.
  std::optional<FileError> refused;
  const auto take = [&](std::size_t at, const Address& from, const Cell& stored, const std::optional<ShiftedCell>& to) {
    vacated[at].push_back(from);
    if (!to) return;
    if (to->row >= kMaxRows || to->col >= kMaxColumns) {
      if (!refused) refused = FileError(gmsg::kStoredCellLimit);
      return;
    }
    Cell cell = stored;
    // A shared formula's member is written as a plain formula once it leaves its group.
    if (cell.formulaKind() && *cell.formulaKind() == "shared") cell.setFormulaKind(std::nullopt);
    placed[to->sheetID == source.id ? sourceAt : destinationAt].push_back(
        CellStore::Entry{Address{to->row, to->col}, std::move(cell)});
  };
  std::size_t visited = 0;
  const auto polled = [&visited] {
    if (++visited % 4096 == 0) checkCancellation();
  };
  if (edit.isMove()) {
    // Only the block is walked on the source side; cells outside it do not travel.
    source.cells.forEachInArea(edit.range.start.row, edit.range.start.col, edit.range.end.row, edit.range.end.col,
                               [&](const Address& at, const Cell& cell) {
                                 polled();
                                 if (refused) return;
                                 const std::optional<ShiftedCell> to = edit.survivingCell(at.row, at.col, source.id);
                                 if (to && to->sheetID == source.id && to->row == at.row && to->col == at.col) return;
                                 take(sourceAt, at, cell, to);
                               });
    if (const std::optional<MergeRange> covered = edit.destinationRange())
      destination.cells.forEachInArea(covered->start.row, covered->start.col, covered->end.row, covered->end.col,
                                      [&](const Address& at, const Cell& cell) {
                                        polled();
                                        // A cell in both areas was already recorded by the first
                                        // walk as moving; here it must not be treated as
                                        // overwritten.
                                        if (destinationAt == sourceAt && geometryInside(at, edit.range)) return;
                                        take(destinationAt, at, cell, std::nullopt);
                                      });
  } else {
    const GeometryAxis axis = geometryAxisOf(edit);
    const std::int64_t lastRow = axis.rows ? kMaxRows - 1 : axis.bandEnd;
    const std::int64_t lastColumn = axis.rows ? axis.bandEnd : kMaxColumns - 1;
    // The area starts at the edit point and runs to the sheet's last row or column within the
    // band, so every stored cell in it either shifts or is deleted.
    const Address first = axis.rows ? Address{axis.at, axis.bandStart} : Address{axis.bandStart, axis.at};
    // Counted first: the lists are made once at their size instead of growing cell by cell.
    std::size_t inArea = 0;
    source.cells.forEachInArea(first.row, first.col, lastRow, lastColumn, [&inArea](const Address&, const Cell&) { ++inArea; });
    vacated[sourceAt].reserve(inArea);
    placed[sourceAt].reserve(inArea);
    // Repeats the arithmetic of shiftedCell without its band test, which the area already
    // guarantees. A change to one must be made in the other.
    const auto visit = [&](const Address& at, const Cell& cell) {
      polled();
      if (refused) return;
      std::int64_t along = axis.rows ? at.row : at.col;
      if (axis.deleting) {
        if (along < axis.at + axis.count) return take(sourceAt, at, cell, std::nullopt);
        along -= axis.count;
      } else {
        along += axis.count;
      }
      take(sourceAt, at, cell,
           ShiftedCell{source.id, axis.rows ? along : at.row, axis.rows ? at.col : along});
    };
    source.cells.forEachInArea(first.row, first.col, lastRow, lastColumn, visit);
  }
  checkCancellation();
  if (refused) return *refused;
  // An address another cell moves to is replaced by the placing; only the others are erased.
  for (auto& [at, addresses] : vacated) {
    std::vector<Address> filled;
    if (const auto found = placed.find(at); found != placed.end())
      for (const CellStore::Entry& entry : found->second) filled.push_back(entry.first);
    // Sorted for the binary search below. With stored rows 5, 6 and 7 shifted down by one, 6 and 7
    // are filled again and only 5 is erased.
    std::sort(filled.begin(), filled.end());
    for (const Address& address : addresses)
      if (!std::binary_search(filled.begin(), filled.end(), address)) copy.sheets[at].cells.erase(address);
  }
  for (auto& [at, entries] : placed) copy.sheets[at].cells.setEach(entries);
  StoredCellWork work{edit, source, destination, &copy.sheets[sourceAt], &copy.sheets[destinationAt], 0};
  // Counted after the placing, so cells a deletion or an overwriting move removed free room for
  // blanks.
  for (const Sheet& sheet : copy.sheets) work.count += sheet.cells.size();

  if (edit.isMove()) {
    // A move can change the row, column and sheet defaults at once, so every position of the block
    // is compared instead of narrowing by styled rows or columns.
    for (std::int64_t row = edit.range.start.row; row <= edit.range.end.row; ++row)
      for (std::int64_t col = edit.range.start.col; col <= edit.range.end.col; ++col) {
        checkCancellation();
        if (Outcome<void> kept = preserveInheritedFormatting(work, row, col); !kept) return kept.error();
      }
  } else if (edit.shiftsRows()) {
    if (Outcome<void> kept = preserveRowFormatting(work); !kept) return kept.error();
  } else {
    if (Outcome<void> kept = preserveColumnFormatting(work); !kept) return kept.error();
  }
  // The opened gap takes the look of the cells it pushed away: each position gets an empty cell
  // with its former style, unless the style inherited there already matches. Blanks kept by the
  // stages above land beyond the gap, so they are not replaced.
  if (edit.kind == CellGeometryKind::insertDown || edit.kind == CellGeometryKind::insertRight) {
    Sheet& target = copy.sheets[sourceAt];
    for (std::int64_t row = edit.range.start.row; row <= edit.range.end.row; ++row)
      for (std::int64_t col = edit.range.start.col; col <= edit.range.end.col; ++col) {
        const CellStyle was = source.cellAt(row, col).style();
        if (was == source.inheritedStyle(row, col)) continue;
        if (!target.cells.contains(Address{row, col})) ++work.count;
        target.cells.set(Address{row, col}, blankFormattingCell(was));
      }
  }
  // The final cap also covers the gap's blanks, which are added without a check of their own.
  if (work.count > kMaxStoredCells) return FileError(gmsg::kStoredCells);
  // The set handles a sheet once when source and destination are the same.
  for (std::size_t at : std::set<std::size_t>{sourceAt, destinationAt}) {
    Sheet& sheet = copy.sheets[at];
    const auto [rows, cols] = sheet.usedBounds();
    // The size only grows, leaving up to 100 spare rows and 5 spare columns beyond the used area.
    // With bounds of 250 rows, a rowCount of 300 becomes 350 where the limit allows, and 1000
    // stays.
    sheet.rowCount = std::max(sheet.rowCount, std::min<std::int64_t>(rows + 100, kMaxRows));
    sheet.columnCount = std::max(sheet.columnCount, std::min<std::int64_t>(cols + 5, kMaxColumns));
  }
  // Set even when no stored cell moved; only the in-place move above returns without it.
  copy.calculationChanged = true;
  return copy;
}

}  // namespace tarnell
