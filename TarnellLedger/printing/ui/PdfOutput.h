#pragma once
// Where Save PDF proposes to put the file, and the write itself: under the file's lock against
// other writers of it, beside the target, flushed, renamed over it, so a failed write leaves
// an earlier file as it was.
#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include "base/FileError.h"

namespace tarnell {

// The folder of the workbook's file; for a workbook never saved, the user's documents
// folder, else the home folder.
QString defaultPdfFolder(const std::optional<std::string>& documentPath);
// The proposed file name: the sheet's name followed by ".pdf".
QString defaultPdfFileName(const std::string& sheetName);
inline constexpr const char* kPdfSaveFailure = "The PDF could not be saved. ";

// Fails with "The PDF could not be saved. " and the reason. Any thread.
Outcome<void> writePdfFile(const std::filesystem::path& path, const QByteArray& bytes);

}  // namespace tarnell
