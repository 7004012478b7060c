// Casts of evaluated values to what an operation wants.
#include "cast/value_casts.h"

#include "cast/reduce.h"
#include "expressions/text.h"
#include "model/model.h"
#include "number_format/general.h"
#include "number_format/parse_number.h"

namespace vantrel::functions {
namespace {

CalcValue make_error(ErrorKind kind, std::string message, CellReferenceIndex cell) {
  return CalcValue::error(kind, std::move(message), cell);
}

CalcValue arrays_not_supported(CellReferenceIndex cell) {
  return make_error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
}

// Lives at namespace scope because element_broadcast hands out a reference to it.
const ArrayElement kNotAvailable = ArrayElement::error(ErrorKind::NA);

}  // namespace

CalcValue value_to_scalar(Model& model, CalcValue value, CellReferenceIndex cell) {
  return cast::reduce_to_scalar(model, std::move(value), cell);
}

// Reduces first, so ranges and one-element arrays take the same path as plain scalars. TRUE gives
// 1 and an empty value 0; text is read by the locale's number rules and fails with VALUE when they
// cannot read it.
Arg<double> value_to_number(Model& model, CalcValue value, CellReferenceIndex cell) {
  value = value_to_scalar(model, std::move(value), cell);
  if (auto* number = value.get_if<CalcValue::Number>()) return number->value;
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) return boolean->value ? 1.0 : 0.0;
  if (auto* string = value.get_if<CalcValue::String>()) {
    if (std::optional<double> read = number_format::parse_formatted_number(*model.locale, string->text)) return *read;
    return make_error(ErrorKind::VALUE, "Expecting number", cell);
  }
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return 0.0;
  // An error value is itself the failure side of Arg, so its kind, message and origin travel on
  // untouched.
  if (value.is<CalcValue::Error>()) return value;
  return arrays_not_supported(cell);
}

Arg<bool> value_to_boolean(Model& model, CalcValue value, CellReferenceIndex cell) {
  value = value_to_scalar(model, std::move(value), cell);
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) return boolean->value;
  if (auto* number = value.get_if<CalcValue::Number>()) return number->value != 0;  // NaN counts as TRUE
  // Only the words true and false count, in either letter case; text such as "1" is not read as a
  // number here.
  if (auto* string = value.get_if<CalcValue::String>()) {
    const std::string lower = text::lower(string->text);
    if (lower == "true") return true;
    if (lower == "false") return false;
    return make_error(ErrorKind::VALUE, "Expected boolean", cell);
  }
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return false;
  if (value.is<CalcValue::Error>()) return value;
  return arrays_not_supported(cell);
}

// Text is moved out because value belongs to this function. Booleans give TRUE or FALSE whatever
// the model's language, and empty values give empty text.
Arg<std::string> value_to_text(Model& model, CalcValue value, CellReferenceIndex cell) {
  value = value_to_scalar(model, std::move(value), cell);
  if (auto* string = value.get_if<CalcValue::String>()) return std::move(string->text);
  if (auto* number = value.get_if<CalcValue::Number>()) return number_format::general_text(number->value);
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) return std::string(boolean->value ? "TRUE" : "FALSE");
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return std::string();
  if (value.is<CalcValue::Error>()) return value;
  return arrays_not_supported(cell);
}

// Unlike the scalar casts this does not reduce first: a range keeps all its cells and a 1 x 1
// array stays an array.
Arg<ArrayRows> value_to_array(Model& model, CalcValue value, CellReferenceIndex cell) {
  if (auto* array = std::get_if<CalcValue::Array>(&value.data)) return std::move(array->rows);
  if (auto* range = value.get_if<CalcValue::Range>()) {
    if (range->left.sheet != range->right.sheet)
      return make_error(ErrorKind::ERROR, "3D ranges are not allowed", cell);
    // Both corners are inclusive, hence the + 1: rows 2 to 4 make 3. The size is checked before
    // the cells are read, so a range over the limit is refused without being built.
    if (!values::array_size_allowed(static_cast<std::size_t>(range->right.row - range->left.row + 1),
                                    static_cast<std::size_t>(range->right.column - range->left.column + 1)))
      return values::array_limit_error(cell);
    return model.get_range_values(range->left, range->right, cell);
  }
  // An empty value becomes the number 0 here; left to value_to_array_element it would be an Empty
  // element.
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>())
    return ArrayRows{{ArrayElement::number(0)}};
  if (value.is<CalcValue::Error>()) return value;
  // Caught before the last line, which would wrap it as a VALUE element inside a successful array.
  if (value.is<CalcValue::Lambda>()) return make_error(ErrorKind::VALUE, "LAMBDA cannot be used as an array", cell);
  return ArrayRows{{value_to_array_element(value)}};
}

ArrayElement value_to_array_element(const CalcValue& value) {
  if (auto* string = value.get_if<CalcValue::String>()) return ArrayElement::string(string->text);
  if (auto* number = value.get_if<CalcValue::Number>()) return ArrayElement::number(number->value);
  if (auto* boolean = value.get_if<CalcValue::Boolean>()) return ArrayElement::boolean(boolean->value);
  if (auto* error = value.get_if<CalcValue::Error>()) return ArrayElement::error(error->kind);
  if (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>()) return ArrayElement::empty();
  return ArrayElement::error(ErrorKind::VALUE);
}

// The result refers into rows or to kNotAvailable, so rows must outlive it. With a 1 x 3 operand,
// (4, 2) reads element (0, 2) while (4, 3) is #N/A.
const ArrayElement& element_broadcast(const ArrayRows& rows, std::size_t row, std::size_t column) {
  if (rows.empty()) return kNotAvailable;
  const std::size_t r = rows.size() == 1 ? 0 : row;
  if (r >= rows.size()) return kNotAvailable;
  const std::size_t width = rows.front().size();
  const std::size_t c = width == 1 ? 0 : column;
  // A later row may be shorter than the first; positions past its own end are #N/A too.
  if (c >= width || c >= rows[r].size()) return kNotAvailable;
  return rows[r][c];
}

}  // namespace vantrel::functions
