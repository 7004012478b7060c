#pragma once
// Small operations shared by the lookup, criteria and statistics functions and by the
// recalculation driver. None keeps state.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/values.h"
#include "sheet_data/stored_cell.h"

namespace vantrel {

class Model;
struct Locale;

// The values of the first row of a Range or an Array, left to right.
std::vector<CalcValue> area_first_row_values(Model& model, const CalcValue& area, CellReferenceIndex cell);

// TRUE for a true Boolean or a non-zero number; every other element false.
std::vector<bool> array_row_truth_flags(const std::vector<ArrayElement>& elements);

// One of the twelve English error texts, byte for byte.
bool is_error_literal(std::string_view text);
// 1 for "true", 0 for "false", 2 for anything else (compared as written).
int parse_true_false(std::string_view text);
// The day serial of a criterion text that reads as a date (and not as a number).
std::optional<double> criterion_date_value(std::string_view text, const Locale& locale);
std::int64_t gcd_i64(std::int64_t a, std::int64_t b);
char32_t upper_ascii_char(char32_t c);
void retain_not_nan(std::vector<double>& numbers);

// Cell-address list operations of the recalculation driver.
bool cell_index_slice_contains(CellReferenceIndex cell, const std::vector<CellReferenceIndex>& list);
inline bool cell_not_in_list(CellReferenceIndex cell, const std::vector<CellReferenceIndex>& list) {
  return !cell_index_slice_contains(cell, list);
}
inline bool cell_index_ne(CellReferenceIndex a, CellReferenceIndex b) { return a != b; }
inline bool cell_index_pair_differs(CellReferenceIndex cell, const std::pair<CellReferenceIndex, CellReferenceIndex>& pair) {
  return cell != pair.first && cell != pair.second;
}
std::optional<CellReferenceIndex> find_first_listed_cell(const std::vector<CellReferenceIndex>& cells,
                                                         const std::vector<CellReferenceIndex>& list);
std::optional<CellReferenceIndex> find_first_spilled_value(
    const std::vector<std::pair<CellReferenceIndex, StoredCell>>& records);
// True unless the current set lists the cell, or the cell is a spilled value of a listed anchor.
bool range_excludes_cell(const std::optional<std::vector<CellReferenceIndex>>& current,
                         const std::vector<CellReferenceIndex>& anchors,
                         const std::pair<CellReferenceIndex, StoredCell>& record);

}  // namespace vantrel
