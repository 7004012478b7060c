// AND, OR and XOR: fold the truth values found in the arguments, ranges and arrays. Every value is
// read: an error anywhere, even after a TRUE that settles OR or a FALSE that settles AND, is the
// result, as in the files other programs write.
#include <optional>
#include <string_view>

#include "functions/arguments.h"
#include "functions/context.h"

namespace vantrel::functions {
namespace {

struct Fold {
  int mode;  // 0 AND, 1 OR, 2 XOR
  std::optional<bool> accumulator;

  void add(bool value) {
    const bool a = accumulator.value_or(mode == 0);
    switch (mode) {
      case 0: accumulator = a && value; break;
      case 1: accumulator = accumulator.value_or(false) || value; break;
      default: accumulator = accumulator.value_or(false) != value; break;
    }
  }
};

// TRUE or FALSE written as text, in any case.
std::optional<bool> logical_fold_truth_text(std::string_view text) {
  auto is = [&](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
      if (c != word[i]) return false;
    }
    return true;
  };
  if (is("TRUE")) return true;
  if (is("FALSE")) return false;
  return std::nullopt;
}

}  // namespace

CalcValue logical_fold(Model& model, const NodeList& arguments, CellReferenceIndex cell, int mode) {
  Fold fold{mode, std::nullopt};
  for (const FormulaNode& argument : arguments) {
    CalcValue value = evaluate(model, argument, cell);
    if (auto* boolean = value.get_if<CalcValue::Boolean>()) {
      fold.add(boolean->value);
    } else if (auto* number = value.get_if<CalcValue::Number>()) {
      fold.add(number->value != 0);
    } else if (value.is<CalcValue::String>()) {
      // A text typed into the call counts when it is TRUE or FALSE; any other, "1" included, is
      // #VALUE!. One read from a cell is skipped.
      if (!names_one_cell(model, argument)) {
        const std::optional<bool> read = logical_fold_truth_text(value.as<CalcValue::String>().text);
        if (!read) return CalcValue::error(ErrorKind::VALUE, "A text argument is not a truth value", cell);
        fold.add(*read);
      }
    } else if (value.is<CalcValue::Error>()) {
      return value;
    } else if (auto* range = value.get_if<CalcValue::Range>()) {
      if (range->left.sheet != range->right.sheet)
        return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
      // Empty cells add nothing: the range is read within the sheet's used area only, so that a
      // whole-sheet reference costs the cells there are, not 1.6 billion reads.
      auto clipped = clip_range_to_used_area(model, range->left.sheet, range->left.row, range->left.column,
                                             range->right.row, range->right.column);
      if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
      record_range_read(model, range->left.sheet, range->left.column, range->left.row, clipped->second,
                        clipped->first);
      for (std::int32_t row = range->left.row; row <= clipped->first; ++row) {
        for (std::int32_t column = range->left.column; column <= clipped->second; ++column) {
          CalcValue item = cell_value(model, {range->left.sheet, column, row});
          if (auto* b = item.get_if<CalcValue::Boolean>()) {
            fold.add(b->value);
          } else if (auto* n = item.get_if<CalcValue::Number>()) {
            fold.add(n->value != 0);
          } else if (item.is<CalcValue::Error>()) {
            return item;
          } else if (item.is<CalcValue::Array>() || item.is<CalcValue::Lambda>()) {
            return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
          }
        }
      }
    } else if (auto* array = value.get_if<CalcValue::Array>()) {
      for (const auto& row : array->rows) {
        for (const ArrayElement& element : row) {
          if (element.is_boolean()) {
            fold.add(std::get<bool>(element.data));
          } else if (element.is_number()) {
            fold.add(std::get<double>(element.data) != 0);
          } else if (element.is_error()) {
            return CalcValue::error(std::get<ErrorKind>(element.data), "Error in array", cell);
          }
        }
      }
    } else if (value.is<CalcValue::EmptyArg>()) {
      if (!fold.accumulator) fold.accumulator = false;
    } else if (value.is<CalcValue::Lambda>()) {
      return CalcValue::error(ErrorKind::NIMPL, "Lambdas not supported", cell);
    }
  }
  if (!fold.accumulator) return CalcValue::error(ErrorKind::VALUE, "No logical values in argument list", cell);
  return CalcValue::boolean(*fold.accumulator);
}

}  // namespace vantrel::functions
