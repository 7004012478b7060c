#pragma once
// Small text helpers shared by the number readers.
#include <string_view>

namespace vantrel::text_scan {

// Whether a code point is Unicode white space (ASCII spaces, NBSP, the narrow and other
// typographic spaces, line and paragraph separators).
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace vantrel::text_scan
