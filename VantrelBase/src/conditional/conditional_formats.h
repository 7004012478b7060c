#pragma once
// Conditional-format rules evaluated against the stored and calculated cell values after a
// whole-workbook recalculation; what applies to each cell is kept in the model's conditional
// result map. Nothing here fails a recalculation: unreadable ranges, formulas that do not
// evaluate and missing dates skip the rule or the cell.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/conditional_rules.h"
#include "base/values.h"

namespace vantrel {

class Model;
struct StoredCell;

namespace conditional_formatting {

// One rectangle of a rule's ranges, corners in order.
struct RuleRange {
  std::int32_t first_row, first_column, last_row, last_column;
};

void evaluate_conditional_formats(Model& model);
void record_result(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column, ConditionalResult result,
                   bool exclusive);
double threshold_value(Model& model, const RuleThreshold& threshold, const std::vector<double>& numbers,
                       std::uint32_t sheet);
std::optional<double> evaluate_formula_text(Model& model, std::string_view text, std::uint32_t sheet);
std::vector<RuleRange> read_ranges(std::string_view sqref);
std::vector<double> range_numbers(const Model& model, std::uint32_t sheet, const std::vector<RuleRange>& ranges);
std::array<std::uint8_t, 3> parse_hex_color(std::string_view text);

}  // namespace conditional_formatting
}  // namespace vantrel
