// One-number functions over single values and arrays.
#include "functions/math/math_support.h"

#include "functions/context.h"
#include "number_format/general.h"
#include "number_format/parse_number.h"

namespace vantrel::functions::math {

// The cases are the positions of the alternatives in the element's variant: boolean, number, text,
// error, and anything after them read as 0. Reordering that variant would break this switch and
// the one in matrix_from_rows without any change here.
Expected<double, ErrorKind> element_number(const Model& model, const ArrayElement& element) {
  switch (element.data.index()) {
    case 0: return std::get<bool>(element.data) ? 1.0 : 0.0;
    case 1: return std::get<double>(element.data);
    case 2:
      if (std::optional<double> read =
              number_format::parse_formatted_number(locale_of(model), std::get<std::string>(element.data)))
        return *read;
      return ErrorKind::VALUE;
    case 3: return std::get<ErrorKind>(element.data);
    default: return 0.0;
  }
}

namespace {

// A single value as a number, as numbers_of reads it.
CalcValue as_number(Model& model, CalcValue value, CellReferenceIndex cell) {
  // Errors pass unchanged, so a caller sees the original kind and message instead of a general
  // complaint about a missing number.
  if (value.is<CalcValue::Number>() || value.is<CalcValue::Error>()) return value;
  if (const auto* boolean = value.get_if<CalcValue::Boolean>()) return CalcValue::number(boolean->value ? 1 : 0);
  if (const auto* string = value.get_if<CalcValue::String>()) {
    if (std::optional<double> read = number_format::parse_formatted_number(locale_of(model), string->text))
      return CalcValue::number(*read);
    return CalcValue::error(ErrorKind::VALUE, "Expecting number", cell);
  }
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return CalcValue::number(0);
  // bounded_numbers takes ranges and arrays out before calling this function, and the branches
  // above cover the other plain values, which is why what remains is reported as a LAMBDA.
  return CalcValue::error(ErrorKind::VALUE, "LAMBDA cannot be used as a number", cell);
}

}  // namespace

CalcValue bounded_numbers(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  CalcValue value = evaluate(model, node, cell);
  if (const auto* range = value.get_if<CalcValue::Range>()) {
    // A range becomes the array of its values, measured before a value is read: a whole sheet
    // would otherwise be copied cell by cell.
    if (range->left.sheet != range->right.sheet)
      return CalcValue::error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    // The corners are inclusive, hence the + 1: rows 2 to 5 make 4. Each first operand is widened
    // to 64 bits, so the subtraction and the addition are done in that width.
    if (auto refused = check_array_size(std::int64_t{range->right.row} - range->left.row + 1,
                                        std::int64_t{range->right.column} - range->left.column + 1, cell))
      return *refused;
    return range_array(model, range->left, range->right, cell);
  }
  // The elements stay unconverted here, texts and errors included. Whoever uses the array reads
  // each one, as map_unary does through element_number.
  if (value.is<CalcValue::Array>()) return value;
  return as_number(model, std::move(value), cell);
}

// Lifts a rule for one number over whatever the first argument holds. With sqrt_rule, the array
// {4, -1, TRUE} becomes {2, NUM error, 1}: a bad element spoils its own place only, and the others
// are still worked out.
CalcValue map_unary(Model& model, const NodeList& arguments, CellReferenceIndex cell, UnaryRule rule) {
  CalcValue value = bounded_numbers(model, arguments[0], cell);
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    const Outcome result = rule(number->value);
    // A single value carries the rule's message along with the kind; the array branch below has
    // room for the kind alone.
    if (!result) return CalcValue::error(result.error().kind, result.error().message, cell);
    return finite_number(*result, cell);
  }
  auto* array = std::get_if<CalcValue::Array>(&value.data);
  // Neither a number nor an array, so this is the error that bounded_numbers produced, and it is
  // the result.
  if (!array) return value;
  // Elements are overwritten in place in the array this function owns, which keeps its shape. Each
  // one is read before it is replaced, and no result depends on a neighbour.
  for (auto& row : array->rows) {
    for (ArrayElement& element : row) {
      const Expected<double, ErrorKind> x = element_number(model, element);
      // An element that cannot be read as a number never reaches the rule. It keeps its own error
      // kind, or becomes VALUE when it is a text that does not parse.
      if (!x) {
        element = ArrayElement::error(x.error());
        continue;
      }
      const Outcome result = rule(*x);
      if (!result) element = ArrayElement::error(result.error().kind);
      else if (!std::isfinite(*result)) element = ArrayElement::error(ErrorKind::NUM);
      else element = ArrayElement::number(*result);
    }
  }
  return value;
}

// The General form with 15 digits read back is the number rounded to 15 significant digits;
// the shared rounding skips the text for whole numbers, which have no more digits than that.
double general_15(double x) { return values::round_to_15_digits(x); }

}  // namespace vantrel::functions::math

namespace vantrel::functions::math {

std::optional<CalcValue> walk_range(Model& model, const CalcValue::Range& range, CellReferenceIndex cell,
                                    bool include_empty, const CellVisitor& visit) {
  WalkOptions options;
  options.include_empty_cells = include_empty;
  // Adapts the visitor to the shared walk by passing on the value alone; whatever the visitor
  // returns becomes the walk's own result for that item.
  auto each = [&](const WalkItem& item) -> WalkResult { return visit(*item.value); };
  return walk_value(model, CalcValue::range(range.left, range.right), 0, cell, options, each);
}

CalcValue evaluate_as_range(Model& model, const FormulaNode& argument, CellReferenceIndex cell) {
  // The choice is made on the node, before evaluation, so the argument is evaluated once by
  // whichever branch applies.
  if (referenced_node(argument).get_if<node::Reference>()) return evaluate_reference(model, argument, cell);
  return evaluate(model, argument, cell);
}

}  // namespace vantrel::functions::math

#include "common/number_text.h"

namespace vantrel::functions::math {

// Rewrites exponent notation by collecting the mantissa's digits and moving the decimal point. For
// "1.5e-7" the digits are "15" and the point moves from 1 to 1 - 7 = -6, so six zeros go between
// "0." and "15". A text without an exponent is returned as it is.
std::string plain_decimal(double x) {
  std::string text = number_text::shortest(x);
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  const std::string_view exponent_text = std::string_view(text).substr(e + 1);
  // A leading plus sign is cut off before parsing, and an exponent that cannot be parsed counts as
  // 0.
  const int exponent = static_cast<int>(
      number_text::parse_integer(exponent_text.front() == '+' ? exponent_text.substr(1) : exponent_text).value_or(0));
  std::string mantissa = text.substr(0, e);
  std::string sign;
  // The minus sign is set aside first, because the point's position is counted in digits and would
  // be off by one with the sign still in front.
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  std::string digits;
  // Without a '.' in the mantissa, the point stands after its last digit. For "1e+20" that is 1,
  // which becomes 21 once the exponent is added, so 20 zeros follow the digit.
  int point = static_cast<int>(mantissa.size());
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') point = static_cast<int>(i);
    else digits.push_back(mantissa[i]);
  }
  point += exponent;
  std::string out = sign;
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= static_cast<int>(digits.size())) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // The point falls inside the digits: "12345" with the point at 3 becomes "123.45".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

}  // namespace vantrel::functions::math
