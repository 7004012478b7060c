#pragma once
// How the statistical functions read their data arguments: one evaluated argument (a number,
// a range, an array or something else) becomes a list of numbers, a list of optional numbers
// or a matrix of numbers. Each reader decides which cells count, what an error inside the
// data does and which argument types are refused; every error it makes has the current cell
// as origin.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "functions/arguments.h"

namespace vantrel::functions {

using Numbers = std::vector<double>;
// One entry per cell or element, absent where it held no number: two lists read from
// equally shaped arguments stay aligned position by position.
using OptionalNumbers = std::vector<std::optional<double>>;
using NumberMatrix = std::vector<std::vector<double>>;

// "REF", "NAME", "VALUE", "DIV", "NA", "NUM", "ERROR", "NIMPL", "SPILL", "CALC", "CIRC", "NULL".
const char* error_kind_name(ErrorKind kind);

// The cells of a range in reading order (rows top to bottom, columns left to right): a number
// is present, an error cell ends the read with its own error, anything else is absent.
Arg<OptionalNumbers> range_optional_numbers(Model& model, const CalcValue::Range& range, CellReferenceIndex cell);
// Number elements present, booleans, texts and empty elements absent; the first error element
// ends the read with its kind.
Expected<OptionalNumbers, ErrorKind> array_optional_numbers(const ArrayRows& rows);
Numbers present_numbers(const OptionalNumbers& list);

// FREQUENCY's data and bins: a number, a range or an array; blank or omitted gives no numbers.
Arg<Numbers> frequency_numbers_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The same cases, sorted ascending (stable); refused types give "Expected numeric range".
Arg<Numbers> sorted_numbers_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// PROB and TRIMMEAN: a number, a range or an array; anything else, blank included, is refused.
Arg<Numbers> strict_numbers_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// MODE.SNGL and MODE.MULT: the numbers of every argument; texts, booleans and errors given
// directly are skipped.
Arg<Numbers> mode_numbers(Model& model, const NodeList& arguments, CellReferenceIndex cell);
// RANK.EQ and RANK.AVG's reference.
Arg<Numbers> rank_reference_values(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The same numbers sorted ascending without NaN. A range is read and sorted once per
// calculation pass and shared by every call that ranks against it.
using SortedNumbers = std::shared_ptr<const Numbers>;
Arg<SortedNumbers> sorted_rank_values(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// LARGE and SMALL's data set.
Arg<Numbers> large_small_numbers(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The regression readers: known y's, known x's and new x's.
Arg<NumberMatrix> numeric_matrix_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// A LINEST flag: missing or of an unusable type gives the default; an error is returned.
Arg<bool> optional_flag_argument(Model& model, const NodeList& arguments, std::size_t index, bool fallback,
                                 CellReferenceIndex cell);

// A sample of a two-sample function (COVARIANCE.P, COVARIANCE.S, F.TEST, T.TEST): a range or
// an array, else "First argument must be a range or array" (or "Second ..."); an error element
// gives "Error in first array: NA" (or "second").
Arg<OptionalNumbers> sample_argument(Model& model, const FormulaNode& node, bool first, CellReferenceIndex cell);

// Two equally shaped ranges or arrays read position by position (CORREL, PEARSON, RSQ, SLOPE,
// INTERCEPT, STEYX, FORECAST, CHISQ.TEST); rows and columns are those of the first argument.
struct PairedNumbers {
  OptionalNumbers first;
  OptionalNumbers second;
  std::int64_t rows = 0;
  std::int64_t columns = 0;
};
Arg<PairedNumbers> collect_paired_numbers(Model& model, const FormulaNode& first, const FormulaNode& second,
                                          CellReferenceIndex cell);

// The AVERAGE collection of MEDIAN, SKEW, SKEW.P and KURT.
Arg<Numbers> average_collection(Model& model, const NodeList& arguments, CellReferenceIndex cell);

// Ascending, stable.
void sort_numbers(Numbers& numbers);

inline CalcValue stat_error(ErrorKind kind, std::string message, CellReferenceIndex cell) {
  return CalcValue::error(kind, std::move(message), cell);
}

// The #NUM! of a distribution whose argument is out of its domain.
inline CalcValue num(const char* message, CellReferenceIndex cell) { return stat_error(ErrorKind::NUM, message, cell); }

}  // namespace vantrel::functions
