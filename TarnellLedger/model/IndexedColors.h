#pragma once
// The legacy indexed colour palette of spreadsheets: the 64 colours that `indexed` colour
// attributes and the [ColorN] tags of number formats name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnell {

// Six upper-case hexadecimal digits (no "#") of indexed colour 0 to 63; empty past the table.
std::string_view indexedColorDigits(std::size_t index);

// The colour of a number-format tag [ColorN], N from 1 to 56, as "#RRGGBB"; colour N is the
// palette's entry N + 7. Nothing outside that range.
std::optional<std::string> numberFormatPaletteColor(std::int64_t n);

}  // namespace tarnell
