#pragma once
// Formula inspection: the rectangles a formula reads and the steps of its evaluation. The
// Model members that use these are declared with the model.
#include <string>
#include <vector>

#include "base/values.h"
#include "expressions/formula_node.h"
#include "model/inspection_types.h"
#include "expressions/parser/parser.h"

namespace vantrel {

class Model;

// The shortest decimal that reads back as the same number, without an exponent ("0.5",
// "100000000000000000000", "0.000001").
std::string plain_number_text(double value);

// The first `limit` characters (Unicode scalar values) of a text, followed by "…" when it had
// more.
std::string cut_text(std::string_view text, std::size_t limit);

struct StoredCell;

// The type code of a stored cell: 1 number or empty, 2 text, 4 boolean, 16 error; a formula
// cell by its cached result.
std::uint8_t cell_type_code(const StoredCell& cell);

namespace inspection {

// The node's direct children.
std::vector<const FormulaNode*> node_children(const FormulaNode& node);

void collect_references(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                        std::vector<InspectedReference>& list, int depth);
void collect_steps(Model& model, const FormulaNode& node, CellReferenceIndex cell, const FormulaCellContext& context,
                   std::vector<InspectionStep>& list, int depth);

// The description and kind of a value, as a step shows it.
InspectionStep describe_value(Model& model, const CalcValue& value);

}  // namespace inspection
}  // namespace vantrel
