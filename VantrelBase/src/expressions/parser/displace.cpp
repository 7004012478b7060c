#include "expressions/parser/displace.h"

#include "expressions/lexer/ranges.h"
#include "expressions/parser/stringify.h"
#include "expressions/parser/table_references.h"
#include "expressions/text.h"

namespace vantrel::displace {
namespace {

bool in_rows(std::int64_t r) { return r >= 1 && r <= kMaxRows; }
bool in_columns(std::int64_t c) { return c >= 1 && c <= kMaxColumns; }

FormulaNode ref_error() { return node::Error{ErrorKind::REF}; }

// Whether the edit's axis of a reference is written relative (true for each relative end).
bool relative_on_axis(const ShiftContext& ctx, bool absolute_row, bool absolute_column) {
  if (ctx.shift.kind == ReferenceShift::Kind::ShiftRows) return !absolute_row;
  if (ctx.shift.kind == ReferenceShift::Kind::ShiftColumns) return !absolute_column;
  return true;
}

template <typename R>
std::optional<FormulaNode> shift_range(const R& v, std::uint32_t sheet_index, bool apply, const ShiftContext& ctx) {
  // A name's range moves only where both ends on the edit's axis are absolute; one written
  // half relative is left as written rather than given a meaning it never had.
  if (ctx.absolute_only && (relative_on_axis(ctx, v.absolute_row1, v.absolute_column1) ||
                            relative_on_axis(ctx, v.absolute_row2, v.absolute_column2)))
    return std::nullopt;
  const bool whole_column = v.row1 == 1 && v.row2 == kMaxRows && v.absolute_row1 && v.absolute_row2;
  const bool whole_row = v.column1 == 1 && v.column2 == kMaxColumns && v.absolute_column1 && v.absolute_column2;
  auto real = [](std::int32_t stored, bool absolute, std::int32_t base) -> std::int64_t {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  };
  std::int64_t r1 = real(v.row1, v.absolute_row1, ctx.old_row), r2 = real(v.row2, v.absolute_row2, ctx.old_row);
  std::int64_t c1 = real(v.column1, v.absolute_column1, ctx.old_column);
  std::int64_t c2 = real(v.column2, v.absolute_column2, ctx.old_column);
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
  if (s_r1 == v.row1 && s_r2 == v.row2 && s_c1 == v.column1 && s_c2 == v.column2) return std::nullopt;
  R out = v;
  out.row1 = static_cast<std::int32_t>(s_r1), out.row2 = static_cast<std::int32_t>(s_r2);
  out.column1 = static_cast<std::int32_t>(s_c1), out.column2 = static_cast<std::int32_t>(s_c2);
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

std::optional<NodeList> shift_list(const NodeList& list, const ShiftContext& ctx) {
  std::optional<NodeList> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto changed = shift_formula_node(list[i], ctx);
    if (changed && !out) out = NodeList(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i));
    if (out) out->push_back(changed ? std::move(*changed) : list[i]);
  }
  return out;
}

// A node whose list of children (a call's arguments, a union's areas) is rewritten.
template <typename T>
std::optional<FormulaNode> shift_members(const T& v, NodeList T::*list, const ShiftContext& ctx) {
  auto changed = shift_list(v.*list, ctx);
  if (!changed) return std::nullopt;
  T out = v;
  out.*list = std::move(*changed);
  return FormulaNode(std::move(out));
}

template <typename T>
std::optional<FormulaNode> shift_pair(const T& v, const ShiftContext& ctx) {
  auto left = shift_formula_node(*v.left, ctx);
  auto right = shift_formula_node(*v.right, ctx);
  if (!left && !right) return std::nullopt;
  T out = v;
  if (left) out.left = std::move(*left);
  if (right) out.right = std::move(*right);
  return FormulaNode(std::move(out));
}

template <typename T>
std::optional<FormulaNode> shift_child(const T& v, const ShiftContext& ctx) {
  auto child = shift_formula_node(*v.child, ctx);
  if (!child) return std::nullopt;
  T out = v;
  out.child = std::move(*child);
  return FormulaNode(std::move(out));
}

}  // namespace

CornerOutcome shift_cell_reference(const ShiftContext& ctx, bool apply, std::uint32_t sheet_index, bool absolute_row,
                                   bool absolute_column, std::int32_t row, std::int32_t column, bool whole_column,
                                   bool whole_row) {
  if (ctx.absolute_only && relative_on_axis(ctx, absolute_row, absolute_column)) return {CornerOutcome::Kind::Unchanged};
  std::int64_t real_row = absolute_row ? row : static_cast<std::int64_t>(row) + ctx.old_row;
  std::int64_t real_column = absolute_column ? column : static_cast<std::int64_t>(column) + ctx.old_column;
  if (!in_rows(real_row) || !in_columns(real_column)) return {CornerOutcome::Kind::Deleted};
  if (apply) {
    auto moved = ctx.shift.apply_to_cell(sheet_index, static_cast<std::int32_t>(real_row),
                                         static_cast<std::int32_t>(real_column), whole_column, whole_row);
    if (!moved) return {CornerOutcome::Kind::Deleted};
    if (!whole_column) real_row = moved->first;
    if (!whole_row) real_column = moved->second;
  }
  if (!in_rows(real_row) || !in_columns(real_column)) return {CornerOutcome::Kind::Deleted};
  const std::int64_t new_row = absolute_row ? real_row : real_row - ctx.new_row;
  const std::int64_t new_column = absolute_column ? real_column : real_column - ctx.new_column;
  if (new_row == row && new_column == column) return {CornerOutcome::Kind::Unchanged};
  return {CornerOutcome::Kind::Moved, static_cast<std::int32_t>(new_row), static_cast<std::int32_t>(new_column)};
}

std::optional<FormulaNode> shift_formula_node(const FormulaNode& n, const ShiftContext& ctx) {
  using namespace node;
  return std::visit(
      [&](const auto& v) -> std::optional<FormulaNode> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Reference> || std::is_same_v<T, MissingSheetReference>) {
          constexpr bool apply = std::is_same_v<T, Reference>;
          std::uint32_t sheet = 0;
          if constexpr (apply) sheet = v.sheet_index;
          const CornerOutcome o = shift_cell_reference(ctx, apply, sheet, v.absolute_row, v.absolute_column, v.row,
                                                       v.column, false, false);
          if (o.kind == CornerOutcome::Kind::Unchanged) return std::nullopt;
          if (o.kind == CornerOutcome::Kind::Deleted) return ref_error();
          T out = v;
          out.row = o.row;
          out.column = o.column;
          return FormulaNode(std::move(out));
        } else if constexpr (std::is_same_v<T, Range>) {
          return shift_range(v, v.sheet_index, true, ctx);
        } else if constexpr (std::is_same_v<T, MissingSheetRange>) {
          return shift_range(v, 0, false, ctx);
        } else if constexpr (std::is_same_v<T, RangeOperator> || std::is_same_v<T, Concatenate> ||
                             std::is_same_v<T, Sum> || std::is_same_v<T, Product> || std::is_same_v<T, Power> ||
                             std::is_same_v<T, Compare>) {
          return shift_pair(v, ctx);
        } else if constexpr (std::is_same_v<T, Function> || std::is_same_v<T, UnknownFunction>) {
          return shift_members(v, &T::args, ctx);
        } else if constexpr (std::is_same_v<T, Union>) {
          return shift_members(v, &T::areas, ctx);
        } else if constexpr (std::is_same_v<T, SheetSpan>) {
          // An edit of one sheet of the run moves nothing on the others: the area is only
          // re-based on the formula's new cell.
          std::optional<FormulaNode> area;
          if (const auto* r = v.area->template get_if<Reference>()) {
            const CornerOutcome o = shift_cell_reference(ctx, false, r->sheet_index, r->absolute_row,
                                                         r->absolute_column, r->row, r->column, false, false);
            if (o.kind == CornerOutcome::Kind::Deleted) return ref_error();
            if (o.kind == CornerOutcome::Kind::Moved) {
              Reference moved = *r;
              moved.row = o.row;
              moved.column = o.column;
              area = FormulaNode(std::move(moved));
            }
          } else if (const auto* range = v.area->template get_if<Range>()) {
            area = shift_range(*range, range->sheet_index, false, ctx);
          }
          if (!area) return std::nullopt;
          if (area->template is<Error>()) return area;
          T out = v;
          out.area = std::move(*area);
          return FormulaNode(std::move(out));
        } else if constexpr (std::is_same_v<T, ExpressionCall>) {
          auto callee = shift_formula_node(*v.callee, ctx);
          auto args = shift_list(v.args, ctx);
          if (!callee && !args) return std::nullopt;
          T out = v;
          if (callee) out.callee = std::move(*callee);
          if (args) out.args = std::move(*args);
          return FormulaNode(std::move(out));
        } else if constexpr (std::is_same_v<T, LambdaDefinition>) {
          auto body = shift_formula_node(*v.body, ctx);
          if (!body) return std::nullopt;
          T out = v;
          out.body = std::move(*body);
          return FormulaNode(std::move(out));
        } else if constexpr (std::is_same_v<T, ImplicitIntersection> || std::is_same_v<T, SpillReference> ||
                             std::is_same_v<T, Unary>) {
          return shift_child(v, ctx);
        } else {
          return std::nullopt;
        }
      },
      n.data);
}

void rename_sheet_in_text(FormulaNode& n, std::uint32_t sheet_index, const std::string& new_name) {
  if (auto* r = n.get_if<node::Reference>()) {
    if (r->sheet_index == sheet_index && r->sheet_name) r->sheet_name = new_name;
  } else if (auto* g = n.get_if<node::Range>()) {
    if (g->sheet_index == sheet_index && g->sheet_name) g->sheet_name = new_name;
  } else if (auto* m = n.get_if<node::MissingSheetReference>()) {
    if (m->sheet_name && text::equal_ignoring_case(*m->sheet_name, new_name)) m->sheet_name = new_name;
  } else if (auto* mr = n.get_if<node::MissingSheetRange>()) {
    if (mr->sheet_name && text::equal_ignoring_case(*mr->sheet_name, new_name)) mr->sheet_name = new_name;
  } else if (auto* d = n.get_if<node::DefinedName>()) {
    if (d->qualifier && d->qualifier->sheet_index == sheet_index) d->qualifier->sheet_name = new_name;
  } else if (auto* span = n.get_if<node::SheetSpan>()) {
    auto rename_end = [&](std::string& name, const std::optional<std::uint32_t>& index) {
      if (index ? *index == sheet_index : text::equal_ignoring_case(name, new_name)) name = new_name;
    };
    rename_end(span->first_sheet, span->first_index);
    rename_end(span->last_sheet, span->last_index);
  }
  for_each_child(n, [&](FormulaNode& child) { rename_sheet_in_text(child, sheet_index, new_name); });
}

namespace {

// A run of sheets that loses one of its end sheets ends at the next sheet inward, as long as one
// is left; false when nothing of it is left (or the names to step to are not known).
bool narrow_sheet_span(node::SheetSpan& span, std::uint32_t sheet_index, const std::vector<std::string>& sheet_names) {
  if (!span.first_index || !span.last_index) return true;
  const std::uint32_t low = std::min(*span.first_index, *span.last_index);
  const std::uint32_t high = std::max(*span.first_index, *span.last_index);
  if (sheet_index != low && sheet_index != high) return true;
  if (low == high || high >= sheet_names.size()) return false;
  const std::uint32_t inward = sheet_index == low ? low + 1 : high - 1;
  const bool first_is_low = *span.first_index == low;
  std::string& name = (sheet_index == low) == first_is_low ? span.first_sheet : span.last_sheet;
  std::optional<std::uint32_t>& index = (sheet_index == low) == first_is_low ? span.first_index : span.last_index;
  name = sheet_names[inward];
  index = inward;
  return true;
}

}  // namespace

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
    gone = !narrow_sheet_span(*span, sheet_index, sheet_names);
  }
  if (gone) {
    n = node::Error{ErrorKind::REF};
    return;
  }
  for_each_child(n, [&](FormulaNode& child) { delete_sheet_references(child, sheet_index, sheet_names); });
}

}  // namespace vantrel::displace

namespace vantrel {

bool formula_is_rewritable(const FormulaNode& n) {
  switch (n.kind()) {
    case NodeKind::MissingSheetReference:
    case NodeKind::MissingSheetRange:
    case NodeKind::ParseError:
      return false;
    case NodeKind::SheetSpan: {
      const auto& span = n.as<node::SheetSpan>();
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

Result<std::string> rewrite_formula_for_structure_change(Parser& parser, std::string_view formula,
                                                         const FormulaCellContext& cell, std::int32_t new_row,
                                                         std::int32_t new_column, std::uint32_t edit_sheet,
                                                         std::string_view action, std::int32_t position,
                                                         std::int32_t count, const std::string& new_sheet_name) {
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  FormulaNode tree = parser.parse(formula, cell);
  if (!formula_is_rewritable(tree))
    return fail("A formula uses reference syntax that cannot be safely rewritten. No structure was changed.");
  ReferenceShift shift;
  if (action == "insert_rows") shift = ReferenceShift::rows(edit_sheet, position, count);
  else if (action == "delete_rows") shift = ReferenceShift::rows(edit_sheet, position, -count);
  else if (action == "insert_columns") shift = ReferenceShift::columns(edit_sheet, position, count);
  else if (action == "delete_columns") shift = ReferenceShift::columns(edit_sheet, position, -count);
  if (action == "rename_sheet") displace::rename_sheet_in_text(tree, edit_sheet, new_sheet_name);
  else if (action == "delete_sheet") displace::delete_sheet_references(tree, edit_sheet, parser.sheet_names());
  const ShiftContext context{shift, cell.row, cell.column, new_row, new_column};
  if (auto changed = displace::shift_formula_node(tree, context)) tree = std::move(*changed);
  // Table references keep their text; one whose table or column the edit deletes becomes #REF!.
  if (shift.kind != ReferenceShift::Kind::NoShift && has_structured_reference(tree)) {
    if (const std::optional<std::uint32_t> sheet = parser.sheet_index(cell.sheet_name))
      refresh_structured_references(tree, shift_tables(parser.tables(), parser.sheet_names(), shift),
                                    parser.sheet_names(), *sheet);
  }
  const FormulaCellContext printed{cell.sheet_name, new_column, new_row};
  std::string out(1, '=');
  out += formula_to_text_english_in_context(tree, printed);
  return out;
}

}  // namespace vantrel
