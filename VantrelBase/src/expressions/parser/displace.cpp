/*
 * Rewrites parsed formula trees when rows or columns are inserted or deleted, a sheet is renamed
 * or deleted, or the formula's own cell moves. Relative parts are stored as offsets from the
 * formula's cell, so a shift turns them into real lines with the old cell, applies the edit, and
 * stores them again against the new cell. One recursive visitor, shift_node, walks the tree and
 * hands its leaves to StepLeaves (one edit) or SequenceLeaves (many edits). The shifting functions
 * return an empty optional for "unchanged", so nodes are copied only along paths that changed. The
 * rename and sheet-deletion walks edit the tree in place instead.
 */
#include "expressions/parser/displace.h"

#include "expressions/lexer/ranges.h"
#include "expressions/parser/stringify.h"
#include "expressions/parser/table_references.h"
#include "expressions/text.h"

namespace vantrel::displace {
namespace {

// Takes 64 bits so that an offset added to a base cell can be checked before it is narrowed to 32.
bool in_rows(std::int64_t r) { return r >= 1 && r <= kMaxRows; }
bool in_columns(std::int64_t c) { return c >= 1 && c <= kMaxColumns; }

FormulaNode ref_error() { return node::Error{ErrorKind::REF}; }

// Whether the edit's axis of a reference is written relative (true for each relative end).
bool relative_on_axis(const ShiftContext& ctx, bool absolute_row, bool absolute_column) {
  if (ctx.shift.kind == ReferenceShift::Kind::ShiftRows) return !absolute_row;
  if (ctx.shift.kind == ReferenceShift::Kind::ShiftColumns) return !absolute_column;
  // With an edit on neither axis each reference counts as relative, so under absolute_only both
  // shift_cell_reference and shift_range leave it as written.
  return true;
}

// One absolute end of a name's range whose other end is relative (Sheet1!$A$1:$A5 in a row
// edit): the absolute end follows the edit as that end of a range would, and the relative end
// stays an offset from the cell that uses the name. A first end inside a deleted band goes to
// the line after it, a last end to the line before it; an end pushed off the sheet leaves no
// range.
template <typename R>
std::optional<FormulaNode> shift_name_range_end(const R& v, std::uint32_t sheet_index, bool apply,
                                                const ShiftContext& ctx) {
  // Nothing is re-based here, so without an edit on this very sheet there is nothing to do.
  if (!apply || sheet_index != ctx.shift.sheet) return std::nullopt;
  const bool rows = ctx.shift.kind == ReferenceShift::Kind::ShiftRows;
  const bool first_absolute = rows ? v.absolute_row1 : v.absolute_column1;
  const std::int64_t limit = rows ? kMaxRows : kMaxColumns;
  R out = v;
  // Refers into the copy `out`, so the assignment further down changes the result. The caller has
  // made sure that exactly one end is absolute on this axis; the other end and the other axis stay
  // as copied.
  std::int32_t& line = rows ? (first_absolute ? out.row1 : out.row2) : (first_absolute ? out.column1 : out.column2);
  if (line < 1 || line > limit) return ref_error();
  // The span helper needs two ends, so the relative side is replaced by the sheet's own edge:
  // line..limit for a first end, 1..line for a last end. Only the end that stands for the absolute
  // line is read back.
  const std::optional<std::pair<std::int64_t, std::int64_t>> moved =
      first_absolute ? shift_span(line, limit, ctx.shift.at, ctx.shift.delta)
                     : shift_span(1, line, ctx.shift.at, ctx.shift.delta);
  if (!moved) return ref_error();
  const std::int64_t value = first_absolute ? moved->first : moved->second;
  if (value < 1 || value > limit) return ref_error();
  if (value == line) return std::nullopt;
  line = static_cast<std::int32_t>(value);
  return FormulaNode(std::move(out));
}

// Moves a range in four stages: offsets to real lines using the old cell, the edit on those lines,
// a clip to the sheet, and back to offsets using the new cell. With `apply` false the edit stage
// is skipped and the range is only re-based, so it goes on reading the same cells from the new
// position.
template <typename R>
std::optional<FormulaNode> shift_range(const R& v, std::uint32_t sheet_index, bool apply, const ShiftContext& ctx) {
  // A name's relative ends on the edit's axis are offsets from the cell that uses it: a range
  // relative at both ends is left as written, one absolute at one end moves that end alone.
  if (ctx.absolute_only) {
    const bool relative1 = relative_on_axis(ctx, v.absolute_row1, v.absolute_column1);
    const bool relative2 = relative_on_axis(ctx, v.absolute_row2, v.absolute_column2);
    if (relative1 && relative2) return std::nullopt;
    if (relative1 || relative2) return shift_name_range_end(v, sheet_index, apply, ctx);
  }
  // Only absolute rows 1 to kMaxRows make a whole column; a range that merely happens to reach
  // both edges through relative rows is treated as an ordinary one.
  const bool whole_column = v.row1 == 1 && v.row2 == kMaxRows && v.absolute_row1 && v.absolute_row2;
  const bool whole_row = v.column1 == 1 && v.column2 == kMaxColumns && v.absolute_column1 && v.absolute_column2;
  // Widened before the addition so that a large offset cannot overflow 32 bits.
  auto real = [](std::int32_t stored, bool absolute, std::int32_t base) -> std::int64_t {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  };
  std::int64_t r1 = real(v.row1, v.absolute_row1, ctx.old_row), r2 = real(v.row2, v.absolute_row2, ctx.old_row);
  std::int64_t c1 = real(v.column1, v.absolute_column1, ctx.old_column);
  std::int64_t c2 = real(v.column2, v.absolute_column2, ctx.old_column);
  // A range with a corner off the sheet is not offered to the edit; its lines stay as they are and
  // the corner check below turns it into #REF!. This also keeps the casts to 32 bits in range.
  const bool was_inside = in_rows(r1) && in_rows(r2) && in_columns(c1) && in_columns(c2);
  if (apply && was_inside) {
    ReferenceShift::Rect rect{static_cast<std::int32_t>(r1), static_cast<std::int32_t>(c1),
                              static_cast<std::int32_t>(r2), static_cast<std::int32_t>(c2)};
    auto moved = ctx.shift.apply_to_range(sheet_index, rect, whole_column, whole_row);
    if (!moved) return ref_error();
    r1 = moved->row1, c1 = moved->column1, r2 = moved->row2, c2 = moved->column2;
    // Rows or columns pushed past the sheet's edge by an insertion fall off the range; a
    // range pushed off entirely is gone.
    const std::int64_t low_row = std::min(r1, r2), low_column = std::min(c1, c2);
    if (low_row > kMaxRows || low_column > kMaxColumns) return ref_error();
    // Clipped while still in real lines, so that the offset of a relative end is then counted from
    // the clipped line.
    r1 = std::min<std::int64_t>(r1, kMaxRows), r2 = std::min<std::int64_t>(r2, kMaxRows);
    c1 = std::min<std::int64_t>(c1, kMaxColumns), c2 = std::min<std::int64_t>(c2, kMaxColumns);
  }
  auto stored = [](std::int64_t value, bool absolute, std::int32_t base) -> std::int64_t {
    return absolute ? value : value - base;
  };
  std::int64_t s_r1 = stored(r1, v.absolute_row1, ctx.new_row), s_r2 = stored(r2, v.absolute_row2, ctx.new_row);
  std::int64_t s_c1 = stored(c1, v.absolute_column1, ctx.new_column);
  std::int64_t s_c2 = stored(c2, v.absolute_column2, ctx.new_column);
  const bool ok1 = in_rows(r1) && in_columns(c1), ok2 = in_rows(r2) && in_columns(c2);
  // A corner outside the sheet (as written, or pushed there) leaves no range.
  if (!ok1 || !ok2) return ref_error();
  // Compares stored forms, not real lines: a range that moves by as much as its formula's cell
  // keeps its offsets and counts as unchanged.
  if (s_r1 == v.row1 && s_r2 == v.row2 && s_c1 == v.column1 && s_c2 == v.column2) return std::nullopt;
  R out = v;
  out.row1 = static_cast<std::int32_t>(s_r1), out.row2 = static_cast<std::int32_t>(s_r2);
  out.column1 = static_cast<std::int32_t>(s_c1), out.column2 = static_cast<std::int32_t>(s_c2);
  // Order is judged on real lines because an offset and an absolute line cannot be compared. The
  // absolute flags travel with their lines: for a cell staying in row 10, an absolute 8 and an
  // offset of -7 (row 3) become a relative first end of -7 and an absolute last end of 8.
  if (r2 < r1) {
    std::swap(out.row1, out.row2);
    std::swap(out.absolute_row1, out.absolute_row2);
  }
  if (c2 < c1) {
    std::swap(out.column1, out.column2);
    std::swap(out.absolute_column1, out.absolute_column2);
  }
  return FormulaNode(std::move(out));
}

// A reference leaf as its corner's outcome leaves it.
template <typename T>
std::optional<FormulaNode> reference_outcome(const T& v, const CornerOutcome& o) {
  // Unchanged must come back empty rather than as an equal copy, since parents rebuild themselves
  // whenever a child returns a node.
  if (o.kind == CornerOutcome::Kind::Unchanged) return std::nullopt;
  if (o.kind == CornerOutcome::Kind::Deleted) return ref_error();
  T out = v;
  out.row = o.row;
  out.column = o.column;
  return FormulaNode(std::move(out));
}

// The leaves of a tree through one edit.
struct StepLeaves {
  // Borrowed, like the sequence in SequenceLeaves: the context has to outlive the walk.
  const ShiftContext& ctx;

  CornerOutcome cell(bool apply, std::uint32_t sheet, bool absolute_row, bool absolute_column, std::int32_t row,
                     std::int32_t column) const {
    // The two trailing flags mark whole columns and whole rows, which a single cell is not.
    return shift_cell_reference(ctx, apply, sheet, absolute_row, absolute_column, row, column, false, false);
  }
  template <typename R>
  std::optional<FormulaNode> range(const R& v, std::uint32_t sheet, bool apply) const {
    return shift_range(v, sheet, apply, ctx);
  }
};

// The leaves of a tree through a sequence of line edits, for a formula whose cell moves from
// (old_row, old_column) to (new_row, new_column) on `formula_sheet`. A reference on the edited
// sheet reads its new lines from the composed maps; one the maps cannot answer exactly (near
// the sheet's edge, written reversed, already outside the sheet) goes edit by edit.
struct SequenceLeaves {
  const LineShiftSequence& sequence;
  // Needed only by step_by_step, where the formula's cell moves with an edit only if it stands on
  // the edited sheet.
  std::uint32_t formula_sheet = 0;
  std::int32_t old_row = 0, old_column = 0, new_row = 0, new_column = 0;

  bool rows() const { return sequence.kind() == ReferenceShift::Kind::ShiftRows; }
  std::int64_t limit() const { return rows() ? kMaxRows : kMaxColumns; }
  // Only the formula's own cell moved: relative parts are re-based on it.
  ShiftContext rebase() const { return ShiftContext{ReferenceShift::none(), old_row, old_column, new_row, new_column}; }

  // The leaf through each edit in turn, its cell moving along.
  std::optional<FormulaNode> step_by_step(FormulaNode leaf) const {
    // Offsets depend on where the cell stands at each step, so the cell advances together with the
    // leaf and each edit sees the result of the one before. The cell's path comes from the edits
    // themselves; new_row and new_column are not read here. Once a step turns the leaf into #REF!,
    // later steps leave it alone.
    bool changed = false;
    std::int32_t row = old_row, column = old_column;
    // A formula on another sheet keeps its position in `next`, and so does one for which the edit
    // gives no new position.
    for (const ReferenceShift& step : sequence.steps()) {
      std::pair<std::int32_t, std::int32_t> next{row, column};
      if (formula_sheet == step.sheet)
        if (auto moved = step.apply_to_cell(step.sheet, row, column, false, false)) next = *moved;
      const ShiftContext ctx{step, row, column, next.first, next.second};
      if (std::optional<FormulaNode> shifted = shift_formula_node(leaf, ctx)) {
        leaf = std::move(*shifted);
        changed = true;
      }
      row = next.first;
      column = next.second;
    }
    // Set by any step that rewrote the leaf, so edits that cancel out can return a node equal to
    // the original.
    if (!changed) return std::nullopt;
    return leaf;
  }

  template <typename T>
  std::optional<FormulaNode> reference(const T& v, bool apply, std::uint32_t sheet) const {
    // A reference to another sheet, or to one the workbook lacks, is not moved by the edits but
    // still has to be re-based, because the formula's own cell may have moved.
    const bool moves = apply && sheet == sequence.sheet();
    if (!moves) {
      const CornerOutcome o =
          shift_cell_reference(rebase(), false, sheet, v.absolute_row, v.absolute_column, v.row, v.column, false, false);
      return reference_outcome(v, o);
    }
    const std::int64_t real_row = v.absolute_row ? v.row : static_cast<std::int64_t>(v.row) + old_row;
    const std::int64_t real_column = v.absolute_column ? v.column : static_cast<std::int64_t>(v.column) + old_column;
    // No need for the step path here: shift_cell_reference reports a cell that starts outside the
    // sheet as deleted too.
    if (!in_rows(real_row) || !in_columns(real_column)) return ref_error();
    const std::int64_t line = rows() ? real_row : real_column;
    // Edit by edit, a line pushed past the edge is lost even if a later deletion would have
    // brought it back. A composed map sees only the net movement, so lines that fits() turns down
    // take the slow path.
    if (!sequence.fits(line, limit())) return step_by_step(FormulaNode(v));
    const std::optional<std::int64_t> moved = sequence.line(line);
    if (!moved) return ref_error();
    // Only the edited axis takes the mapped line; the other one is merely stored again against the
    // new cell.
    const std::int64_t new_real_row = rows() ? *moved : real_row;
    const std::int64_t new_real_column = rows() ? real_column : *moved;
    const std::int64_t stored_row = v.absolute_row ? new_real_row : new_real_row - new_row;
    const std::int64_t stored_column = v.absolute_column ? new_real_column : new_real_column - new_column;
    // For a cell moving from row 10 to 12 and a target moving from 5 to 7, the offset is -5 before
    // and 7 - 12 = -5 after, so the leaf stays as it is. Had the target stayed in row 5, the
    // offset would become -7.
    if (stored_row == v.row && stored_column == v.column) return std::nullopt;
    T out = v;
    out.row = static_cast<std::int32_t>(stored_row);
    out.column = static_cast<std::int32_t>(stored_column);
    return FormulaNode(std::move(out));
  }

  template <typename R>
  std::optional<FormulaNode> range(const R& v, std::uint32_t sheet, bool apply) const {
    const bool whole_column = v.row1 == 1 && v.row2 == kMaxRows && v.absolute_row1 && v.absolute_row2;
    const bool whole_row = v.column1 == 1 && v.column2 == kMaxColumns && v.absolute_column1 && v.absolute_column2;
    auto real = [](std::int32_t stored, bool absolute, std::int32_t base) -> std::int64_t {
      return absolute ? stored : static_cast<std::int64_t>(stored) + base;
    };
    std::int64_t r1 = real(v.row1, v.absolute_row1, old_row), r2 = real(v.row2, v.absolute_row2, old_row);
    std::int64_t c1 = real(v.column1, v.absolute_column1, old_column);
    std::int64_t c2 = real(v.column2, v.absolute_column2, old_column);
    // Written reversed, a range is put in order by the first edit that changes it.
    if (r2 < r1 || c2 < c1) return step_by_step(FormulaNode(v));
    // Row edits do not change which rows a whole column covers, nor column edits the columns of a
    // whole row, so such a range keeps its lines on the edited axis.
    const bool moves = apply && sheet == sequence.sheet() && !(rows() ? whole_column : whole_row);
    // The context from rebase() carries no edit, so this only recounts relative ends from the new
    // cell, whatever `apply` says.
    if (!moves) return shift_range(v, sheet, apply, rebase());
    const bool inside = in_rows(r1) && in_rows(r2) && in_columns(c1) && in_columns(c2);
    // Checking the last line is enough for the edge: the range is in order by now, so its last
    // line is the first to be pushed off.
    if (!inside || !sequence.fits(rows() ? r2 : c2, limit())) return step_by_step(FormulaNode(v));
    // These alias r1/r2 or c1/c2, so the mapped lines flow straight into the stored values
    // computed below.
    std::int64_t& first = rows() ? r1 : c1;
    std::int64_t& last = rows() ? r2 : c2;
    first = sequence.first_line(first);
    last = sequence.last_line(last);
    // Ends that were deleted close in on what is left, so a range with no line left has its ends
    // crossed: deleting all of rows 5 to 7 gives a first line of 5 and a last line of 4.
    if (first > last) return ref_error();
    auto stored = [](std::int64_t value, bool absolute, std::int32_t base) -> std::int64_t {
      return absolute ? value : value - base;
    };
    const std::int64_t s_r1 = stored(r1, v.absolute_row1, new_row), s_r2 = stored(r2, v.absolute_row2, new_row);
    const std::int64_t s_c1 = stored(c1, v.absolute_column1, new_column);
    const std::int64_t s_c2 = stored(c2, v.absolute_column2, new_column);
    if (s_r1 == v.row1 && s_r2 == v.row2 && s_c1 == v.column1 && s_c2 == v.column2) return std::nullopt;
    R out = v;
    out.row1 = static_cast<std::int32_t>(s_r1), out.row2 = static_cast<std::int32_t>(s_r2);
    out.column1 = static_cast<std::int32_t>(s_c1), out.column2 = static_cast<std::int32_t>(s_c2);
    return FormulaNode(std::move(out));
  }
};

// Declared ahead because the list, pair and child helpers below call back into it.
template <typename Leaves>
std::optional<FormulaNode> shift_node(const FormulaNode& n, const Leaves& leaves);

// Builds a new list only from the first changed child on. If the third of four children changes,
// the first two are copied at that point, the new third is added, and the fourth is copied in
// turn; with no change nothing is allocated and the result is empty.
template <typename Leaves>
std::optional<NodeList> shift_list(const NodeList& list, const Leaves& leaves) {
  std::optional<NodeList> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto changed = shift_node(list[i], leaves);
    if (changed && !out) out = NodeList(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(changed ? std::move(*changed) : list[i]);
  }
  return out;
}

// A node whose list of children (a call's arguments, a union's areas) is rewritten.
template <typename T, typename Leaves>
std::optional<FormulaNode> shift_members(const T& v, NodeList T::*list, const Leaves& leaves) {
  // The member pointer lets one body serve nodes that name their list differently; everything else
  // in the node, such as the function's kind, comes from the copy.
  auto changed = shift_list(v.*list, leaves);
  if (!changed) return std::nullopt;
  T out = v;
  out.*list = std::move(*changed);
  return FormulaNode(std::move(out));
}

// Both sides are visited before deciding, as either may change alone; the unchanged side then
// comes from the copy of v.
template <typename T, typename Leaves>
std::optional<FormulaNode> shift_pair(const T& v, const Leaves& leaves) {
  auto left = shift_node(*v.left, leaves);
  auto right = shift_node(*v.right, leaves);
  if (!left && !right) return std::nullopt;
  T out = v;
  if (left) out.left = std::move(*left);
  if (right) out.right = std::move(*right);
  return FormulaNode(std::move(out));
}

// The same rebuild for nodes with a single operand: the copy keeps the node's other fields, such
// as an operator.
template <typename T, typename Leaves>
std::optional<FormulaNode> shift_child(const T& v, const Leaves& leaves) {
  auto child = shift_node(*v.child, leaves);
  if (!child) return std::nullopt;
  T out = v;
  out.child = std::move(*child);
  return FormulaNode(std::move(out));
}

// A reference leaf through the leaves' edit or edits.
template <typename T>
std::optional<FormulaNode> shift_reference_leaf(const T& v, bool apply, std::uint32_t sheet, const StepLeaves& leaves) {
  // Chosen by overload on the leaves' type, so shift_node can stay the same for one edit and for
  // many.
  const CornerOutcome o = leaves.cell(apply, sheet, v.absolute_row, v.absolute_column, v.row, v.column);
  return reference_outcome(v, o);
}

// The counterpart for many edits: cells go through the composed maps where possible, and through
// each edit in turn otherwise.
template <typename T>
std::optional<FormulaNode> shift_reference_leaf(const T& v, bool apply, std::uint32_t sheet,
                                                const SequenceLeaves& leaves) {
  return leaves.reference(v, apply, sheet);
}

// A run of sheets: an edit of one sheet of the run moves nothing on the others, so the area is
// only re-based on the formula's new cell.
std::optional<FormulaNode> rebase_span_area(const node::SheetSpan& v, const ShiftContext& ctx) {
  // Stays empty when the area is unchanged, and also when it is neither a cell nor a range, in
  // which case the span is kept as written.
  std::optional<FormulaNode> area;
  if (const auto* r = v.area->template get_if<node::Reference>()) {
    const CornerOutcome o =
        shift_cell_reference(ctx, false, r->sheet_index, r->absolute_row, r->absolute_column, r->row, r->column, false,
                             false);
    if (o.kind == CornerOutcome::Kind::Deleted) return ref_error();
    if (o.kind == CornerOutcome::Kind::Moved) {
      node::Reference moved = *r;
      moved.row = o.row;
      moved.column = o.column;
      area = FormulaNode(std::move(moved));
    }
  } else if (const auto* range = v.area->template get_if<node::Range>()) {
    // The sheet index plays no part when `apply` is false; it is passed only to fill the
    // parameter.
    area = shift_range(*range, range->sheet_index, false, ctx);
  }
  if (!area) return std::nullopt;
  // The error takes the place of the whole span rather than sitting inside it as an area.
  if (area->template is<node::Error>()) return area;
  node::SheetSpan out = v;
  out.area = std::move(*area);
  return FormulaNode(std::move(out));
}

// With a single edit a reversed range needs no detour, because shift_range puts it in order itself
// when it changes it.
std::optional<FormulaNode> shift_sheet_span(const node::SheetSpan& v, const StepLeaves& leaves) {
  return rebase_span_area(v, leaves.ctx);
}

std::optional<FormulaNode> shift_sheet_span(const node::SheetSpan& v, const SequenceLeaves& leaves) {
  // A range written reversed is put in order by the first edit that changes it.
  if (const auto* range = v.area->template get_if<node::Range>();
      range && (range->row2 < range->row1 || range->column2 < range->column1))
    return leaves.step_by_step(FormulaNode(v));
  // A range in order, or a single cell, needs just one move from the old cell to the new one,
  // however many edits there are.
  return rebase_span_area(v, leaves.rebase());
}

// Dispatches on the node's type at compile time: cells and ranges go to the leaves object,
// containers recurse and are rebuilt only if a child changed. The result replaces `n`; an empty
// one means that `n` can be kept.
template <typename Leaves>
std::optional<FormulaNode> shift_node(const FormulaNode& n, const Leaves& leaves) {
  using namespace node;
  return std::visit(
      [&](const auto& v) -> std::optional<FormulaNode> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Reference> || std::is_same_v<T, MissingSheetReference>) {
          // An edit cannot touch a sheet the workbook does not have, so references to one are only
          // re-based.
          constexpr bool apply = std::is_same_v<T, Reference>;
          std::uint32_t sheet = 0;
          if constexpr (apply) sheet = v.sheet_index;
          return shift_reference_leaf(v, apply, sheet, leaves);
        } else if constexpr (std::is_same_v<T, Range>) {
          return leaves.range(v, v.sheet_index, true);
        } else if constexpr (std::is_same_v<T, MissingSheetRange>) {
          // With `apply` false the sheet number is never compared, so 0 does not stand for the
          // first sheet here.
          return leaves.range(v, 0, false);
        } else if constexpr (std::is_same_v<T, RangeOperator> || std::is_same_v<T, Concatenate> ||
                             std::is_same_v<T, Sum> || std::is_same_v<T, Product> || std::is_same_v<T, Power> ||
                             std::is_same_v<T, Compare> || std::is_same_v<T, Intersection>) {
          return shift_pair(v, leaves);
        } else if constexpr (std::is_same_v<T, Function> || std::is_same_v<T, UnknownFunction>) {
          return shift_members(v, &T::args, leaves);
        } else if constexpr (std::is_same_v<T, Union>) {
          return shift_members(v, &T::areas, leaves);
        } else if constexpr (std::is_same_v<T, SheetSpan>) {
          return shift_sheet_span(v, leaves);
        } else if constexpr (std::is_same_v<T, ExpressionCall>) {
          // The callee is an expression of its own and may hold references, so it is shifted along
          // with the arguments.
          auto callee = shift_node(*v.callee, leaves);
          auto args = shift_list(v.args, leaves);
          if (!callee && !args) return std::nullopt;
          T out = v;
          if (callee) out.callee = std::move(*callee);
          if (args) out.args = std::move(*args);
          return FormulaNode(std::move(out));
        } else if constexpr (std::is_same_v<T, LambdaDefinition>) {
          auto body = shift_node(*v.body, leaves);
          if (!body) return std::nullopt;
          T out = v;
          out.body = std::move(*body);
          return FormulaNode(std::move(out));
        } else if constexpr (std::is_same_v<T, ImplicitIntersection> || std::is_same_v<T, SpillReference> ||
                             std::is_same_v<T, Unary>) {
          return shift_child(v, leaves);
        } else {
          // Everything not listed above counts as unchanged, children included. A new node type
          // that holds references needs a branch of its own, otherwise its references would
          // silently keep their old lines.
          return std::nullopt;
        }
      },
      n.data);
}

}  // namespace

// Works out where one cell reference ends up, without building a node. Moved carries values in
// stored form: an absolute line as it is, a relative one as an offset from the new cell. With
// `apply` false the target stays put and only the offsets change, so a cell moving from row 10 to
// 12 turns an offset of -5 into -7.
CornerOutcome shift_cell_reference(const ShiftContext& ctx, bool apply, std::uint32_t sheet_index, bool absolute_row,
                                   bool absolute_column, std::int32_t row, std::int32_t column, bool whole_column,
                                   bool whole_row) {
  // In a name, a part that is relative on the edited axis is an offset from whichever cell uses
  // the name, so there is no fixed line that the edit could move.
  if (ctx.absolute_only && relative_on_axis(ctx, absolute_row, absolute_column)) return {CornerOutcome::Kind::Unchanged};
  std::int64_t real_row = absolute_row ? row : static_cast<std::int64_t>(row) + ctx.old_row;
  std::int64_t real_column = absolute_column ? column : static_cast<std::int64_t>(column) + ctx.old_column;
  if (!in_rows(real_row) || !in_columns(real_column)) return {CornerOutcome::Kind::Deleted};
  if (apply) {
    auto moved = ctx.shift.apply_to_cell(sheet_index, static_cast<std::int32_t>(real_row),
                                         static_cast<std::int32_t>(real_column), whole_column, whole_row);
    if (!moved) return {CornerOutcome::Kind::Deleted};
    // A whole column has no row of its own to move and a whole row no column, so that part keeps
    // its value.
    if (!whole_column) real_row = moved->first;
    if (!whole_row) real_column = moved->second;
  }
  // Checked a second time because an insertion can push a cell that was on the sheet past its last
  // row or column.
  if (!in_rows(real_row) || !in_columns(real_column)) return {CornerOutcome::Kind::Deleted};
  const std::int64_t new_row = absolute_row ? real_row : real_row - ctx.new_row;
  const std::int64_t new_column = absolute_column ? real_column : real_column - ctx.new_column;
  if (new_row == row && new_column == column) return {CornerOutcome::Kind::Unchanged};
  return {CornerOutcome::Kind::Moved, static_cast<std::int32_t>(new_row), static_cast<std::int32_t>(new_column)};
}

// Applies one edit, or a plain move of the formula when the context's shift does nothing. Empty
// means the tree can be kept as it is.
std::optional<FormulaNode> shift_formula_node(const FormulaNode& n, const ShiftContext& ctx) {
  return shift_node(n, StepLeaves{ctx});
}

// Applies a whole sequence in one walk of the tree. The new position has to be where the formula's
// cell stands after the last edit, since relative parts are stored against it directly.
std::optional<FormulaNode> shift_formula_node_through(const FormulaNode& n, const LineShiftSequence& sequence,
                                                      std::uint32_t formula_sheet, std::int32_t old_row,
                                                      std::int32_t old_column, std::int32_t new_row,
                                                      std::int32_t new_column) {
  // A single edit needs no composed maps, so it takes the plain path, where formula_sheet is not
  // needed.
  if (sequence.steps().size() == 1)
    return shift_formula_node(n, ShiftContext{sequence.steps().front(), old_row, old_column, new_row, new_column});
  return shift_node(n, SequenceLeaves{sequence, formula_sheet, old_row, old_column, new_row, new_column});
}

namespace {

// The reference leaves of a tree in order (cells, ranges and errors, which a deleted reference
// becomes); false when the tree holds something whose answer depends on where cells stand.
bool follow_leaves(const FormulaNode& n, std::vector<const FormulaNode*>& leaves) {
  // Errors are collected as well, so that the lists taken from the trees before and after the edit
  // line up one to one. On false the list may be partly filled and must not be used.
  switch (n.kind()) {
    case NodeKind::Reference:
    case NodeKind::Range:
    case NodeKind::MissingSheetReference:
    case NodeKind::MissingSheetRange:
    case NodeKind::Error: leaves.push_back(&n); return true;
    // What these read cannot be told from a plain list of cell and range leaves, or depends on the
    // formula's own cell, so the whole tree is given up.
    case NodeKind::RangeOperator:
    case NodeKind::ImplicitIntersection:
    case NodeKind::SpillReference:
    case NodeKind::SheetSpan:
    case NodeKind::StructuredReference:
    case NodeKind::TableName:
    case NodeKind::DefinedName: return false;
    case NodeKind::Function:
      if (answer_depends_on_position(n.as<node::Function>().kind)) return false;
      break;
    default: break;
  }
  bool ok = true;
  // The child walk offers no early exit, so `ok` turns the remaining visits into no-ops after the
  // first failure.
  for_each_child(n, [&](const FormulaNode& child) {
    if (ok) ok = follow_leaves(child, leaves);
  });
  return ok;
}

// Lines first..last (in order) through the edits, moved whole: none when an edit inserts lines
// inside them, deletes any of them, or pushes one past `limit`.
std::optional<std::pair<std::int64_t, std::int64_t>> follow_span(std::int64_t first, std::int64_t last,
                                                                 const std::vector<ReferenceShift>& steps,
                                                                 std::int64_t limit) {
  // Rows 5 to 7 with two rows inserted at 3 become 7 to 9; inserted at 6 they are split, so there
  // is no answer; inserted at 8 they stay. Later edits are compared with the lines already moved,
  // so the steps must be in the order they were made.
  for (const ReferenceShift& step : steps) {
    if (last < step.at) continue;
    if (first < step.at) return std::nullopt;
    // The position minus the negative delta is the first line after the deleted band. Deleting two
    // rows at 3 ends the band before row 5, so rows 5 to 7 survive as 3 to 5; deleting three
    // reaches row 5 and fails.
    if (step.delta < 0 && first < static_cast<std::int64_t>(step.at) - step.delta) return std::nullopt;
    first += step.delta;
    last += step.delta;
    // Only the upper edge needs a check: after a deletion the first line is still at or beyond the
    // edit's position.
    if (last > limit) return std::nullopt;
  }
  return std::pair<std::int64_t, std::int64_t>{first, last};
}

// A rectangle in real sheet lines, both ends included and in order, so that comparing members
// tells whether two leaves read the same cells.
struct FollowArea {
  std::int64_t row1, column1, row2, column2;
  bool operator==(const FollowArea&) const = default;
};

// The cells a leaf reads for a formula at (row, column), in order; none outside the sheet.
template <typename R>
std::optional<FollowArea> follow_range_area(const R& v, std::int32_t row, std::int32_t column) {
  const auto real = [](std::int32_t stored, bool absolute, std::int32_t base) -> std::int64_t {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  };
  const std::int64_t r1 = real(v.row1, v.absolute_row1, row), r2 = real(v.row2, v.absolute_row2, row);
  const std::int64_t c1 = real(v.column1, v.absolute_column1, column), c2 = real(v.column2, v.absolute_column2, column);
  // Putting the corners in order makes a range written backwards equal to the same range written
  // forwards.
  FollowArea area{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  if (!in_rows(area.row1) || !in_rows(area.row2) || !in_columns(area.column1) || !in_columns(area.column2))
    return std::nullopt;
  return area;
}

template <typename C>
std::optional<FollowArea> follow_cell_area(const C& v, std::int32_t row, std::int32_t column) {
  const std::int64_t r = v.absolute_row ? v.row : static_cast<std::int64_t>(v.row) + row;
  const std::int64_t c = v.absolute_column ? v.column : static_cast<std::int64_t>(v.column) + column;
  if (!in_rows(r) || !in_columns(c)) return std::nullopt;
  return FollowArea{r, c, r, c};
}

// Empty for an error as well as for a leaf off the sheet; the caller deals with errors before
// asking.
std::optional<FollowArea> follow_leaf_area(const FormulaNode& n, std::int32_t row, std::int32_t column) {
  if (const auto* r = n.get_if<node::Reference>()) return follow_cell_area(*r, row, column);
  if (const auto* m = n.get_if<node::MissingSheetReference>()) return follow_cell_area(*m, row, column);
  if (const auto* g = n.get_if<node::Range>()) return follow_range_area(*g, row, column);
  if (const auto* mg = n.get_if<node::MissingSheetRange>()) return follow_range_area(*mg, row, column);
  return std::nullopt;
}

// A leaf on a sheet the workbook lacks has no index. Two such leaves compare as equal here, and
// the edit is then not applied to them.
std::optional<std::uint32_t> follow_leaf_sheet(const FormulaNode& n) {
  if (const auto* r = n.get_if<node::Reference>()) return r->sheet_index;
  if (const auto* g = n.get_if<node::Range>()) return g->sheet_index;
  return std::nullopt;
}

}  // namespace

// Lists functions whose answer can change although the values they read do not: ROW returns a
// different number once its argument has moved, and FORMULATEXT shows text that the edit may
// rewrite. follow_leaves gives up on a tree that contains any of them.
bool answer_depends_on_position(FunctionKind kind) {
  switch (kind) {
    case FunctionKind::ROW:
    case FunctionKind::ROWS:
    case FunctionKind::COLUMN:
    case FunctionKind::COLUMNS:
    case FunctionKind::CELL:
    case FunctionKind::INFO:
    case FunctionKind::OFFSET:
    case FunctionKind::INDIRECT:
    case FunctionKind::FORMULATEXT:
    case FunctionKind::ISFORMULA:
    case FunctionKind::SHEET:
    case FunctionKind::SHEETS: return true;
    default: return false;
  }
}

// Checks that the rewritten formula reads exactly the cells the old one read, each carried along
// whole by the edits. False means only that this could not be shown. Functions and operators are
// not compared, just the leaves in order, so `after` has to be the rewritten form of `before`.
bool reads_follow_line_edits(const FormulaNode& before, const FormulaNode& after,
                             const std::vector<ReferenceShift>& steps, std::int32_t old_row, std::int32_t old_column,
                             std::int32_t new_row, std::int32_t new_column) {
  if (steps.empty()) return false;
  const ReferenceShift::Kind kind = steps.front().kind;
  if (kind == ReferenceShift::Kind::NoShift) return false;
  // follow_span looks at line numbers alone, so mixed axes or sheets would move lines that an edit
  // does not touch.
  for (const ReferenceShift& step : steps)
    if (step.kind != kind || step.sheet != steps.front().sheet || step.delta == 0) return false;
  const bool rows = kind == ReferenceShift::Kind::ShiftRows;
  std::vector<const FormulaNode*> was, now;
  if (!follow_leaves(before, was) || !follow_leaves(after, now) || was.size() != now.size()) return false;
  for (std::size_t i = 0; i < was.size(); ++i) {
    const FormulaNode& a = *was[i];
    const FormulaNode& b = *now[i];
    // Catches a reference that the edit turned into #REF!: its place in the list now holds an
    // error.
    if (a.kind() != b.kind()) return false;
    if (a.is<node::Error>()) {
      if (!(a == b)) return false;
      continue;
    }
    const std::optional<std::uint32_t> sheet = follow_leaf_sheet(a);
    if (sheet != follow_leaf_sheet(b)) return false;
    std::optional<FollowArea> from = follow_leaf_area(a, old_row, old_column);
    const std::optional<FollowArea> to = follow_leaf_area(b, new_row, new_column);
    if (!from || !to) return false;
    // Areas on other sheets skip this step and therefore must be the same before and after.
    if (sheet && *sheet == steps.front().sheet) {
      // Aliases into `from`, so writing the moved lines back leaves the other axis untouched for
      // the comparison below.
      std::int64_t& first = rows ? from->row1 : from->column1;
      std::int64_t& last = rows ? from->row2 : from->column2;
      const auto moved = follow_span(first, last, steps, rows ? kMaxRows : kMaxColumns);
      if (!moved) return false;
      first = moved->first;
      last = moved->second;
    }
    if (!(*from == *to)) return false;
  }
  return true;
}

// Tells whether a formula placed in `row` keeps all its relative rows on the sheet. With offsets
// from -3 to 2, row 4 reads rows 1 to 6 and fits, while row 3 would reach row 0 and does not.
// Without relative rows any row fits.
bool RelativeRowReach::fits(std::int64_t row) const { return !any || (in_rows(lowest + row) && in_rows(highest + row)); }

namespace {

// Gathers the smallest and largest relative row offset in the tree. Columns are not considered,
// and absolute rows add nothing because they do not move with the formula.
bool relative_row_reach_walk(const FormulaNode& n, RelativeRowReach& reach) {
  const auto meet = [&](std::int64_t offset) {
    // The first offset sets both bounds; comparing it with the starting values would wrongly pull
    // 0 into the reach.
    reach.lowest = reach.any ? std::min(reach.lowest, offset) : offset;
    reach.highest = reach.any ? std::max(reach.highest, offset) : offset;
    reach.any = true;
  };
  const auto cell = [&](const auto& v) {
    if (!v.absolute_row) meet(v.row);
    return true;
  };
  const auto range = [&](const auto& v) {
    // With one end fixed and the other following the formula, the range changes size from row to
    // row, which a pair of offsets cannot describe.
    if (v.absolute_row1 != v.absolute_row2) return false;
    if (!v.absolute_row1) {
      meet(v.row1);
      meet(v.row2);
    }
    return true;
  };
  if (const auto* r = n.get_if<node::Reference>()) return cell(*r);
  if (const auto* m = n.get_if<node::MissingSheetReference>()) return cell(*m);
  if (const auto* g = n.get_if<node::Range>()) return range(*g);
  if (const auto* mg = n.get_if<node::MissingSheetRange>()) return range(*mg);
  // Refused outright, without looking at the area inside.
  if (n.is<node::SheetSpan>()) return false;
  bool ok = true;
  for_each_child(n, [&](const FormulaNode& child) {
    if (ok) ok = relative_row_reach_walk(child, reach);
  });
  return ok;
}

}  // namespace

// Empty means that the tree holds a form the reach cannot describe; a result with `any` false
// means that it has no relative rows at all.
std::optional<RelativeRowReach> relative_row_reach(const FormulaNode& node) {
  RelativeRowReach reach;
  if (!relative_row_reach_walk(node, reach)) return std::nullopt;
  return reach;
}

// Changes only the written sheet names, in place; indexes and node types stay the same, and the
// tree is not resolved again.
void rename_sheet_in_text(FormulaNode& n, std::uint32_t sheet_index, const std::string& new_name) {
  if (auto* r = n.get_if<node::Reference>()) {
    // A reference written without a sheet name stays without one.
    if (r->sheet_index == sheet_index && r->sheet_name) r->sheet_name = new_name;
  } else if (auto* g = n.get_if<node::Range>()) {
    if (g->sheet_index == sheet_index && g->sheet_name) g->sheet_name = new_name;
  } else if (auto* m = n.get_if<node::MissingSheetReference>()) {
    // There is no index to go by here, so the written name is compared with the new one. A match
    // takes over the new spelling, letter case included, but the node remains a missing-sheet
    // reference.
    if (m->sheet_name && text::equal_ignoring_case(*m->sheet_name, new_name)) m->sheet_name = new_name;
  } else if (auto* mr = n.get_if<node::MissingSheetRange>()) {
    if (mr->sheet_name && text::equal_ignoring_case(*mr->sheet_name, new_name)) mr->sheet_name = new_name;
  } else if (auto* d = n.get_if<node::DefinedName>()) {
    if (d->qualifier && d->qualifier->sheet_index == sheet_index) d->qualifier->sheet_name = new_name;
  } else if (auto* span = n.get_if<node::SheetSpan>()) {
    auto rename_end = [&](std::string& name, const std::optional<std::uint32_t>& index) {
      // An end that is tied to a sheet is matched by index, and its text is not consulted; only an
      // end without an index is matched by name.
      if (index ? *index == sheet_index : text::equal_ignoring_case(name, new_name)) name = new_name;
    };
    rename_end(span->first_sheet, span->first_index);
    rename_end(span->last_sheet, span->last_index);
  }
  for_each_child(n, [&](FormulaNode& child) { rename_sheet_in_text(child, sheet_index, new_name); });
}

namespace {

// A run of sheets that loses one of its end sheets ends at the next sheet inward, as long as one
// is left; false when nothing of it is left (or the names to step to are not known). A run whose
// other end names a sheet the workbook does not have has no sheet inward to step to.
bool narrow_sheet_span(node::SheetSpan& span, std::uint32_t sheet_index, const std::vector<std::string>& sheet_names) {
  // With an end unresolved the span survives unless the deleted sheet is the end that is known. An
  // empty index compares as different from any sheet number.
  if (!span.first_index || !span.last_index) return span.first_index != sheet_index && span.last_index != sheet_index;
  const std::uint32_t low = std::min(*span.first_index, *span.last_index);
  const std::uint32_t high = std::max(*span.first_index, *span.last_index);
  // Deleting a sheet strictly inside the run, or outside it, leaves both end names valid.
  if (sheet_index != low && sheet_index != high) return true;
  // A run of one sheet has nothing left after the deletion. The bound on `high` keeps the name
  // lookup below inside the list.
  if (low == high || high >= sheet_names.size()) return false;
  const std::uint32_t inward = sheet_index == low ? low + 1 : high - 1;
  const bool first_is_low = *span.first_index == low;
  // A run may be written backwards, so the low sheet can be either end. For a span whose first
  // index is 2 and last index is 0, deleting sheet 0 makes first_is_low false and selects the last
  // end, which steps to sheet 1.
  std::string& name = (sheet_index == low) == first_is_low ? span.first_sheet : span.last_sheet;
  std::optional<std::uint32_t>& index = (sheet_index == low) == first_is_low ? span.first_index : span.last_index;
  // Names and indexes both use the numbering that still counts the deleted sheet, so `sheet_names`
  // must be the list from before the deletion. Nothing in this walk renumbers the remaining
  // sheets.
  name = sheet_names[inward];
  index = inward;
  return true;
}

}  // namespace

// Replaces whatever belongs to the deleted sheet with #REF!, in place. A defined name goes by the
// sheet it is scoped to, not by the cells it refers to.
void delete_sheet_references(FormulaNode& n, std::uint32_t sheet_index, const std::vector<std::string>& sheet_names) {
  bool gone = false;
  if (auto* r = n.get_if<node::Reference>()) gone = r->sheet_index == sheet_index;
  else if (auto* g = n.get_if<node::Range>()) gone = g->sheet_index == sheet_index;
  else if (auto* d = n.get_if<node::DefinedName>()) gone = d->scope == sheet_index;
  else if (auto* s = n.get_if<node::StructuredReference>()) {
    // The table goes with its sheet: the reference cannot keep naming it.
    if (auto* tr = s->target->get_if<node::Reference>()) gone = tr->sheet_index == sheet_index;
    else if (auto* tg = s->target->get_if<node::Range>()) gone = tg->sheet_index == sheet_index;
  } else if (auto* span = n.get_if<node::SheetSpan>()) {
    // Besides answering, this call may rewrite the span's end to the next sheet inward.
    gone = !narrow_sheet_span(*span, sheet_index, sheet_names);
  }
  if (gone) {
    // The assignment destroys the node that the pointers above refer to, so the function must
    // return before anything uses them or visits the old children.
    n = node::Error{ErrorKind::REF};
    return;
  }
  for_each_child(n, [&](FormulaNode& child) { delete_sheet_references(child, sheet_index, sheet_names); });
}

}  // namespace vantrel::displace

namespace vantrel {

// Stricter than formula_is_readable: besides parse errors it turns down references to sheets the
// workbook lacks, anywhere in the tree.
bool formula_is_rewritable(const FormulaNode& n) {
  switch (n.kind()) {
    case NodeKind::MissingSheetReference:
    case NodeKind::MissingSheetRange:
    case NodeKind::ParseError:
      return false;
    case NodeKind::SheetSpan: {
      const auto& span = n.as<node::SheetSpan>();
      // Both ends must be tied to existing sheets; the area inside is not examined.
      return span.first_index && span.last_index;
    }
    default:
      break;
  }
  bool ok = true;
  for_each_child(n, [&](const FormulaNode& child) {
    if (ok && !formula_is_rewritable(child)) ok = false;
  });
  return ok;
}

// Only a parse error in the tree counts against it; references to missing sheets are accepted,
// since their text can still be printed.
bool formula_is_readable(const FormulaNode& n) {
  if (n.is<node::ParseError>()) return false;
  bool ok = true;
  for_each_child(n, [&](const FormulaNode& child) {
    if (ok && !formula_is_readable(child)) ok = false;
  });
  return ok;
}

// Searches the text for a sheet name, ignoring case, without parsing the formula. It can say yes
// too often, for instance when a string literal contains the name followed by an exclamation mark,
// so a match is a hint rather than proof.
bool formula_text_names_sheet(std::string_view formula, std::string_view name) {
  if (name.empty()) return false;
  const std::u32string haystack = text::to_code_points(text::lower(formula));
  std::string quoted;
  // Inside a quoted sheet name an apostrophe is doubled, so a sheet called It's appears in a
  // formula as 'It''s'!A1.
  for (const char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  const auto in_name = [](char32_t c) { return text::is_alphanumeric(c) || c == U'_' || c == U'.' || c == U'\\'; };
  // Both spellings are tried; for a name without an apostrophe they are the same.
  for (const std::string& written : {std::string(name), quoted}) {
    const std::u32string sought = text::to_code_points(text::lower(written));
    // Restarts one character further on, not after the match, so that overlapping occurrences are
    // also tested.
    for (std::size_t at = haystack.find(sought); at != std::u32string::npos; at = haystack.find(sought, at + 1)) {
      const std::size_t end = at + sought.size();
      // The name must start at a boundary and be followed by the mark that ends a sheet name, the
      // colon of a sheet run, or a closing quote. For a sheet called Data, Data!A1 matches,
      // MyData!A1 fails on the letter before it, and Data2!A1 on the digit after it.
      if ((at == 0 || !in_name(haystack[at - 1])) && end < haystack.size() &&
          (haystack[end] == U'!' || haystack[end] == U':' || haystack[end] == U'\''))
        return true;
    }
  }
  return false;
}

// Parses the formula at its old cell, applies the named change to the tree and prints it for its
// new cell. Only a parse error makes it fail; references that are lost show up as #REF! in the
// returned text.
Result<std::string> rewrite_formula_for_structure_change(Parser& parser, std::string_view formula,
                                                         const FormulaCellContext& cell, std::int32_t new_row,
                                                         std::int32_t new_column, std::uint32_t edit_sheet,
                                                         std::string_view action, std::int32_t position,
                                                         std::int32_t count, const std::string& new_sheet_name,
                                                         bool relative_fixed) {
  // The leading equals sign is optional on input, and the result gets one in either case.
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  FormulaNode tree = parser.parse(formula, cell);
  if (!formula_is_readable(tree))
    return fail("A formula uses reference syntax that cannot be safely rewritten. No structure was changed.");
  ReferenceShift shift;
  if (action == "insert_rows") shift = ReferenceShift::rows(edit_sheet, position, count);
  else if (action == "delete_rows") shift = ReferenceShift::rows(edit_sheet, position, -count);
  else if (action == "insert_columns") shift = ReferenceShift::columns(edit_sheet, position, count);
  else if (action == "delete_columns") shift = ReferenceShift::columns(edit_sheet, position, -count);
  // Sheet actions change the tree directly and leave `shift` as constructed. The shift below still
  // runs for them, as the formula may have a new cell to be re-based on.
  if (action == "rename_sheet") displace::rename_sheet_in_text(tree, edit_sheet, new_sheet_name);
  else if (action == "delete_sheet") displace::delete_sheet_references(tree, edit_sheet, parser.sheet_names());
  // Here the row comes before the column. relative_fixed is meant for names: references that are
  // relative on the edited axis are then left as written.
  const ShiftContext context{shift, cell.row, cell.column, new_row, new_column, relative_fixed};
  if (auto changed = displace::shift_formula_node(tree, context)) tree = std::move(*changed);
  // Table references keep their text; one whose table or column the edit deletes becomes #REF!.
  if (shift.kind != ReferenceShift::Kind::NoShift && has_structured_reference(tree)) {
    // The tables are shifted on the way in, so the parser has to hold them as they stood before
    // the edit; tables already moved would be shifted twice. If the cell's sheet is not known to
    // the parser, table references are left alone.
    if (const std::optional<std::uint32_t> sheet = parser.sheet_index(cell.sheet_name))
      refresh_structured_references(tree, shift_tables(parser.tables(), parser.sheet_names(), shift),
                                    parser.sheet_names(), *sheet);
  }
  // Takes the column before the row, unlike ShiftContext. Offsets are now relative to the new
  // cell, so printing from the old one would name the wrong cells.
  const FormulaCellContext printed{cell.sheet_name, new_column, new_row};
  std::string out(1, '=');
  out += formula_to_text_english_in_context(tree, printed);
  return out;
}

}  // namespace vantrel
