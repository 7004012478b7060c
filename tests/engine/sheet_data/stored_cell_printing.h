/*
 * Prints a stored cell in test failure messages as its kind name, then the values that kind holds,
 * then its style index; GoogleTest finds the function by argument-dependent lookup, so it has to
 * stay in the namespace of StoredCell.
 */
#pragma once
// Readable stored cells in test failure messages.
#include <ostream>

#include "common/number_text.h"
#include "sheet_data/stored_cell.h"

namespace vantrel {

inline void PrintTo(const StoredCell& cell, std::ostream* os) {
  // Indexed by the numeric value of kind(), so the names must keep the order of the kinds.
  static constexpr const char* kKinds[] = {"Empty",      "Boolean", "Number",       "Error",
                                           "SharedText", "Formula", "ArrayFormula", "SpilledValue"};
  *os << kKinds[static_cast<int>(cell.kind())] << "{";
  if (const auto* n = cell.get_if<StoredCell::Number>()) *os << number_text::shortest(n->value) << ", ";
  if (const auto* b = cell.get_if<StoredCell::Boolean>()) *os << static_cast<int>(b->value) << ", ";
  if (const auto* t = cell.get_if<StoredCell::SharedText>()) *os << t->index << ", ";
  if (const auto* e = cell.get_if<StoredCell::Error>()) *os << "kind " << static_cast<int>(e->kind) << ", ";
  if (const auto* a = cell.get_if<StoredCell::ArrayFormula>())
    *os << a->columns << "x" << a->rows << (a->dynamic ? " dynamic" : "") << (a->result.is_pending() ? " pending" : "")
        << ", ";
  *os << "style " << cell.style_index() << "}";
}

}  // namespace vantrel
