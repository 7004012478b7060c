// TRUE, FALSE, IF, IFERROR, IFNA, IFS, NOT, SWITCH, and the hand-over of AND, OR and XOR.
#include <algorithm>

#include "expressions/text.h"
#include "functions/arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {
namespace {

// An operand of an element-wise function: an array (ranges read into one) or one element.
ArrayRows operand_rows(Model& model, CalcValue value, CellReferenceIndex cell) {
  // The value is this function's own copy, so its rows can be moved out.
  if (auto* array = std::get_if<CalcValue::Array>(&value.data)) return std::move(array->rows);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    // A range across two sheets, or one that cannot be read, becomes a single error element
    // instead of a returned error. Callers then broadcast it like any other one-element operand.
    if (range->left.sheet == range->right.sheet) {
      Arg<ArrayRows> rows = range_values(model, range->left, range->right, cell);
      if (rows) return std::move(*rows);
      return ArrayRows{{ArrayElement::error(ErrorKind::ERROR)}};
    }
    return ArrayRows{{ArrayElement::error(ErrorKind::ERROR)}};
  }
  return ArrayRows{{value_to_array_element(value)}};
}

// The truth of an array element: a Boolean, or its error element.
std::optional<bool> element_truth(const ArrayElement& element, ArrayElement& error) {
  // The error parameter is written only when no truth value is returned, so callers read it only
  // then. Numbers are true unless 0 and empty elements are false. Text counts only as "true" or
  // "false" in any case, so "1" as text is #VALUE!.
  if (element.is_boolean()) return std::get<bool>(element.data);
  if (element.is_number()) return std::get<double>(element.data) != 0;
  if (element.is_empty()) return false;
  if (element.is_string()) {
    const std::string lower = text::lower(std::get<std::string>(element.data));
    if (lower == "true") return true;
    if (lower == "false") return false;
    error = ArrayElement::error(ErrorKind::VALUE);
    return std::nullopt;
  }
  // What remains is passed on as it is, so an error element keeps its own kind.
  error = element;
  return std::nullopt;
}

// Null operands are skipped, which lets IF pass nullptr for a missing third argument.
std::size_t max_rows(std::initializer_list<const ArrayRows*> operands) {
  std::size_t n = 0;
  for (const ArrayRows* rows : operands)
    if (rows) n = std::max(n, rows->size());
  return n;
}

std::size_t max_columns(std::initializer_list<const ArrayRows*> operands) {
  std::size_t n = 0;
  for (const ArrayRows* rows : operands)
    if (rows) n = std::max(n, array_width(*rows));
  return n;
}

}  // namespace

CalcValue fn_true(Model&, const NodeList&, CellReferenceIndex) {
  return CalcValue::boolean(true);
}

CalcValue fn_false(Model&, const NodeList&, CellReferenceIndex) {
  return CalcValue::boolean(false);
}

// A single condition evaluates only the branch it chooses. An array or range condition evaluates
// every given branch once, up front, and picks element by element. Without a third argument a
// false condition gives FALSE in both cases.
CalcValue fn_if(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue condition = evaluate(model, args[0], cell);
  if (condition.is<CalcValue::Error>()) return condition;
  if (condition.is<CalcValue::Array>() || condition.is<CalcValue::Range>()) {
    const ArrayRows conditions = operand_rows(model, std::move(condition), cell);
    const ArrayRows then_rows = operand_rows(model, evaluate(model, args[1], cell), cell);
    std::optional<ArrayRows> else_rows;
    if (args.size() == 3) else_rows = operand_rows(model, evaluate(model, args[2], cell), cell);
    // The result covers the largest operand in each direction: a 3x1 condition with a 1x2 second
    // argument gives 3x2.
    const std::size_t rows = max_rows({&conditions, &then_rows, else_rows ? &*else_rows : nullptr});
    const std::size_t columns = max_columns({&conditions, &then_rows, else_rows ? &*else_rows : nullptr});
    ArrayRows out(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      out[r].reserve(columns);
      for (std::size_t c = 0; c < columns; ++c) {
        ArrayElement error = ArrayElement::empty();
        std::optional<bool> truth = element_truth(element_broadcast(conditions, r, c), error);
        // An error in the condition fills only its own position; the others are still worked out.
        if (!truth) out[r].push_back(error);
        else if (*truth) out[r].push_back(element_broadcast(then_rows, r, c));
        else if (else_rows) out[r].push_back(element_broadcast(*else_rows, r, c));
        else out[r].push_back(ArrayElement::boolean(false));
      }
    }
    return CalcValue::array(std::move(out));
  }
  Arg<bool> truth = value_to_boolean(model, std::move(condition), cell);
  if (!truth) return truth.error();
  if (*truth) return evaluate(model, args[1], cell);
  if (args.size() == 3) return evaluate(model, args[2], cell);
  return CalcValue::boolean(false);
}

namespace {

// For a single value the fallback is evaluated only when an error is caught. For an array or range
// it is evaluated once in any case, since it also takes part in the size of the result.
CalcValue if_error_body(Model& model, const NodeList& args, CellReferenceIndex cell, bool only_na) {
  CalcValue value = evaluate(model, args[0], cell);
  // IFERROR catches every kind, IFNA only #N/A; an error not caught stays in the result.
  auto caught = [only_na](ErrorKind kind) { return !only_na || kind == ErrorKind::NA; };
  if (const auto* error = value.get_if<CalcValue::Error>()) {
    if (caught(error->kind)) return evaluate(model, args[1], cell);
    return value;
  }
  if (!value.is<CalcValue::Array>() && !value.is<CalcValue::Range>()) return value;
  const ArrayRows first = operand_rows(model, std::move(value), cell);
  const ArrayRows fallback = operand_rows(model, evaluate(model, args[1], cell), cell);
  const std::size_t rows = max_rows({&first, &fallback});
  const std::size_t columns = max_columns({&first, &fallback});
  ArrayRows out(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) {
      // A single row or column of the first operand repeats, so each index along it is inside.
      // Otherwise positions past its edge take the fallback: with a 2x2 value and a 3x1 fallback
      // the result is 3x2, and at r = 2 neither test on the rows holds, so the third row comes
      // from the fallback.
      const bool inside = (first.size() == 1 || r < first.size()) && (array_width(first) == 1 || c < array_width(first));
      const ArrayElement& element = element_broadcast(first, r, c);
      const bool take_fallback =
          !inside || (element.is_error() && caught(std::get<ErrorKind>(element.data)));
      out[r].push_back(take_fallback ? element_broadcast(fallback, r, c) : element);
    }
  }
  return CalcValue::array(std::move(out));
}

}  // namespace

CalcValue fn_iferror(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return if_error_body(model, args, cell, false);
}

CalcValue fn_ifna(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return if_error_body(model, args, cell, true);
}

// Tests are read in order, and the first true one ends the search, so later tests and values are
// not evaluated. An error in a test reached before that is the result. Arguments must come in
// pairs, because args[i + 1] is read without a check.
CalcValue fn_ifs(Model& model, const NodeList& args, CellReferenceIndex cell) {
  for (std::size_t i = 0; i < args.size(); i += 2) {
    Arg<bool> truth = boolean_argument(model, args[i], cell);
    if (!truth) return truth.error();
    if (*truth) return evaluate(model, args[i + 1], cell);
  }
  return CalcValue::error(ErrorKind::NA, "Did not find a match", cell);
}

// Arrays are negated in place, element by element, and an element with no truth value is replaced
// by its error while the rest go on.
CalcValue fn_not(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = evaluate_operand(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
    for (auto& row : array->rows) {
      for (ArrayElement& element : row) {
        ArrayElement error = ArrayElement::empty();
        std::optional<bool> truth = element_truth(element, error);
        element = truth ? ArrayElement::boolean(!*truth) : error;
      }
    }
    return value;
  }
  Arg<bool> truth = value_to_boolean(model, std::move(value), cell);
  if (!truth) return truth.error();
  return CalcValue::boolean(!*truth);
}

// The expression is followed by candidate and result pairs, then an optional default. Five
// arguments make two pairs and no default, so no match is #N/A; six also make two pairs, as 5 / 2
// rounds down, and the even count marks the last as the default.
CalcValue fn_switch(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue expression = evaluate(model, args[0], cell);
  if (expression.is<CalcValue::Error>()) return expression;
  const std::size_t pairs = (args.size() - 1) / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    CalcValue candidate = evaluate(model, args[1 + 2 * i], cell);
    // An error in a candidate ends the search even if a later one would match; candidates after a
    // match are not evaluated.
    if (candidate.is<CalcValue::Error>()) return candidate;
    if (values::compare_values(expression, candidate) == 0) return evaluate(model, args[2 + 2 * i], cell);
  }
  if (args.size() % 2 == 0) return evaluate(model, args.back(), cell);
  return CalcValue::error(ErrorKind::NA, "Did not find a match", cell);
}

// The last argument picks the operation and must agree with the modes of Fold in logical_fold: 0
// for AND, 1 for OR, 2 for XOR.
CalcValue fn_and(Model& model, const NodeList& args, CellReferenceIndex cell) { return logical_fold(model, args, cell, 0); }

CalcValue fn_or(Model& model, const NodeList& args, CellReferenceIndex cell) { return logical_fold(model, args, cell, 1); }

CalcValue fn_xor(Model& model, const NodeList& args, CellReferenceIndex cell) { return logical_fold(model, args, cell, 2); }

}  // namespace vantrel::functions
