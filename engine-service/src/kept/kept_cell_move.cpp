/*
 * Carries a calculated model through an insertion, deletion or move of cells without building it
 * again. The geometry becomes a plan of rectangles; every formula of every sheet is then measured
 * against the plan, and its shifted tree is prepared on a copy. Up to that point a refusal leaves
 * the model untouched. Then the touched cells are lifted out and put down at their new places, the
 * links follow, and the prepared trees are registered and tied to the cells where they now stand.
 * That last step looks formulas up at their new addresses, so it must follow the cells.
 */
#include "kept/kept_cell_move.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "expressions/formula_node.h"
#include "expressions/parser/displace.h"
#include "sheet_data/grid.h"

namespace tarnell::service::kept {
namespace {

using vantrel::CellGeometry;
using vantrel::CellReferenceIndex;
using vantrel::FormulaNode;
using vantrel::GeometryKind;
using vantrel::NodeKind;
using vantrel::StoredCell;

// Bounds are inclusive, and the default rectangle is empty: its bottom and right of -1 lie before
// its top and left.
struct KeptCellMoveRect {
  std::uint32_t sheet = 0;
  std::int64_t top = 0, left = 0, bottom = -1, right = -1;

  // Sharing a single cell is enough, as the bounds are inclusive.
  bool meets(const KeptCellMoveRect& other) const {
    return sheet == other.sheet && top <= other.bottom && other.top <= bottom && left <= other.right &&
           other.left <= right;
  }
  bool holds(const KeptCellMoveRect& inner) const {
    return sheet == inner.sheet && inner.top >= top && inner.bottom <= bottom && inner.left >= left &&
           inner.right <= right;
  }
  bool holds(std::uint32_t s, std::int64_t row, std::int64_t column) const {
    return holds(KeptCellMoveRect{s, row, column, row, column});
  }
};

// Where the edit may change what a cell holds (`touched`), and the cells that move together as
// one block, each landing inside the sheet (`moving`).
struct KeptCellMovePlan {
  // The source and destination of a move may overlap here, so code that walks the list must not
  // count a cell twice.
  std::vector<KeptCellMoveRect> touched;
  KeptCellMoveRect moving;
  std::optional<KeptCellMoveRect> overwritten;  // a move's destination
};

// Three rows inserted at row 5 over columns 2 to 3 touch rows 5 to kMaxRow of those columns, and
// rows 5 to kMaxRow - 3 move. The same rows deleted touch the same area, but the moving block
// starts at row 8.
KeptCellMovePlan kept_cell_move_plan(const CellGeometry& g) {
  const std::int64_t last_row = static_cast<std::int64_t>(g.row) + g.height - 1;
  const std::int64_t last_column = static_cast<std::int64_t>(g.column) + g.width - 1;
  KeptCellMovePlan plan;
  switch (g.kind) {
    case GeometryKind::InsertDown:
    case GeometryKind::DeleteUp:
      plan.touched.push_back({g.sheet, g.row, g.column, vantrel::kMaxRow, last_column});
      // An insertion leaves the last `height` rows out of the block, because they would land past
      // the sheet's edge; a read that includes them is not carried whole.
      plan.moving = g.kind == GeometryKind::InsertDown
                        ? KeptCellMoveRect{g.sheet, g.row, g.column, vantrel::kMaxRow - g.height, last_column}
                        : KeptCellMoveRect{g.sheet, last_row + 1, g.column, vantrel::kMaxRow, last_column};
      break;
    case GeometryKind::InsertRight:
    case GeometryKind::DeleteLeft:
      plan.touched.push_back({g.sheet, g.row, g.column, last_row, vantrel::kMaxColumn});
      plan.moving = g.kind == GeometryKind::InsertRight
                        ? KeptCellMoveRect{g.sheet, g.row, g.column, last_row, vantrel::kMaxColumn - g.width}
                        : KeptCellMoveRect{g.sheet, g.row, last_column + 1, last_row, vantrel::kMaxColumn};
      break;
    case GeometryKind::MoveCells: {
      const KeptCellMoveRect source{g.sheet, g.row, g.column, last_row, last_column};
      const KeptCellMoveRect target{g.target_sheet, g.target_row, g.target_column,
                                    static_cast<std::int64_t>(g.target_row) + g.height - 1,
                                    static_cast<std::int64_t>(g.target_column) + g.width - 1};
      plan.touched = {source, target};
      plan.moving = source;
      plan.overwritten = target;
      break;
    }
  }
  return plan;
}

// What a formula's tree reads, measured against the edit: whether it reads any cell the edit
// touches, whether its answer may change (a read not carried whole, or one whose place or
// surroundings matter), and whether the moved model could not stand for it at all.
struct KeptCellMoveReads {
  // The walk only raises these flags, so the order in which a tree's nodes are visited does not
  // alter them.
  bool touches = false;
  bool recalculate = false;
  // A literal reason, null while the formula can be followed.
  const char* declined = nullptr;
};

// Measures one formula's tree for the cell it stands in before the edit. The cell's place is
// needed because relative references are stored as offsets from it.
class KeptCellMoveWalk {
 public:
  KeptCellMoveWalk(const KeptCellMovePlan& plan, std::int32_t row, std::int32_t column)
      : plan_(plan), row_(row), column_(column) {}

  // A case that returns leaves the node's children unread; one that breaks goes on to them, since
  // arguments and operands may hold further references or a function that declines the edit.
  void walk(const FormulaNode& node, KeptCellMoveReads& out) const {
    if (out.declined) return;
    switch (node.kind()) {
      case NodeKind::Reference: {
        const auto& r = node.as<vantrel::node::Reference>();
        area(r.sheet_index, real(r.row, r.absolute_row, row_), real(r.column, r.absolute_column, column_),
             real(r.row, r.absolute_row, row_), real(r.column, r.absolute_column, column_), out);
        return;
      }
      case NodeKind::Range: {
        const auto& g = node.as<vantrel::node::Range>();
        area(g.sheet_index, real(g.row1, g.absolute_row1, row_), real(g.column1, g.absolute_column1, column_),
             real(g.row2, g.absolute_row2, row_), real(g.column2, g.absolute_column2, column_), out);
        return;
      }
      case NodeKind::RangeOperator: {
        // Two plain cells of one sheet read the rectangle between them, which follows the
        // edit only as a whole; any other corners are computed.
        const auto& op = node.as<vantrel::node::RangeOperator>();
        const auto* a = op.left->get_if<vantrel::node::Reference>();
        const auto* b = op.right->get_if<vantrel::node::Reference>();
        // The rectangle covers both corners, so the children need no walk of their own.
        if (a && b && a->sheet_index == b->sheet_index) {
          area(a->sheet_index, real(a->row, a->absolute_row, row_), real(a->column, a->absolute_column, column_),
               real(b->row, b->absolute_row, row_), real(b->column, b->absolute_column, column_), out);
          return;
        }
        // The corners are still walked, as they may hold a function that declines the edit.
        out.recalculate = true;
        break;
      }
      case NodeKind::Function: {
        using vantrel::FunctionKind;
        switch (node.as<vantrel::node::Function>().kind) {
          case FunctionKind::CELL:
          case FunctionKind::INFO: out.declined = "a formula reads formats or surroundings"; return;
          default:
            if (vantrel::displace::answer_depends_on_position(node.as<vantrel::node::Function>().kind))
              out.recalculate = true;
            break;
        }
        break;
      }
      // Without a binding the walk cannot tell what the call reads, so its answer is not kept; the
      // arguments are walked in either case.
      case NodeKind::UnknownFunction:
        if (!node.as<vantrel::node::UnknownFunction>().binding) out.recalculate = true;
        break;
      case NodeKind::Variable:
        if (!node.as<vantrel::node::Variable>().binding) out.recalculate = true;
        return;
      // What these nodes read is not resolved here, so `touches` may stay false. The recalculate
      // flag alone is enough to have the tree shifted later.
      case NodeKind::DefinedName:
      case NodeKind::TableName:
      case NodeKind::StructuredReference:
      case NodeKind::SpillReference:
      case NodeKind::SheetSpan:
      case NodeKind::MissingSheetReference:
      case NodeKind::MissingSheetRange: out.recalculate = true; return;
      case NodeKind::ImplicitIntersection:
      case NodeKind::Intersection: out.recalculate = true; break;
      default: break;
    }
    vantrel::for_each_child(node, [&](const FormulaNode& child) { walk(child, out); });
  }

 private:
  // A relative row stored as -2 in a formula of row 10 is row 8; an absolute row is taken as
  // stored. The sum is made in 64 bits so that it cannot overflow.
  static std::int64_t real(std::int32_t stored, bool absolute, std::int32_t base) {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  }

  // Corners may come in either order, so they are sorted first. With three rows inserted at row 5
  // over columns 2 to 3, a read of rows 6 to 8 in column 2 moves whole and keeps its answer. A
  // read of rows 4 to 6 is cut by the edit, as row 4 stays, and is recalculated.
  void area(std::uint32_t sheet, std::int64_t r1, std::int64_t c1, std::int64_t r2, std::int64_t c2,
            KeptCellMoveReads& out) const {
    const KeptCellMoveRect read{sheet, std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
    const bool touched = std::any_of(plan_.touched.begin(), plan_.touched.end(),
                                     [&](const KeptCellMoveRect& rect) { return rect.meets(read); });
    if (!touched) return;
    out.touches = true;
    if (!plan_.moving.holds(read)) out.recalculate = true;
  }

  // Held by reference: the plan must outlive the walk.
  const KeptCellMovePlan& plan_;
  std::int32_t row_;
  std::int32_t column_;
};

// A formula cell and what the edit makes of it.
struct KeptCellMoveFormula {
  vantrel::CellAddress to;
  // When absent, the cell keeps the formula index it already has.
  std::optional<FormulaNode> tree;  // its new tree, where it differs
  bool recalculate = false;
};

// A stored cell of the touched area, taken out to be put where the edit sends it.
struct KeptCellMoveTaken {
  std::int32_t row;
  std::int32_t column;
  StoredCell cell;
};

// Takes the cells of `rect` out of the sheet; those of `keep` (when given) are handed back.
vantrel::Status kept_cell_move_take(vantrel::Worksheet& ws, const KeptCellMoveRect& rect,
                                    const KeptCellMoveRect* keep, std::vector<KeptCellMoveTaken>& taken) {
  // Rows are noted during the walk and emptied after it, so the sheet's rows do not change while
  // they are being iterated.
  std::vector<std::int32_t> rows;
  ws.cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
    if (row < rect.top || row > rect.bottom) return;
    bool any = false;
    for (vantrel::RowCellIterator it = slot.iter_from(static_cast<std::int32_t>(rect.left));
         std::optional<vantrel::RowCell> item = it.next();) {
      // Stopping here relies on a row's cells coming in ascending column order.
      if (item->column > rect.right) break;
      any = true;
      // A cell outside `keep` is not copied, and the erasure below then drops it for good. The
      // copy is needed because the view refers to the entry about to be erased.
      if (keep && keep->holds(rect.sheet, row, item->column))
        taken.push_back(KeptCellMoveTaken{row, item->column, StoredCell(*item->view)});
    }
    if (any) rows.push_back(row);
  });
  for (std::int32_t row : rows) {
    vantrel::CellRow* slot = ws.cells.row_slot_mut(row);
    if (!slot) return vantrel::fail("a row outside the sheet");
    vantrel::CellRow::Entries& entries = slot->entries_mut();
    std::erase_if(entries, [&](const vantrel::CellEntry& entry) {
      return entry.column >= rect.left && entry.column <= rect.right;
    });
    // A row left without cells is removed; one with cells outside the rectangle's columns stays.
    if (entries.empty()) ws.cells.remove_row(row);
  }
  return {};
}

}  // namespace

// Works in two halves. The first reads the model and may decline; the second changes it and may
// only finish or report it spoilt. A new reason to refuse an edit therefore belongs in the first
// half.
KeptCellMove move_kept_cells(vantrel::Model& model, const CellGeometry& geometry, std::size_t max_recalculated) {
  KeptCellMove result;
  const auto decline = [&](std::string reason) {
    result.kind = KeptCellMove::Kind::declined;
    result.reason = std::move(reason);
    result.recalculate.clear();
    return result;
  };
  // Checked first, because the sheet index is used right after it.
  if (!geometry.is_valid(model.worksheets.size())) return decline("an edit the kept model does not take");
  if (geometry.kind == GeometryKind::MoveCells && geometry.target_sheet != geometry.sheet)
    return decline("cells moved to another sheet");
  vantrel::Worksheet& edited = model.worksheet_at(geometry.sheet);
  if (!edited.merged_ranges.empty() || !edited.conditional_formats.empty())
    return decline("merged cells or rules in the sheet");
  const KeptCellMovePlan plan = kept_cell_move_plan(geometry);
  std::vector<std::string> names;
  names.reserve(model.worksheets.size());
  for (const vantrel::Worksheet& ws : model.worksheets) names.push_back(ws.name);

  // Every formula measured first: nothing changes before the model is known to follow.
  struct Place {
    std::uint32_t sheet;
    std::int32_t row, column;
    std::uint32_t index;
  };
  // Formulas of all sheets are gathered, since one on another sheet may read the edited cells.
  std::vector<Place> places;
  const char* refused = nullptr;
  for (std::uint32_t s = 0; s < model.worksheets.size() && !refused; ++s)
    model.worksheets[s].cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
      const vantrel::CellRow::Entries* entries = slot.entry_list();
      // The row walk has no early end, so once an array is found the remaining rows are passed
      // over.
      if (!entries || refused) return;
      for (const vantrel::CellEntry& entry : *entries) {
        if (const auto* formula = entry.cell.get_if<StoredCell::Formula>())
          places.push_back(Place{s, row, entry.column, formula->formula_index});
        else if (entry.cell.is<StoredCell::ArrayFormula>() || entry.cell.is<StoredCell::SpilledValue>())
          refused = "arrays";
      }
    });
  if (refused) return decline(refused);

  std::vector<KeptCellMoveFormula> formulas;
  std::size_t recalculated = 0;
  for (const Place& place : places) {
    // When rows 1 to 3 move to rows 2 to 4, a formula in row 4 is written over, while one in row 3
    // lies in both rectangles and moves on to row 4.
    if (plan.overwritten && plan.overwritten->holds(place.sheet, place.row, place.column) &&
        !plan.moving.holds(place.sheet, place.row, place.column))
      continue;  // the move writes over it
    const std::optional<vantrel::CellAddress> to = geometry.apply_to_cell(place.sheet, place.row, place.column);
    if (!to) continue;  // deleted with its cell
    // The parsed tree of the formula's index, read in place (every formula of a calculated
    // model has one).
    const FormulaNode* tree = nullptr;
    if (place.sheet < model.parsed_formulas.size() && place.index < model.parsed_formulas[place.sheet].size())
      tree = model.parsed_formulas[place.sheet][place.index].tree.get();
    if (!tree) return decline("a formula without a tree");
    KeptCellMoveReads reads;
    KeptCellMoveWalk(plan, place.row, place.column).walk(*tree, reads);
    if (reads.declined) return decline(reads.declined);
    const vantrel::CellAddress from{place.sheet, place.row, place.column};
    KeptCellMoveFormula formula{*to, std::nullopt, reads.recalculate};
    // A formula that stays put, reads nothing touched and needs no recalculation keeps its tree,
    // which spares the copy.
    if (!(*to == from) || reads.touches || reads.recalculate) {
      // The shift works on a copy, because a later formula may still decline the edit and the
      // model must then be as it was.
      FormulaNode shifted = *tree;
      if (vantrel::Status moved = vantrel::tarnell_geometry::shift_formula_tree(shifted, geometry, from, *to, names);
          !moved)
        return decline(moved.error().message);
      // An equal tree is not registered again.
      if (!(shifted == *tree)) {
        // A formula whose shifted tree no longer gives a single value would need an array, which
        // the kept model does not follow.
        if (!std::holds_alternative<vantrel::NodeShape::Scalar>(vantrel::Model::infer_node_shape(shifted).data))
          return decline("arrays");
        formula.tree = std::move(shifted);
      }
    }
    // The limit is inclusive: with a maximum of 2, the third such formula declines the edit.
    if (formula.recalculate && ++recalculated > max_recalculated) return decline("too many formulas to recalculate");
    // A formula left out here needs no further step: if it moves, its stored cell carries it
    // along.
    if (formula.tree || formula.recalculate) formulas.push_back(std::move(formula));
  }

  // From here a failure leaves the model part moved.
  const auto spoil = [&](std::string reason) {
    result.kind = KeptCellMove::Kind::spoilt;
    result.reason = std::move(reason);
    result.recalculate.clear();
    return result;
  };
  // All touched rectangles are emptied before any cell is put back, so no cell lands on one still
  // waiting to be taken. Where a move's rectangles overlap, the shared cells go with the source,
  // which comes first, and are not found again in the target.
  std::vector<KeptCellMoveTaken> taken;
  for (const KeptCellMoveRect& rect : plan.touched)
    if (vantrel::Status took = kept_cell_move_take(edited, rect, &plan.moving, taken); !took)
      return spoil(took.error().message);
  for (KeptCellMoveTaken& cell : taken) {
    const std::optional<vantrel::CellAddress> to = geometry.apply_to_cell(geometry.sheet, cell.row, cell.column);
    if (!to) continue;
    if (vantrel::Status stored = edited.update_cell(to->row, to->column, std::move(cell.cell)); !stored)
      return spoil(stored.error().message);
  }
  // A map's keys cannot be changed in place, so the links are sorted into a new map that replaces
  // the old one.
  std::map<vantrel::CellPosition, vantrel::Hyperlink> links;
  std::vector<std::pair<vantrel::CellPosition, vantrel::Hyperlink>> movedLinks;
  for (auto& entry : edited.hyperlinks) {
    const vantrel::CellPosition position = entry.first;
    vantrel::Hyperlink& link = entry.second;
    const bool touched = std::any_of(plan.touched.begin(), plan.touched.end(), [&](const KeptCellMoveRect& rect) {
      return rect.holds(geometry.sheet, position.first, position.second);
    });
    if (!touched) {
      links.emplace(position, std::move(link));
      continue;
    }
    // A move writes over what its destination held; elsewhere a link goes where its cell goes.
    if (plan.overwritten && !plan.moving.holds(geometry.sheet, position.first, position.second)) continue;
    // A link whose cell is deleted has no new address and is dropped.
    if (const std::optional<vantrel::CellAddress> to = geometry.apply_to_cell(geometry.sheet, position.first, position.second))
      movedLinks.emplace_back(vantrel::CellPosition{to->row, to->column}, std::move(link));
  }
  // Moved links go in last, so they win over a link already at their position.
  for (auto& [position, link] : movedLinks) links.insert_or_assign(position, std::move(link));
  edited.hyperlinks = std::move(links);

  for (KeptCellMoveFormula& formula : formulas) {
    if (formula.tree) {
      vantrel::Result<std::uint32_t> index = model.register_formula(formula.to.sheet, std::move(*formula.tree));
      if (!index) return spoil(index.error().message);
      // Looked up after registration and at the new address, where the cells were put above. A
      // missing formula means the prepared list and the sheet disagree, so the model can no longer
      // be used.
      StoredCell* cell = model.worksheet_at(formula.to.sheet).cells.cell_mut(formula.to.row, formula.to.column);
      auto* stored = cell ? cell->get_if<StoredCell::Formula>() : nullptr;
      if (!stored) return spoil("a formula lost in the move");
      // The rest of the stored cell stays as it was moved.
      stored->formula_index = *index;
    }
    // This type takes the column before the row, unlike CellAddress.
    if (formula.recalculate)
      result.recalculate.push_back(CellReferenceIndex{formula.to.sheet, formula.to.column, formula.to.row});
  }
  // An empty list is a valid result: the cells moved and no answer needs recalculating.
  result.kind = KeptCellMove::Kind::moved;
  return result;
}

}  // namespace tarnell::service::kept
