#pragma once
// The two ways a data tool hands its work to the window's job: a record job, whose workbook is
// committed as soon as it arrives (Sort Rows, Filter Records), and a data-tool job, whose result
// is first shown as a preview of its cell changes and committed only when the user applies it
// (Fill, Fill Series, Clean Data, Text to Columns, Remove Duplicates, the table tools). Both run
// off the main thread on a copy of the workbook and commit one undo step named by their title.
#include <functional>
#include <string>

#include "base/FileError.h"
#include "commands/CommandRegistry.h"
#include "model/Workbook.h"

namespace tarnell {

// A data tool's result: the new workbook and a short note for the preview on what it changes.
struct WorkflowResult {
  Workbook book;
  std::string message;
};

using RecordJobWork = std::function<Outcome<Workbook>(const Workbook& book, const std::string& sheetID)>;
using DataToolWork = std::function<Outcome<WorkflowResult>(const Workbook& book, const std::string& sheetID)>;

// The effect that runs `work` as the window's record job titled `title` (also the undo name).
CommandEffect runRecordJob(std::string title, RecordJobWork work);

// The effect that runs `work` as the window's data-tool job titled `title` (also the undo name):
// the preview shows the result's message and the cells it changes (`changePreviewText`, made
// on the job's thread).
CommandEffect runDataToolJob(std::string title, DataToolWork work);

}  // namespace tarnell
