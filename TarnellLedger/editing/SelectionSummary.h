#pragma once
// The status bar's account of the selection: where it is and how large (the status label),
// and the sum, average and count of its numbers (the summary label).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/SelectedCells.h"
#include "model/Address.h"
#include "model/Cell.h"

namespace tarnell {

// Selections of more cells than this are not totalled.
inline constexpr std::int64_t kMaxSummaryCells = 10'000;
inline constexpr const char* kLargeSelectionText = "Large selection";

struct SelectionStatus {
  std::string sheetName;
  std::optional<std::int64_t> matchingRows;  // rows shown while the row search is active
  Selection selection;
  std::size_t areas = 1;  // the main selection and the additional ones
  bool visibleOnly = false;
  std::optional<std::string> readOnlyReason;
  bool calculating = false;
};

// "Budget   /   Cell B2", "Budget   /   1,200 cells selected · 2 areas · Visible only", the
// sheet's read-only reason instead, and " · Calculating…" while the engine calculates.
std::string selectionStatusText(const SelectionStatus& status);

// "Sum  3     Average  1.5     Count  2" over the number values; empty without numbers.
std::string numberSummaryText(const std::vector<Value>& values);

// The summary label for the selection's areas: empty while calculating, "Large selection"
// above 10,000 cells shown, else the number summary of each selected cell's value (a cell
// covered by two areas counts once). Only the cells in rows and columns `shown` counts are
// read: where a filter or the row search hides rows, the summary is that of the rows shown,
// as a command acts on them (commands/SelectedCells.h).
std::string selectionSummaryText(const std::vector<Selection>& areas, bool calculating, const ShownCells& shown,
                                 const std::function<Value(const Address&)>& valueAt);

}  // namespace tarnell
