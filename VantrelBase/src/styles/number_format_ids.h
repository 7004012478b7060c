#pragma once
// The fifty built-in number formats and the rule that turns a cell format's number-format id
// into its code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "styles/style_types.h"

namespace vantrel::number_format {

inline constexpr std::int32_t kBuiltinFormatCount = 50;
// Custom ids handed out by style interning start here.
inline constexpr std::int32_t kFirstCustomFormatId = 50;

struct BuiltinFormat {
  std::string_view code;
};

// The built-in format of an id from 0 to 49 (ids 23 to 36 hold "general", like id 0); nullopt
// outside that range.
std::optional<BuiltinFormat> builtin_format(std::int32_t id);

// The first built-in id whose code equals the text byte for byte ("general" is 0, not 23).
std::optional<std::int32_t> builtin_format_id(std::string_view code);

// The code of a number-format id: the first custom entry with that id, else "general" for ids
// of 50 and more, else the built-in code. A negative id without a custom entry only occurs in
// inconsistent tables and stops the engine call.
std::string format_code_of_id(std::int32_t id, const std::vector<NumberFormatEntry>& custom_formats);

}  // namespace vantrel::number_format
