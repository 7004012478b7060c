#pragma once
// What a sheet stores in one cell: eight kinds, each with the index of its style in the
// workbook's cell-format list (0 is the default style).
//
// A large sheet holds hundreds of thousands of cells, so a cell is kept small: a remembered
// text result is one word (`PackedText`), an error's kind and texts one pointer
// (`ErrorTextsRef`) and an array anchor's width 16 bits, which keeps a stored cell within 40
// bytes and a row's (column, cell) entry within 48.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/packed_text.h"

namespace vantrel {

enum class ErrorKind : std::uint8_t;  // evaluation/values.h
enum class ErrorCause : std::uint8_t;  // base/values.h; its zero value is none
struct ArrayElement;                  // evaluation/values.h

// A text in one word (see common/packed_text.h), empty as zero. Copies copy the text, as a
// std::string's would.
class PackedText {
 public:
  static constexpr std::size_t kInlineCapacity = packed_text::kInlineCapacity;

  PackedText() noexcept = default;
  PackedText(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  PackedText(const std::string& text) { assign(text); }  // NOLINT: implicit on purpose
  PackedText(const char* text) { assign(std::string_view(text)); }  // NOLINT: implicit on purpose
  PackedText(const PackedText& other) : word_(packed_text::copy(other.word_)) {}
  PackedText(PackedText&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
  ~PackedText() { packed_text::release(word_); }
  PackedText& operator=(const PackedText& other) {
    if (this != &other) {
      const std::uint64_t next = packed_text::copy(other.word_);
      packed_text::release(word_);
      word_ = next;
    }
    return *this;
  }
  PackedText& operator=(PackedText&& other) noexcept {
    if (this != &other) {
      packed_text::release(word_);
      word_ = std::exchange(other.word_, 0);
    }
    return *this;
  }

  std::string_view view() const noexcept { return word_ == 0 ? std::string_view() : packed_text::view(word_); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit on purpose
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return word_ == 0; }

  friend bool operator==(const PackedText& a, const PackedText& b) noexcept {
    return a.word_ == b.word_ || a.view() == b.view();
  }
  friend bool operator==(const PackedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const PackedText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const PackedText& a, const char* b) noexcept { return a.view() == b; }
  // Printed as its text (test messages).
  friend std::ostream& operator<<(std::ostream& out, const PackedText& text) { return out << text.view(); }

  // Whether the text lives in a heap block (for tests).
  bool on_heap() const noexcept { return packed_text::on_heap(word_); }

 private:
  std::uint64_t word_ = 0;

  void assign(std::string_view text) {
    const std::uint64_t next = text.empty() ? 0 : packed_text::make(text);
    packed_text::release(word_);  // after the copy: `text` may view this very block
    word_ = next;
  }
};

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
    PackedText text;
    bool operator==(const Text&) const = default;
  };
  // A stored error's kind and its two texts live in one shared immutable box, which keeps every
  // cell small; cells that pass on one cell's error share its box.
  struct ErrorTexts {
    std::string origin;  // "Sheet2!B7": where the error arose
    std::string message;
    ErrorCause cause{};
    bool operator==(const ErrorTexts&) const = default;
  };
  // A counted hold on a box of an error's kind and texts, in one pointer (a shared_ptr and a
  // kind beside it take three words). A bare error, one made without texts, holds one lasting
  // box of its kind.
  class ErrorTextsRef {
   public:
    ErrorTextsRef() noexcept = default;
    static ErrorTextsRef make(ErrorKind kind, std::string origin, std::string message,
                              ErrorCause cause = ErrorCause{}) {
      ErrorTextsRef ref;
      ref.box_ = new Box{{1}, kind, false, ErrorTexts{std::move(origin), std::move(message), cause}};
      return ref;
    }
    static ErrorTextsRef bare(ErrorKind kind);
    ErrorTextsRef(const ErrorTextsRef& other) noexcept : box_(other.box_) { hold(); }
    ErrorTextsRef(ErrorTextsRef&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    ErrorTextsRef& operator=(ErrorTextsRef other) noexcept {
      std::swap(box_, other.box_);
      return *this;
    }
    ~ErrorTextsRef() { let_go(); }

    explicit operator bool() const noexcept { return box_ != nullptr; }
    // The kind, texts and bareness of the box; only while one is held.
    ErrorKind kind() const noexcept { return box_->kind; }
    bool is_bare() const noexcept { return box_->bare; }
    const ErrorTexts& operator*() const noexcept { return box_->texts; }
    const ErrorTexts* operator->() const noexcept { return &box_->texts; }
    const ErrorTexts* get() const noexcept { return box_ ? &box_->texts : nullptr; }
    // The number of holders (for tests).
    std::uint32_t use_count() const noexcept { return box_ ? box_->holders.load(std::memory_order_relaxed) : 0; }

   private:
    struct Box {
      std::atomic<std::uint32_t> holders;
      ErrorKind kind;
      bool bare;
      ErrorTexts texts;
    };
    void hold() const noexcept {
      if (box_) box_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    void let_go() noexcept {
      if (box_ && box_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box_;
      box_ = nullptr;
    }
    Box* box_ = nullptr;
  };
  struct Error {
    ErrorTextsRef texts;  // held from the error's making on; empty only once moved from
    ErrorKind kind() const noexcept;
    const std::string& origin() const;
    const std::string& message() const;
    ErrorCause cause() const noexcept;
    // Made without texts (origin and message read empty).
    bool is_bare() const noexcept { return !texts || texts.is_bare(); }
    bool operator==(const Error& other) const;
  };

  // Pending, Boolean, Number, Text, Error, in this order.
  std::variant<Pending, Boolean, Number, Text, Error> data;

  static FormulaResult pending() { return {Pending{}}; }
  static FormulaResult boolean(bool value) { return {Boolean{static_cast<std::uint8_t>(value ? 1 : 0)}}; }
  static FormulaResult number(double value) { return {Number{value}}; }
  static FormulaResult text(std::string_view value) { return {Text{PackedText(value)}}; }
  static FormulaResult error(ErrorKind kind, std::string origin, std::string message,
                             ErrorCause cause = ErrorCause{});
  // An error with no texts.
  static FormulaResult bare_error(ErrorKind kind) { return {Error{ErrorTextsRef::bare(kind)}}; }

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
    PackedText text;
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
  static CachedValue text(std::string_view value) { return {Text{PackedText(value)}}; }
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
  // The width fits 16 bits: an anchored area never reaches past the grid's 16,384 columns (a
  // result that would is refused before it is stored), and the narrow width keeps the anchor,
  // and so every stored cell, a word smaller.
  struct ArrayFormula {
    FormulaResult result;
    std::uint32_t rows;
    std::uint32_t formula_index;
    std::uint32_t style;
    std::uint16_t columns;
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
  // An anchor's width as it is kept; a width past the grid (never stored) is kept as the
  // largest that fits rather than wrapped round.
  static std::uint16_t array_formula_width(std::uint64_t columns) {
    return static_cast<std::uint16_t>(columns < 0xffff ? columns : 0xffff);
  }
  static StoredCell array_formula(FormulaResult result, std::uint32_t columns, std::uint32_t rows,
                                  std::uint32_t formula_index, std::uint32_t style, bool dynamic) {
    return {ArrayFormula{std::move(result), rows, formula_index, style, array_formula_width(columns),
                         static_cast<std::uint8_t>(dynamic)}};
  }
  static StoredCell spilled_value(CachedValue value, std::int32_t anchor_row, std::int32_t anchor_column,
                                  std::uint32_t style = 0) {
    // The value moves into the cell's own place: gcc 12 took a text moved out of a temporary
    // for one never set.
    StoredCell cell{SpilledValue{CachedValue{}, anchor_row, anchor_column, style}};
    std::get<SpilledValue>(cell.data).value = std::move(value);
    return cell;
  }

  StoredCellKind kind() const { return static_cast<StoredCellKind>(data.index()); }
  std::uint32_t style_index() const;

  template <typename T> bool is() const { return std::holds_alternative<T>(data); }
  template <typename T> const T* get_if() const { return std::get_if<T>(&data); }
  template <typename T> T* get_if() { return std::get_if<T>(&data); }

  bool operator==(const StoredCell&) const = default;
};
static_assert(sizeof(FormulaResult) <= 16 && sizeof(CachedValue) <= 16, "a result stays within two words");
static_assert(sizeof(StoredCell) <= 40, "a stored cell stays within five words");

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
  CellView(CellView&& other) noexcept : borrowed_(other.borrowed_) {
    if (!borrowed_) owned_ = std::move(other.owned_);
  }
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
