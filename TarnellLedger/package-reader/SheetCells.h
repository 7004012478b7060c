#pragma once
// The cells of a worksheet: `c` elements of `sheetData` become Cell values as the user typed
// them (texts with a leading apostrophe only where the text alone would read as something
// else or where the format carries the quote prefix of a text typed after an apostrophe;
// numbers as written; formulas with their "=", escapes decoded and newer function names
// without the file's prefix; shared formulas expanded per cell), then the cells that array
// formulas cover become value-only members pointing to their anchor, and the formulas are
// checked against what the application can calculate.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/FileError.h"
#include "package-reader/ImportState.h"

namespace tarnell {

inline constexpr const char* kCellCoordinateMessage = "A cell exceeds Tarnell\u2019s coordinate limits.";
inline constexpr const char* kStoredCellLimitMessage = "Excel files are limited to 200,000 stored cells in this version.";
// The sheet's rows end elsewhere than the part was opened for (sheetDataEndGuessed): the import
// opens the part again the checked way, so this sentence is never the import's own.
inline constexpr const char* kSheetDataEndMovedMessage = "The sheet data ends elsewhere than expected.";
// Cells visited between two checks for cancellation.
inline constexpr std::size_t kSheetReadCancellationStride = 1024;
// An array range whose members are rewritten covers at most this many cells.
inline constexpr std::int64_t kMaxArrayRangeCells = 100'000;
// Member addresses visited for all array ranges of one sheet together. A hostile sheet of
// many large overlapping ranges would otherwise cost anchors x 100,000 lookups; anchors past
// this budget keep their range recorded and stay read-only with the array-range warning.
inline constexpr std::int64_t kArrayMemberVisitBudget = 4'000'000;

// The position in a style list of size `count` that an `s` text names: absent counts as 0;
// decimal with an optional sign and nothing else, else 0; negative or past the list: 0.
std::size_t styleIndexForText(std::optional<std::string_view> text, std::size_t count);

// Reads the rows (their attributes too) and cells of the sheet's `sheetData`; fails with the
// coordinate or cell-count sentence. Rows without `r` take the number after the previous
// row, cells without `r` the column after the previous cell of their row.
// A sheetData of 1 MiB or more is first read in chunks of rows scanned side by side, the cells
// still made on this thread in document order. That assumes each chunk can be read alone: it
// starts at a row start tag found by its text, which the chunk before must meet exactly, and
// its first row carries its own number. Anything a chunk cannot settle alone (that, a fault, a
// cell without its place, the cell limit, a guessed end of sheetData not met) drops the chunks
// and reads the sheet in the one pass, so the result and every fault's sentence are the one
// pass's.
Outcome<void> readSheetCells(WorkbookImport& import, SheetImport& sheet);

// How the rows of a large sheetData are read in shares. With `shares` 0 (the program's way),
// by the size of the sheetData and the machine; else in that many shares wherever the
// sheetData holds `fromBytes` or more, so that tests can split small parts, each share of
// `chunks` chunks (0: the program's count). `reads` counts the sheets read in shares.
struct SheetCellSharing {
  std::atomic<std::size_t> fromBytes{0};
  std::atomic<unsigned> shares{0};
  std::atomic<unsigned> chunks{0};
  std::atomic<std::size_t> reads{0};
};
SheetCellSharing& sheetCellSharing();

// After the cells are read (SheetFormulaSettling.cpp):
// Records array ranges and turns the cells they cover into members of their anchor.
void settleArrayRanges(WorkbookImport& import, SheetImport& sheet);

// Shared or legacy (non-dynamic) array formulas among the cells.
bool hasSharedOrLegacyArrayFormula(const Sheet& sheet);
// True when some formula cannot be tokenized or parsed, or calls a function outside the
// engine's catalog.
bool needsSavedResultsWarning(const Sheet& sheet);

}  // namespace tarnell
