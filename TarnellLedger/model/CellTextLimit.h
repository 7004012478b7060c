#pragma once
// How much text a cell holds: 32,767 characters, counted as the file format and other
// spreadsheets count them, in UTF-16 units (a character outside the Basic Multilingual Plane
// counts two). A longer text makes a file other programs cut or refuse, so no edit puts one
// into a cell. A file that already holds one keeps it: the workbook may move such a text
// (sort, rows inserted) or copy it, but no edit brings in a text longer than any it held.
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "model/Workbook.h"

namespace tarnell {

inline constexpr std::size_t kMaxCellTextUnits = 32'767;
inline constexpr const char* kCellTextLimitSentence = "A cell is limited to 32,767 characters.";

// The UTF-16 units of UTF-8 text (a malformed byte counts one).
std::size_t cellTextUnits(std::string_view text);

// Whether a cell's input stays within the limit. It is measured as the file holds it: without
// the apostrophe that marks a literal text or the equals sign of a formula.
bool cellInputFits(std::string_view input);

// The inputs over the limit that a workbook's cells hold, read on the first question (a walk
// of every cell, made only when an edit brings such a text).
class HeldOverlongInputs {
 public:
  explicit HeldOverlongInputs(const Workbook& book) : book_(book) {}
  bool holds(std::string_view input);

 private:
  const Workbook& book_;
  std::optional<std::unordered_set<std::string_view>> inputs_;
};

// Whether `proposed` holds an input over the limit that no cell of `current` holds. Sheets are
// matched by id, and only cells whose storage the two workbooks do not share are read.
bool bringsOverlongInput(const Workbook& current, const Workbook& proposed);

}  // namespace tarnell
