#pragma once
// The pieces of a save that its files share: SavePipeline.cpp (the entry points and the save of a
// book without a source), SourcePackagePatch.cpp (the patch of a source package) and
// PackedPackageCheck.cpp (the check of the packed result). Internal to package-writer.
#include <cstdint>
#include <filesystem>
#include <unordered_map>

#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {

inline constexpr const char* kSaveOutOfMemoryMessage =
    "There is not enough memory to save this workbook. The original file has not been changed.";

// A packed package, the bytes its check compares it with (none for a fresh package), and where
// the check finds the written parts checked before packing (none when there are none).
struct PackedPackage {
  SharedBytes bytes;
  SharedBytes source;
  CheckedAhead checkedAhead;
};

// Checks the package as soon as it is packed, or, when the caller writes it beside its check,
// starts the check on its own thread; either way before the save's working files are removed,
// so a deferred check also runs while they are.
void checkPacked(const PackedPackage& packed, const SaveOptions& options, SaveReport& report);

// The packed result, read once into the buffer that is checked and then delivered.
SharedBytes readPackedResult(const std::filesystem::path& file);

// The save of a book with a source package: only the parts the edits touched are rewritten.
// Its quick ways each assume the source stands as it was read, and each falls back alone: the
// largest sheet part is read ahead (not in a book with charts) and taken only while it is still
// the source's, else read where needed; an edited sheet is spliced as bytes and written in
// pieces; the package is updated in memory from the source's own members, else by the zip tool
// (each checked to hold the source with exactly the changes), else packed as a whole folder; a
// large written part
// checked beside the save counts as checked only where its member inflates to those bytes
// (memberInflatesTo), else the check of the packed package reads it in one pass.
// `freshRecords`: for a package this save has just written fresh, the cell format of each style.
SharedBytes patchSourcePackage(const Workbook& book, const ExcelSource& source, const SaveOptions& options,
                               SaveReport& report,
                               std::unordered_map<CellStyle, std::int64_t, CellStyleHash> freshRecords = {});

}  // namespace tarnell
