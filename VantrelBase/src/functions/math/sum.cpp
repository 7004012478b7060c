// SUM: the numbers of every argument; cells of ranges and elements of arrays count only when
// they are numbers, while a typed argument is read as a number.
#include "functions/arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {

CalcValue fn_sum(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  double total = 0;
  auto add = [&](const WalkItem& item) -> WalkResult {
    if (item.is_error()) return item.error_value(cell);
    if (item.source == ItemSource::argument) {
      Arg<double> number = value_to_number(model, *item.value, cell);
      if (!number) return number.error();
      total += *number;
    } else if (item.is_number()) {
      total += item.number() * static_cast<double>(item.repeat);
    }
    return std::nullopt;
  };
  WalkOptions options;
  options.repeated_elements = true;
  if (WalkResult stop = walk_arguments(model, arguments, cell, options, add)) return std::move(*stop);
  return CalcValue::number(total);
}

}  // namespace vantrel::functions
