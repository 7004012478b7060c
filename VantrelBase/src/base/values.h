#pragma once
// The values of evaluation: every formula node, cell read and worksheet function yields a
// CalcValue.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/expected.h"

namespace vantrel {

// Sheet, column, row, compared in that order. Rows 1..100,000, columns 1..16,384.
struct CellReferenceIndex {
  std::uint32_t sheet = 0;
  std::int32_t column = 0;
  std::int32_t row = 0;

  auto operator<=>(const CellReferenceIndex&) const = default;
  bool operator==(const CellReferenceIndex&) const = default;
};

// "CellReferenceIndex { sheet: 0, column: 2, row: 5 }", for diagnostics (messages the user reads
// name cells as a formula writes them: Model::cell_reference_text).
std::string to_string(const CellReferenceIndex& index);

struct CellReferenceIndexHash {
  std::size_t operator()(const CellReferenceIndex& index) const noexcept {
    // Multiply-rotate over the three fields: cheap, and these maps are hit on every cell read.
    std::uint64_t h = index.sheet * 0x9E3779B97F4A7C15ull;
    h = ((h << 23) | (h >> 41)) ^ (static_cast<std::uint32_t>(index.column) * 0xC2B2AE3D27D4EB4Full);
    h = ((h << 29) | (h >> 35)) ^ (static_cast<std::uint32_t>(index.row) * 0x165667B19E3779F9ull);
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// The twelve error kinds. NULL_ stands for the #NULL! error (NULL is a macro in C++).
enum class ErrorKind : std::uint8_t { REF, NAME, VALUE, DIV, NA, NUM, ERROR, NIMPL, SPILL, CALC, CIRC, NULL_ };

inline constexpr int kErrorKindCount = 12;

// The English text of a kind ("#REF!", "#N/A", ...).
const char* english_error_text(ErrorKind kind);

// Why an error arose, where its kind alone does not tell it: a call of a function the engine
// does not have is #NAME? as a name that is not defined is, yet a caller keeps a file's result
// for the one and not for the other. An error passed on from cell to cell keeps its cause.
enum class ErrorCause : std::uint8_t { none, unknown_function };

struct ArrayElement {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  // Boolean, Number, String, Error, Empty, in this order.
  std::variant<bool, double, std::string, ErrorKind, Empty> data;

  static ArrayElement boolean(bool b) { return {std::variant<bool, double, std::string, ErrorKind, Empty>(std::in_place_index<0>, b)}; }
  static ArrayElement number(double d) { return {std::variant<bool, double, std::string, ErrorKind, Empty>(std::in_place_index<1>, d)}; }
  static ArrayElement string(std::string s) { return {std::variant<bool, double, std::string, ErrorKind, Empty>(std::in_place_index<2>, std::move(s))}; }
  static ArrayElement error(ErrorKind k) { return {std::variant<bool, double, std::string, ErrorKind, Empty>(std::in_place_index<3>, k)}; }
  static ArrayElement empty() { return {std::variant<bool, double, std::string, ErrorKind, Empty>(std::in_place_index<4>)}; }

  bool is_boolean() const { return data.index() == 0; }
  bool is_number() const { return data.index() == 1; }
  bool is_string() const { return data.index() == 2; }
  bool is_error() const { return data.index() == 3; }
  bool is_empty() const { return data.index() == 4; }
  bool operator==(const ArrayElement&) const = default;
};

using ArrayRows = std::vector<std::vector<ArrayElement>>;

struct CalcValue {
  struct String { std::string text; bool operator==(const String&) const = default; };
  struct Number { double value; bool operator==(const Number&) const = default; };
  struct Boolean { bool value; bool operator==(const Boolean&) const = default; };
  struct Error {
    std::string message;
    CellReferenceIndex origin;
    ErrorKind kind;
    ErrorCause cause = ErrorCause::none;
    bool operator==(const Error&) const = default;
  };
  struct Range {
    CellReferenceIndex left;
    CellReferenceIndex right;
    bool operator==(const Range&) const = default;
  };
  struct EmptyCell { bool operator==(const EmptyCell&) const = default; };
  struct EmptyArg { bool operator==(const EmptyArg&) const = default; };
  struct Array { ArrayRows rows; bool operator==(const Array&) const = default; };
  struct Lambda { std::uint64_t handle; bool operator==(const Lambda&) const = default; };

  // The nine kinds, in this order.
  std::variant<String, Number, Boolean, Error, Range, EmptyCell, EmptyArg, Array, Lambda> data;

  static CalcValue string(std::string text) { return {String{std::move(text)}}; }
  static CalcValue number(double value) { return {Number{value}}; }
  static CalcValue boolean(bool value) { return {Boolean{value}}; }
  static CalcValue error(ErrorKind kind, std::string message, CellReferenceIndex origin,
                         ErrorCause cause = ErrorCause::none) {
    return {Error{std::move(message), origin, kind, cause}};
  }
  static CalcValue range(CellReferenceIndex left, CellReferenceIndex right) { return {Range{left, right}}; }
  static CalcValue empty_cell() { return {EmptyCell{}}; }
  static CalcValue empty_arg() { return {EmptyArg{}}; }
  static CalcValue array(ArrayRows rows) { return {Array{std::move(rows)}}; }
  static CalcValue lambda(std::uint64_t handle) { return {Lambda{handle}}; }

  template <typename T> bool is() const { return std::holds_alternative<T>(data); }
  template <typename T> const T& as() const { return std::get<T>(data); }
  template <typename T> T& as() { return std::get<T>(data); }
  template <typename T> const T* get_if() const { return std::get_if<T>(&data); }

  bool operator==(const CalcValue&) const = default;

  // Boolean, Number, String as themselves; Error with an empty message and this origin;
  // Empty as EmptyCell.
  static CalcValue from_array_element(const ArrayElement& element, CellReferenceIndex origin);
};

// The number an array element stands for in element-wise arithmetic: TRUE 1, FALSE 0, a
// number itself, a text only when the whole text reads as a finite decimal number (no
// trimming, separators or signs of a locale), else VALUE; an error its own kind; empty 0.
Expected<double, ErrorKind> value_to_finite_number(const ArrayElement& element);

// The six comparison operators, codes 0 to 5 in this order.
enum class CompareOperator : std::uint8_t { LessThan, GreaterThan, Equal, LessOrEqualThan, GreaterOrEqualThan, NonEqual };

namespace values {

// The most elements an operator makes an array of, from a range or as its result.
inline constexpr std::int64_t kMaxArrayElements = 100000;
// The error of an operation whose array would hold more than kMaxArrayElements elements.
CalcValue array_limit_error(CellReferenceIndex cell);
// The most elements one evaluation's operators read from ranges and make as results, all
// together: each array is held to kMaxArrayElements, and this bounds a chain of many of them.
inline constexpr std::int64_t kMaxElementWork = 10 * kMaxArrayElements;
// The error of an evaluation whose operators would go past kMaxElementWork.
CalcValue element_work_limit_error(CellReferenceIndex cell);
// Whether the value is one of those two errors: an operator passes it on as it is, rather than
// spreading its kind over the other operand's array, so that the sentence reaches the cell.
bool is_array_limit_error(const CalcValue& value);
// Whether an array of this many rows and columns is within kMaxArrayElements.
inline bool array_size_allowed(std::size_t rows, std::size_t columns) {
  return rows == 0 || columns <= static_cast<std::size_t>(kMaxArrayElements) / rows;
}

// x rounded to 15 significant digits; a non-finite x unchanged.
double round_to_15_digits(double x);

// The engine's single order of values: -1 when left comes first, 1 when right does, 0 when
// equal. Numbers < texts < booleans < errors; numbers equal to 15 digits; texts without
// regard to case; FALSE < TRUE; a blank cell as 0, the empty text or FALSE against those
// kinds.
int compare_values(const CalcValue& left, const CalcValue& right);

// Whether the operator holds for a three-way result.
bool comparison_holds(int three_way, CompareOperator op);
// Whether the operator holds between the two values.
bool comparison_holds(CompareOperator op, const CalcValue& left, const CalcValue& right);

// One comparison of two scalar values: the error element of the left error, else of the
// right error, else the Boolean element of comparison_holds.
ArrayElement compare_for_operator(CompareOperator op, const CalcValue& left, const CalcValue& right);

}  // namespace values

}  // namespace vantrel
