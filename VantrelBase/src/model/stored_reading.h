#pragma once
// A stored cell's value read once from its kind, its formula's cached result or its spilled
// value: evaluation, the cell-value query and the type code each show it their own way.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/values.h"
#include "sheet_data/stored_cell.h"

namespace vantrel {

struct StoredReading {
  // Pending: a formula not evaluated yet. MissingText: a shared-text index out of range.
  enum class Kind : std::uint8_t { Empty, Boolean, Number, Text, Error, Pending, MissingText };
  Kind kind = Kind::Empty;
  double number = 0;         // Number; Boolean as 1 or 0
  std::string_view text;     // Text
  ErrorKind error{};         // Error
  // Error from a formula's cached result: it keeps where the error arose and its message.
  const FormulaResult::Error* formula_error = nullptr;
};

StoredReading read_stored_cell(const StoredCell& cell, const std::vector<std::string>& shared_strings);

}  // namespace vantrel
