#pragma once
// Fill Text from Examples as a command: "exampleTextFill:" asks first. Its answers: "Output
// column" (letters), "First example (optional)", "Header" (the check box "First selected row is
// a header"), and "Pattern", the description of the chosen rule (the first rule found when
// absent). The command finds the rules again on a fresh calculation of the workbook and writes
// the chosen rule's results into the output column as literal text, one undo step.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "commands/CommandRegistry.h"
#include "fill/TextPatterns.h"

namespace tarnell {

// What the form asked, read from the answers: the data rows (header taken off), the source
// columns and the output column; none when the output column does not read (the command then
// ends silently).
struct TextPatternRequest {
  std::vector<std::int64_t> rows;
  std::int64_t firstColumn = 0;
  std::int64_t lastColumn = 0;
  std::int64_t outputColumn = 0;
  std::string firstExample;
};

// The rows of the main selection as they are shown (hidden and filtered rows left out while
// only visible cells count; the row search's order while it is on), with the source columns;
// the limit sentence past 8 columns or 10,001 rows.
Outcome<TextPatternRequest> textPatternSelection(const CommandContext& context);
// The selection with the form's answers applied; none when the output column does not read.
std::optional<TextPatternRequest> textPatternRequest(const CommandContext& context, TextPatternRequest selection);
// The rules found for the request on a fresh calculation of the context's workbook.
Outcome<std::vector<FlashFillCandidate>> textPatternCandidates(const CommandContext& context,
                                                               const TextPatternRequest& request);
// The same on a workbook and sheet of its own (any thread).
Outcome<std::vector<FlashFillCandidate>> textPatternCandidates(const Workbook& book, const std::string& sheetID,
                                                               const TextPatternRequest& request);
// The output cells the chosen rule writes, each as text, keeping the cell's look.
CellChangeBatch textPatternChanges(const Sheet& sheet, const TextPatternRequest& request,
                                   const FlashFillCandidate& chosen);

void registerTextPatternCommands(CommandRegistry& registry);

}  // namespace tarnell
