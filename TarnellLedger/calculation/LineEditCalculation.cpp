#include "calculation/LineEditCalculation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "calculation/KeptResults.h"
#include "calculation/RowVisibility.h"
#include "common/thread_shares.h"

namespace tarnell {
namespace {

bool lineEditFormula(const Cell& cell) { return !cell.input.empty() && cell.input.front() == '='; }

// A cell of an array, or one whose result its file keeps: never moved by this path.
bool lineEditArrayCell(const Cell& cell) {
  return cell.formulaKind() == "array" || cell.arrayRef() || cell.dynamicArray == true || cell.spillParent();
}

std::int64_t lineEditLast(const StructureEdit& edit) { return (edit.rows ? kMaxRows : kMaxColumns) - 1; }

// Where a cell lands after the edits; none when one of them deletes it.
std::optional<Address> lineEditForward(Address at, const std::vector<StructureEdit>& edits) {
  for (const StructureEdit& edit : edits) {
    std::int64_t& line = edit.rows ? at.row : at.col;
    if (line < edit.at) continue;
    if (!edit.deleting) {
      line += edit.count;
    } else if (line < edit.at + edit.count) {
      return std::nullopt;
    } else {
      line -= edit.count;
    }
  }
  return at;
}

// Where a cell after the edits was before them; none for a cell of an inserted line.
std::optional<Address> lineEditBackward(Address at, const std::vector<StructureEdit>& edits) {
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    std::int64_t& line = edit->rows ? at.row : at.col;
    if (line < edit->at) continue;
    if (edit->deleting) {
      line += edit->count;
    } else if (line < edit->at + edit->count) {
      return std::nullopt;
    } else {
      line -= edit->count;
    }
  }
  return at;
}

// Whether the formula's answer may change though the edits leave its tree as it was: it names
// ROW, ROWS, COLUMN, COLUMNS or FORMULATEXT (its own place or a reference's, or a formula's
// text), or reads whole rows or columns ("A:B", "3:4": the lines the edits add or take are
// inside, yet the reference reads the same) or up to the sheet's last row or column ("100000",
// "XFD"), case ignored. Any other use of these letters only makes it recalculate. Every other
// formula the edits moved without rewriting keeps its answer in the kept model.
bool lineEditAsksPlace(std::string_view text) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto at = [&](std::size_t i, std::string_view word) {
    if (i + word.size() > text.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (upper(text[i + k]) != word[k]) return false;
    return true;
  };
  // The bytes that can begin what is looked for; the others are passed at one look each.
  static constexpr std::array<bool, 256> kStarts = [] {
    std::array<bool, 256> starts{};
    for (const char c : std::string_view("RrCcFfXx1:")) starts[static_cast<unsigned char>(c)] = true;
    return starts;
  }();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!kStarts[static_cast<unsigned char>(text[i])]) continue;
    switch (upper(text[i])) {
      case 'R':
        if (at(i, "ROW")) return true;
        break;
      case 'C':
        if (at(i, "COLUMN")) return true;
        break;
      case 'F':
        if (at(i, "FORMULATEXT")) return true;
        break;
      case '1':
        if (at(i, "100000")) return true;
        break;
      case 'X':
        if (at(i, "XFD")) return true;
        break;
      default: break;
    }
    if (text[i] == ':' && i > 0 && i + 1 < text.size() && (!digit(text[i - 1]) || digit(text[i + 1]))) return true;
  }
  return false;
}

std::optional<bool> lineEditDate1904(const Workbook& book) {
  if (!book.source) return std::nullopt;
  return book.source->date1904;
}

// What the calculation reads besides cells, compared: the same sheets in the same order, no
// names, tables or record filters, the same date system, no merged cells in the edited sheet
// and the same elsewhere, and no formula that reads which rows are hidden.
bool lineEditSurroundingsKept(const Workbook& old, const Workbook& proposed, const std::string& sheetID,
                              bool visibility) {
  if (old.sheets.size() != proposed.sheets.size()) return false;
  if ((old.names && !old.names->empty()) || (proposed.names && !proposed.names->empty())) return false;
  if (lineEditDate1904(old) != lineEditDate1904(proposed)) return false;
  for (std::size_t i = 0; i < old.sheets.size(); ++i) {
    const Sheet& a = old.sheets[i];
    const Sheet& b = proposed.sheets[i];
    if (a.id != b.id || a.name != b.name || a.readOnlyReason != b.readOnlyReason) return false;
    if ((a.tables && !a.tables->empty()) || (b.tables && !b.tables->empty())) return false;
    if (a.recordFilter || b.recordFilter) return false;
    if (a.id == sheetID) {
      if ((a.merges && !a.merges->empty()) || (b.merges && !b.merges->empty())) return false;
    } else if (!(a.merges == b.merges)) {
      return false;
    }
  }
  return !visibility || !formulasReadRowVisibility(proposed);
}

// What the request says of a constant: the same record means the same value for the engine.
bool lineEditSameConstant(const Cell& a, const Address& at, const Cell& b, const Address& bt) {
  if (lineEditFormula(a) || lineEditFormula(b) || lineEditArrayCell(a) || lineEditArrayCell(b)) return false;
  // A constant's record does not depend on its place: a cell moved as it was sends the same.
  if (a == b) return true;
  return requestCellRecord(a, at.row, at.col, {}) == requestCellRecord(b, bt.row, bt.col, {});
}

// True when a formula of `old` can stand where the edit put it in `proposed`: both formulas,
// neither an array member nor one whose file keeps its result.
bool lineEditFollowingFormula(const Cell& a, const Cell& b) {
  return lineEditFormula(a) && lineEditFormula(b) && !lineEditArrayCell(a) && !lineEditArrayCell(b) &&
         !keptFormulaResult(a) && !keptFormulaResult(b) && !formulaReadsOtherWorkbook(b.input);
}

// The calculation's sheets of both workbooks and where the edited one stands among them, when
// what the calculation reads besides cells is kept (lineEditSurroundingsKept) and the sheets
// are the same in the same order; none otherwise. Without `visibility`, whether a formula reads
// which rows are hidden is left to the caller (formulasReadRowVisibility).
struct LineEditSheets {
  std::vector<const Sheet*> now;
  std::vector<const Sheet*> before;
  std::size_t edited = 0;
};
std::optional<LineEditSheets> lineEditSheets(const Workbook& old, const Workbook& proposed, const std::string& sheetID,
                                             bool visibility = true) {
  if (!lineEditSurroundingsKept(old, proposed, sheetID, visibility)) return std::nullopt;
  LineEditSheets sheets{calculationSheets(proposed), calculationSheets(old), 0};
  if (sheets.now.size() != sheets.before.size()) return std::nullopt;
  std::optional<std::size_t> edited;
  for (std::size_t i = 0; i < sheets.now.size(); ++i) {
    if (sheets.now[i]->id != sheets.before[i]->id) return std::nullopt;
    if (sheets.now[i]->id == sheetID) edited = i;
  }
  if (!edited) return std::nullopt;
  sheets.edited = *edited;
  return sheets;
}

// Whether a cell the edits left in its place reads alike: empty before and after, the same
// constant, or a formula still standing for the one it was (its text may follow the edits).
bool lineEditStaysAlike(const Address& at, const Cell* a, const Cell* b) {
  const bool emptyA = !a || a->input.empty();
  const bool emptyB = !b || b->input.empty();
  if (emptyA || emptyB) return emptyA && emptyB;
  return lineEditFormula(*a) ? lineEditFollowingFormula(*a, *b) : lineEditSameConstant(*a, at, *b, at);
}

}  // namespace

std::optional<LineEditChange> lineEditChange(const Workbook& old, const Workbook& proposed) {
  if (old.sheets.size() != proposed.sheets.size()) return std::nullopt;
  std::optional<LineEditChange> change;
  static const std::vector<StructureEdit> kNone;
  for (std::size_t i = 0; i < old.sheets.size(); ++i) {
    const SharedOptional<std::vector<StructureEdit>>& a = old.sheets[i].structureEdits;
    const SharedOptional<std::vector<StructureEdit>>& b = proposed.sheets[i].structureEdits;
    const std::vector<StructureEdit>& before = a ? *a : kNone;
    const std::vector<StructureEdit>& after = b ? *b : kNone;
    if (before == after) continue;
    if (change || old.sheets[i].id != proposed.sheets[i].id) return std::nullopt;
    LineEditChange found{old.sheets[i].id, {}};
    if (after.size() > before.size() && std::equal(before.begin(), before.end(), after.begin())) {
      found.edits.assign(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
    } else if (before.size() > after.size() && std::equal(after.begin(), after.end(), before.begin())) {
      found.undone = true;
      for (std::size_t k = before.size(); k-- > after.size();) {
        StructureEdit undone = before[k];
        undone.deleting = !undone.deleting;
        found.edits.push_back(undone);
      }
    } else {
      return std::nullopt;
    }
    for (const StructureEdit& edit : found.edits)
      if (edit.count < 1 || edit.at < 0 || edit.at > lineEditLast(edit)) return std::nullopt;
    change = std::move(found);
  }
  return change;
}

namespace {

// Gives the results moved on the sheet `sheetID` the answers the patch's `set` holds for them,
// and takes those out of it: each then costs no look-up of the sheet's id when the patch
// applies. A patch that erases cells is left whole (its erasures go before its answers). The
// answers the patch holds by address (`held`) apply at one look-up of the sheet for them all.
void lineEditAnswerMoved(std::vector<ResultCells::SheetMap::node_type>& nodes, SnapshotPatch& patch,
                         const std::string& sheetID) {
  if (nodes.empty() || !patch.erase.empty()) return;
  if (std::none_of(patch.set.begin(), patch.set.end(), [&](const auto& entry) { return entry.first.sheet == sheetID; }))
    return;
  std::vector<std::pair<std::uint64_t, std::size_t>> moved;
  moved.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) moved.emplace_back(nodes[i].key(), i);
  std::sort(moved.begin(), moved.end());
  std::vector<std::pair<CellKey, CalculatedCell>> rest;
  for (auto& entry : patch.set) {
    if (entry.first.sheet == sheetID) {
      const std::uint64_t packed = ResultCells::pack(entry.first.address);
      const auto found = std::lower_bound(moved.begin(), moved.end(), packed,
                                          [](const auto& item, std::uint64_t key) { return item.first < key; });
      if (found != moved.end() && found->first == packed) {
        // A later answer for the same cell wins, as in the patch.
        nodes[found->second].mapped() = std::move(entry.second);
        continue;
      }
    }
    rest.push_back(std::move(entry));
  }
  patch.set = std::move(rest);
}

}  // namespace

bool moveCalculationThroughLineEdits(const Workbook& old, const Workbook& proposed, const LineEditChange& change,
                                     CalculationSnapshot& last, const LineEditRecalculation& recalculate) {
  if (change.edits.empty() || !last.warnings.empty()) return false;
  const std::optional<LineEditSheets> found = lineEditSheets(old, proposed, change.sheetID, false);
  if (!found) return false;
  const std::vector<const Sheet*>& sheets = found->now;
  const std::vector<const Sheet*>& oldSheets = found->before;
  const std::size_t edited = found->edited;
  const std::vector<StructureEdit>& edits = change.edits;

  // The formulas whose answers depend on where they stand, the edited sheet's first: with the
  // formulas the edits rewrote and what reads them, recalculated where they now stand (the
  // engine's model moved with the edits; the last result is not read).
  std::vector<CellKey> placed;
  std::size_t cellCount = 0;
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const Sheet& sheet = *sheets[k == 0 ? edited : (k <= edited ? k - 1 : k)];
    cellCount += sheet.cells.size();
    for (const auto& [address, cell] : sheet.cells) {
      if (!lineEditFormula(cell) || !lineEditAsksPlace(cell.input)) continue;
      placed.push_back(CellKey{sheet.id, address});
      if (placed.size() > kLineEditMaxPlacedFormulas) return false;
    }
  }

  // Whether the new workbook is the old one moved: in the edited sheet every cell with content
  // comes from a cell the edits kept, constants as they were and formulas as formulas; the
  // other sheets differ only in formula texts; and no formula reads which rows are hidden.
  const auto moved = [&]() -> bool {
    const Sheet& oldEdited = *oldSheets[edited];
    // The edits keep the order of cells (row by row, each row from left to right), so the old
    // store is walked beside the new one instead of looked up cell by cell. An old cell with
    // content the edits keep must be met by a new one: the walk passes every old cell, and one
    // it passes unmet is checked there.
    CellStore::const_iterator oldAt = oldEdited.cells.begin();
    const CellStore::const_iterator oldEnd = oldEdited.cells.end();
    bool oldAtMet = false;  // the cell at oldAt is the one the last new cell came from
    const auto passUnmet = [&](const CellStore::EntryRef& entry) {
      const bool lost = !oldAtMet && !entry.second.input.empty() && lineEditForward(entry.first, edits);
      oldAtMet = false;
      return !lost;
    };
    for (const auto& [address, cell] : sheets[edited]->cells) {
      if (cell.input.empty()) continue;
      const std::optional<Address> before = lineEditBackward(address, edits);
      if (!before) return false;
      const Cell* was = nullptr;
      for (; oldAt != oldEnd; ++oldAt) {
        const CellStore::EntryRef entry = *oldAt;
        if (entry.first < *before) {
          if (!passUnmet(entry)) return false;
          continue;
        }
        if (entry.first == *before) was = &entry.second;
        break;
      }
      if (!was || was->input.empty()) return false;
      oldAtMet = true;
      if (lineEditFormula(*was)) {
        if (!lineEditFollowingFormula(*was, cell)) return false;
      } else if (!lineEditSameConstant(*was, *before, cell, address)) {
        return false;
      }
    }
    for (; oldAt != oldEnd; ++oldAt)
      if (!passUnmet(*oldAt)) return false;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      if (s == edited) continue;
      bool same = true;
      oldSheets[s]->cells.forEachDifference(sheets[s]->cells, [&](const Address& at, const Cell* a, const Cell* b) {
        return same = lineEditStaysAlike(at, a, b);
      });
      if (!same) return false;
    }
    return !formulasReadRowVisibility(proposed);
  };

  // On a large sheet the checks run beside the recalculation, which reads only the workbooks
  // (the engine's model moves apart from them): when a check fails, its answers are dropped,
  // and so is whatever it threw, as if it had not run. Nothing moves in `last` before both are
  // done.
  constexpr std::size_t kLineEditSharedCells = 20'000;
  std::optional<SnapshotPatch> patch;
  if (threadShareCount(cellCount, kLineEditSharedCells, 2) < 2) {
    if (!moved()) return false;
    patch = recalculate(placed);
  } else {
    bool follows = false;
    std::exception_ptr checkFailure;
    std::exception_ptr recalculationFailure;
    runInThreadShares(2, [&](unsigned index, bool) {
      try {
        if (index == 0) patch = recalculate(placed);
        else follows = moved();
      } catch (...) {
        (index == 0 ? recalculationFailure : checkFailure) = std::current_exception();
      }
    });
    if (checkFailure) std::rethrow_exception(checkFailure);
    if (!follows) return false;
    if (recalculationFailure) std::rethrow_exception(recalculationFailure);
  }
  if (!patch) return false;

  // The results move with their cells; those of deleted cells go. The edited sheet's bounds
  // are those of its results where they land.
  std::vector<ResultCells::SheetMap::node_type> nodes;
  std::optional<SheetBounds> bounds;
  if (ResultCells::SheetMap* table = last.cells.sheetCells(change.sheetID)) {
    for (auto it = table->begin(); it != table->end();) {
      const Address at = ResultCells::unpack(it->first);
      const std::optional<Address> after = lineEditForward(at, edits);
      if (after) {
        if (!bounds) bounds.emplace();
        bounds->rows = std::max(bounds->rows, after->row + 1);
        bounds->cols = std::max(bounds->cols, after->col + 1);
      }
      if (after && *after == at) {
        ++it;
        continue;
      }
      const auto next = std::next(it);
      if (after) {
        // A formula whose one value is held as an array of one cell names itself as its anchor.
        if (it->second.anchor && *it->second.anchor != at) return false;
        nodes.push_back(table->extract(it));
        nodes.back().key() = ResultCells::pack(*after);
        if (nodes.back().mapped().anchor) nodes.back().mapped().anchor = *after;
      } else {
        table->erase(it);
      }
      it = next;
    }
    lineEditAnswerMoved(nodes, *patch, change.sheetID);
    for (auto& node : nodes)
      if (!table->insert(std::move(node)).inserted) return false;
  }
  last.bounds.erase(change.sheetID);
  if (bounds) last.bounds[change.sheetID] = *bounds;
  applySnapshotPatch(last, std::move(*patch));
  return true;
}

std::optional<Address> CellMoveChange::after(const Address& at) const {
  const std::int64_t height = range.end.row - range.start.row + 1;
  const std::int64_t width = range.end.col - range.start.col + 1;
  Address to = at;
  if (kind == Kind::moveCells) {
    if (range.contains(at.row, at.col))
      to = Address{target.row + (at.row - range.start.row), target.col + (at.col - range.start.col)};
    else if (at.row >= target.row && at.row < target.row + height && at.col >= target.col && at.col < target.col + width)
      return std::nullopt;
  } else {
    // The cells of the band the rectangle spans shift along the other axis from its first line.
    const bool down = kind == Kind::insertDown || kind == Kind::deleteUp;
    const bool deleting = kind == Kind::deleteUp || kind == Kind::deleteLeft;
    const std::int64_t across = down ? at.col : at.row;
    const std::int64_t first = down ? range.start.row : range.start.col;
    const std::int64_t count = down ? height : width;
    std::int64_t& along = down ? to.row : to.col;
    if (across >= (down ? range.start.col : range.start.row) && across <= (down ? range.end.col : range.end.row) &&
        along >= first) {
      if (!deleting) along += count;
      else if (along < first + count) return std::nullopt;
      else along -= count;
    }
  }
  if (to.row < 0 || to.col < 0 || to.row >= kMaxRows || to.col >= kMaxColumns) return std::nullopt;
  return to;
}

std::vector<MergeRange> CellMoveChange::touched() const {
  switch (kind) {
    case Kind::insertDown:
    case Kind::deleteUp: return {MergeRange{range.start, Address{kMaxRows - 1, range.end.col}}};
    case Kind::insertRight:
    case Kind::deleteLeft: return {MergeRange{range.start, Address{range.end.row, kMaxColumns - 1}}};
    case Kind::moveCells:
      return {range, MergeRange{target, Address{target.row + (range.end.row - range.start.row),
                                                target.col + (range.end.col - range.start.col)}}};
  }
  return {};
}

namespace {

// Calls `visit` once for every stored cell of the areas, those two areas share once.
template <typename Visit>
void cellMoveEachTouched(const CellStore& cells, const std::vector<MergeRange>& areas, Visit&& visit) {
  for (std::size_t k = 0; k < areas.size(); ++k) {
    const MergeRange& area = areas[k];
    cells.forEachInArea(area.start.row, area.start.col, area.end.row, area.end.col,
                        [&](const Address& at, const Cell& cell) {
                          for (std::size_t e = 0; e < k; ++e)
                            if (areas[e].contains(at.row, at.col)) return;
                          visit(at, cell);
                        });
  }
}

}  // namespace

bool moveCalculationThroughCellMove(const Workbook& old, const Workbook& proposed, const CellMoveChange& move,
                                    CalculationSnapshot& last, const CellMoveRecalculation& recalculate) {
  if (!last.warnings.empty()) return false;
  const std::optional<LineEditSheets> found = lineEditSheets(old, proposed, move.sheetID);
  if (!found) return false;
  const std::vector<const Sheet*>& sheets = found->now;
  const std::vector<const Sheet*>& oldSheets = found->before;
  const std::optional<std::size_t> edited = found->edited;
  const std::vector<MergeRange> touched = move.touched();
  const auto isTouched = [&](const Address& at) {
    return std::any_of(touched.begin(), touched.end(), [&](const MergeRange& area) { return area.contains(at.row, at.col); });
  };

  // In the touched areas every cell with content stands where the move put a cell of the
  // same content (formulas as following formulas), and no other has content; elsewhere the
  // sheets differ only in formula texts.
  const Sheet& before = *oldSheets[*edited];
  const Sheet& now = *sheets[*edited];
  bool same = true;
  std::size_t carried = 0;
  cellMoveEachTouched(before.cells, touched, [&](const Address& at, const Cell& was) {
    if (!same || was.input.empty()) return;
    const std::optional<Address> to = move.after(at);
    if (!to) return;
    const Cell* cell = now.cells.find(*to);
    if (!cell || cell->input.empty()) {
      same = false;
      return;
    }
    same = lineEditFormula(was) ? lineEditFollowingFormula(was, *cell) : lineEditSameConstant(was, at, *cell, *to);
    ++carried;
  });
  if (!same) return false;
  std::size_t held = 0;
  cellMoveEachTouched(now.cells, touched, [&](const Address&, const Cell& cell) {
    if (!cell.input.empty()) ++held;
  });
  if (held != carried) return false;
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    const bool editedSheet = s == *edited;
    oldSheets[s]->cells.forEachDifference(sheets[s]->cells, [&](const Address& at, const Cell* a, const Cell* b) {
      if (editedSheet && isTouched(at)) return true;
      // A cell the edit left as it was (its storage copied, not changed) reads as it did.
      if (a && b && *a == *b) return true;
      return same = lineEditStaysAlike(at, a, b);
    });
    if (!same) return false;
  }

  // The results move with their cells; those of deleted or overwritten cells go. The edited
  // sheet's bounds are measured where its results end up, in the same pass.
  std::vector<ResultCells::SheetMap::node_type> nodes;
  SheetBounds bounds;
  bool holdsResults = false;
  const auto measure = [&](const Address& at) {
    holdsResults = true;
    bounds.rows = std::max(bounds.rows, at.row + 1);
    bounds.cols = std::max(bounds.cols, at.col + 1);
  };
  // Arrays, even of one cell, are left to the whole calculation.
  for (const ResultCells::SheetResults& sheet : last.cells.sheets())
    for (const auto& [packed, cell] : sheet.cells)
      if (cell.anchor || cell.width != 0 || cell.height != 0 || cell.dynamic) return false;
  if (ResultCells::SheetMap* table = last.cells.sheetCells(move.sheetID)) {
    for (auto it = table->begin(); it != table->end();) {
      const Address at = ResultCells::unpack(it->first);
      if (!isTouched(at)) {
        measure(at);
        ++it;
        continue;
      }
      const std::optional<Address> to = move.after(at);
      const auto next = std::next(it);
      if (to) {
        measure(*to);
        if (*to != at) {
          nodes.push_back(table->extract(it));
          nodes.back().key() = ResultCells::pack(*to);
        }
      } else {
        table->erase(it);
      }
      it = next;
    }
    for (auto& node : nodes)
      if (!table->insert(std::move(node)).inserted) return false;
  }
  last.bounds.erase(move.sheetID);
  if (holdsResults) last.bounds[move.sheetID] = bounds;

  std::optional<SnapshotPatch> patch = recalculate();
  if (!patch) return false;
  applySnapshotPatch(last, std::move(*patch));
  return true;
}

}  // namespace tarnell
