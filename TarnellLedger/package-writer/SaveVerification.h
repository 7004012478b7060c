#pragma once
// The check of a written package before it replaces anything: every rewritten part must be
// well-formed XML and the whole result must open again as a workbook.
#include <string>
#include <vector>

#include "base/FileError.h"
#include "package/NativeArchive.h"

namespace tarnell {

// A written package that the importer refused without a sentence of its own.
inline constexpr const char* kResultDoesNotOpenMessage =
    "The saved workbook could not be opened again. The original file has not been changed.";

// Opens the packed result as the reader does and parses every part whose bytes differ from
// the source package's (every part when there is no source), then imports the whole result as
// a workbook: every rewritten part must be well-formed XML and the result must import. Returns
// the names of the rewritten parts, or the reader's or importer's sentence.
Outcome<std::vector<std::string>> verifyWrittenPackage(const SharedBytes& result, const SharedBytes& source);

}  // namespace tarnell
