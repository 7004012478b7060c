#pragma once
// The calculated cells of one calculation, kept sheet by sheet: each sheet's id is held once,
// and its cells sit in a table keyed by their packed address. A large workbook's results are
// about a hundred thousand cells, so a key that carried its sheet's id on the heap beside every
// cell cost more than the values themselves.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/OptionalText.h"

namespace tarnell {

// An optional 0-based address in 12 bytes rather than 24: every address a sheet can hold fits
// in 32 bits a coordinate. It reads as a std::optional<Address>.
class ResultAnchor {
 public:
  ResultAnchor() = default;
  ResultAnchor(std::nullopt_t) {}
  ResultAnchor(const Address& at)
      : row_(static_cast<std::int32_t>(at.row)), col_(static_cast<std::int32_t>(at.col)), held_(true) {}
  ResultAnchor(const std::optional<Address>& at) {
    if (at) *this = ResultAnchor(*at);
  }

  bool has_value() const { return held_; }
  explicit operator bool() const { return held_; }
  Address operator*() const { return Address{row_, col_}; }
  Address value() const {
    if (!held_) throw std::bad_optional_access();
    return **this;
  }
  Address value_or(const Address& otherwise) const { return held_ ? **this : otherwise; }
  struct Pointer {
    Address at;
    const Address* operator->() const { return &at; }
  };
  Pointer operator->() const { return Pointer{**this}; }
  void reset() { *this = ResultAnchor(); }
  operator std::optional<Address>() const { return held_ ? std::optional<Address>(**this) : std::nullopt; }

  friend bool operator==(const ResultAnchor&, const ResultAnchor&) = default;
  friend bool operator==(const ResultAnchor& a, const std::optional<Address>& b) { return a == ResultAnchor(b); }
  friend bool operator==(const ResultAnchor& a, const Address& b) { return a.held_ && *a == b; }
  friend bool operator==(const ResultAnchor& a, std::nullopt_t) { return !a.held_; }

 private:
  std::int32_t row_ = 0;
  std::int32_t col_ = 0;
  bool held_ = false;
};

// A result's note in eight bytes rather than a std::string's 32: most results carry none, and
// short notes sit in place. It reads as a std::string_view; an empty note is held as none, so
// two notes are equal exactly when their texts are.
class ResultNote {
 public:
  ResultNote() = default;
  ResultNote(std::string_view text) { *this = text; }       // NOLINT: implicit on purpose
  ResultNote(const std::string& text) { *this = text; }     // NOLINT: implicit on purpose
  ResultNote(const char* text) { *this = std::string_view(text); }  // NOLINT: implicit on purpose

  ResultNote& operator=(std::string_view text) {
    if (text.empty()) {
      held_.reset();
    } else {
      held_ = text;
    }
    return *this;
  }
  ResultNote& operator=(const std::string& text) { return *this = std::string_view(text); }
  ResultNote& operator=(const char* text) { return *this = std::string_view(text); }

  std::string_view view() const { return held_ ? std::string_view(*held_) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT: implicit on purpose
  std::string str() const { return std::string(view()); }
  bool empty() const { return !held_; }
  std::size_t size() const { return view().size(); }

  friend bool operator==(const ResultNote& a, const ResultNote& b) { return a.held_ == b.held_; }
  friend bool operator==(const ResultNote& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ResultNote& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const ResultNote& a, const char* b) { return a.view() == b; }
  // Printed as its text (test messages).
  friend std::ostream& operator<<(std::ostream& out, const ResultNote& note) { return out << note.view(); }

 private:
  OptionalText held_;  // absent for an empty note
};

// Why the engine says an error arose, where the error's code alone does not tell: a call of a
// function it does not have answers "#NAME?", as a name that is not defined does. The cause
// travels with the error to the cells that read it.
enum class ResultCause : std::uint8_t { none, unknownFunction };
// The engine's name of the unknown function's cause, its "cause" in a cell of its answer.
inline constexpr std::string_view kUnknownFunctionCause = "unknown_function";

// One calculated cell. A large workbook holds about a hundred thousand of them, in a table node
// each: kept within 72 bytes so that a node (with its link and key) fits a 96-byte allocation.
struct CalculatedCell {
  Value value;
  ResultAnchor anchor;   // 0-based anchor of the array the cell belongs to
  std::int32_t width = 0;  // the array's size, at its anchor
  std::int32_t height = 0;
  bool dynamic = false;           // part of a spilled dynamic array
  ResultCause cause = ResultCause::none;  // why an error arose, where its code does not tell
  ResultNote message;             // the engine's note on the result, often empty

  friend bool operator==(const CalculatedCell&, const CalculatedCell&) = default;
};
static_assert(sizeof(CalculatedCell) <= 72);

class ResultCells {
 public:
  // An address in one word: the row in the high half, the column in the low half, each as a
  // 32-bit two's complement number (every address a sheet can hold fits, and so do the
  // negative ones a caller may look up).
  static std::uint64_t pack(const Address& at) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(at.row)) << 32) |
           static_cast<std::uint32_t>(at.col);
  }
  static Address unpack(std::uint64_t packed) {
    return Address{static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)),
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(packed))};
  }
  // noexcept, so the table keeps no hash beside each key: recomputing it is a multiply.
  struct PackedHash {
    std::size_t operator()(std::uint64_t packed) const noexcept {
      return static_cast<std::size_t>((packed ^ (packed >> 29)) * 0x9e3779b97f4a7c15ull);
    }
  };
  using SheetMap = std::unordered_map<std::uint64_t, CalculatedCell, PackedHash>;
  struct SheetResults {
    std::string id;
    SheetMap cells;
  };

  // Walks every cell, sheet by sheet. The key it shows lives in the iterator and changes as it
  // moves: copy it to keep it.
  template <bool Const>
  class Iterator {
    using Sheets = std::conditional_t<Const, const std::deque<SheetResults>, std::deque<SheetResults>>;
    using Inner = std::conditional_t<Const, SheetMap::const_iterator, SheetMap::iterator>;
    using Mapped = std::conditional_t<Const, const CalculatedCell, CalculatedCell>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using reference = std::pair<const CellKey&, Mapped&>;
    using value_type = reference;
    struct Arrow {
      reference entry;
      const reference* operator->() const { return &entry; }
    };
    using pointer = Arrow;

    Iterator() = default;
    Iterator(Sheets* sheets, std::size_t sheet) : sheets_(sheets), sheet_(sheet) { settle(); }
    Iterator(Sheets* sheets, std::size_t sheet, Inner inner) : sheets_(sheets), sheet_(sheet), inner_(inner) {
      key_.sheet = (*sheets_)[sheet_].id;
      key_.address = unpack(inner_->first);
    }
    // A mutable iterator reads as a constant one.
    operator Iterator<true>() const
      requires(!Const)
    {
      if (sheets_ == nullptr || sheet_ >= sheets_->size()) return Iterator<true>(sheets_, sheet_);
      return Iterator<true>(sheets_, sheet_, inner_);
    }

    reference operator*() const { return reference(key_, inner_->second); }
    Arrow operator->() const { return Arrow{**this}; }
    Iterator& operator++() {
      ++inner_;
      if (inner_ == (*sheets_)[sheet_].cells.end()) {
        ++sheet_;
        settle();
      } else {
        key_.address = unpack(inner_->first);
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) {
      if (a.sheet_ != b.sheet_) return false;
      if (a.sheets_ == nullptr || a.sheet_ >= a.sheets_->size()) return true;
      return a.inner_ == b.inner_;
    }

   private:
    friend class ResultCells;
    // Moves to the first cell of this sheet or the next that has any.
    void settle() {
      if (sheets_ == nullptr) return;
      while (sheet_ < sheets_->size() && (*sheets_)[sheet_].cells.empty()) ++sheet_;
      if (sheet_ >= sheets_->size()) return;
      inner_ = (*sheets_)[sheet_].cells.begin();
      key_.sheet = (*sheets_)[sheet_].id;
      key_.address = unpack(inner_->first);
    }

    Sheets* sheets_ = nullptr;
    std::size_t sheet_ = 0;
    Inner inner_{};
    CellKey key_;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  ResultCells() = default;

  iterator begin() { return iterator(&sheets_, 0); }
  iterator end() { return iterator(&sheets_, sheets_.size()); }
  const_iterator begin() const { return const_iterator(&sheets_, 0); }
  const_iterator end() const { return const_iterator(&sheets_, sheets_.size()); }

  std::size_t size() const {
    std::size_t total = 0;
    for (const SheetResults& sheet : sheets_) total += sheet.cells.size();
    return total;
  }
  bool empty() const {
    for (const SheetResults& sheet : sheets_)
      if (!sheet.cells.empty()) return false;
    return true;
  }
  void clear() { sheets_.clear(); }
  // The buckets of every sheet's table together: how much room the tables were given.
  std::size_t bucket_count() const {
    std::size_t total = 0;
    for (const SheetResults& sheet : sheets_) total += sheet.cells.bucket_count();
    return total;
  }

  const CalculatedCell* find(const CellKey& key) const {
    const SheetMap* sheet = sheetCells(key.sheet);
    if (sheet == nullptr) return nullptr;
    const auto found = sheet->find(pack(key.address));
    return found == sheet->end() ? nullptr : &found->second;
  }
  CalculatedCell* find(const CellKey& key) {
    return const_cast<CalculatedCell*>(std::as_const(*this).find(key));
  }
  bool contains(const CellKey& key) const { return find(key) != nullptr; }
  std::size_t count(const CellKey& key) const { return contains(key) ? 1 : 0; }
  // The cell under the key, which must be there.
  const CalculatedCell& at(const CellKey& key) const;

  // The cell under the key, a default one put there when there was none.
  CalculatedCell& operator[](const CellKey& key) { return cellsForWriting(key.sheet)[pack(key.address)]; }
  // Puts the cell under the key, replacing one that was there; true when there was none.
  bool insert_or_assign(const CellKey& key, CalculatedCell cell) {
    return cellsForWriting(key.sheet).insert_or_assign(pack(key.address), std::move(cell)).second;
  }
  // Puts the cell under the key unless one is there; true when it was put.
  bool try_emplace(const CellKey& key, CalculatedCell cell) {
    return cellsForWriting(key.sheet).try_emplace(pack(key.address), std::move(cell)).second;
  }
  // Takes the key's cell away; how many were taken (0 or 1).
  std::size_t erase(const CellKey& key) {
    SheetMap* sheet = sheetCells(key.sheet);
    return sheet == nullptr ? 0 : sheet->erase(pack(key.address));
  }

  // One sheet's cells by its id; none when the sheet has never held any.
  const SheetMap* sheetCells(std::string_view sheetID) const {
    for (const SheetResults& sheet : sheets_)
      if (sheet.id == sheetID) return &sheet.cells;
    return nullptr;
  }
  SheetMap* sheetCells(std::string_view sheetID) {
    return const_cast<SheetMap*>(std::as_const(*this).sheetCells(sheetID));
  }
  // One sheet's cells, an empty table made for it when it has none yet.
  SheetMap& cellsForWriting(std::string_view sheetID);
  // The sheets in the order their first cell came; a sheet may hold no cell.
  const std::deque<SheetResults>& sheets() const { return sheets_; }

  // The same cells under the same keys, whatever the order they came in.
  friend bool operator==(const ResultCells& a, const ResultCells& b);

 private:
  std::deque<SheetResults> sheets_;
};

}  // namespace tarnell
