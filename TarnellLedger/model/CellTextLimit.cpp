/*
 * Measures cell input in UTF-16 units and tells whether an edit brings in a text over the limit.
 * The per-cell check comes first, and the walk over the current workbook is made only for a
 * changed cell that fails it.
 */
#include "model/CellTextLimit.h"

#include "model/CellStore.h"

namespace tarnell {

std::size_t cellTextUnits(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Every byte but a continuation begins a character; one of four bytes is two units.
    units += (byte & 0xC0) != 0x80;
    // "é" (C3 A9) gives 1 unit; a character led by F0 gives 1 + 1 = 2.
    units += byte >= 0xF0;
  }
  return units;
}

bool cellInputFits(std::string_view input) {
  if (!input.empty() && (input.front() == '\'' || input.front() == '=')) input.remove_prefix(1);
  // No text has more units than bytes.
  return input.size() <= kMaxCellTextUnits || cellTextUnits(input) <= kMaxCellTextUnits;
}

bool HeldOverlongInputs::holds(std::string_view input) {
  if (!inputs_) {
    inputs_.emplace();
    // The set keeps views into the book's own strings, so the book must outlive this object
    // unchanged.
    for (const Sheet& sheet : book_.sheets)
      for (const auto& [at, cell] : sheet.cells)
        if (!cellInputFits(cell.input)) inputs_->insert(cell.input);
  }
  return inputs_->count(input) != 0;
}

bool bringsOverlongInput(const Workbook& current, const Workbook& proposed) {
  HeldOverlongInputs held(current);
  const CellStore none;
  for (const Sheet& sheet : proposed.sheets) {
    const Sheet* before = nullptr;
    for (const Sheet& old : current.sheets)
      if (old.id == sheet.id) before = &old;
    const bool brought = !sheet.cells.forEachDifference(
        before ? before->cells : none, [&](const Address&, const Cell* mine, const Cell* theirs) {
          // Returning true goes on to the next difference; false ends the walk and marks the input
          // as brought.
          if (!mine || cellInputFits(mine->input) || (theirs && theirs->input == mine->input)) return true;
          return held.holds(mine->input);
        });
    if (brought) return true;
  }
  return false;
}

}  // namespace tarnell
