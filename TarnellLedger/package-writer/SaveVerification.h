#pragma once
// The check of a written package before it replaces anything: every rewritten part must be
// well-formed XML and the result must open again as a workbook.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "package-writer/ArchiveUpdate.h"
#include "package/NativeArchive.h"

namespace tarnell {

// A written package that the importer refused without a sentence of its own.
inline constexpr const char* kResultDoesNotOpenMessage =
    "The saved workbook could not be opened again. The original file has not been changed.";

// A written part read and checked before its package is packed, beside the compression: its
// bytes, their CRC-32, and what the check of a rewritten XML part says of them. Given the pieces
// the part's stream was deflated in, the check of the packed package inflates the member's
// pieces side by side and compares them with these bytes instead of inflating and parsing the
// part again.
struct CheckedWrittenPart {
  std::string name;
  SharedBytes bytes;
  std::uint32_t crc = 0;
  // Of an XML part: well-formed, with a root element when true, or the fault.
  Outcome<bool> xml = true;
  std::vector<DeflatedPieceEnd> pieces;
};
// Reads and checks `name` as held in `file`; none when the file cannot be read. Run on a
// thread of its own as soon as a large part is written, so that the check of the packed
// package need not inflate and parse it again. It assumes the file holds the bytes that get
// packed: a part written again later, one not deflated in pieces, or one whose member does not
// inflate to these bytes (memberInflatesTo) is checked in one pass after the pack, and so is a
// part whose check found a fault, so that a refusal's sentence is always the one-pass check's.
std::optional<CheckedWrittenPart> checkWrittenPartFile(std::string name, const std::filesystem::path& file);

// Whether the deflated member `name` of `archive` inflates, piece by piece on several threads,
// to exactly `part`'s bytes, with its declared size and CRC-32. False whenever that is not shown
// (the pieces do not fit the member, a piece does not end where it should): the member then
// takes the one-pass check.
bool memberInflatesTo(const NativeArchive& archive, const std::string& name, const CheckedWrittenPart& part);

// Opens the packed result as the reader does, inflates and parses every part whose bytes differ
// from the source package's (every part when there is no source), and checks what opening the
// result as a workbook needs of what the save may have changed: the content types, the styles
// when rewritten, the workbook part, its relationships, the sheet list and names, and each
// sheet's part found through its relationship (with a root element when it was rewritten).
// Parts whose bytes equal the source's are only checked against their size and checksum
// (inflated through a small window), never held or parsed: the source opened with them.
// A rewritten part found among `checked` whose member inflates to its bytes
// (memberInflatesTo) is taken as that part's check; a part whose check found a fault takes the
// one-pass check, which names it in its place.
// Returns the names of the rewritten parts, or the reader's sentence for the fault.
Outcome<std::vector<std::string>> verifyWrittenPackage(const SharedBytes& result, const SharedBytes& source,
                                                       const std::vector<CheckedWrittenPart>& checked = {});

// The first part, in the first package's order, whose inflated bytes differ between two
// packages or that one of them lacks; none when both hold the same parts with the same bytes
// (the archives' own records, such as their dates, are not compared); a part neither package
// can inflate is the same when both store it alike. A package that does not open is named as
// "(archive)".
std::optional<std::string> firstDifferingPart(const SharedBytes& first, const SharedBytes& second);

}  // namespace tarnell
