#pragma once
// What a paste must have done, checked against the copy it completes: nothing outside the
// destination changed, and the destination holds what the copied block held (its inputs with
// their references moved, its formatting, its merges and its rules), repeated over a
// selection that is a whole multiple of the block.
#include <optional>
#include <string>

#include "fuzz_step.h"
#include "model/Workbook.h"

namespace commandfuzz {

// A copy or cut as the fuzzer made it: the workbook it read and the one rectangle it took.
struct CopiedBlock {
  tarnell::Workbook book;
  std::string sheetID;
  tarnell::MergeRange range;
  bool cut = false;
};

// Whether the command of a step is one of the clipboard's, and which.
bool isCopyCommand(const std::string& command);
bool isPasteCommand(const std::string& command);

// The broken promise of a paste that changed the workbook from `before` to `after`, or none.
// `sheetID` is the shown sheet the paste ran on. Pastes the check cannot judge (several copied
// areas, hidden or filtered cells on the way) pass.
std::optional<std::string> pasteDifference(const CopiedBlock& copied, const FuzzStep& paste, const std::string& sheetID,
                                           const tarnell::Workbook& before, const tarnell::Workbook& after);

}  // namespace commandfuzz
