/*
 * Packs a tool's work function and title into a CommandEffect; the work itself runs later, when
 * the job is run. runDataToolJob fills two entry points from one function: one returns just the
 * workbook, the other adds the message and the text of changes for the preview.
 */
#include "data-tools/DataToolJob.h"

#include <memory>
#include <utility>

#include "data-tools/CellChangeSet.h"

namespace tarnell {

CommandEffect runRecordJob(std::string title, RecordJobWork work) {
  CommandEffect effect;
  effect.undoName = title;
  effect.job = CommandJob{std::move(title), std::move(work), {}};
  return effect;
}

CommandEffect runDataToolJob(std::string title, DataToolWork work) {
  CommandEffect effect;
  effect.undoName = title;
  // One work serves both: the window previews, a runner without a window commits at once.
  auto shared = std::make_shared<const DataToolWork>(std::move(work));
  CommandJob job;
  job.title = std::move(title);
  job.work = [shared](const Workbook& book, const std::string& sheetID) -> Outcome<Workbook> {
    Outcome<WorkflowResult> result = (*shared)(book, sheetID);
    if (!result) return result.error();
    return std::move(result->book);
  };
  job.previewed = [shared](const Workbook& book, const std::string& sheetID) -> Outcome<PreviewedWorkbook> {
    Outcome<WorkflowResult> result = (*shared)(book, sheetID);
    if (!result) return result.error();
    // The text compares both workbooks, so it has to be made before result->book is moved from.
    std::string changes = changePreviewText(book, result->book);
    return PreviewedWorkbook{std::move(result->book), ChangePreview{std::move(result->message), std::move(changes)}};
  };
  effect.job = std::move(job);
  return effect;
}

}  // namespace tarnell
