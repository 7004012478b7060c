#pragma once
// The check of a custom number-format code before it is stored.
#include <string_view>

#include "base/FileError.h"

namespace tarnell {

// Checks a custom number-format code: 1 to 1,024 bytes, one to four sections, balanced
// brackets, quotes and escapes. Fails with the sentence to show.
Outcome<void> validateNumberFormatCode(std::string_view code);

}  // namespace tarnell
