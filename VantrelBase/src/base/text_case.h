#pragma once
// Full Unicode case mapping of UTF-8 texts ("ß" upper-cases to "SS"), independent of any
// locale; ASCII texts take a short path.
#include <string>
#include <string_view>

namespace vantrel {

std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

}  // namespace vantrel
