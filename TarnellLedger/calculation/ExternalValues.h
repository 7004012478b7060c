#pragma once
// Formulas over other workbooks calculated from the values the file cached of them: each
// reference to another workbook ("[1]Sheet1!A1", "'[other.xlsx]Sheet 2'!A1:B3", "[1]!Name")
// is replaced by its cached value, a range by an array of them, before the formula goes to
// the engine. The formula the user wrote is never changed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ExternalBook.h"

namespace tarnell {

// A range of another workbook larger than this is not written out as an array: it reads #REF!.
inline constexpr std::size_t kMaxExternalRangeCells = 65536;

// `formula` (with or without its "=") with every reference to another workbook replaced by
// the cached value, or nothing when it names no other workbook. A book, sheet or name the
// cache lacks, and a sheet whose last update failed, read #REF!; a cell the cache lacks is
// empty and reads 0, as an array member too.
std::optional<std::string> formulaOverExternalValues(std::string_view formula, const std::vector<ExternalBook>& books);

}  // namespace tarnell
