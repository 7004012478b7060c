#pragma once
#include <string>

namespace tarnell {

// A random (version 4) UUID in its canonical upper-case text form, 8-4-4-4-12 hex digits.
std::string newUUIDText();

}  // namespace tarnell
