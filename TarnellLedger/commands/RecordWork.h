#pragma once
// The work of a record job: a new workbook made from a copy of the document's workbook and the
// shown sheet's id, or the one sentence of its failure. It runs off the main thread and checks
// the running job's cancellation at safe points.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

using RecordWork = std::function<std::variant<Workbook, FileError>(Workbook book, const std::string& sheetID)>;

// The cells a record job's work changed, from the workbook it was given and the one it made, for
// work that can tell them (a pivot's output): its commit then recalculates from those cells
// alone. A cell left out would keep a stale result.
using ChangedCellsOf = std::function<std::vector<CellKey>(const Workbook& before, const Workbook& after)>;

// What a data tool shows before its workbook is committed: its own note on what it changes and
// the list of the cells it changes.
struct ChangePreview {
  std::string message;
  std::string changes;
};

// The work of a data tool's job: the new workbook and its preview, made off the main thread.
struct PreviewedWorkbook {
  Workbook book;
  ChangePreview preview;
};
using PreviewedWork =
    std::function<std::variant<PreviewedWorkbook, FileError>(Workbook book, const std::string& sheetID)>;

// A data tool's result arrived after the workbook changed, or the workbook changed while its
// preview was open.
inline constexpr const char* kPreviewPreparedChangedMessage =
    "The workbook changed while the preview was prepared. Run it again to include your latest edits.";
inline constexpr const char* kPreviewOpenChangedMessage =
    "The workbook changed while the preview was open. No changes were applied.";

// The sentence of work that ended with an exception.
inline constexpr const char* kRecordJobStoppedMessage = "The operation stopped unexpectedly; the workbook is unchanged.";

}  // namespace tarnell
