#pragma once
// Reading the array arguments of the dynamic-array functions, and the element order they sort by.
#include <cstdint>
#include <vector>

#include "functions/arguments.h"

namespace vantrel::functions::arrays {

// An array argument, refused before it is read when it is larger than an array may be (a range
// of more than 100,000 cells, say), so that a whole-sheet reference never allocates.
Arg<ArrayRows> sized_array_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);

// A whole number from an argument, truncated toward zero.
Arg<double> truncated_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);

// A sort key column as values, converted once before sorting: a sort compares each element
// many times.
std::vector<CalcValue> sort_keys(const std::vector<ArrayElement>& elements);
// The order of SORT and SORTBY on keys: blanks after everything in both directions; otherwise
// the order of compare_values, reversed when descending.
int compare_sort_keys(const CalcValue& a, const CalcValue& b, bool ascending);

// The empty array a dynamic-array function answers for empty input.
inline CalcValue empty_array() { return CalcValue::array({}); }

// True for an array without rows or with an empty first row.
inline bool is_empty_array(const ArrayRows& rows) { return rows.empty() || rows.front().empty(); }

// Rows become columns; a row shorter than the first is padded with blanks.
ArrayRows transposed(const ArrayRows& rows);

// A pad element: a value as an element, blanks as 0, ranges, arrays and lambdas as #VALUE!.
ArrayElement pad_element(const CalcValue& value);

}  // namespace vantrel::functions::arrays
