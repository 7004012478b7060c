#pragma once
// Reading a comma- or tab-separated file from disk for the import.
#include <string>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kImportFileTooLargeMessage = "Imports are limited to 50 MB.";

// The bytes of a delimited file. The file is opened without waiting (a FIFO never blocks),
// checked through its descriptor to be a regular file, refused at once when it reports more than
// 50,000,000 bytes, and read to at most one byte past that limit, so a file that grows while it
// is read is refused too.
Outcome<std::string> readDelimitedFile(const std::string& path);

// The file imported as the import window starts: its own options (UTF-16 after a UTF-16
// byte-order mark, the tab for .tsv), the first row a header, every column automatic.
Outcome<Workbook> importDelimitedFile(const std::string& path);

// The sheet name a file gives its import: the last path component without its extension.
std::string importBaseName(const std::string& path);

}  // namespace tarnell
