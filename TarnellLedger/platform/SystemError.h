#pragma once
// Sentences for failures of the operating system's file and process calls.
#include <string>
#include <string_view>

#include "base/FileError.h"

namespace tarnell {

// The system's short description of an errno value ("No space left on device").
std::string systemErrorReason(int error);

// "<action> (<reason>)." as one sentence, for example
// fileErrorFromSystem("The file “book.xlsx” could not be written", ENOSPC).
FileError fileErrorFromSystem(std::string_view action, int error);

// The last path component in quotes, as sentences name files: “book.xlsx”.
std::string quotedFileName(std::string_view path);

}  // namespace tarnell
