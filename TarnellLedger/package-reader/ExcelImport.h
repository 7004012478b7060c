#pragma once
// Opening an .xlsx package as a Workbook: the one way a package becomes a workbook (open jobs,
// document reads, recovery copies, the writer's check of its own output).
//
// The import either returns a complete workbook, with its ExcelSource holding the very package
// bytes the archive parsed (shared, never read or copied a second time), or it ends with one
// sentence, or it ends cancelled (the running job's token was stopped; nothing is shown).
// Nothing of a failed or cancelled import survives. Runs on the caller's thread and shares
// nothing with other imports but the style intern table and the once-built tables.
#include <string>

#include "base/FileError.h"
#include "common/expected.h"
#include "model/Workbook.h"
#include "package/NativeArchive.h"

namespace tarnell {

// Why an import returned no workbook.
struct ImportFailure {
  FileError error;         // the sentence to show; empty when cancelled
  bool cancelled = false;  // the user cancelled the job: show nothing

  static ImportFailure cancelledByUser() { return {FileError(), true}; }
  bool operator==(const ImportFailure&) const = default;
};

using ImportOutcome = Expected<Workbook, ImportFailure>;

// Imports the package file at `path`; the file is read once.
ImportOutcome importExcelWorkbook(const std::string& path);
// Imports a package already in memory; the workbook's source shares these bytes.
ImportOutcome importExcelWorkbook(SharedBytes packageBytes);

}  // namespace tarnell
