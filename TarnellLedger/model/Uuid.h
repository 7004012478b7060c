#pragma once
#include <string>
#include <string_view>

namespace tarnell {

// A random (version 4) UUID in its canonical upper-case text form, 8-4-4-4-12 hex digits.
std::string newUUIDText();
// Whether a text is a UUID in its 8-4-4-4-12 hexadecimal form (either case).
bool isUUIDText(std::string_view text);

}  // namespace tarnell
