#pragma once
// The check of a written package before it replaces anything: every rewritten part must be
// well-formed XML and the result must open again as a workbook.
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "package/NativeArchive.h"

namespace tarnell {

// A written package that the importer refused without a sentence of its own.
inline constexpr const char* kResultDoesNotOpenMessage =
    "The saved workbook could not be opened again. The original file has not been changed.";

// Opens the packed result as the reader does, inflates and parses every part whose bytes differ
// from the source package's (every part when there is no source), and checks what opening the
// result as a workbook needs of what the save may have changed: the content types, the styles
// when rewritten, the workbook part, its relationships, the sheet list and names, and each
// sheet's part found through its relationship (with a root element when it was rewritten).
// Parts whose bytes equal the source's are only checked against their size and checksum
// (inflated through a small window), never held or parsed: the source opened with them.
// Returns the names of the rewritten parts, or the reader's sentence for the fault.
Outcome<std::vector<std::string>> verifyWrittenPackage(const SharedBytes& result, const SharedBytes& source);

// The first part, in the first package's order, whose inflated bytes differ between two
// packages or that one of them lacks; none when both hold the same parts with the same bytes
// (the archives' own records, such as their dates, are not compared); a part neither package
// can inflate is the same when both store it alike. A package that does not open is named as
// "(archive)".
std::optional<std::string> firstDifferingPart(const SharedBytes& first, const SharedBytes& second);

}  // namespace tarnell
