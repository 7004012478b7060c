// SUM: the numbers of every argument; cells of ranges and elements of arrays count only
// when they are numbers.
#include "functions/arguments.h"
#include "model/model.h"

namespace vantrel::functions {

CalcValue fn_sum(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  if (arguments.empty()) return wrong_arg_count(cell);
  double total = 0;
  for (const FormulaNode& argument : arguments) {
    CalcValue value;
    if (const auto* reference = argument.get_if<node::Reference>()) {
      // A single referenced cell is read as a range cell: its text or boolean is skipped.
      value = model.evaluate_node(FormulaNode(node::Range{reference->sheet_name, reference->sheet_index,
                                                          reference->row, reference->column, reference->row,
                                                          reference->column, reference->absolute_row,
                                                          reference->absolute_column, reference->absolute_row,
                                                          reference->absolute_column}),
                                  cell);
    } else {
      value = model.evaluate_node(argument, cell);
    }
    if (auto* range = value.get_if<CalcValue::Range>()) {
      if (range->left.sheet != range->right.sheet)
        return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
      auto clipped = clip_range_to_used_area(model, range->left.sheet, range->left.row, range->left.column,
                                             range->right.row, range->right.column);
      if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
      model.record_range_read(range->left.sheet, range->left.column, range->left.row, clipped->second,
                              clipped->first);
      for (std::int32_t row = range->left.row; row <= clipped->first; ++row) {
        for (std::int32_t column = range->left.column; column <= clipped->second; ++column) {
          CalcValue item = model.evaluate_cell({range->left.sheet, column, row});
          if (auto* number = item.get_if<CalcValue::Number>()) total += number->value;
          else if (item.is<CalcValue::Error>()) return item;
        }
      }
    } else if (auto* array = value.get_if<CalcValue::Array>()) {
      for (const auto& row : array->rows) {
        for (const ArrayElement& element : row) {
          if (element.is_number()) total += std::get<double>(element.data);
          else if (element.is_error()) return CalcValue::error(std::get<ErrorKind>(element.data), "Error in array", cell);
        }
      }
    } else if (value.is<CalcValue::Error>()) {
      return value;
    } else {
      Arg<double> number = value_to_number(model, std::move(value), cell);
      if (!number) return number.error();
      total += *number;
    }
  }
  return CalcValue::number(total);
}

}  // namespace vantrel::functions
