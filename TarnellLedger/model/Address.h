#pragma once
// Cell coordinates and their A1 text. Rows 1..100,000 and columns A..XFD (1..16,384) in A1
// text, stored 0-based. Every function here is pure and may run on any thread.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnell {

inline constexpr std::int64_t kMaxRows = 100'000;
inline constexpr std::int64_t kMaxColumns = 16'384;

// A cell coordinate, 0-based; ordered row first, then column (A1 < B1 < A2).
struct Address {
  std::int64_t row = 0;
  std::int64_t col = 0;

  friend bool operator==(const Address&, const Address&) = default;
  friend auto operator<=>(const Address&, const Address&) = default;
};

struct AddressHash {
  std::size_t operator()(const Address& a) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(a.row);
    return h ^ (std::hash<std::int64_t>{}(a.col) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

// A cell's identity across sheets: the `Sheet::id` of its sheet and its address.
struct CellKey {
  std::string sheet;
  Address address;

  // The addresses first: keys met in one table mostly share their sheet.
  friend bool operator==(const CellKey& a, const CellKey& b) { return a.address == b.address && a.sheet == b.sheet; }
};

// Deliberately not noexcept: the standard tables then keep each key's hash beside it, so a walk
// along a bucket compares stored hashes instead of hashing every sheet id it passes again.
struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.sheet);
    return h ^ (AddressHash{}(k.address) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};

// A rectangular block from `start` (top-left) to `end` (bottom-right), both inclusive.
// Corners are not normalised; producers keep end >= start in both directions.
struct MergeRange {
  Address start;
  Address end;

  bool contains(std::int64_t row, std::int64_t col) const {
    return row >= start.row && row <= end.row && col >= start.col && col <= end.col;
  }
  friend bool operator==(const MergeRange&, const MergeRange&) = default;
};

// The grid's selection. The anchor is where the person started (the click, the start of a
// drag, the top-left cell of a pasted block or of a range typed in the address field); the head
// is the corner that moves when the selection is extended (Shift with an arrow or a click, a
// drag). The active cell, where typing lands and which the formula bar shows, is the anchor,
// or the cell Select All kept: the person's cell, inside the block.
struct Selection {
  Address anchor;
  Address head;
  std::optional<Address> keptActive = std::nullopt;

  // Where typing lands and what commands on "the cell" read.
  Address active() const { return keptActive.value_or(anchor); }

  // The rectangle it covers, whichever corner the head was dragged to: a block lands at its
  // start, the top-left cell.
  MergeRange bounds() const {
    return MergeRange{Address{std::min(anchor.row, head.row), std::min(anchor.col, head.col)},
                      Address{std::max(anchor.row, head.row), std::max(anchor.col, head.col)}};
  }

  // Moves the head; a kept active cell left outside the block gives way to the anchor.
  void extendTo(Address cell) {
    head = cell;
    if (keptActive && !bounds().contains(keptActive->row, keptActive->col)) keptActive.reset();
  }

  friend bool operator==(const Selection&, const Selection&) = default;
};

// "B7", "$B$7", "b7" -> (6, 1); absent for anything else or out of the limits.
std::optional<Address> parseAddress(std::string_view text);

// 0 -> "A", 25 -> "Z", 26 -> "AA", 16,383 -> "XFD"; empty for a negative column.
std::string columnLetters(std::int64_t column);

// The A1 text of a 0-based coordinate ("C10" for row 9, column 2).
std::string cellKey(std::int64_t row, std::int64_t column);
inline std::string cellKey(const Address& a) { return cellKey(a.row, a.col); }

// A selection as a person writes it: one cell, or two joined by one colon from either corner,
// the anchor being the cell written first ("C9:A8": anchor C9, head A8).
std::optional<Selection> parseWrittenSelection(std::string_view text);

// "A1:B2" -> ((0,0),(1,1)); a single cell gives start == end; absent when reversed.
std::optional<std::pair<Address, Address>> parseRange(std::string_view text);
// A range as a person types it: one cell, or two joined by one colon. parseRange, which reads
// ranges from files, also takes stray colons ("A1:", ":B2", "A1::B2") as the cells around them.
std::optional<std::pair<Address, Address>> parseTypedRange(std::string_view text);

// "'Data'!$A$1:$D$20": the sheet name always quoted, inner quotes doubled; a single cell
// gives no ":" part.
std::string absoluteReferenceText(std::string_view sheetName, std::int64_t startRow, std::int64_t startCol,
                                  std::int64_t endRow, std::int64_t endCol);

// Index of the first entry exactly equal to the cell's A1 text.
std::optional<std::size_t> watchedCellIndex(const std::vector<std::string>& list, std::int64_t row,
                                            std::int64_t column);

// The text after its first n characters (grapheme clusters).
std::string_view dropLeadingCharacters(std::string_view text, std::size_t n);

// Sheet names in references: "Data!" as it stands, "'My Sheet'!" and "'O''Neil'!" quoted
// when the name is not a plain identifier (or could be read as a cell reference).
bool sheetNameNeedsQuotes(std::string_view name);
std::string sheetReferencePrefix(std::string_view name);

// Splits "Sheet!A1" or "'O''Neil'!A1" into the sheet name (quotes removed, doubled quotes
// undone) and the rest after "!"; text without a sheet part gives an empty name and the
// whole text. Absent for an unclosed or malformed quoted name.
struct SheetQualifiedText {
  std::string sheet;
  std::string_view rest;
  bool hasSheet = false;
};
std::optional<SheetQualifiedText> splitSheetQualifiedReference(std::string_view text);

}  // namespace tarnell
