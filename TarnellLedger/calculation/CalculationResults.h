#pragma once
// The engine's answer to a calculation: its JSON text decoded strictly, checked against the
// sheet limits, and kept as a CalculationSnapshot from which the grid and every feature read
// calculated values.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/FileError.h"
#include "calculation/ResultCells.h"
#include "model/Address.h"
#include "model/Cell.h"

namespace tarnell {

inline constexpr const char* kInvalidCoordinateSentence = "Calculation engine returned an invalid coordinate.";
inline constexpr const char* kInvalidArraySizeSentence = "Calculation engine returned an invalid array size.";

// The largest 1-based row and column among a sheet's calculated cells.
struct SheetBounds {
  std::int64_t rows = 0;
  std::int64_t cols = 0;

  friend bool operator==(const SheetBounds&, const SheetBounds&) = default;
};

// The result of one calculation.
struct CalculationSnapshot {
  ResultCells cells;
  std::vector<std::string> warnings;
  std::unordered_map<std::string, SheetBounds> bounds;  // by sheet id; only sheets with cells

  const CalculatedCell* find(const CellKey& key) const {
    return cells.find(key);
  }
  bool empty() const { return cells.empty() && warnings.empty(); }

  friend bool operator==(const CalculationSnapshot&, const CalculationSnapshot&) = default;
};

// Where a cell stands among the last calculation's arrays, its anchor aside: a result of a
// legacy array formula takes no input, a result of a dynamic array takes it as an empty cell
// does (the array's formula then shows #SPILL!).
enum class ArrayResult { none, legacy, dynamic };
ArrayResult arrayResultAt(const CalculationSnapshot* snapshot, const std::string& sheetID, Address cell);

// A calculated cell of one sheet and where it is.
using CalculatedAt = std::pair<Address, const CalculatedCell*>;

// A calculation's cells sheet by sheet, each sheet's in address order: what a writer that walks
// the sheets front to back reads, without a table keyed by cell. Moved cells live in blocks
// of their own sheet (small ones, or one per share of an answer read in shares), so that a
// sheet's results can be let go once it is written. Holds no warnings and no bounds.
class OrderedResults {
 public:
  OrderedResults() = default;
  OrderedResults(OrderedResults&&) = default;
  OrderedResults& operator=(OrderedResults&&) = default;

  // The snapshot's cells moved out of its table sheet by sheet, in address order, each node
  // freed as its cell moves (so the blocks fit where the nodes were); the snapshot is spent.
  static OrderedResults movedFrom(CalculationSnapshot&& snapshot);
  // The snapshot's cells in address order, read where they are: the snapshot must outlive the
  // result.
  static OrderedResults pointingInto(const CalculationSnapshot& snapshot);

  // The sheet's calculated cells in address order; none when it has none.
  std::span<const CalculatedAt> sheetCells(const std::string& sheetID) const;
  // Forgets the sheet's cells (a result pointing into a snapshot only forgets its index).
  void releaseSheet(const std::string& sheetID);

 private:
  friend std::optional<OrderedResults> orderedResultsFromText(std::string_view text,
                                                              const std::vector<std::string>& sheetIDs);

  static constexpr std::size_t kBlockCells = 32;

  struct SheetResults {
    std::vector<std::unique_ptr<CalculatedCell[]>> blocks;  // cells moved here, in address order (any sizes)
    std::vector<CalculatedAt> byAddress;                    // into `blocks` or a snapshot
    // Appends a cell after the last one; `total` is the sheet's whole count, for the last block.
    void append(const Address& address, CalculatedCell&& cell, std::size_t total);
  };

  std::unordered_map<std::string, SheetResults> bySheet_;
};

// The engine's JSON answer as sent, before any check of its coordinates.
struct CalculationOutput {
  struct ResultCell {
    std::int64_t sheet = 0;   // 0-based index among the request's sheets
    std::int64_t row = 0;     // 1-based
    std::int64_t column = 0;  // 1-based
    std::string kind;
    std::string value;
    std::optional<std::int64_t> anchorRow;
    std::optional<std::int64_t> anchorColumn;
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool dynamic = false;
    std::string message;
    std::string cause;  // "" when the cell has none

    friend bool operator==(const ResultCell&, const ResultCell&) = default;
  };

  std::optional<std::string> error;
  std::optional<std::vector<ResultCell>> cells;
  std::optional<std::vector<std::string>> warnings;
};

// Decodes the engine's text: an object with the optional keys "error" (text), "cells" (array
// of cell objects) and "warnings" (array of texts); null counts as absent. Every cell key but
// "anchor_row", "anchor_column" and "cause" is required; integers must be whole JSON numbers within
// 64 bits. Unknown keys are skipped. Malformed JSON, text that is not UTF-8, a repeated key,
// a value of the wrong type, a fraction or a number too large to hold fail with the
// decoder's sentence; a missing key with its own.
Outcome<CalculationOutput> decodeCalculationOutput(std::string_view text);

// Turns a decoded answer into a snapshot for the request's sheets (their ids, in request
// order). The engine's "error" becomes the failure's sentence. Coordinates outside the
// request's sheets, rows 1 to 100,000 or columns 1 to 16,384, anchors likewise, and array
// sizes that are negative, one-sided or reach past the sheet's edge fail the whole result.
Outcome<CalculationSnapshot> snapshotFromOutput(CalculationOutput output, const std::vector<std::string>& sheetIDs);

// decodeCalculationOutput and snapshotFromOutput in one: the same snapshot or the same
// failure, without the decoded answer held in between when the text is in the engine's form.
Outcome<CalculationSnapshot> snapshotFromText(std::string_view text, const std::vector<std::string>& sheetIDs);

// An answer in the engine's own form read straight into sheet order, each cell checked as
// snapshotFromText checks it: the cells that function would give, without its table. Nothing
// when the text is not in that form or names an error, a cell fails a check, two of the
// request's sheets share an id, or the cells do not come sheet by sheet in address order, each
// address once: snapshotFromText then decides.
std::optional<OrderedResults> orderedResultsFromText(std::string_view text, const std::vector<std::string>& sheetIDs);

// The answered cells in the order the answer lists them, each checked as snapshotFromText
// checks it (a cell listed twice is listed twice: the later one stands), with the warnings:
// what a patch of a few cells of an earlier result needs, without a table keyed by cell. An
// answer that is not in the engine's own form goes through snapshotFromText; its failure
// where that one fails.
//
// With `heldSheet`, the cells of the sheets of that id go to `held` instead, each by its address
// alone and in the answer's order: a patch of every formula of one sheet then makes no copy of
// the sheet's id for each of them.
struct ResultCellList {
  std::vector<std::pair<CellKey, CalculatedCell>> cells;
  std::vector<std::pair<Address, CalculatedCell>> held;  // the cells of `heldSheet`
  std::vector<std::string> warnings;
};
Outcome<ResultCellList> resultCellsFromText(std::string_view text, const std::vector<std::string>& sheetIDs,
                                            const std::string* heldSheet = nullptr);

// The value of a result cell by its kind ("number", "bool", "error", "blank", else text).
Value resultCellValue(std::string_view kind, std::string value);

}  // namespace tarnell
