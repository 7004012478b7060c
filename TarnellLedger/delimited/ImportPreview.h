#pragma once
// What the delimited import window shows of a finished parse: the status line and the text of
// a preview cell.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "delimited/ImportColumnType.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr std::int64_t kImportPreviewRows = 100;
inline constexpr std::int64_t kImportPreviewColumns = 64;

// "R rows × C columns. Types: A: Text, C: Skip. Formula-looking text stays literal." with
// the typed columns listed in column order.
std::string delimitedPreviewStatus(std::int64_t rows, std::int64_t columns,
                                   const std::map<std::int64_t, ImportColumnType>& types);

// The text of one preview cell: a date cell as its date in the cell's number code, any other
// cell as its input without the apostrophe that keeps text literal.
std::string importPreviewText(const Sheet& sheet, std::int64_t row, std::int64_t column);

}  // namespace tarnell
