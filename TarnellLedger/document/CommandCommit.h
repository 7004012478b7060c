#pragma once
// A registered command's proposal handed to the document's commit: a whole workbook through
// commitWorkbookEdit, a batch of cells through applyCellChanges, each as one undo step named
// by the command. The window and the command-line runner both end here.
#include <string>

#include "commands/CommandRegistry.h"
#include "document/TarnellDocument.h"

namespace tarnell {

struct CommandCommitResult {
  bool ok = false;
  bool changed = false;  // an undo step was added
  std::string undoName;  // the step's name when one was added
  std::string message;   // the refusal's sentence, or the command's status line
};

// Commits the effect to the sheet `sheetID` of the document. A refusal (the command's own, or
// the commit's: protection, validation, another window's draft) is presented as an alert and
// returned; the workbook is then unchanged. An effect with a record job has its job made first.
CommandCommitResult commitCommandEffect(TarnellDocument& document, const std::string& sheetID,
                                        const CommandEffect& effect);

}  // namespace tarnell
