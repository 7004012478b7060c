#pragma once
// Watched cells: each sheet keeps its list of A1 texts (`Sheet::watchedCells`); the watch
// window lists those of every sheet, adds cells of the shown sheet and removes chosen rows.
// Functions on values: the caller commits the returned workbook as one undo step.
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::size_t kMaxWatchSelectionCells = 1'000;
inline constexpr std::size_t kMaxWatchesPerAddition = 1'000;
inline constexpr std::size_t kMaxWatchesPerSheet = 1'000;

inline constexpr const char* kWatchSelectionLimitSentence = "Select up to 1,000 cells to watch.";
inline constexpr const char* kWatchAdditionLimitSentence = "Add up to 1,000 watched cells at a time.";
inline constexpr const char* kWatchOutsideSentence = "Choose watched cells inside the worksheet limits.";
inline constexpr const char* kWatchSheetLimitSentence = "Watch up to 1,000 cells per worksheet.";
inline constexpr const char* kWatchAddUnsafeSentence =
    "This worksheet\u2019s watched-cell definitions cannot be edited safely. Their original definitions are retained.";
inline constexpr const char* kWatchRemoveUnsafeSentence =
    "This worksheet\u2019s original watched-cell definitions must remain intact.";
inline constexpr const char* kWatchAddUndoName = "Watch Cells";
inline constexpr const char* kWatchRemoveUndoName = "Remove Watched Cells";

struct WatchedCell {
  std::string sheetID;
  Address address;
  friend bool operator==(const WatchedCell&, const WatchedCell&) = default;
};

// Every watched cell of the workbook, sheet by sheet in workbook order, each sheet's in list
// order; texts that are no A1 address are left out.
std::vector<WatchedCell> watchedCellEntries(const Workbook& book);

// The workbook with the cells added to their sheets' lists (a cell already watched once), or
// the sentence of the first rule it breaks.
std::variant<Workbook, FileError> validateWatchAddition(const Workbook& book, const std::vector<WatchedCell>& cells);
// The workbook without the cells (an emptied list becomes none), or the refusal.
std::variant<Workbook, FileError> removeWatchedCells(const Workbook& book, const std::vector<WatchedCell>& cells);

// The selection's size check before its cells are read: every area counted whole, hidden cells
// included.
std::optional<std::string> watchSelectionRefusal(const std::vector<Selection>& areas);

// "Watch Selection" and "Remove" as a command's answers: {"button": "Watch Selection"} adds the
// selected cells of the shown sheet, {"button": "Remove", "cells": [{"sheet": "Data", "cell": "B3"}…]}
// removes those rows (each sheet by its name).
inline constexpr const char* kWatchAddButton = "Watch Selection";
inline constexpr const char* kWatchRemoveButton = "Remove";

// The status line of the panel for that many rows.
std::string watchStatusText(std::size_t count);

}  // namespace tarnell
