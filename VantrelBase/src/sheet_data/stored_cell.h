#pragma once
// What a sheet stores in one cell: eight kinds, each with the index of its style in the
// workbook's cell-format list (0 is the default style).
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace vantrel {

enum class ErrorKind : std::uint8_t;  // evaluation/values.h
struct ArrayElement;                  // evaluation/values.h

// The remembered result of a formula.
struct FormulaResult {
  struct Pending {
    bool operator==(const Pending&) const = default;
  };
  struct Boolean {
    std::uint8_t value;
    bool operator==(const Boolean&) const = default;
  };
  struct Number {
    double value;
    bool operator==(const Number&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  // The two texts of a stored error live in one shared immutable box, which keeps every cell
  // small; errors with texts are rare.
  struct ErrorTexts {
    std::string origin;  // "Sheet2!B7": where the error arose
    std::string message;
    bool operator==(const ErrorTexts&) const = default;
  };
  struct Error {
    ErrorKind kind;
    std::shared_ptr<const ErrorTexts> texts;
    const std::string& origin() const;
    const std::string& message() const;
    bool operator==(const Error& other) const;
  };

  // Pending, Boolean, Number, Text, Error, in this order.
  std::variant<Pending, Boolean, Number, Text, Error> data;

  static FormulaResult pending() { return {Pending{}}; }
  static FormulaResult boolean(bool value) { return {Boolean{static_cast<std::uint8_t>(value ? 1 : 0)}}; }
  static FormulaResult number(double value) { return {Number{value}}; }
  static FormulaResult text(std::string value) { return {Text{std::move(value)}}; }
  static FormulaResult error(ErrorKind kind, std::string origin, std::string message);

  bool is_pending() const { return std::holds_alternative<Pending>(data); }
  bool operator==(const FormulaResult&) const = default;
};

// One value of an array result kept in a cell other than the anchor.
struct CachedValue {
  struct Boolean {
    std::uint8_t value;
    bool operator==(const Boolean&) const = default;
  };
  struct Number {
    double value;
    bool operator==(const Number&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Error {
    ErrorKind kind;
    bool operator==(const Error&) const = default;
  };

  // Boolean, Number, Text, Error, in this order.
  std::variant<Boolean, Number, Text, Error> data;

  static CachedValue boolean(bool value) { return {Boolean{static_cast<std::uint8_t>(value ? 1 : 0)}}; }
  static CachedValue number(double value) { return {Number{value}}; }
  static CachedValue text(std::string value) { return {Text{std::move(value)}}; }
  static CachedValue error(ErrorKind kind) { return {Error{kind}}; }

  // Booleans, texts and errors as themselves, a finite number as itself, a non-finite number
  // as the error NUM, the empty element as the number 0.
  static CachedValue from_array_element(const ArrayElement& element);

  bool operator==(const CachedValue&) const = default;
};

enum class StoredCellKind : std::uint8_t {
  Empty,
  Boolean,
  Number,
  Error,
  SharedText,
  Formula,
  ArrayFormula,
  SpilledValue,
};

struct StoredCell {
  // Only a style.
  struct Empty {
    std::uint32_t style;
    bool operator==(const Empty&) const = default;
  };
  struct Boolean {
    std::uint8_t value;  // 0 or 1
    std::uint32_t style;
    bool operator==(const Boolean&) const = default;
  };
  struct Number {
    double value;
    std::uint32_t style;
    bool operator==(const Number&) const = default;
  };
  struct Error {
    ErrorKind kind;
    std::uint32_t style;
    bool operator==(const Error&) const = default;
  };
  // An index into the workbook's shared texts.
  struct SharedText {
    std::int32_t index;
    std::uint32_t style;
    bool operator==(const SharedText&) const = default;
  };
  // formula_index points into the sheet's parsed formulas.
  struct Formula {
    FormulaResult result;
    std::uint32_t formula_index;
    std::uint32_t style;
    bool operator==(const Formula&) const = default;
  };
  // The anchor of an array result that occupies `columns` by `rows` cells to the right and
  // below it (1 by 1 for a single value). dynamic is 1 for a spilling formula, 0 for a legacy
  // array formula.
  struct ArrayFormula {
    FormulaResult result;
    std::uint32_t columns;
    std::uint32_t rows;
    std::uint32_t formula_index;
    std::uint32_t style;
    std::uint8_t dynamic;
    bool operator==(const ArrayFormula&) const = default;
  };
  // One value of the array result anchored at (anchor_row, anchor_column).
  struct SpilledValue {
    CachedValue value;
    std::int32_t anchor_row;
    std::int32_t anchor_column;
    std::uint32_t style;
    bool operator==(const SpilledValue&) const = default;
  };

  // In the order of StoredCellKind.
  std::variant<Empty, Boolean, Number, Error, SharedText, Formula, ArrayFormula, SpilledValue> data{Empty{0}};

  static StoredCell empty(std::uint32_t style = 0) { return {Empty{style}}; }
  static StoredCell boolean(bool value, std::uint32_t style = 0) {
    return {Boolean{static_cast<std::uint8_t>(value ? 1 : 0), style}};
  }
  static StoredCell number(double value, std::uint32_t style = 0) { return {Number{value, style}}; }
  static StoredCell error(ErrorKind kind, std::uint32_t style = 0) { return {Error{kind, style}}; }
  static StoredCell shared_text(std::int32_t index, std::uint32_t style = 0) { return {SharedText{index, style}}; }
  static StoredCell formula(FormulaResult result, std::uint32_t formula_index, std::uint32_t style = 0) {
    return {Formula{std::move(result), formula_index, style}};
  }
  static StoredCell array_formula(FormulaResult result, std::uint32_t columns, std::uint32_t rows,
                                  std::uint32_t formula_index, std::uint32_t style, bool dynamic) {
    return {ArrayFormula{std::move(result), columns, rows, formula_index, style, static_cast<std::uint8_t>(dynamic)}};
  }
  static StoredCell spilled_value(CachedValue value, std::int32_t anchor_row, std::int32_t anchor_column,
                                  std::uint32_t style = 0) {
    return {SpilledValue{std::move(value), anchor_row, anchor_column, style}};
  }

  StoredCellKind kind() const { return static_cast<StoredCellKind>(data.index()); }
  std::uint32_t style_index() const;

  template <typename T> bool is() const { return std::holds_alternative<T>(data); }
  template <typename T> const T* get_if() const { return std::get_if<T>(&data); }
  template <typename T> T* get_if() { return std::get_if<T>(&data); }

  bool operator==(const StoredCell&) const = default;
};

// What a lookup yields: a reference to a cell inside an entry row, or a number made from a
// packed run. A borrowed view is valid until the next change of the store; callers that
// keep a cell copy it.
class CellView {
 public:
  static CellView borrowed(const StoredCell& cell) {
    CellView view;
    view.borrowed_ = &cell;
    return view;
  }
  static CellView owned(StoredCell cell) {
    CellView view;
    view.owned_ = std::move(cell);
    return view;
  }

  // A borrowed view is passed on as its pointer alone: views are moved on every cell read, and
  // moving the empty cell a borrowed view carries would cost a visit of its kinds each time.
  CellView(const CellView& other) : borrowed_(other.borrowed_), owned_(other.borrowed_ ? StoredCell() : other.owned_) {}
  CellView(CellView&& other) noexcept
      : borrowed_(other.borrowed_), owned_(other.borrowed_ ? StoredCell() : std::move(other.owned_)) {}
  CellView& operator=(const CellView& other) {
    if (this != &other) {
      borrowed_ = other.borrowed_;
      if (!borrowed_) owned_ = other.owned_;
    }
    return *this;
  }
  CellView& operator=(CellView&& other) noexcept {
    borrowed_ = other.borrowed_;
    if (!borrowed_) owned_ = std::move(other.owned_);
    return *this;
  }
  ~CellView() = default;

  bool is_borrowed() const { return borrowed_ != nullptr; }
  const StoredCell& cell() const { return borrowed_ ? *borrowed_ : owned_; }
  const StoredCell& operator*() const { return cell(); }
  const StoredCell* operator->() const { return &cell(); }
  StoredCell clone() const { return cell(); }

 private:
  CellView() = default;
  const StoredCell* borrowed_ = nullptr;
  StoredCell owned_;
};

}  // namespace vantrel
