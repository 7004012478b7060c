#pragma once
// A workbook a command's dialog worked out in the background (a report, subtotals), held until
// the command it answers takes it. The dialog's answers carry only the key; the command then
// commits the held workbook when the document is still at the edit generation the work
// started from. One workbook is held at a time: a newer one replaces it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandRegistry.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kWorkbookChangedDuringJobMessage =
    "The workbook changed while this operation ran. Your edits are kept; run the operation again.";

// The answers' key of a held workbook.
inline constexpr const char* kPreparedWorkbookKey = "prepared workbook";

struct PreparedWorkbook {
  Workbook book;
  std::uint64_t generation = 0;  // the document's edit generation when the work started
  // The cells whose contents the work changed, when it knows them: the commit's calculation
  // starts from them (CommandEffect::calculationCells).
  std::optional<std::vector<CellKey>> calculationCells;
};

// Holds the workbook; the key to take it with.
std::string holdPreparedWorkbook(Workbook book, std::uint64_t generation,
                                 std::optional<std::vector<CellKey>> calculationCells = std::nullopt);
// The held workbook of that key, no longer held; nothing when another replaced it.
std::optional<PreparedWorkbook> takePreparedWorkbook(std::string_view key);

// The command's effect for the workbook its answers hand over: the change, or the refusal
// "The workbook changed while this operation ran…" when it is gone, the document changed
// since the work began, or a cell is being edited. Nothing when the answers hand none over.
std::optional<CommandEffect> preparedWorkbookEffect(const CommandContext& context);

}  // namespace tarnell
