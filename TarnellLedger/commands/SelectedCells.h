#pragma once
// The cells a command acts on: every selected area, the main one and those added with
// Ctrl+click, each cell once in row-then-column order. Where the person sees only part of the
// sheet (visible cells only, a row search, an active filter) rows hidden or filtered out and
// hidden columns are left alone, so a command never changes what it does not show.
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/FileError.h"
#include "common/expected.h"
#include "model/Address.h"
#include "model/Sheet.h"

namespace tarnell {

inline constexpr std::int64_t kMaxSelectedCells = 100'000;
inline constexpr const char* kSelectionLimitMessage = "Select up to 100,000 cells per operation.";

// The number of cells the areas cover, each area counted whole (hidden rows and overlaps
// included), stopping once past the limit.
std::int64_t countedSelectionCells(const std::vector<Selection>& areas);

// Which rows and columns of a sheet a selection reaches: all of them, except where the person
// sees only part of the sheet (visible cells only, a row search showing `filteredRows`, an active
// filter); there rows hidden or filtered out and hidden columns are left out.
class ShownCells {
 public:
  ShownCells(const Sheet& sheet, bool visibleCellsOnly, const std::optional<std::vector<std::int64_t>>& filteredRows);

  bool rowShown(std::int64_t row) const;
  bool columnShown(std::int64_t col) const;
  // The cells of the area in rows and columns shown.
  std::int64_t countIn(const Selection& area) const;

 private:
  bool visibleOnly_ = false;
  std::unordered_set<std::int64_t> hiddenRows_;
  std::unordered_set<std::int64_t> hiddenColumns_;
  std::optional<std::unordered_set<std::int64_t>> searchRows_;
};

// The distinct addresses of `additional` and `selection`; fails with "Select up to 100,000
// cells per operation." when the areas together count more cells than that.
Expected<std::vector<Address>, FileError> selectedAddresses(const Selection& selection,
                                                            const std::vector<Selection>& additional,
                                                            const Sheet& sheet, bool visibleCellsOnly,
                                                            const std::optional<std::vector<std::int64_t>>& filteredRows);

}  // namespace tarnell
