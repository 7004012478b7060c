#pragma once
// How worksheet functions read their arguments: evaluate one node, then cast the value to the
// kind the function wants. Every failure is an error value with the current cell as origin;
// an error met in an argument comes back unchanged.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/values.h"
#include "cast/value_casts.h"
#include "expressions/formula_node.h"
#include "functions/context.h"

namespace vantrel {

class Model;

namespace functions {

// #ERROR! "Wrong number of arguments".
CalcValue wrong_arg_count(CellReferenceIndex cell);

Arg<double> number_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// As number_argument, but a Boolean is refused with "Expecting number".
Arg<double> numeric_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Arg<bool> boolean_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Arg<std::string> string_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
Arg<ArrayRows> array_argument(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The two corners of a reference argument.
Arg<std::pair<CellReferenceIndex, CellReferenceIndex>> reference_argument(Model& model, const FormulaNode& node,
                                                                         CellReferenceIndex cell);
// (rows, columns) of a reference, an array, or 1 x 1 for any other value.
Arg<std::pair<std::int64_t, std::int64_t>> rows_or_columns_count(Model& model, const FormulaNode& node,
                                                                 CellReferenceIndex cell);

// Nothing, or the error for an array too large to build.
std::optional<CalcValue> check_array_size(std::int64_t rows, std::int64_t columns, CellReferenceIndex cell);

// AND (mode 0), OR (1) and XOR (2).
CalcValue logical_fold(Model& model, const NodeList& arguments, CellReferenceIndex cell, int mode);

}  // namespace functions

}  // namespace vantrel
