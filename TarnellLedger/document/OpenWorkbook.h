#pragma once
// Opening a file as a workbook, as the application's open does.
#include <string>

#include "base/FileError.h"
#include "model/Workbook.h"

namespace tarnell {

// The file opened as a workbook, or the sentence the application shows. The type is decided
// by the lower-cased extension before the file is touched: xlsx is imported; csv and tsv are
// imported with the options the import window starts with; workbook snapshots are not
// available in this version; anything else is refused.
Outcome<Workbook> openWorkbook(const std::string& path);

// The file imported as an xlsx package whatever its extension (a save reads its source so),
// or the sentence the application shows; a cancelled import gives the cancellation sentence.
Outcome<Workbook> openWorkbookPackage(const std::string& path);

}  // namespace tarnell
