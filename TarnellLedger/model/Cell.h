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

// What few stored cells hold, kept behind one pointer of the cell: the file's error code, the
// array formula's range, the spill anchor, rich-text runs, and a cached type or formula kind
// other than the usual ones (those the cell codes in place, see Cell).
struct CellExtras {
  OptionalText errorCode;
  OptionalText cachedType;   // only one the cell cannot code in place
  OptionalText formulaKind;  // likewise
  OptionalText arrayRef;
  OptionalText spillParent;
  std::optional<std::vector<RichRun>> richRuns;

  bool empty() const {
    return !errorCode && !cachedType && !formulaKind && !arrayRef && !spillParent && !richRuns;
  }
  friend bool operator==(const CellExtras&, const CellExtras&) = default;
};

// Kept once per stored cell of every sheet, and copied whole when a shared row of cells is
// written, so it is compact (72 bytes with the column beside it in a tile): the members most
// cells fill are held in place, the optional texts keep short texts inline (see
// OptionalText.h), the usual cached types and formula kinds are a one-byte code, and the rarely
// present members live in one heap record (absent, not empty, when none is set). The rare
// members are read and set through the functions below.
struct Cell {
  std::string input;        // a formula when it starts with "="; a leading "'" keeps text as text
  CellStyleBox styleBox;    // JSON key "style"; the shared default box for a new cell
  OptionalText cachedValue;
  std::uint64_t sourceCellLocation = 0;  // see SourceCellLocation below; 0 = not from the package

 private:
  IndirectOptional<CellExtras> extras_;
  std::uint8_t cachedTypeCode_ = 0;   // see codedText
  std::uint8_t formulaKindCode_ = 0;

 public:
  std::optional<bool> dynamicArray;  // last: it fits in what would be padding

  const OptionalText& errorCode() const { return extras_ ? extras_->errorCode : kAbsentText; }
  const OptionalText& cachedType() const {
    return cachedTypeCode_ == kCodeInExtras ? extras_->cachedType : codedText(cachedTypeCode_);
  }
  const OptionalText& formulaKind() const {  // "shared" or "array"
    return formulaKindCode_ == kCodeInExtras ? extras_->formulaKind : codedText(formulaKindCode_);
  }
  const OptionalText& arrayRef() const { return extras_ ? extras_->arrayRef : kAbsentText; }
  // The A1 key of the spill anchor.
  const OptionalText& spillParent() const { return extras_ ? extras_->spillParent : kAbsentText; }
  const std::optional<std::vector<RichRun>>& richRuns() const { return extras_ ? extras_->richRuns : kAbsentRuns; }

  // Each takes its value first, so a cell's own member may be passed in.
  void setErrorCode(OptionalText code) { setExtra(&CellExtras::errorCode, std::move(code)); }
  void setCachedType(OptionalText type) { setCoded(cachedTypeCode_, &CellExtras::cachedType, std::move(type)); }
  void setFormulaKind(OptionalText kind) { setCoded(formulaKindCode_, &CellExtras::formulaKind, std::move(kind)); }
  void setArrayRef(OptionalText ref) { setExtra(&CellExtras::arrayRef, std::move(ref)); }
  void setSpillParent(OptionalText key) { setExtra(&CellExtras::spillParent, std::move(key)); }
  void setRichRuns(std::optional<std::vector<RichRun>> runs) { setExtra(&CellExtras::richRuns, std::move(runs)); }
  // The runs to change in place; null when the cell has none.
  std::vector<RichRun>* editRichRuns() { return extras_ && extras_->richRuns ? &*extras_->richRuns : nullptr; }

  const CellStyle& style() const { return styleBox.value(); }
  void setStyle(const CellStyle& style) { styleBox = internStyle(style); }
  // The cell now holds what the user typed: everything the file said about its old content
  // (cached result, error, array or spill membership, rich text) goes; style and source stay.
  void retype(std::string typed);
  // Drops what the last calculation or the file said of the cell's result: the cached value and
  // its type, and its array or spill membership.
  void clearCalculated();

  // Equal codes and records mean equal members, as each text has one way of being held.
  friend bool operator==(const Cell&, const Cell&) = default;

 private:
  static constexpr std::uint8_t kCodeInExtras = 0xff;
  static inline const OptionalText kAbsentText{};
  static inline const std::optional<std::vector<RichRun>> kAbsentRuns{};

  // 0 is absent; 1 and up one of the usual cached types and formula kinds.
  static const OptionalText& codedText(std::uint8_t code);
  // The code of a text, kCodeInExtras when it has none.
  static std::uint8_t codeOf(std::string_view text);

  template <typename M>
  void setExtra(M CellExtras::*member, M value) {
    if (!extras_) {
      if (!value.has_value()) return;
      extras_.emplace();
    }
    (*extras_).*member = std::move(value);
    if (extras_->empty()) extras_.reset();
  }
  void setCoded(std::uint8_t& code, OptionalText CellExtras::*held, OptionalText text);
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
// The decimal text of a number input as a saved file keeps it, so that opening the file again
// gives the same input: the text without the blanks around it when it is in plain notation
// (optional "-", digits, a fraction with digits after the point, an exponent) and at most 100
// characters long. Nothing for any other notation ("+5", ".5", "5.", very long digit runs),
// which the file holds in the number's shortest form, and for an input that is no number.
std::optional<std::string_view> keptNumberInputText(std::string_view input);
// TRUE or FALSE in any ASCII case: the inputs that become truth values.
bool isLogicalInput(std::string_view input);
// The input that gives back exactly this text as a text value: the text itself when it reads
// as itself, else "'" and the text (empty, a formula, a number, a truth value, or a text that
// begins with "'").
std::string inputForText(std::string_view text);

}  // namespace tarnell
