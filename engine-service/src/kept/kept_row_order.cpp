/*
 * Finds which formula cells in a reordered band of rows can keep the answers they had, and copies
 * those answers to the rows where their records now stand. kept_row_order checks the requested
 * band and turns it into a KeptRowOrder; a KeptRowCarry built from that records the band's
 * contents and has to exist before the reordered constants are stored. After they are stored, and
 * before a recalculation overwrites the former answers, carry() compares each row with that
 * record, picks the formulas whose reads stay in their own row, and writes the answers into the
 * model. runs_text then turns the cells carry() returned into the answer's JSON. A formula that
 * fails a check is simply not carried.
 */
#include "kept/kept_row_order.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "base/function_facts.h"
#include "expressions/formula_node.h"
#include "expressions/parser/displace.h"
#include "sheet_data/grid.h"

namespace tarnell::service::kept {
namespace {

using vantrel::CellReferenceIndex;
using vantrel::FormulaNode;
using vantrel::NodeKind;
using vantrel::StoredCell;

// Where a formula stands: its sheet and column, and the band's columns.
struct RowOrderPlace {
  // Both ends, left and right, belong to the band.
  std::uint32_t sheet = 0;
  std::int32_t column = 0;
  std::int32_t left = 0, right = 0;
};

// The column a read names for a formula in `place`'s column; none outside the band.
std::optional<std::int32_t> row_order_column(std::int32_t stored, bool absolute, const RowOrderPlace& place) {
  // A relative column is stored as an offset from the formula's own column: stored -2 in column 5
  // names column 3. The sum is taken in 64 bits so that an extreme offset cannot overflow before
  // the band check.
  const std::int64_t column = absolute ? std::int64_t{stored} : std::int64_t{stored} + place.column;
  if (column < place.left || column > place.right) return std::nullopt;
  return static_cast<std::int32_t>(column);
}

// Whether the tree reads only cells of its own row within the band, and nothing whose answer
// could depend on where the row stands; the columns it reads are added to `columns`.
bool row_order_walk(const FormulaNode& node, const RowOrderPlace& place, std::vector<std::int32_t>& columns) {
  // A false answer may leave columns already added to the list, so the caller must discard the
  // list then. Columns may also be added more than once.
  switch (node.kind()) {
    case NodeKind::Boolean:
    case NodeKind::Number:
    case NodeKind::String:
    case NodeKind::Error:
    case NodeKind::EmptyArgument:
    case NodeKind::Array: return true;
    case NodeKind::Reference: {
      const auto& r = node.as<vantrel::node::Reference>();
      // A relative row is stored as an offset, so 0 is the formula's own row. An absolute row
      // would go on naming the same sheet row after the record moved, and so would read another
      // record.
      if (r.sheet_index != place.sheet || r.absolute_row || r.row != 0) return false;
      const std::optional<std::int32_t> column = row_order_column(r.column, r.absolute_column, place);
      if (!column) return false;
      columns.push_back(*column);
      return true;
    }
    case NodeKind::Range: {
      const auto& g = node.as<vantrel::node::Range>();
      if (g.sheet_index != place.sheet || g.absolute_row1 || g.absolute_row2 || g.row1 != 0 || g.row2 != 0) return false;
      const std::optional<std::int32_t> first = row_order_column(g.column1, g.absolute_column1, place);
      const std::optional<std::int32_t> last = row_order_column(g.column2, g.absolute_column2, place);
      if (!first || !last) return false;
      // The corners may be given right to left, hence the min and max. Both are already known to
      // lie in the band, which bounds the loop by the band's width.
      for (std::int32_t column = std::min(*first, *last); column <= std::max(*first, *last); ++column)
        columns.push_back(column);
      return true;
    }
    case NodeKind::Function: {
      const vantrel::FunctionKind kind = node.as<vantrel::node::Function>().kind;
      // These functions can answer differently although the cells they read hold the same values.
      // SUBTOTAL is among them because it can leave out hidden rows, which belong to the sheet's
      // rows and not to the record. Any other function passes here, and its arguments are still
      // walked below.
      if (vantrel::displace::answer_depends_on_position(kind) ||
          vantrel::function_facts(kind).volatility != vantrel::FunctionVolatility::stable ||
          kind == vantrel::FunctionKind::SUBTOTAL)
        return false;
      break;
    }
    case NodeKind::Concatenate:
    case NodeKind::Sum:
    case NodeKind::Product:
    case NodeKind::Power:
    case NodeKind::Compare:
    case NodeKind::Unary: break;
    default: return false;  // names, tables, intersections, computed ranges, LAMBDA and LET ...
  }
  bool follows = true;
  vantrel::for_each_child(node, [&](const FormulaNode& child) {
    // The flag skips the remaining children once one has failed, as the visitor itself returns
    // nothing that could end the visit.
    if (follows) follows = row_order_walk(child, place, columns);
  });
  return follows;
}

// An answer that reads the same wherever its cell stands: an error that names where it arose
// is recalculated.
bool row_order_carryable(const vantrel::FormulaResult& result) {
  // A pending result holds no answer yet, so there is nothing to carry.
  if (result.is_pending()) return false;
  if (const auto* error = std::get_if<vantrel::FormulaResult::Error>(&result.data)) return error->is_bare();
  return true;
}

}  // namespace

// Checks the numbers as they came in the request, still in 64 bits, and narrows them only once
// they are in range. For top 2, bottom 4 and sources {4, 2, 3}, row 2 now holds the record from
// row 4, row 3 the one from row 2 and row 4 the one from row 3. A source listed twice is accepted,
// since carry() compares each row with the source it names.
std::optional<KeptRowOrder> kept_row_order(std::int64_t sheet, std::int64_t top, std::int64_t left,
                                           std::int64_t bottom, std::int64_t right,
                                           const std::vector<std::int64_t>& sources, std::size_t sheets,
                                           std::size_t max_cells) {
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets || top < 1 || top > bottom || bottom > vantrel::kMaxRow ||
      left < 1 || left > right || right > vantrel::kMaxColumn)
    return std::nullopt;
  const std::int64_t rows = bottom - top + 1;
  // There must be exactly one source per row, because carry() indexes sources by row - top. The
  // cell limit bounds the size of the record KeptRowCarry makes of the band.
  if (static_cast<std::size_t>(rows) != sources.size() ||
      static_cast<std::size_t>(rows * (right - left + 1)) > max_cells)
    return std::nullopt;
  KeptRowOrder order;
  order.sheet = static_cast<std::uint32_t>(sheet);
  order.top = static_cast<std::int32_t>(top);
  order.left = static_cast<std::int32_t>(left);
  order.bottom = static_cast<std::int32_t>(bottom);
  order.right = static_cast<std::int32_t>(right);
  order.sources.reserve(sources.size());
  for (const std::int64_t source : sources) {
    if (source < top || source > bottom) return std::nullopt;
    order.sources.push_back(static_cast<std::int32_t>(source));
  }
  return order;
}

// Reduces a cell to its kind and one 64-bit payload. Numbers are taken by their bits, so 0.0 and
// -0.0 count as different. Texts and formulas are held by index, to be resolved in same_content. A
// formula's answer is left out, so a changed answer alone does not make the content differ. Kinds
// not listed keep the default payload.
KeptRowCarry::Content KeptRowCarry::content_of(const StoredCell* cell) {
  Content content;
  if (!cell) return content;
  content.kind = cell->kind();
  if (const auto* number = cell->get_if<StoredCell::Number>()) content.payload = std::bit_cast<std::uint64_t>(number->value);
  else if (const auto* boolean = cell->get_if<StoredCell::Boolean>()) content.payload = boolean->value;
  else if (const auto* error = cell->get_if<StoredCell::Error>()) content.payload = static_cast<std::uint64_t>(error->kind);
  else if (const auto* text = cell->get_if<StoredCell::SharedText>()) content.payload = static_cast<std::uint32_t>(text->index);
  else if (const auto* formula = cell->get_if<StoredCell::Formula>()) content.payload = formula->formula_index;
  return content;
}

// Tells whether two contents stand for the same cell content, resolving text and formula indexes
// against the model as it is now. The tables may hold equal entries under two indexes, so
// different indexes are compared by what they point to. An index outside its table counts as
// different.
bool KeptRowCarry::same_content(const vantrel::Model& model, const Content& now, const Content& was) const {
  if (now.kind != was.kind) return false;
  switch (now.kind) {
    case vantrel::StoredCellKind::Empty: return true;
    case vantrel::StoredCellKind::Boolean:
    case vantrel::StoredCellKind::Number:
    case vantrel::StoredCellKind::Error: return now.payload == was.payload;
    case vantrel::StoredCellKind::SharedText: {
      if (now.payload == was.payload) return true;
      const auto& texts = model.shared_strings;
      return now.payload < texts.size() && was.payload < texts.size() && texts[now.payload] == texts[was.payload];
    }
    case vantrel::StoredCellKind::Formula: {
      if (now.payload == was.payload) return true;
      const auto& texts = model.worksheet_at(order_.sheet).formulas;
      return now.payload < texts.size() && was.payload < texts.size() && texts[now.payload] == texts[was.payload];
    }
    default: return false;  // arrays and their values
  }
}

// Records the band row by row, at (row - top) * columns + (column - left): with top 2 and columns
// 3 to 5, row 4 column 4 is entry 2 * 3 + 1 = 7. The body reads order_ because the parameter has
// been moved from, and columns_ relies on order_ being initialized first.
KeptRowCarry::KeptRowCarry(const vantrel::Model& model, KeptRowOrder order)
    : order_(std::move(order)), columns_(order_.right - order_.left + 1) {
  const std::int32_t rows = order_.bottom - order_.top + 1;
  before_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns_));
  for (std::int32_t row = order_.top; row <= order_.bottom; ++row)
    for (std::int32_t column = order_.left; column <= order_.right; ++column) {
      const std::optional<vantrel::CellView> view = model.cell_at(order_.sheet, row, column);
      before_[static_cast<std::size_t>(row - order_.top) * columns_ + (column - order_.left)] =
          content_of(view ? &view->cell() : nullptr);
    }
}

// Works on one row of dirty cells at a time, gathers the answers to move, then writes them. The
// cells of one row must stand together in `dirty`: a row split into two groups is judged in parts,
// and a formula that reads one from the other part is not carried.
std::vector<CellReferenceIndex> KeptRowCarry::carry(vantrel::Model& model,
                                                    const std::vector<CellReferenceIndex>& dirty) const {
  // What a tree reads, by tree and column: formulas filled down share one tree.
  std::map<std::pair<const FormulaNode*, std::int32_t>, std::optional<std::vector<std::int32_t>>> reads;
  const auto before = [&](std::int32_t row, std::int32_t column) -> const Content& {
    return before_[static_cast<std::size_t>(row - order_.top) * columns_ + (column - order_.left)];
  };
  // Each carried cell and the record's former cell it takes its answer from, found before any
  // answer is written: a former cell may carry too. Formulas were not stored by the edit, so
  // each former cell still holds its answer.
  std::vector<std::pair<CellReferenceIndex, std::int32_t>> moves;
  std::vector<std::optional<vantrel::CellView>> now(static_cast<std::size_t>(columns_));
  std::vector<Content> contents(static_cast<std::size_t>(columns_));
  // Each candidate's column and what its tree reads.
  std::vector<std::pair<std::int32_t, const std::vector<std::int32_t>*>> candidates;
  for (std::size_t first = 0; first < dirty.size();) {
    const std::int32_t row = dirty[first].row;
    const std::uint32_t sheet = dirty[first].sheet;
    std::size_t end = first;
    while (end < dirty.size() && dirty[end].sheet == sheet && dirty[end].row == row) ++end;
    // Moves `first` on to the next group at once, so that each `continue` below goes on with the
    // next row.
    const std::size_t begin = std::exchange(first, end);
    if (sheet != order_.sheet || row < order_.top || row > order_.bottom) continue;
    const std::int32_t source = order_.sources[static_cast<std::size_t>(row - order_.top)];
    // A record that kept its row has no answer to move, so its cells are not reported as carried.
    if (source == row) continue;
    // The record must stand here whole, as it stood in its former row.
    bool whole = true;
    // Every column of the band is compared, not only the dirty ones, since a formula may read any
    // of them. The loop stops at the first difference, leaving `now` and `contents` partly filled,
    // but the row is then skipped before they are read.
    for (std::int32_t column = order_.left; column <= order_.right && whole; ++column) {
      auto& view = now[column - order_.left];
      view = model.cell_at(sheet, row, column);
      contents[column - order_.left] = content_of(view ? &view->cell() : nullptr);
      whole = same_content(model, contents[column - order_.left], before(source, column));
    }
    if (!whole) continue;
    candidates.clear();
    for (std::size_t i = begin; i < end; ++i) {
      const std::int32_t column = dirty[i].column;
      if (column < order_.left || column > order_.right) continue;
      const auto& view = now[column - order_.left];
      const auto* formula = view ? view->cell().get_if<StoredCell::Formula>() : nullptr;
      if (!formula) continue;
      // The former cell holds the formula still (the record stands whole) and its answer.
      const std::optional<vantrel::CellView> former = model.cell_at(sheet, source, column);
      const auto* answer = former ? former->cell().get_if<StoredCell::Formula>() : nullptr;
      if (!answer || !row_order_carryable(answer->result)) continue;
      const std::shared_ptr<const FormulaNode> tree = model.parsed_formula(sheet, formula->formula_index);
      if (!tree) continue;
      // The column is part of the key because one tree reads different columns depending on where
      // it stands. A tree that was refused is remembered too, as an empty optional, and is not
      // walked again.
      auto found = reads.find({tree.get(), column});
      if (found == reads.end()) {
        std::vector<std::int32_t> columns;
        const bool follows = row_order_walk(*tree, RowOrderPlace{sheet, column, order_.left, order_.right}, columns);
        found = reads.emplace(std::make_pair(tree.get(), column),
                              follows ? std::optional<std::vector<std::int32_t>>(std::move(columns)) : std::nullopt)
                    .first;
      }
      // The pointer into `reads` stays good while later trees are added, because a std::map does
      // not move its elements on insertion.
      if (found->second) candidates.emplace_back(column, &*found->second);
    }
    // A formula read by a candidate must carry its answer too.
    for (bool dropped = true; dropped && !candidates.empty();) {
      // Repeats until a pass drops nothing, as dropping one formula can disqualify another already
      // passed over. If C reads D, D reads E and E is a formula not carried, the first pass keeps
      // C, since D is still a candidate, and drops D; the second drops C. Constants never
      // disqualify a reader, since the whole row was found equal.
      dropped = false;
      for (auto at = candidates.begin(); at != candidates.end();) {
        const bool reads_uncarried = std::any_of(at->second->begin(), at->second->end(), [&](std::int32_t column) {
          const vantrel::StoredCellKind kind = contents[column - order_.left].kind;
          const bool formula = kind == vantrel::StoredCellKind::Formula || kind == vantrel::StoredCellKind::ArrayFormula ||
                               kind == vantrel::StoredCellKind::SpilledValue;
          return formula && std::none_of(candidates.begin(), candidates.end(),
                                         [&](const auto& candidate) { return candidate.first == column; });
        });
        if (reads_uncarried) {
          at = candidates.erase(at);
          dropped = true;
        } else {
          ++at;
        }
      }
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& candidate : candidates) moves.emplace_back(CellReferenceIndex{sheet, candidate.first, row}, source);
  }
  // The former answers, read before the first is written.
  std::vector<vantrel::FormulaResult> answers;
  // With rows 2 and 3 swapped, writing row 2 first would destroy the answer row 3 needs, and row 3
  // would get its own old answer back. The lookups below are not checked because the loop above
  // found each of these cells to be a formula and nothing has been written since.
  answers.reserve(moves.size());
  for (const auto& [cell, source] : moves)
    answers.push_back(model.cell_at(cell.sheet, source, cell.column)->cell().get_if<StoredCell::Formula>()->result);
  std::vector<CellReferenceIndex> carried;
  carried.reserve(moves.size());
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const CellReferenceIndex& cell = moves[i].first;
    // Cloning the cell of the new row and replacing only its result leaves everything else in that
    // cell as it is.
    StoredCell stored = model.cell_at(cell.sheet, cell.row, cell.column)->clone();
    stored.get_if<StoredCell::Formula>()->result = std::move(answers[i]);
    // A cell is reported only when the update succeeds, so the list names no answer that was not
    // written.
    if (model.worksheet_at(cell.sheet).update_cell(cell.row, cell.column, std::move(stored))) carried.push_back(cell);
  }
  return carried;
}

// Gives a fragment to append inside a JSON object that already has a member, hence the leading
// comma. Cells of sheet 0, column 3, rows 2, 3 and 5 give 0,3,2,3,0,3,5,5: one run for rows 2 to 3
// and one for row 5. No cells give an empty array.
std::string KeptRowCarry::runs_text(const std::vector<CellReferenceIndex>& carried) {
  std::vector<CellReferenceIndex> cells = carried;
  // carry() returns cells row by row; runs go down a column, so its rows must be brought next to
  // each other first.
  std::sort(cells.begin(), cells.end(), [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
    return std::tie(a.sheet, a.column, a.row) < std::tie(b.sheet, b.column, b.row);
  });
  std::string text = R"(,"carried":[)";
  bool first = true;
  for (std::size_t i = 0; i < cells.size();) {
    std::size_t end = i + 1;
    while (end < cells.size() && cells[end].sheet == cells[i].sheet && cells[end].column == cells[i].column &&
           cells[end].row == cells[end - 1].row + 1)
      ++end;
    if (!first) text += ',';
    first = false;
    text += std::to_string(cells[i].sheet) + ',' + std::to_string(cells[i].column) + ',' + std::to_string(cells[i].row) +
            ',' + std::to_string(cells[end - 1].row);
    i = end;
  }
  text += ']';
  return text;
}

}  // namespace tarnell::service::kept
