#pragma once
// The parts a save writes into the unpacked source package besides the worksheets: the
// package checked and unpacked into a folder, workbook protection, defined names and the
// request for a full calculation on load. Each throws PackageWriteError with its sentence.
#include <filesystem>

#include "model/Workbook.h"
#include "package/ExcelArchive.h"

namespace tarnell {

inline constexpr const char* kInvalidPartReferenceMessage =
    "A workbook source part reference is invalid. The original file remains unchanged.";
inline constexpr const char* kCollidingNamesMessage =
    "This archive contains file names that collide when unpacked. The original workbook remains unchanged.";

// Refuses a source whose sheets name parts the package does not hold.
void checkPartReferences(const ExcelSource& source, const ExcelArchive& archive);
// Refuses a package two of whose members would land on one file when unpacked.
void checkNameCollisions(const ExcelArchive& archive);
// Writes every member of the package into the folder.
void unpack(ExcelArchive& archive, const std::filesystem::path& folder);

// Replaces the workbook part's protection element with the book's (removing it without one).
void writeWorkbookProtection(const Workbook& book, const std::filesystem::path& folder);
// Replaces the workbook part's defined names with the book's, each keeping the attributes of
// the element it was read from.
void writeDefinedNames(const Workbook& book, const ExcelSource& source, const std::filesystem::path& folder);
// Drops the calculation chain and asks the reading application for a full calculation.
void requestFullCalculation(const std::filesystem::path& folder);

}  // namespace tarnell
