#pragma once
// Numbers to display text through number-format codes (the TEXT function and cell display).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formatter/format_code.h"
#include "locale/locale.h"

namespace vantrel {

struct FormattedNumber {
  std::string text;
  std::optional<std::string> error;  // present when the code could not be applied
  std::uint32_t has_color = 0;
  std::uint32_t color_index = 0;
};

namespace number_format {

// Formats value with code in the locale. Never fails as a call: a code that cannot be applied
// gives the text "#VALUE!" and an error message. Parsed codes are kept in a small per-thread
// cache, so formatting many values with the same few codes parses each code once.
FormattedNumber format_number(std::string_view code, double value, const Locale& locale);

// The same with a code parsed beforehand.
FormattedNumber format_parsed(const ParsedFormat& format, double value, const Locale& locale);

// A text through the code's text section (the fourth, or a lone section holding "@"): "@"
// stands for the text, quoted and escaped characters for themselves. A code without a text
// section gives the text unchanged.
FormattedNumber format_text(std::string_view code, std::string_view text);

}  // namespace number_format
}  // namespace vantrel
