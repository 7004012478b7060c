#pragma once
// Building the clipboard payload of a copy or cut from a workbook copy and an engine whose
// values are read. Changes nothing; refuses a cut that cannot move its cells unchanged.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "calculation/FormulaEngine.h"
#include "data-tools/ClipboardPayload.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kCopyNoVisibleCells = "No visible cells are selected.";
inline constexpr const char* kCopyNoVisibleColumns = "No visible columns are selected.";
inline constexpr const char* kCopyTooManyCells = "Copy up to 100,000 cells.";
inline constexpr const char* kCutPartialRange =
    "Copy Values instead of cutting a shared, legacy-array, or partial spill range.";
inline constexpr const char* kCutUnsupportedAnnotations =
    "This worksheet contains unsupported annotations. Copy Values instead of cutting its cells.";
// A cut that would take part of what its cells hold together, named by its place.
inline std::string cutPartOfArray(const std::string& place) {
  return "The cut cells hold part of the array formula in " + place +
         ", whose cells hold one formula together. Cut all of its cells, or only cells outside it.";
}
inline std::string cutPartOfSpill(const std::string& anchor) {
  return "The cut cells hold part of the results the formula in " + anchor +
         " spills. Cut that cell with all of its results, or only cells outside them.";
}
// A note, thread or link the cut cells hold that the program keeps only as the file stored it
// (`what`: "the note in Sheet1!B2").
inline std::string cutUncarriedObject(const std::string& what) {
  return "The cut cells hold " + what + ", which this program keeps only as the file stored it, so it cannot move "
         "with them. Cut cells without it, or remove it first.";
}

// One copied area: its sheet rows and columns (0-based, ascending, gaps where hidden).
struct CopyArea {
  std::vector<std::int64_t> rows;
  std::vector<std::int64_t> columns;
};

// How far a copy has come: written by the thread that builds it, read by the window that shows
// its progress. `rowsTotal` stays 0 until the rows of every area are counted.
struct CopyProgress {
  std::atomic<std::int64_t> rowsDone{0};
  std::atomic<std::int64_t> rowsTotal{0};
};

// One area's payload, JSON and text: the payload keeps every value whole, the text holds each
// cell as the grid shows it under its number format (shownValueText). Checks the running job's cancellation once per row (a
// stopped token throws the user-cancelled error) and counts each row built in `progress`.
Outcome<ClipboardResult> buildClipboardPayload(FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                               const CopyArea& area, const std::string& styleNamespace, bool cut,
                                               CopyProgress* progress = nullptr);

// Every area: one area's result as it is; several make one payload of areas.
Outcome<ClipboardResult> makeClipboardResult(FormulaEngine& engine, const std::vector<CopyArea>& areas,
                                             const Workbook& book, const std::string& sheetID,
                                             const std::string& styleNamespace, bool cut,
                                             CopyProgress* progress = nullptr);

}  // namespace tarnell
