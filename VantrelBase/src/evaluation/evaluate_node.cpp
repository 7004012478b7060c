// Node evaluation: one formula node to one value, in the context of the cell being evaluated.
#include <algorithm>
#include <cmath>
#include <vector>

#include "expressions/text.h"
#include "cast/value_casts.h"
#include "base/depth_guard.h"
#include "evaluation/multi_area.h"
#include "model/model.h"
#include "number_format/general.h"
#include "number_format/parse_number.h"

namespace vantrel {
namespace {

// Turns one formula node into one value by a switch on its kind, handing the cell being evaluated
// down the recursion so that relative references and intersections resolve against it. The value
// path reads a reference to a single cell at once, while the reference path keeps references as
// ranges for operators that need a position. A range used as an operand is first measured, charged
// and perhaps shortened, then read into an array, and the operators work element by element.
// Nesting depth, the operand clip and the variable scopes are model state shared across the
// recursion, so guards put them back on leaving.
CalcValue nesting_limit(CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::ERROR, "Tarnell evaluation nesting limit reached", cell);
}

// A relative coordinate is stored as an offset from the evaluating cell, an absolute one as the
// coordinate itself. For a formula in row 5, a stored row of -1 gives row 4 when relative; a
// stored row of 9 gives row 9 when absolute.
CellReferenceIndex target_of(std::uint32_t sheet, std::int32_t row, std::int32_t column, bool absolute_row,
                             bool absolute_column, CellReferenceIndex cell) {
  return CellReferenceIndex{sheet, absolute_column ? column : column + cell.column, absolute_row ? row : row + cell.row};
}

// The node keeps string text with its quotes still doubled. Each pair becomes one quote, so a""b
// gives a"b, and three quotes in a row give two, because the third has no partner and is copied
// alone.
std::string unescape_quotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return out;
}

// These return Expected although they produce no error themselves, because they must have the same
// type as divide to stand in one conditional expression and be passed to the same broadcast.
Expected<double, ErrorKind> add(double a, double b) { return a + b; }
Expected<double, ErrorKind> subtract(double a, double b) { return a - b; }
Expected<double, ErrorKind> multiply(double a, double b) { return a * b; }
Expected<double, ErrorKind> divide(double a, double b) {
  // Tested before dividing, since floating-point division would otherwise give an infinity or NaN
  // instead of an error. Negative zero compares equal to 0, and 0 / 0 is a division error too.
  if (b == 0) return ErrorKind::DIV;
  return a / b;
}

// A range that implicit intersection cannot bring down to one cell for the formula in the cell.
CalcValue implicit_intersection_failure(const Model& model, CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::VALUE,
                          "The range has no single cell in the row or column of " + model.cell_reference_text(cell) + ".",
                          cell);
}

// Gives the number an array element counts as in arithmetic: true is 1, empty is 0, and text is
// read by the model's locale. No value comes back for text that is not a number or for an error
// element, so a caller that wants to keep an error's own kind must test for it first.
std::optional<double> element_number(const Model& model, const ArrayElement& element) {
  if (element.is_number()) return std::get<double>(element.data);
  if (element.is_boolean()) return std::get<bool>(element.data) ? 1.0 : 0.0;
  if (element.is_empty()) return 0.0;
  if (element.is_string()) return number_format::parse_formatted_number(*model.locale, std::get<std::string>(element.data));
  return std::nullopt;
}

// The text of one element for concatenation, or its error kind.
Expected<std::string, ErrorKind> element_text(const ArrayElement& element) {
  // The default cell is just a filler for the conversion. The result carries an error kind without
  // a position, so the filler does not reach the caller.
  return value_to_text(CalcValue::from_array_element(element, CellReferenceIndex{}));
}

// The left element is converted first and its error wins, so two errors joined give the left one's
// kind.
ArrayElement concat_elements(const ArrayElement& a, const ArrayElement& b) {
  Expected<std::string, ErrorKind> x = element_text(a);
  if (!x) return ArrayElement::error(x.error());
  Expected<std::string, ErrorKind> y = element_text(b);
  if (!y) return ArrayElement::error(y.error());
  return ArrayElement::string(*x + *y);
}

// Adds up row lengths instead of multiplying height by width, so rows of unequal length are still
// counted exactly.
std::int64_t evaluate_node_element_count(const ArrayRows& rows) {
  std::int64_t count = 0;
  for (const auto& row : rows) count += static_cast<std::int64_t>(row.size());
  return count;
}

// Each side must be an error, a string or an array, the three results evaluate_node_to_value
// gives; whatever is neither error nor string is taken to be an array further down.
CalcValue concatenate_values(const CalcValue& left, const CalcValue& right, CellReferenceIndex cell) {
  // An error joined with an array gives an array of the same shape filled with that error: #DIV/0!
  // against 2 rows by 3 columns gives six #DIV/0! elements. Against anything else the error is
  // returned whole, with its message and cell.
  auto error_over = [](const CalcValue::Error& error, const CalcValue& other) -> CalcValue {
    if (const auto* array = other.get_if<CalcValue::Array>()) {
      ArrayRows rows = array->rows;
      for (auto& row : rows)
        for (ArrayElement& element : row) element = ArrayElement::error(error.kind);
      return CalcValue::array(std::move(rows));
    }
    return CalcValue{error};
  };
  // Limit errors are returned before the spreading below, which would otherwise turn one refusal
  // into a full array of error elements.
  if (values::is_array_limit_error(left)) return left;
  if (values::is_array_limit_error(right)) return right;
  if (const auto* e = left.get_if<CalcValue::Error>()) return error_over(*e, right);
  if (const auto* e = right.get_if<CalcValue::Error>()) return error_over(*e, left);
  const auto* ls = left.get_if<CalcValue::String>();
  const auto* rs = right.get_if<CalcValue::String>();
  if (ls && rs) return CalcValue::string(ls->text + rs->text);
  // A lone string is wrapped as a 1 by 1 array so that one loop serves strings and arrays alike.
  // The wrappers are named locals because the references below may point at them until the loop
  // ends.
  const ArrayRows single_left = ls ? ArrayRows{{ArrayElement::string(ls->text)}} : ArrayRows{};
  const ArrayRows single_right = rs ? ArrayRows{{ArrayElement::string(rs->text)}} : ArrayRows{};
  const ArrayRows& a = ls ? single_left : left.as<CalcValue::Array>().rows;
  const ArrayRows& b = rs ? single_right : right.as<CalcValue::Array>().rows;
  // The result takes the larger size in each direction: 3 rows by 1 column joined with 1 row by 4
  // columns gives 3 by 4, or 12 elements. Two small inputs can thus give a large result, so the
  // size is checked before anything is built.
  const std::size_t rows = std::max(a.size(), b.size());
  const std::size_t columns = std::max(functions::array_width(a), functions::array_width(b));
  if (!values::array_size_allowed(rows, columns)) return values::array_limit_error(cell);
  ArrayRows out(rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c)
      out[r].push_back(concat_elements(functions::element_broadcast(a, r, c), functions::element_broadcast(b, r, c)));
  return CalcValue::array(std::move(out));
}

// The nodes of a chain of one operator (a + b - c + ..., a & b & c ...), which the parser
// builds as a left-deep tree, from the root down to the innermost. Evaluating the chain from
// its leftmost operand by a loop makes a long sum cost one level of nesting, not one level per
// operator, while the operands are still read left to right.
template <typename Op>
std::vector<const Op*> operator_chain(const FormulaNode& node) {
  std::vector<const Op*> chain;
  // The walk goes down left operands alone. In a - (b - c) the bracketed part is a right operand,
  // so it stays out of the chain and is evaluated as an operand with its own nesting.
  for (const FormulaNode* n = &node; n->is<Op>(); n = &*n->as<Op>().left) chain.push_back(&n->as<Op>());
  return chain;
}

// Folds a chain of one operator from its leftmost operand: `read` gives an operand's value,
// `combine` joins the value so far with the next operand's by that link's operator.
template <typename Op, typename Read, typename Combine>
CalcValue fold_operator_chain(const FormulaNode& node, Read read, Combine combine) {
  const Op& op = node.as<Op>();
  // A single operator needs no chain, so no vector is built. The operands are read in separate
  // statements because C++ leaves the order of evaluating function arguments open, and left must
  // come before right.
  if (!op.left->template is<Op>()) {
    CalcValue left = read(*op.left);
    CalcValue right = read(*op.right);
    return combine(left, right, op);
  }
  const std::vector<const Op*> chain = operator_chain<Op>(node);
  // For 10 - 4 + 3 the chain holds the plus, then the minus. The innermost left operand 10 is read
  // first; going backwards, the minus gives 6 and the plus gives 9.
  CalcValue result = read(*chain.back()->left);
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    CalcValue right = read(*(*link)->right);
    // The link is passed along because one chain can mix operators, such as plus and minus. An
    // error in the value so far does not end the loop, so the operands to its right are still
    // read.
    result = combine(result, right, **link);
  }
  return result;
}

// Evaluates what is not the element-wise work of an aggregate's argument (a function call, a
// LAMBDA call) with the operand clip set aside; an array it gives then ends the clip.
template <typename Evaluate>
CalcValue evaluated_apart_from_clip(Model& model, Evaluate evaluate) {
  if (!model.operand_clip.active) return evaluate();
  CalcValue value;
  {
    // The pause has its own block so that it is over, and the clip is back in force, by the time
    // the finished value is checked against it.
    Model::OperandClipPause pause(model.operand_clip);
    value = evaluate();
  }
  return model.checked_for_clip(std::move(value));
}

}  // namespace

// Gives a node's value: a reference to one cell is read, but a wider range comes back unread, for
// the caller to measure and read. Callers that need the position instead of the contents use
// evaluate_reference_node.
CalcValue Model::evaluate_node(const FormulaNode& node, CellReferenceIndex cell) {
  // Tested before the guard is made, so a refused call leaves the depth as it was. This turns
  // endless recursion, such as a name whose formula uses itself, into an error value instead of a
  // stack overflow.
  if (depth > kMaxDepth) return nesting_limit(cell);
  DepthGuard guard(depth);
  switch (node.kind()) {
    case NodeKind::Boolean: return CalcValue::boolean(node.as<node::Boolean>().value);
    case NodeKind::Number: return CalcValue::number(node.as<node::Number>().value);
    case NodeKind::String: return CalcValue::string(unescape_quotes(node.as<node::String>().value));
    case NodeKind::Reference: {
      const auto& r = node.as<node::Reference>();
      return evaluate_cell(target_of(r.sheet_index, r.row, r.column, r.absolute_row, r.absolute_column, cell));
    }
    case NodeKind::Range: {
      const auto& r = node.as<node::Range>();
      const CellReferenceIndex a = target_of(r.sheet_index, r.row1, r.column1, r.absolute_row1, r.absolute_column1, cell);
      const CellReferenceIndex b = target_of(r.sheet_index, r.row2, r.column2, r.absolute_row2, r.absolute_column2, cell);
      // The corners are put in order after they are resolved, because mixed absolute and relative
      // rows can cross when a formula is copied. With an absolute row 5 and a relative row of -2,
      // a formula in row 4 gets rows 5 and 2, which become 2 to 5.
      return CalcValue::range({r.sheet_index, std::min(a.column, b.column), std::min(a.row, b.row)},
                              {r.sheet_index, std::max(a.column, b.column), std::max(a.row, b.row)});
    }
    case NodeKind::MissingSheetReference: return CalcValue::error(ErrorKind::REF, "Wrong reference", cell);
    case NodeKind::MissingSheetRange: return CalcValue::error(ErrorKind::REF, "Wrong range", cell);
    case NodeKind::RangeOperator: {
      const auto& op = node.as<node::RangeOperator>();
      // Both sides are evaluated as references, since evaluate_node would read a single cell and
      // lose the position that the operator needs as a corner.
      CalcValue left = evaluate_reference_node(*op.left, cell);
      CalcValue right = evaluate_reference_node(*op.right, cell);
      const auto* a = left.get_if<CalcValue::Range>();
      const auto* b = right.get_if<CalcValue::Range>();
      // Each side must come down to exactly one cell. A wider range, an error or a plain value on
      // either side gives #VALUE!, whatever kind of error the side had.
      if (a && b && a->left == a->right && b->left == b->right) return CalcValue::range(a->left, b->left);
      return CalcValue::error(ErrorKind::VALUE, "Invalid range", cell);
    }
    case NodeKind::Intersection: {
      // The rectangle both references cover; none, or references on two sheets, is #NULL!.
      // Each side is a reference on one sheet, else the operator has nothing to intersect.
      const auto& op = node.as<node::Intersection>();
      CalcValue left = evaluate_reference_node(*op.left, cell);
      // An error on the left is returned before the right side is evaluated at all.
      if (left.is<CalcValue::Error>()) return left;
      CalcValue right = evaluate_reference_node(*op.right, cell);
      if (right.is<CalcValue::Error>()) return right;
      const auto* a = left.get_if<CalcValue::Range>();
      const auto* b = right.get_if<CalcValue::Range>();
      if (!a || !b || a->left.sheet != a->right.sheet || b->left.sheet != b->right.sheet)
        return CalcValue::error(ErrorKind::VALUE, "Invalid intersection", cell);
      // Each side's corners are ordered here because evaluate_reference_node gives them as
      // written. Rows 2 to 8 and 5 to 12 meet in rows 5 to 8: the larger of the tops and the
      // smaller of the bottoms. If top then lies below bottom, the ranges share no row.
      const std::int32_t top = std::max(std::min(a->left.row, a->right.row), std::min(b->left.row, b->right.row));
      const std::int32_t bottom = std::min(std::max(a->left.row, a->right.row), std::max(b->left.row, b->right.row));
      const std::int32_t first =
          std::max(std::min(a->left.column, a->right.column), std::min(b->left.column, b->right.column));
      const std::int32_t last =
          std::min(std::max(a->left.column, a->right.column), std::max(b->left.column, b->right.column));
      if (a->left.sheet != b->left.sheet || top > bottom || first > last)
        return CalcValue::error(ErrorKind::NULL_, "Empty intersection", cell);
      return CalcValue::range({a->left.sheet, first, top}, {a->left.sheet, last, bottom});
    }
    case NodeKind::Concatenate:
      return fold_operator_chain<node::Concatenate>(
          node, [&](const FormulaNode& operand) { return evaluate_node_to_value(operand, cell); },
          [&](const CalcValue& left, const CalcValue& right, const node::Concatenate&) {
            // Each link's result is charged, not just the last. Three operators over arrays of 100
            // elements charge 300 for results, on top of what reading the operand ranges has cost.
            return charged_for_elements(concatenate_values(left, right, cell), cell);
          });
    case NodeKind::Sum:
      return fold_operator_chain<node::Sum>(
          node, [&](const FormulaNode& operand) { return get_number(operand, cell); },
          [&](const CalcValue& left, const CalcValue& right, const node::Sum& op) {
            // The operator is taken from the link and not from the root node, because additions
            // and subtractions share one chain.
            return charged_for_elements(
                values::broadcast_numeric_op(left, right, op.kind == SumOperator::Add ? add : subtract, cell), cell);
          });
    case NodeKind::Product:
      // Multiplication and division share a chain too and are folded left to right, so 12 / 4 * 3
      // is 3 * 3 = 9.
      return fold_operator_chain<node::Product>(
          node, [&](const FormulaNode& operand) { return get_number(operand, cell); },
          [&](const CalcValue& left, const CalcValue& right, const node::Product& op) {
            return charged_for_elements(
                values::broadcast_numeric_op(left, right, op.kind == ProductOperator::Times ? multiply : divide, cell),
                cell);
          });
    case NodeKind::Power: {
      const auto& op = node.as<node::Power>();
      // Powers are not folded as a chain, so each nested power costs a further level of depth.
      CalcValue left = get_number(*op.left, cell);
      CalcValue right = get_number(*op.right, cell);
      return charged_for_elements(values::broadcast_numeric_op(left, right, values::power, cell), cell);
    }
    case NodeKind::Compare: {
      const auto& op = node.as<node::Compare>();
      return charged_for_elements(evaluate_binary_operation(op.kind, *op.left, *op.right, cell), cell);
    }
    case NodeKind::Unary: {
      const auto& op = node.as<node::Unary>();
      CalcValue value = get_number(*op.child, cell);
      // Every operator other than minus is treated as percent here, so 50% becomes 0.5.
      auto apply = [&](double x) { return op.kind == UnaryOperator::Minus ? -x : x / 100; };
      if (auto* number = value.get_if<CalcValue::Number>()) return CalcValue::number(apply(number->value));
      if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
        // Charged before the loop, so an array that goes over the work limit is refused without
        // being changed.
        if (!charge_elements(evaluate_node_element_count(array->rows))) return values::element_work_limit_error(cell);
        for (auto& row : array->rows) {
          for (ArrayElement& element : row) {
            // An error element keeps its own kind. Without this test element_number would give
            // nothing for it and it would turn into #VALUE!.
            if (element.is_error()) continue;
            std::optional<double> x = element_number(*this, element);
            // Text that is not a number spoils its own element alone; the rest of the array is
            // still computed.
            element = x ? ArrayElement::number(apply(*x)) : ArrayElement::error(ErrorKind::VALUE);
          }
        }
      }
      return value;
    }
    case NodeKind::Function: {
      const auto& call = node.as<node::Function>();
      return evaluated_apart_from_clip(*this, [&] {
        // Tested first, because calls with a multi-area argument have an evaluation path of their
        // own; other calls go straight to the function.
        if (has_multi_area_argument(call)) return evaluate_multi_area_call(*this, call, cell);
        return evaluate_function_node(call, cell);
      });
    }
    case NodeKind::LambdaDefinition: {
      const auto& lambda = node.as<node::LambdaDefinition>();
      return store_lambda(lambda.parameters, *lambda.body);
    }
    case NodeKind::ExpressionCall: {
      const auto& call = node.as<node::ExpressionCall>();
      return evaluated_apart_from_clip(*this, [&] {
        // The callee is evaluated before the arguments, which are handed over as unevaluated
        // nodes.
        CalcValue callee = evaluate_node(*call.callee, cell);
        return call_lambda(callee, call.args, cell);
      });
    }
    case NodeKind::UnknownFunction: {
      // The same node is evaluated again with the clip paused. The second pass finds the clip
      // inactive and goes on below, which is what ends the recursion; the detour costs one extra
      // level of depth.
      if (operand_clip.active)
        return evaluated_apart_from_clip(*this, [&] { return evaluate_node(node, cell); });
      const auto& call = node.as<node::UnknownFunction>();
      // A name bound to a variable, such as a LAMBDA parameter, is settled here and never falls
      // back to a defined name with the same spelling.
      if (call.binding) {
        const CalcValue* bound = variable_scopes.get(*call.binding);
        if (!bound)
          return CalcValue::error(ErrorKind::NAME, "Variable \"" + call.name + "\" not found in scope.", cell);
        // Copied out of the scopes first, because the call works with those same scopes and a
        // pointer into them need not stay valid.
        const CalcValue callee = *bound;
        return call_lambda(callee, call.args, cell);
      }
      const std::string key = text::lower(call.name);
      // Names are looked up in lower case, first on the evaluating cell's sheet and then in the
      // workbook, so a sheet's own name hides a workbook name. A name that is found but holds no
      // LAMBDA still ends in the unknown function error.
      const NameDefinition* found = lookup_scoped_name(NameKey{cell.sheet, key});
      if (!found) found = lookup_scoped_name(NameKey{std::nullopt, key});
      if (found) {
        if (const auto* lambda = std::get_if<NameDefinition::Lambda>(&found->data)) {
          const CalcValue callee = store_lambda(lambda->parameters, *lambda->body);
          return call_lambda(callee, call.args, cell);
        }
      }
      return CalcValue::error(ErrorKind::NAME, "Invalid function: " + call.name, cell, ErrorCause::unknown_function);
    }
    case NodeKind::Array: return checked_for_clip(CalcValue::array(node.as<node::Array>().rows));
    case NodeKind::DefinedName: {
      const auto& name = node.as<node::DefinedName>();
      std::optional<NameDefinition> definition = find_defined_name_node(name.name, name.scope);
      if (!definition)
        return CalcValue::error(ErrorKind::NAME, "Defined name \"" + name.name + "\" not found.", cell);
      if (const auto* one = std::get_if<NameDefinition::Cell>(&definition->data)) return evaluate_cell(one->cell);
      if (const auto* area = std::get_if<NameDefinition::Area>(&definition->data))
        return CalcValue::range(area->left, area->right);
      if (const auto* lambda = std::get_if<NameDefinition::Lambda>(&definition->data))
        return store_lambda(lambda->parameters, *lambda->body);
      if (const auto* formula = std::get_if<NameDefinition::Formula>(&definition->data)) {
        // A shared hold on the tree keeps its nodes alive until the evaluation below has returned,
        // even if the name is redefined meanwhile.
        const std::shared_ptr<const FormulaNode> tree = formula->tree;
        // The formula is evaluated in the calling cell, so relative references inside a name shift
        // with each cell that uses it.
        return evaluate_node(*tree, cell);
      }
      return CalcValue::error(ErrorKind::NAME, "Defined name \"" + name.name + "\" is not a valid formula.", cell);
    }
    case NodeKind::TableName:
      return CalcValue::error(ErrorKind::NAME, "table name \"" + node.as<node::TableName>().name + "\" not supported.",
                              cell);
    case NodeKind::Variable: {
      CalcValue value = evaluate_variable(node, cell);
      // A variable bound to one cell gives that cell's value, just as a written reference would. A
      // wider range stays a range; evaluate_reference_node skips this step and keeps even a single
      // cell as a position.
      if (const auto* range = value.get_if<CalcValue::Range>(); range && range->left == range->right)
        return evaluate_cell(range->left);
      return checked_for_clip(std::move(value));
    }
    case NodeKind::ImplicitIntersection: {
      CalcValue value = evaluate_reference_node(*node.as<node::ImplicitIntersection>().child, cell);
      // An array has no position to intersect with, so its top left element is taken wherever the
      // formula stands.
      if (const auto* array = value.get_if<CalcValue::Array>()) return array_top_left_value(array->rows, cell);
      return implicit_intersection(std::move(value), cell);
    }
    case NodeKind::SpillReference: {
      CalcValue value = evaluate_reference_node(*node.as<node::SpillReference>().child, cell);
      const auto* range = value.get_if<CalcValue::Range>();
      // The operator extends a cell to its spilled area, so the operand must be a position and
      // just one cell; a plain value or a wider range is refused.
      if (!range || range->left != range->right)
        return CalcValue::error(ErrorKind::ERROR,
                                "The spill operator in " + cell_reference_text(cell) + " needs a reference to one cell.",
                                cell);
      const CellReferenceIndex anchor = range->left;
      // The anchor is evaluated before its stored form is read below, so that the size used is the
      // one after its calculation. The value itself matters only if it is a circular reference;
      // with any other error the size is still looked up.
      CalcValue anchor_value = evaluate_cell(anchor);
      // Reported again with this cell as its origin, instead of passing on the anchor's own error.
      if (const auto* e = anchor_value.get_if<CalcValue::Error>(); e && e->kind == ErrorKind::CIRC)
        return CalcValue::error(ErrorKind::CIRC, "Circular reference detected", cell);
      Result<Worksheet*> sheet = worksheet(anchor.sheet);
      if (!sheet)
        return CalcValue::error(ErrorKind::REF,
                                "Sheet index " + std::to_string(anchor.sheet) + " not found: " + sheet.error().message,
                                cell);
      if (!is_valid_row(anchor.row) || !is_valid_column(anchor.column))
        return CalcValue::error(ErrorKind::REF, "Row or column is outside valid range.", cell);
      std::optional<CellView> stored = cell_at(anchor.sheet, anchor.row, anchor.column);
      if (!stored) return CalcValue::error(ErrorKind::REF, "Cell does not exist.", cell);
      // An ordinary formula counts as a spill of one cell. An array formula brings its stored
      // size, and a cell holding a constant is refused.
      std::int32_t width = 1;
      std::int32_t height = 1;
      if (const auto* array = (*stored)->get_if<StoredCell::ArrayFormula>()) {
        width = static_cast<std::int32_t>(array->columns);
        height = static_cast<std::int32_t>(array->rows);
      } else if (!(*stored)->is<StoredCell::Formula>()) {
        return CalcValue::error(ErrorKind::REF, "Cell does not contain a formula.", cell);
      }
      // The anchor counts as part of the area, hence the minus one: C2 with a width of 3 and a
      // height of 4 gives C2:E5.
      return CalcValue::range(anchor, {anchor.sheet, anchor.column + width - 1, anchor.row + height - 1});
    }
    case NodeKind::Error: return CalcValue::error(node.as<node::Error>().kind, std::string(), cell);
    case NodeKind::ParseError: {
      const auto& e = node.as<node::ParseError>();
      return CalcValue::error(ErrorKind::ERROR, "Error parsing " + e.formula + ": " + e.message, cell);
    }
    case NodeKind::EmptyArgument: return CalcValue::empty_arg();
    case NodeKind::StructuredReference: return evaluate_node(*node.as<node::StructuredReference>().target, cell);
    case NodeKind::Union:
    case NodeKind::SheetSpan: return multi_area_value(node, cell);
  }
  return CalcValue::error(ErrorKind::ERROR, "Unknown node", cell);
}

// Evaluates a node but keeps references as ranges, without reading the cells. Other kinds of node
// go to evaluate_node, so the result can be any value and callers must test for a range.
CalcValue Model::evaluate_reference_node(const FormulaNode& node, CellReferenceIndex cell) {
  switch (node.kind()) {
    case NodeKind::StructuredReference:
      return evaluate_reference_node(*node.as<node::StructuredReference>().target, cell);
    case NodeKind::Reference: {
      const auto& r = node.as<node::Reference>();
      const CellReferenceIndex target = target_of(r.sheet_index, r.row, r.column, r.absolute_row, r.absolute_column, cell);
      return CalcValue::range(target, target);
    }
    case NodeKind::Range: {
      const auto& r = node.as<node::Range>();
      // The corners stay as written here, unlike in evaluate_node, so code that compares rows or
      // columns has to order them itself.
      return CalcValue::range(target_of(r.sheet_index, r.row1, r.column1, r.absolute_row1, r.absolute_column1, cell),
                              target_of(r.sheet_index, r.row2, r.column2, r.absolute_row2, r.absolute_column2, cell));
    }
    case NodeKind::DefinedName: {
      const auto& name = node.as<node::DefinedName>();
      std::optional<NameDefinition> definition = find_defined_name_node(name.name, name.scope);
      if (definition) {
        if (const auto* one = std::get_if<NameDefinition::Cell>(&definition->data))
          return CalcValue::range(one->cell, one->cell);
        if (const auto* area = std::get_if<NameDefinition::Area>(&definition->data))
          return CalcValue::range(area->left, area->right);
        if (const auto* formula = std::get_if<NameDefinition::Formula>(&definition->data)) {
          // This path calls itself for a name's formula without passing through evaluate_node, so
          // it must count depth itself. Otherwise two names that refer to each other would recurse
          // without end.
          if (depth > kMaxDepth) return nesting_limit(cell);
          DepthGuard guard(depth);
          const std::shared_ptr<const FormulaNode> tree = formula->tree;
          return evaluate_reference_node(*tree, cell);
        }
      }
      // Reached for a missing name, a LAMBDA or a definition of no usable kind; evaluate_node
      // gives the error or stores the LAMBDA.
      return evaluate_node(node, cell);
    }
    case NodeKind::Variable: return evaluate_variable(node, cell);
    case NodeKind::ImplicitIntersection: {
      CalcValue value = evaluate_reference_node(*node.as<node::ImplicitIntersection>().child, cell);
      if (const auto* array = value.get_if<CalcValue::Array>()) return array_top_left_value(array->rows, cell);
      if (const auto* range = value.get_if<CalcValue::Range>()) {
        const CalcValue::Range r = *range;
        if (r.left.sheet == r.right.sheet) {
          if (r.left == r.right) return value;
          // The same choice as in implicit_intersection, but the result is the position and not
          // the contents. For A1:A10 in a formula on row 4, this gives the range A4:A4.
          if (cell.row >= r.left.row && cell.row <= r.right.row && r.left.column == r.right.column)
            return CalcValue::range({r.left.sheet, r.left.column, cell.row}, {r.left.sheet, r.left.column, cell.row});
          if (r.left.row == r.right.row && cell.column >= r.left.column && cell.column <= r.right.column)
            return CalcValue::range({r.left.sheet, cell.column, r.left.row}, {r.left.sheet, cell.column, r.left.row});
        }
        return implicit_intersection_failure(*this, cell);
      }
      return value;
    }
    default: return evaluate_node(node, cell);
  }
}

// Brings a range down to the value of one cell. In C4, A1:A10 reads A4; in C12 no row matches and
// the result is #VALUE!. A value that is not a range passes through, and a range over several
// sheets fails.
CalcValue Model::implicit_intersection(CalcValue value, CellReferenceIndex cell) {
  const auto* range = value.get_if<CalcValue::Range>();
  if (!range) return value;
  const CalcValue::Range r = *range;
  std::optional<CellReferenceIndex> found;
  if (r.left.sheet == r.right.sheet) {
    // A one-column range meets the cell's row, a one-row range its column; a one-row range on
    // the cell's own row must still intersect by column.
    if (r.left.row == r.right.row && r.left.column == r.right.column) {
      // A single cell is taken wherever it lies, with no need to share the formula's row or
      // column.
      found = r.left;
    } else if (r.left.column == r.right.column && cell.row >= r.left.row && cell.row <= r.right.row) {
      found = CellReferenceIndex{r.left.sheet, r.left.column, cell.row};
    } else if (r.left.row == r.right.row && cell.column >= r.left.column && cell.column <= r.right.column) {
      found = CellReferenceIndex{r.left.sheet, cell.column, r.left.row};
    }
  }
  if (!found) return implicit_intersection_failure(*this, cell);
  return evaluate_cell(*found);
}

// Prepares an operand for concatenation: the result is an error, an array or a string. Arrays keep
// their typed elements, which concat_elements turns into text later; a single value becomes text
// here.
CalcValue Model::evaluate_node_to_value(const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate_node(node, cell);
  if (value.is<CalcValue::Error>() || value.is<CalcValue::Array>()) return value;
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    Expected<CalcValue::Range, CalcValue> area = operand_area(*range, cell);
    // The refusal, already a complete error value, becomes the operand's value, and no cell of the
    // range is read.
    if (!area) return std::move(area.error());
    return CalcValue::array(get_range_values(area->left, area->right, cell));
  }
  Arg<std::string> text = functions::value_to_text(*this, std::move(value), cell);
  if (!text) return text.error();
  return CalcValue::string(std::move(*text));
}

// Like evaluate_node_to_value, but a single value keeps its type, because a comparison must be
// able to tell the number 1 from the text "1".
CalcValue Model::evaluate_operand(const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate_node(node, cell);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    Expected<CalcValue::Range, CalcValue> area = operand_area(*range, cell);
    if (!area) return std::move(area.error());
    return CalcValue::array(get_range_values(area->left, area->right, cell));
  }
  return value;
}

// Decides how much of a range an operand may read and charges for it before any cell is read. The
// result is the range itself, a shorter one with the same top left corner while a clip is active,
// or an error value.
Expected<CalcValue::Range, CalcValue> Model::operand_area(const CalcValue::Range& range, CellReferenceIndex cell) {
  if (range.left.sheet != range.right.sheet)
    return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
  // Widened before subtracting, so that neither the counts nor their product below can overflow 32
  // bits.
  const std::int64_t rows = std::int64_t{range.right.row} - range.left.row + 1;
  const std::int64_t columns = std::int64_t{range.right.column} - range.left.column + 1;
  if (rows <= 0 || columns <= 0) return range;
  OperandClip& clip = operand_clip;
  if (clip.active && !clip.failed) {
    // The first range read under a clip fixes both the full shape and the block to read; later
    // ranges must match that shape, so that elements at equal offsets still line up.
    if (!clip.used) {
      clip.used = true;
      clip.rows = rows;
      clip.columns = columns;
      clip.block_rows = static_cast<std::int32_t>(rows);
      clip.block_columns = static_cast<std::int32_t>(columns);
      // A range within the limit keeps its full size as the block, and the sheets' extents are not
      // looked up.
      if (rows * columns > values::kMaxArrayElements) {
        // Every sheet's used area, as offsets from any corner: a row or column past it is empty
        // in every range read, wherever it starts.
        std::int64_t used_rows = 1;
        std::int64_t used_columns = 1;
        for (const Worksheet& sheet : worksheets) {
          const CellExtent extent = sheet.dimension();
          used_rows = std::max<std::int64_t>(used_rows, extent.last_row);
          used_columns = std::max<std::int64_t>(used_columns, extent.last_column);
        }
        if (rows > used_rows) {
          // One row beyond the used rows is kept to stand for all the empty ones. With 200 used
          // rows and 5 used columns, a range of 1,048,576 rows by 3 columns is read as 201 by 3,
          // or 603 elements.
          clip.block_rows = static_cast<std::int32_t>(used_rows + 1);
          clip.block_columns = static_cast<std::int32_t>(std::min(columns, used_columns));
        } else if (columns > used_columns) {
          // When the rows fit, the spare empty line is a column instead: with the same used area,
          // 2 rows by 16,384 columns is read as 2 by 6.
          clip.block_columns = static_cast<std::int32_t>(used_columns + 1);
        }
      }
    } else if (clip.rows != rows || clip.columns != columns) {
      // After a mismatch this range, and later ones under the same clip, go by the ordinary
      // full-size limits at the end.
      clip.failed = true;
    }
    if (!clip.failed) {
      // The limit is tested before charging, so a refused range costs nothing. What counts is the
      // block and not the written range, which is how a whole column can pass.
      if (std::int64_t{clip.block_rows} * clip.block_columns > values::kMaxArrayElements) return values::array_limit_error(cell);
      if (!charge_elements(std::int64_t{clip.block_rows} * clip.block_columns)) return values::element_work_limit_error(cell);
      if (clip.cut()) {
        // Recorded whole: a spill written later anywhere in the range must come before this read.
        record_range_read(range.left.sheet, range.left.column, range.left.row, range.right.column, range.right.row);
        // Every operand is cut from its own top left corner to the same block: 201 rows by 3
        // columns gives A1:C201 for one range and E1:G201 for another.
        return CalcValue::Range{range.left, {range.left.sheet, range.left.column + clip.block_columns - 1,
                                             range.left.row + clip.block_rows - 1}};
      }
      return range;
    }
  }
  // Without a usable clip the whole range counts, both against the size limit and as work.
  if (rows * columns > values::kMaxArrayElements) return values::array_limit_error(cell);
  if (!charge_elements(rows * columns)) return values::element_work_limit_error(cell);
  return range;
}

// Charges a result by its number of elements and passes it on, or replaces it with the limit
// error. A single value is free. The array already exists at this point, so the charge holds back
// further work, not the work just done.
CalcValue Model::charged_for_elements(CalcValue&& value, CellReferenceIndex cell) {
  if (const auto* array = value.get_if<CalcValue::Array>(); array && !charge_elements(evaluate_node_element_count(array->rows)))
    return values::element_work_limit_error(cell);
  return std::move(value);
}

CalcValue Model::evaluate_binary_operation(CompareOperator op, const FormulaNode& left, const FormulaNode& right,
                                           CellReferenceIndex cell) {
  // Both operands are evaluated before either is tested for an error; if both fail, the left error
  // is returned. Unlike in concatenation, an error against an array gives one error and not an
  // array of them.
  CalcValue a = evaluate_operand(left, cell);
  CalcValue b = evaluate_operand(right, cell);
  if (a.is<CalcValue::Error>()) return a;
  if (b.is<CalcValue::Error>()) return b;
  const auto* array_a = a.get_if<CalcValue::Array>();
  const auto* array_b = b.get_if<CalcValue::Array>();
  if (!array_a && !array_b) {
    return CalcValue::boolean(values::comparison_holds(op, a, b));
  }
  // A single value becomes a 1 by 1 array, so that it can be compared with each element of the
  // other side. These locals must outlive x and y, which may refer to them.
  const ArrayRows single_a = array_a ? ArrayRows{} : ArrayRows{{functions::value_to_array_element(a)}};
  const ArrayRows single_b = array_b ? ArrayRows{} : ArrayRows{{functions::value_to_array_element(b)}};
  const ArrayRows& x = array_a ? array_a->rows : single_a;
  const ArrayRows& y = array_b ? array_b->rows : single_b;
  const std::size_t rows = std::max(x.size(), y.size());
  const std::size_t columns = std::max(functions::array_width(x), functions::array_width(y));
  // Checked before the result is built, since a column against a row multiplies: 1,000 rows
  // against 1,000 columns asks for 1,000,000 elements.
  if (!values::array_size_allowed(rows, columns)) return values::array_limit_error(cell);
  ArrayRows out(rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < columns; ++c)
      out[r].push_back(values::compare_for_operator(
          op, CalcValue::from_array_element(functions::element_broadcast(x, r, c), cell),
          CalcValue::from_array_element(functions::element_broadcast(y, r, c), cell)));
  return CalcValue::array(std::move(out));
}

// Gives the bound value just as it is, including an unread range; the caller chooses whether to
// read it.
CalcValue Model::evaluate_variable(const FormulaNode& node, CellReferenceIndex cell) {
  const auto* variable = node.get_if<node::Variable>();
  if (!variable) return CalcValue::error(ErrorKind::ERROR, "Not a variable", cell);
  // Two different failures: here the name was never tied to a variable, while below it was tied to
  // one that has no value in the current scopes.
  if (!variable->binding)
    return CalcValue::error(ErrorKind::NAME, "Variable name \"" + variable->name + "\" not found", cell);
  const CalcValue* bound = variable_scopes.get(*variable->binding);
  if (!bound) return CalcValue::error(ErrorKind::NAME, "Variable \"" + variable->name + "\" not found in scope", cell);
  return *bound;
}

// Prepares an operand for arithmetic. Numbers, errors and arrays pass unchanged, and array
// elements are converted later by the operator. A boolean becomes 1 or 0, empty becomes 0, and
// text must parse in the model's locale or the result is #VALUE!.
CalcValue Model::get_number(const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate_node(node, cell);
  if (value.is<CalcValue::Number>() || value.is<CalcValue::Error>() || value.is<CalcValue::Array>()) return value;
  if (const auto* boolean = value.get_if<CalcValue::Boolean>()) return CalcValue::number(boolean->value ? 1 : 0);
  if (const auto* string = value.get_if<CalcValue::String>()) {
    if (std::optional<double> read = number_format::parse_formatted_number(*locale, string->text))
      return CalcValue::number(*read);
    return CalcValue::error(ErrorKind::VALUE, "Expecting number", cell);
  }
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return CalcValue::number(0);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    Expected<CalcValue::Range, CalcValue> area = operand_area(*range, cell);
    if (!area) return std::move(area.error());
    // Taken from the returned area and not from the value, because a clip may have shortened it.
    const CalcValue::Range r = *area;
    ArrayRows rows;
    rows.reserve(static_cast<std::size_t>(r.right.row - r.left.row + 1));
    for (std::int32_t row = r.left.row; row <= r.right.row; ++row) {
      // Asked once per row, so a long read can end early. The half-filled array is dropped and an
      // empty cell returned in its place.
      if (stop_at_safe_point()) return CalcValue::empty_cell();
      std::vector<ArrayElement> line;
      for (std::int32_t column = r.left.column; column <= r.right.column; ++column) {
        CalcValue item = evaluate_cell({r.left.sheet, column, row});
        // These kinds are not single values that an element could hold, so they count as 0 here.
        // Errors are not among them and take the other branch.
        if (item.is<CalcValue::Range>() || item.is<CalcValue::Array>() || item.is<CalcValue::Lambda>() ||
            item.is<CalcValue::EmptyArg>())
          line.push_back(ArrayElement::number(0));
        else
          line.push_back(functions::value_to_array_element(item));
      }
      rows.push_back(std::move(line));
    }
    return CalcValue::array(std::move(rows));
  }
  return CalcValue::error(ErrorKind::VALUE, "LAMBDA cannot be used as a number", cell);
}

// The first row is tested as well as the list of rows, since an array can have a row with no
// elements; both cases give #CALC!.
CalcValue Model::array_top_left_value(const ArrayRows& rows, CellReferenceIndex cell) const {
  if (rows.empty() || rows.front().empty()) return CalcValue::error(ErrorKind::CALC, "Empty array", cell);
  return CalcValue::from_array_element(rows.front().front(), cell);
}

// Reads a one-column or one-row run of cells in order from its start. Just one of the two end
// coordinates is used: right_row for a column, right_column for a row. Rows 3 to 7 give 5 values.
std::vector<CalcValue> Model::evaluate_vector_cells(CellReferenceIndex left, std::int32_t right_column,
                                                    std::int32_t right_row, bool is_column) {
  // Ends that lie before the start give a count of 0. A negative count cast to an unsigned size
  // would ask reserve for an enormous amount.
  const std::int64_t n =
      std::max<std::int64_t>(0, is_column ? std::int64_t{right_row} - left.row + 1 : std::int64_t{right_column} - left.column + 1);
  std::vector<CalcValue> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const auto step = static_cast<std::int32_t>(i);
    out.push_back(evaluate_cell(is_column ? CellReferenceIndex{left.sheet, left.column, left.row + step}
                                          : CellReferenceIndex{left.sheet, left.column + step, left.row}));
  }
  return out;
}

}  // namespace vantrel

namespace vantrel {

// Tells whether a node stands for a place in the workbook. Most kinds are judged by form alone; an
// intersection, a name, a variable or an INDEX call may have to be evaluated, so asking can cost
// real work.
bool Model::node_is_reference(const FormulaNode& node, CellReferenceIndex cell) {
  switch (node.kind()) {
    case NodeKind::StructuredReference: return node_is_reference(*node.as<node::StructuredReference>().target, cell);
    case NodeKind::Reference:
    case NodeKind::Range:
    case NodeKind::RangeOperator: return true;
    case NodeKind::SheetSpan: {
      const auto& span = node.as<node::SheetSpan>();
      // A span counts once both its end sheets are known.
      return span.first_index && span.last_index;
    }
    case NodeKind::Union: {
      const NodeList& areas = node.as<node::Union>().areas;
      // One area that is not a reference makes the whole union none, and the areas after it are
      // not looked at.
      return std::all_of(areas.begin(), areas.end(), [&](const FormulaNode& area) { return node_is_reference(area, cell); });
    }
    // An intersection with no cell is #NULL!, no reference.
    case NodeKind::Intersection:
    case NodeKind::DefinedName:
    // The answer depends on the content: a name for A1:B2 is a reference, one whose formula gives
    // a number is not.
    case NodeKind::Variable: return evaluate_reference_node(node, cell).is<CalcValue::Range>();
    case NodeKind::Function: {
      const auto& call = node.as<node::Function>();
      // Answered without evaluating the call, so it holds even for a call that would end in an
      // error.
      if (call.kind == FunctionKind::INDIRECT || call.kind == FunctionKind::OFFSET) return true;
      // INDEX gives a reference if it picks from one. The first argument is tested before the call
      // is evaluated, so INDEX over an array constant is turned down without running, and a
      // position that gives an error is no reference.
      if (call.kind == FunctionKind::INDEX)
        return !call.args.empty() && node_is_reference(call.args.front(), cell) &&
               !evaluate_reference_node(node, cell).is<CalcValue::Error>();
      return false;
    }
    default: return false;
  }
}

}  // namespace vantrel
