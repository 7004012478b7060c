#pragma once
// Removing a stale calculation chain from an unpacked package.
#include <filesystem>

namespace tarnell {

inline constexpr const char* kCalcChainInvalidMessage = "The source calculation-chain relationship is invalid.";
inline constexpr const char* kCalcChainWrongTypeMessage =
    "The source calculation-chain relationship points to another part type.";
inline constexpr const char* kCalcChainRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";

// Removes every calculation-chain relationship of the workbook part, deleting each part it
// names (after checking it is a calcChain part of the package, in the SpreadsheetML namespace
// or the one early packages used) with its content type entry.
// Throws PackageWriteError with "A required workbook part is missing." or one of the two
// messages above.
void removeCalcChain(const std::filesystem::path& folder);

}  // namespace tarnell
