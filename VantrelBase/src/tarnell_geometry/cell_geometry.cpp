/*
 * Rewrites formulas for an edit that inserts, deletes or moves a block of cells, and checks
 * beforehand whether the edit can be done. A formula is parsed, its tree is walked with each
 * reference turned into a sheet position, moved by the geometry and stored relative to the
 * formula's new cell, and the tree is then printed again. What cannot be rewritten faithfully
 * gives an error status, while a reference whose cell is gone becomes a REF error inside the
 * formula. Formulas that stay put and touch nothing edited take a shorter path that skips the
 * rewrite.
 */
#include "tarnell_geometry/cell_geometry.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "expressions/parser/displace.h"
#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "expressions/reference_shift.h"
#include "model/model.h"

namespace vantrel {
namespace {

// Takes 64-bit values so that a shifted position is tested before it is narrowed to 32 bits.
constexpr bool in_grid(std::int64_t r, std::int64_t c) { return is_valid_row(r) && is_valid_column(c); }

// Neither this nor horizontal holds for MoveCells, so code that tests both has to treat a move
// separately.
bool vertical(GeometryKind kind) { return kind == GeometryKind::InsertDown || kind == GeometryKind::DeleteUp; }
bool horizontal(GeometryKind kind) { return kind == GeometryKind::InsertRight || kind == GeometryKind::DeleteLeft; }

// Handles two movements in one pass: that of the formula, from one cell to another, and that of
// the cells it reads. Positions are decoded against the old cell and encoded against the new one;
// mixing up the two would shift every relative reference by the distance the formula moved.
struct Rewriter {
  const CellGeometry& geometry;
  const CellAddress& from;
  const CellAddress& to;
  const std::vector<std::string>& sheet_names;
  // A defined name's text: a reference with a relative part reads cells from wherever the name
  // is used, so a cell edit cannot tell whether it moved them, and leaves it as written; only
  // wholly absolute references follow the cells.
  bool relative_fixed = false;

  // A relative part is kept as an offset from the formula's cell. An offset of -2 in a formula on
  // row 10 means row 8; if the formula goes to row 13 and row 8 stays, the offset stored
  // afterwards is -5.
  std::int64_t real(std::int32_t stored, bool absolute, std::int32_t base) const {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  }
  std::int64_t stored(std::int64_t value, bool absolute, std::int32_t base) const {
    return absolute ? value : value - base;
  }

  // Also used when only the formula moves: the target then keeps its position and just the offsets
  // change.
  Status reference(FormulaNode& n, node::Reference& ref) const {
    const std::int64_t r = real(ref.row, ref.absolute_row, from.row);
    const std::int64_t c = real(ref.column, ref.absolute_column, from.column);
    const std::optional<CellAddress> moved = geometry.apply_to_cell(ref.sheet_index, r, c);
    if (!moved) {
      // The reference is part of the node being overwritten, so it must not be used after this
      // assignment; hence the immediate return.
      n = node::Error{ErrorKind::REF};
      return {};
    }
    ref.sheet_name = tarnell_geometry::moved_sheet_name(ref.sheet_name, moved->sheet, to.sheet, sheet_names);
    ref.sheet_index = moved->sheet;
    ref.row = static_cast<std::int32_t>(stored(moved->row, ref.absolute_row, to.row));
    ref.column = static_cast<std::int32_t>(stored(moved->column, ref.absolute_column, to.column));
    return {};
  }

  // Puts the corners in order, picks one of four treatments by the kind of edit and how the block
  // covers the range, then writes the corners back. The range is left unmodified until the
  // treatment has succeeded.
  Status range(FormulaNode& n, node::Range& g) const {
    // A range over all rows has nothing to gain or lose when cells shift vertically, so such an
    // edit leaves it alone. It counts as whole only if both row ends are absolute, since relative
    // ends would depend on the formula's cell.
    const bool whole_column = g.row1 == 1 && g.row2 == kMaxRow && g.absolute_row1 && g.absolute_row2;
    const bool whole_row = g.column1 == 1 && g.column2 == kMaxColumn && g.absolute_column1 && g.absolute_column2;
    // Corners in order, each carrying its absolute flag.
    std::int64_t r1 = real(g.row1, g.absolute_row1, from.row), r2 = real(g.row2, g.absolute_row2, from.row);
    std::int64_t c1 = real(g.column1, g.absolute_column1, from.column);
    std::int64_t c2 = real(g.column2, g.absolute_column2, from.column);
    bool ar1 = g.absolute_row1, ar2 = g.absolute_row2, ac1 = g.absolute_column1, ac2 = g.absolute_column2;
    // The absolute flags travel with their values. An absolute row 5 followed by a relative row 2
    // becomes a relative 2 followed by an absolute 5; swapping the numbers alone would pin the
    // wrong end.
    if (r2 < r1) std::swap(r1, r2), std::swap(ar1, ar2);
    if (c2 < c1) std::swap(c1, c2), std::swap(ac1, ac2);
    std::uint32_t sheet = g.sheet_index;
    const GeometryKind kind = geometry.kind;
    if (kind == GeometryKind::MoveCells) {
      // The source is a rectangle, so holding two opposite corners means holding the whole range.
      // A range that is only partly moved keeps its corners where they were.
      if (geometry.source_contains(sheet, r1, c1) && geometry.source_contains(sheet, r2, c2)) {
        const auto a = geometry.apply_to_cell(sheet, r1, c1), b = geometry.apply_to_cell(sheet, r2, c2);
        if (!a || !b) return fail("Moved range exceeds the worksheet");
        sheet = a->sheet;
        r1 = a->row, c1 = a->column, r2 = b->row, c2 = b->column;
      }
    } else if (sheet != geometry.sheet || (vertical(kind) && whole_column) || (horizontal(kind) && whole_row)) {
      // untouched by this edit
    } else if (vertical(kind) && c1 >= geometry.column && c2 < static_cast<std::int64_t>(geometry.column) + geometry.width) {
      // The range's columns all lie within the block's columns here, so its cells shift alike in
      // every column and the rows can be treated as one span. The count is negative for a
      // deletion, and an empty result turns the whole range into an error.
      const auto rows =
          shift_span(r1, r2, geometry.row, kind == GeometryKind::DeleteUp ? -geometry.height : geometry.height);
      if (!rows) {
        n = node::Error{ErrorKind::REF};
        return {};
      }
      r1 = rows->first, r2 = rows->second;
    } else if (horizontal(kind) && r1 >= geometry.row && r2 < static_cast<std::int64_t>(geometry.row) + geometry.height) {
      // The same reasoning turned sideways: the range's rows lie within the block's rows, so only
      // its columns form the span.
      const auto columns =
          shift_span(c1, c2, geometry.column, kind == GeometryKind::DeleteLeft ? -geometry.width : geometry.width);
      if (!columns) {
        n = node::Error{ErrorKind::REF};
        return {};
      }
      c1 = columns->first, c2 = columns->second;
    } else {
      // A range the shifted cells cover only in part keeps its corners: moving them one by one
      // would make it read cells that never moved in place of those that did. A corner inside
      // a deleted block has no cell left to stand on, so that edit is refused.
      if (!geometry.apply_to_cell(sheet, r1, c1) || !geometry.apply_to_cell(sheet, r2, c2))
        return fail("A deleted corner of a partially shifted formula range cannot yet be rewritten safely");
    }
    // With the corners in order, it is enough to test the lower ones against 1 and the upper ones
    // against the end of the grid. This has to come before the casts below, which assume small
    // values.
    if (r1 < 1 || c1 < 1 || r2 > kMaxRow || c2 > kMaxColumn) {
      n = node::Error{ErrorKind::REF};
      return {};
    }
    g.sheet_name = tarnell_geometry::moved_sheet_name(g.sheet_name, sheet, to.sheet, sheet_names);
    g.sheet_index = sheet;
    // Written back because the swaps above may have exchanged them, and the encoding of each
    // corner below depends on its own flag.
    g.absolute_row1 = ar1, g.absolute_row2 = ar2, g.absolute_column1 = ac1, g.absolute_column2 = ac2;
    g.row1 = static_cast<std::int32_t>(stored(r1, ar1, to.row));
    g.row2 = static_cast<std::int32_t>(stored(r2, ar2, to.row));
    g.column1 = static_cast<std::int32_t>(stored(c1, ac1, to.column));
    g.column2 = static_cast<std::int32_t>(stored(c2, ac2, to.column));
    return {};
  }

  // The engine does not move tables for a cell edit, so a table reference keeps its text only
  // where the cells it reads stay where they are for the formula (a #This Row reference moving
  // along with its row); anything else is refused rather than guessed.
  Status structured(const node::StructuredReference& s) const {
    // The walk changes the tree it is given, so it runs on a copy and the original target remains
    // for the comparison.
    FormulaNode moved = *s.target;
    if (Status status = walk(moved); !status) return status;
    // The walk may write or refresh a sheet name without changing which cells are read, so names
    // are left out of the comparison.
    auto without_sheet_name = [](FormulaNode node) {
      if (auto* r = node.get_if<node::Reference>()) r->sheet_name.reset();
      if (auto* g = node.get_if<node::Range>()) g->sheet_name.reset();
      return node;
    };
    // Stored offsets are compared, not sheet positions. If a formula and its same-row target both
    // go from row 4 to row 7, the offset is 0 before and after, and the reference is accepted. If
    // the formula moves alone, a relative target gets a new offset and the edit is refused.
    if (without_sheet_name(std::move(moved)) != without_sheet_name(*s.target))
      return fail("Unsupported reference syntax prevents moving these cells safely");
    return {};
  }

  // Re-bases a cell or range the edit does not move on the formula's new cell, so that it reads
  // the cells it read; false where they would fall off the sheet.
  bool rebase_cell_area(std::int32_t& value, bool absolute, bool row) const {
    // The target is worked out from the old cell and is itself unmoved. The value is overwritten
    // even when the answer is false; the callers then replace the whole node with an error.
    const std::int64_t target = real(value, absolute, row ? from.row : from.column);
    value = static_cast<std::int32_t>(stored(target, absolute, row ? to.row : to.column));
    return row ? is_valid_row(target) : is_valid_column(target);
  }
  template <typename Cell>
  bool rebase_cell(Cell& r) const {
    // Both parts are re-based before the answers are joined. The second call stands to the left of
    // && so that a failed row cannot skip the column; rebase_range orders its calls in the same
    // way.
    const bool rows = rebase_cell_area(r.row, r.absolute_row, true);
    return rebase_cell_area(r.column, r.absolute_column, false) && rows;
  }
  template <typename Area>
  bool rebase_range(Area& g) const {
    bool inside = rebase_cell_area(g.row1, g.absolute_row1, true);
    inside = rebase_cell_area(g.row2, g.absolute_row2, true) && inside;
    inside = rebase_cell_area(g.column1, g.absolute_column1, false) && inside;
    return rebase_cell_area(g.column2, g.absolute_column2, false) && inside;
  }

  // A reference through a run of sheets does not follow an edit of cells: its area is only
  // re-based on the formula's new cell.
  Status sheet_span(FormulaNode& n, node::SheetSpan& span) const {
    bool inside = true;
    if (auto* r = span.area->get_if<node::Reference>()) inside = rebase_cell(*r);
    else if (auto* g = span.area->get_if<node::Range>()) inside = rebase_range(*g);
    // The whole span becomes the error, not just its area.
    if (!inside) n = node::Error{ErrorKind::REF};
    return {};
  }

  // A reference to a sheet the workbook does not have names no cell an edit could move: it keeps
  // reading the same cells of that sheet from the formula's new cell (a defined name's text is
  // left as written, as its relative parts are offsets from where it is used).
  template <typename Missing>
  Status missing_sheet(FormulaNode& n, Missing& m) const {
    if (relative_fixed) return {};
    bool inside = true;
    if constexpr (std::is_same_v<Missing, node::MissingSheetReference>) inside = rebase_cell(m);
    else inside = rebase_range(m);
    if (!inside) n = node::Error{ErrorKind::REF};
    return {};
  }

  // Reference-like nodes are handled by their own method and not descended into; every other node
  // passes the walk on to its children. A failure leaves the siblings visited earlier already
  // rewritten, so the tree is of no use after an error status.
  Status walk(FormulaNode& n) const {
    if (auto* s = n.get_if<node::StructuredReference>()) return structured(*s);
    if (auto* span = n.get_if<node::SheetSpan>()) return sheet_span(n, *span);
    if (auto* m = n.get_if<node::MissingSheetReference>()) return missing_sheet(n, *m);
    if (auto* mg = n.get_if<node::MissingSheetRange>()) return missing_sheet(n, *mg);
    if (auto* ref = n.get_if<node::Reference>()) {
      // One relative part is enough to leave the reference alone: a fixed column with a relative
      // row still reads different cells depending on where the name is used.
      if (relative_fixed && !(ref->absolute_row && ref->absolute_column)) return {};
      return reference(n, *ref);
    }
    if (auto* g = n.get_if<node::Range>()) {
      if (relative_fixed &&
          !(g->absolute_row1 && g->absolute_row2 && g->absolute_column1 && g->absolute_column2))
        return {};
      return range(n, *g);
    }
    if (auto* name = n.get_if<node::DefinedName>()) {
      // An unqualified name could mean something else on another sheet, so a formula that changes
      // sheets gets it qualified with the sheet of its scope, or with the formula's old sheet when
      // it has no scope. A sheet number beyond the list leaves the name as written.
      if (to.sheet != from.sheet && !name->qualifier) {
        const std::uint32_t sheet = name->scope.value_or(from.sheet);
        if (sheet < sheet_names.size()) name->qualifier = node::DefinedNameQualifier{sheet_names[sheet], sheet};
      }
      return {};
    }
    Status status;
    for_each_child(n, [&](FormulaNode& child) {
      // The first failure is kept: later children are still offered by the iteration but no longer
      // walked, so they cannot overwrite the status.
      if (status) status = walk(child);
    });
    return status;
  }
};

// Whether the edit leaves a tree exactly as it is for a formula that stays where it is: every
// reference and range lies in the grid clear of the cells the edit touches, written with no
// sheet name or with its sheet's own, a range's corners in order; nothing reads through a run
// of sheets or a table. Answers false wherever the rewrite might change anything.
class StayingTree {
 public:
  // Keeps references only, so the object must not outlive its arguments.
  StayingTree(const CellGeometry& geometry, const CellAddress& at, const std::vector<std::string>& sheet_names)
      : geometry_(geometry), at_(at), sheet_names_(sheet_names) {}

  // Recursive, with one answer of false deciding the whole tree. Nodes without children that are
  // not tested here count as unchanged.
  bool leaves(const FormulaNode& n) const {
    if (n.is<node::StructuredReference>() || n.is<node::SheetSpan>()) return false;
    if (const auto* ref = n.get_if<node::Reference>()) {
      const std::int64_t r = real(ref->row, ref->absolute_row, at_.row);
      const std::int64_t c = real(ref->column, ref->absolute_column, at_.column);
      // The name is checked as well as the position, because the rewrite replaces a written name
      // with the workbook's spelling and so could alter the text even where no cell moves.
      return named_as_workbook(ref->sheet_name, ref->sheet_index) && clear(ref->sheet_index, r, c, r, c);
    }
    if (const auto* g = n.get_if<node::Range>()) {
      const std::int64_t r1 = real(g->row1, g->absolute_row1, at_.row), r2 = real(g->row2, g->absolute_row2, at_.row);
      const std::int64_t c1 = real(g->column1, g->absolute_column1, at_.column);
      const std::int64_t c2 = real(g->column2, g->absolute_column2, at_.column);
      // Corners out of order answer false because the rewrite would swap them.
      return r1 <= r2 && c1 <= c2 && named_as_workbook(g->sheet_name, g->sheet_index) && clear(g->sheet_index, r1, c1, r2, c2);
    }
    bool all = true;
    for_each_child(n, [&](const FormulaNode& child) {
      if (all) all = leaves(child);
    });
    return all;
  }

 private:
  static std::int64_t real(std::int32_t stored, bool absolute, std::int32_t base) {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  }

  bool named_as_workbook(const std::optional<std::string>& written, std::uint32_t sheet) const {
    return !written || (sheet < sheet_names_.size() && *written == sheet_names_[sheet]);
  }

  // In the grid and meeting none of the cells the edit moves, deletes, inserts before or writes over.
  bool clear(std::uint32_t sheet, std::int64_t r1, std::int64_t c1, std::int64_t r2, std::int64_t c2) const {
    if (!in_grid(r1, c1) || !in_grid(r2, c2)) return false;
    // Two rectangles meet when they are on the same sheet and both their row spans and column
    // spans overlap, edges included.
    const auto meets = [&](std::uint32_t s, std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right) {
      return s == sheet && r1 <= bottom && top <= r2 && c1 <= right && left <= c2;
    };
    const CellGeometry& g = geometry_;
    const std::int64_t last_row = static_cast<std::int64_t>(g.row) + g.height - 1;
    const std::int64_t last_column = static_cast<std::int64_t>(g.column) + g.width - 1;
    // Everything from the block to the end of the grid shifts, not only the block. For a block at
    // row 5 in column 2 with width 1, a reference to row 4 of column 2 is clear, as is column 3,
    // but any row from 5 down in column 2 is not.
    if (vertical(g.kind)) return !meets(g.sheet, g.row, g.column, kMaxRow, last_column);
    if (horizontal(g.kind)) return !meets(g.sheet, g.row, g.column, last_row, kMaxColumn);
    // A move touches two rectangles: the cells that leave and the cells that are written over. A
    // reference to either needs the full rewrite.
    return !meets(g.sheet, g.row, g.column, last_row, last_column) &&
           !meets(g.target_sheet, g.target_row, g.target_column, static_cast<std::int64_t>(g.target_row) + g.height - 1,
                  static_cast<std::int64_t>(g.target_column) + g.width - 1);
  }

  const CellGeometry& geometry_;
  const CellAddress& at_;
  const std::vector<std::string>& sheet_names_;
};

}  // namespace

std::optional<GeometryKind> geometry_kind_from_action(std::string_view action) {
  if (action == "insert_down") return GeometryKind::InsertDown;
  if (action == "delete_up") return GeometryKind::DeleteUp;
  if (action == "insert_right") return GeometryKind::InsertRight;
  if (action == "delete_left") return GeometryKind::DeleteLeft;
  if (action == "move_cells") return GeometryKind::MoveCells;
  return std::nullopt;
}

// The other methods take these ranges for granted, so the entry points test this before using a
// result. Ends are computed in 64 bits so that a huge height cannot wrap round; a block starting
// on the last row passes only with height 1. The target sheet must exist for every kind, while the
// target position matters only for a move.
bool CellGeometry::is_valid(std::size_t sheet_count) const {
  if (sheet >= sheet_count || target_sheet >= sheet_count) return false;
  if (row < 1 || column < 1 || height < 1 || width < 1) return false;
  if (static_cast<std::int64_t>(row) + height - 1 > kMaxRow) return false;
  if (static_cast<std::int64_t>(column) + width - 1 > kMaxColumn) return false;
  if (kind == GeometryKind::MoveCells) {
    if (target_row < 1 || target_column < 1) return false;
    if (static_cast<std::int64_t>(target_row) + height - 1 > kMaxRow) return false;
    if (static_cast<std::int64_t>(target_column) + width - 1 > kMaxColumn) return false;
  }
  return true;
}

bool CellGeometry::source_contains(std::uint32_t s, std::int64_t r, std::int64_t c) const {
  return s == sheet && r >= row && r < static_cast<std::int64_t>(row) + height && c >= column &&
         c < static_cast<std::int64_t>(column) + width;
}

// Gives where a cell's content ends up, or nothing if it is deleted or has no place in the grid.
// Deleting 2 rows at row 5 gives nothing for rows 5 and 6, sends row 7 to 5 and leaves row 4
// alone.
std::optional<CellAddress> CellGeometry::apply_to_cell(std::uint32_t s, std::int64_t r, std::int64_t c) const {
  const std::int64_t last_row = static_cast<std::int64_t>(row) + height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(column) + width - 1;
  switch (kind) {
    case GeometryKind::InsertDown:
    case GeometryKind::DeleteUp:
      if (s == sheet && c >= column && c <= last_column && r >= row) {
        // Must precede the subtraction: otherwise a deleted row would be given the position of a
        // surviving row above it.
        if (kind == GeometryKind::DeleteUp && r <= last_row) return std::nullopt;
        r += kind == GeometryKind::InsertDown ? height : -height;
      }
      break;
    case GeometryKind::InsertRight:
    case GeometryKind::DeleteLeft:
      if (s == sheet && r >= row && r <= last_row && c >= column) {
        if (kind == GeometryKind::DeleteLeft && c <= last_column) return std::nullopt;
        c += kind == GeometryKind::InsertRight ? width : -width;
      }
      break;
    case GeometryKind::MoveCells:
      if (source_contains(s, r, c)) {
        // The offset within the block is kept: with the source at row 5 and the target at row 20,
        // row 6 goes to 21. The sheet is changed last, after the source test has used the old one.
        r = target_row + (r - row);
        c = target_column + (c - column);
        s = target_sheet;
      }
      break;
  }
  // Applies to unmoved positions too, so a position that was already off the grid gives nothing
  // under any edit.
  if (!in_grid(r, c)) return std::nullopt;
  return CellAddress{s, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)};
}

namespace tarnell_geometry {

// Works on text alone, as there is no tree to inspect, and so leans towards true: a formula on an
// edited sheet counts as reached whatever it says, and so does an edited sheet whose name is not
// in the list.
bool geometry_reaches_unread_formula(const CellGeometry& geometry, std::uint32_t sheet, std::string_view formula,
                                     const std::vector<std::string>& sheet_names) {
  const bool moves = geometry.kind == GeometryKind::MoveCells;
  if (sheet == geometry.sheet || (moves && sheet == geometry.target_sheet)) return true;
  // For kinds other than a move the list holds the edited sheet twice, which repeats the test
  // without changing the answer.
  for (const std::uint32_t edited : {geometry.sheet, moves ? geometry.target_sheet : geometry.sheet})
    if (edited >= sheet_names.size() || formula_text_names_sheet(formula, sheet_names[edited])) return true;
  return false;
}

std::optional<std::string> moved_sheet_name(const std::optional<std::string>& written, std::uint32_t new_sheet,
                                            std::uint32_t formula_sheet, const std::vector<std::string>& sheet_names) {
  // No name is added while the target is on the formula's own sheet. Otherwise the workbook's name
  // for the new sheet is used, which also updates a name already written; only a sheet outside the
  // list keeps what was there.
  if (!written && new_sheet == formula_sheet) return std::nullopt;
  if (new_sheet < sheet_names.size()) return sheet_names[new_sheet];
  return written;
}

// Rewrites in place and may leave the tree half changed on failure, so callers that still need the
// original pass a copy.
Status shift_formula_tree(FormulaNode& node, const CellGeometry& geometry, const CellAddress& from,
                          const CellAddress& to, const std::vector<std::string>& sheet_names, bool relative_fixed) {
  return Rewriter{geometry, from, to, sheet_names, relative_fixed}.walk(node);
}

// Collects the areas of all multi-cell arrays first, then tests each against the rectangles the
// edit moves, removes or overwrites. An array may lie wholly inside or wholly outside such a
// rectangle, but not across its edge.
Status check_arrays_for_geometry(const Model& model, const CellGeometry& geometry) {
  struct Area {
    std::uint32_t sheet;
    std::int64_t r1, c1, r2, c2;
    bool legacy;
  };
  std::vector<Area> areas;
  for (std::uint32_t s = 0; s < model.worksheets.size(); ++s) {
    model.worksheets[s].cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
      const CellRow::Entries* entries = slot.entry_list();
      if (!entries) return;
      for (const CellEntry& entry : *entries) {
        const auto* array = entry.cell.get_if<StoredCell::ArrayFormula>();
        // An array of one cell cannot be split, so it is left out.
        if (!array || (array->rows <= 1 && array->columns <= 1)) continue;
        // A stored extent of 0 counts as 1: an array at row 4 with 0 rows and 3 columns covers row
        // 4 alone, instead of ending at row 3.
        areas.push_back({s, row, entry.column, static_cast<std::int64_t>(row) + std::max<std::uint32_t>(array->rows, 1) - 1,
                         static_cast<std::int64_t>(entry.column) + std::max<std::uint32_t>(array->columns, 1) - 1,
                         array->dynamic == 0});
      }
    });
  }
  if (areas.empty()) return {};
  struct Rect {
    std::uint32_t sheet;
    std::int64_t r1, c1, r2, c2;
  };
  // True for an area that meets the rectangle without being contained in it. An array on rows 3 to
  // 6 is cut by a rectangle starting at row 5, one on rows 5 to 6 is not.
  auto cuts = [](const Area& a, const Rect& r) {
    if (a.sheet != r.sheet) return false;
    const bool meets = a.r1 <= r.r2 && a.r2 >= r.r1 && a.c1 <= r.c2 && a.c2 >= r.c1;
    const bool inside = a.r1 >= r.r1 && a.r2 <= r.r2 && a.c1 >= r.c1 && a.c2 <= r.c2;
    return meets && !inside;
  };
  const std::int64_t last_row = static_cast<std::int64_t>(geometry.row) + geometry.height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(geometry.column) + geometry.width - 1;
  const Rect source{geometry.sheet, geometry.row, geometry.column, last_row, last_column};
  std::vector<Rect> rects;
  const char* message = "Cannot shift cells because that would break an array formula";
  switch (geometry.kind) {
    case GeometryKind::MoveCells:
      message = "Cannot write in a cell that is part of an array formula";
      rects.push_back(source);
      rects.push_back(Rect{geometry.target_sheet, geometry.target_row, geometry.target_column,
                           static_cast<std::int64_t>(geometry.target_row) + geometry.height - 1,
                           static_cast<std::int64_t>(geometry.target_column) + geometry.width - 1});
      break;
    case GeometryKind::InsertDown:
    case GeometryKind::DeleteUp:
      // Everything from the block down moves; an array must move whole or stay whole.
      rects.push_back(Rect{geometry.sheet, geometry.row, geometry.column, kMaxRow, last_column});
      // The deleted block needs its own test. When rows 5 and 6 are deleted, an array on rows 6 to
      // 8 lies wholly in the shifting area, yet would lose its first row.
      if (geometry.kind == GeometryKind::DeleteUp) rects.push_back(source);
      break;
    case GeometryKind::InsertRight:
    case GeometryKind::DeleteLeft:
      rects.push_back(Rect{geometry.sheet, geometry.row, geometry.column, last_row, kMaxColumn});
      if (geometry.kind == GeometryKind::DeleteLeft) rects.push_back(source);
      break;
  }
  for (const Area& area : areas)
    for (const Rect& rect : rects)
      if (cuts(area, rect)) return fail(message);
  return {};
}

// Only the two insertions can push cells off the grid, so the other kinds pass without a look.
Status check_cells_stay_on_sheet(const Model& model, const CellGeometry& geometry) {
  if (geometry.sheet >= model.worksheets.size()) return {};
  const Worksheet& ws = model.worksheets[geometry.sheet];
  auto holds_something = [&](std::int32_t row, std::int64_t first_column, std::int64_t last_column) {
    CellsInColumnRange cells = ws.cells.cells_in_column_range(row, static_cast<std::int32_t>(first_column),
                                                              static_cast<std::int32_t>(last_column));
    // A stored cell that is empty does not count as content and does not block the insertion.
    while (std::optional<RowCell> item = cells.next())
      if (!(*item->view).is<StoredCell::Empty>()) return true;
    return false;
  };
  const std::int64_t last_column = static_cast<std::int64_t>(geometry.column) + geometry.width - 1;
  const std::int64_t last_row = static_cast<std::int64_t>(geometry.row) + geometry.height - 1;
  if (geometry.kind == GeometryKind::InsertDown) {
    // The cells of the block's columns in the last height rows would be pushed off.
    const std::int64_t first_lost = std::max<std::int64_t>(kMaxRow - geometry.height + 1, geometry.row);
    // Inserting 3 rows examines the last 3 rows, or fewer when the block starts below the first of
    // them, because cells above the block do not shift.
    for (std::int64_t row = first_lost; row <= kMaxRow; ++row)
      if (holds_something(static_cast<std::int32_t>(row), geometry.column, last_column))
        return fail("Cannot shift cells because that would delete cells at the end of a column");
  } else if (geometry.kind == GeometryKind::InsertRight) {
    // Each row of the block loses as many cells at its right end as the block is wide, except
    // those left of the block, which do not shift.
    const std::int64_t first_lost = std::max<std::int64_t>(kMaxColumn - geometry.width + 1, geometry.column);
    for (std::int64_t row = geometry.row; row <= last_row; ++row)
      if (holds_something(static_cast<std::int32_t>(row), first_lost, kMaxColumn))
        return fail("Cannot shift cells because that would delete cells at the end of a row");
  }
  return {};
}

Result<std::string> rewrite_formula_for_geometry(Model& model, std::string_view formula, const CellAddress& from,
                                                 const CellAddress& to, const CellGeometry& geometry,
                                                 bool relative_fixed) {
  const std::size_t sheets = model.worksheets.size();
  // Comes first because the sheet numbers are used as positions in the worksheet list below.
  if (!geometry.is_valid(sheets) || from.sheet >= sheets || to.sheet >= sheets) return fail("Invalid cell geometry");
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  // Relative parts are read against the cell the formula comes from. The context takes the column
  // before the row.
  const FormulaCellContext context{model.worksheets[from.sheet].name, from.column, from.row};
  Parser& parser = model.formula_parser();  // its sheet names are the workbook's
  return rewrite_tree_for_geometry(model, parser.parse(formula, context), from, to, geometry, parser.sheet_names(),
                                   relative_fixed);
}

// The tree is taken by value, so a failed rewrite leaves the caller's tree unharmed.
Result<std::string> rewrite_tree_for_geometry(const Model& model, FormulaNode tree, const CellAddress& from,
                                              const CellAddress& to, const CellGeometry& geometry,
                                              const std::vector<std::string>& sheet_names, bool relative_fixed) {
  const std::size_t sheets = model.worksheets.size();
  if (!geometry.is_valid(sheets) || from.sheet >= sheets || to.sheet >= sheets) return fail("Invalid cell geometry");
  if (!formula_is_readable(tree)) {
    // A formula that cannot be read keeps its text where the edit cannot change what it names.
    const auto* unread = tree.get_if<node::ParseError>();
    // The text survives only if the whole formula is the unreadable node, the formula stays in its
    // cell, and the text cannot name an edited sheet. A readable tree with an unreadable part
    // inside is refused.
    if (!unread || !(from == to) || geometry_reaches_unread_formula(geometry, from.sheet, unread->formula, sheet_names))
      return fail("Unsupported reference syntax prevents moving these cells safely");
    return "=" + unread->formula;
  }
  if (Status shifted = shift_formula_tree(tree, geometry, from, to, sheet_names, relative_fixed); !shifted)
    return shifted.error();
  // After the shift the offsets belong to the new cell, so printing against the old one would give
  // the wrong addresses.
  const FormulaCellContext printed{model.worksheets[to.sheet].name, to.column, to.row};
  std::string out(1, '=');
  out += formula_to_text_english_in_context(tree, printed);
  return out;
}

// Gives the text of a formula whose cell does not move, without copying or rewriting the tree when
// the edit leaves it unchanged. Any doubt sends it to the full rewrite, which also does the
// reporting of errors.
Result<std::string> rewrite_staying_formula_for_geometry(const Model& model, const FormulaNode& tree,
                                                         const CellAddress& at, const CellGeometry& geometry,
                                                         const std::vector<std::string>& sheet_names,
                                                         FormulaCellTexts* texts) {
  const std::size_t sheets = model.worksheets.size();
  // Empty when the edit removes the formula's own cell; the full rewrite is then made as if the
  // formula stayed where it is.
  const std::optional<CellAddress> to = geometry.apply_to_cell(at.sheet, at.row, at.column);
  if (!geometry.is_valid(sheets) || at.sheet >= sheets || !to || !(*to == at) || !formula_is_readable(tree) ||
      !StayingTree(geometry, at, sheet_names).leaves(tree))
    return rewrite_tree_for_geometry(model, tree, at, to.value_or(at), geometry, sheet_names);
  std::string out(1, '=');
  if (texts) {
    // Appends after the equals sign already in the text. The row comes before the column here, the
    // reverse of the context below.
    texts->append(tree, model.worksheets[at.sheet].name, at.row, at.column, out);
    return out;
  }
  const FormulaCellContext printed{model.worksheets[at.sheet].name, at.column, at.row};
  out += formula_to_text_english_in_context(tree, printed);
  return out;
}

}  // namespace tarnell_geometry
}  // namespace vantrel
