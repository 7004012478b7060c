#pragma once
// Formulas over other workbooks calculated from the values the file cached of them: each
// reference to another workbook ("[1]Sheet1!A1", "'[other.xlsx]Sheet 2'!A1:B3", "[1]!Name")
// is replaced by its cached value, a range by an array of them, before the formula goes to
// the engine. The formula the user wrote is never changed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/Address.h"
#include "model/ExternalBook.h"

namespace tarnell {

// A range of another workbook larger than this is not written out as an array: it reads #REF!.
inline constexpr std::size_t kMaxExternalRangeCells = 65536;

// A reference to another workbook as written in a formula: a cell or range of one of its
// sheets ("[1]Sheet1!A1", "'[other.xlsx]Sheet 2'!A1:B3"), one of its names ("[1]!Name"), or one
// of its functions ("[1]!Name(", an add-in's).
struct ExternalReference {
  std::size_t start = 0;  // the reference's first byte in the formula
  std::size_t end = 0;    // one past its last
  std::string book;       // the bracketed word: the book's number, or its file name
  std::optional<std::string> sheet;  // none for a name or a function of the book
  std::string name;                  // the name or function, without a sheet
  // With a sheet: the cells read, none when what follows "!" is not a cell or a range.
  std::optional<std::pair<Address, Address>> cells;
  bool function = false;

  friend bool operator==(const ExternalReference&, const ExternalReference&) = default;
};

// The references to other workbooks in `formula`, in order; quoted texts are passed over.
std::vector<ExternalReference> externalReferencesIn(std::string_view formula);

// `formula` (with or without its "=") with every reference to another workbook replaced by
// the cached value, or nothing when it names no other workbook. A book, sheet or name the
// cache lacks, and a sheet whose last update failed, read #REF!; a cell the cache lacks is
// empty and reads 0, as an array member too.
std::optional<std::string> formulaOverExternalValues(std::string_view formula, const std::vector<ExternalBook>& books);

}  // namespace tarnell
