#pragma once
// One stored cell, its rich-text runs, and the calculated value type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/CellStyle.h"
#include "model/OptionalText.h"

namespace tarnell {

struct RichRun {
  std::string text;
  CellStyleBox styleBox;  // JSON key "style"

  friend bool operator==(const RichRun&, const RichRun&) = default;
};

// Kept once per stored cell of every sheet, so its members are compact: the optional texts
// hold short texts in place (see OptionalText.h) and the rarely present rich-text runs live
// behind one pointer.
struct Cell {
  std::string input;        // a formula when it starts with "="; a leading "'" keeps text as text
  CellStyleBox styleBox;    // JSON key "style"; the shared default box for a new cell
  OptionalText errorCode;
  OptionalText cachedValue;
  OptionalText cachedType;
  OptionalText formulaKind;  // "shared" or "array"
  OptionalText arrayRef;
  OptionalText spillParent;  // A1 key of the spill anchor
  IndirectOptional<std::vector<RichRun>> richRuns;
  std::uint64_t sourceCellLocation = 0;    // see SourceCellLocation below; 0 = not from the package
  std::optional<bool> dynamicArray;        // last: it fits in what would be padding

  const CellStyle& style() const { return styleBox.value(); }
  void setStyle(const CellStyle& style) { styleBox = internStyle(style); }
  // The cell now holds what the user typed: everything the file said about its old content
  // (cached result, error, array or spill membership, rich text) goes; style and source stay.
  void retype(std::string typed);
  // Drops what the last calculation or the file said of the cell's result: the cached value and
  // its type, and its array or spill membership.
  void clearCalculated();

  friend bool operator==(const Cell&, const Cell&) = default;
};

// Where a cell came from in the source package. The stored value is one more than
// column + row * 2^14 + sheetPosition * 2^31 + unmodeledFlag * 2^38.
struct SourceCellLocation {
  std::int64_t row = 0;
  std::int64_t col = 0;
  std::int64_t sheetPosition = 0;
  bool unmodeledContent = false;

  static std::uint64_t pack(const SourceCellLocation& location);
  // Absent for 0 (no source).
  static std::optional<SourceCellLocation> unpack(std::uint64_t stored);
  // A location counts only with its row below 100,000, sheet position below 100 and no bit
  // above 38 set.
  static bool isValid(std::uint64_t stored);
};

// A calculated value of the application's own evaluator.
struct Value {
  struct Number { double value; bool operator==(const Number&) const = default; };
  struct Text { std::string value; bool operator==(const Text&) const = default; };
  struct Bool { bool value; bool operator==(const Bool&) const = default; };
  struct Error { std::string code; bool operator==(const Error&) const = default; };
  struct Blank { bool operator==(const Blank&) const = default; };

  std::variant<Blank, Number, Text, Bool, Error> kind;

  static Value number(double v) { return {Number{v}}; }
  static Value text(std::string v) { return {Text{std::move(v)}}; }
  static Value boolean(bool v) { return {Bool{v}}; }
  static Value error(std::string code) { return {Error{std::move(code)}}; }
  static Value blank() { return {Blank{}}; }

  friend bool operator==(const Value&, const Value&) = default;
};

// The rules by which a typed constant (an input that is not a formula) becomes a value: the
// empty input is blank; a leading "'" keeps the rest as text; a finite decimal number, with
// blanks (tab or space separators) around it, is a number; TRUE or FALSE in any case is a
// truth value; anything else is the text as typed.
Value literalInputValue(std::string_view input);
// The decimal text of a number input without the blanks around it; nothing when the input
// does not read as a number.
std::optional<std::string_view> numberInputText(std::string_view input);
// TRUE or FALSE in any ASCII case: the inputs that become truth values.
bool isLogicalInput(std::string_view input);
// The input that gives back exactly this text as a text value: the text itself when it reads
// as itself, else "'" and the text (empty, a formula, a number, a truth value, or a text that
// begins with "'").
std::string inputForText(std::string_view text);

}  // namespace tarnell
