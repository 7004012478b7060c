#pragma once
// Binding LET and LAMBDA names to variable slots in a private copy of a formula tree. Names
// match without regard to case (LET(x, 1, X + 1) reads its own x).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/values.h"
#include "expressions/formula_node.h"

namespace vantrel::let_lambda {

// Binds every still-unbound identifier (and call by name) of that name in the tree to the
// slot; a nested LET or LAMBDA that defines the same name keeps its own.
void bind_parameter_name(FormulaNode& node, std::string_view name, std::uint32_t slot);

// Nothing, or #VALUE! "LAMBDA expected ..." for a count outside [required, all parameters].
std::optional<CalcValue> check_lambda_argument_count(const std::vector<LambdaParameter>& parameters, std::size_t count,
                                                     CellReferenceIndex cell);

}  // namespace vantrel::let_lambda
