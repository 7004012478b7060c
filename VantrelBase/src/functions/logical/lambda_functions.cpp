// LAMBDA called as a function, LET, and the functions that apply a LAMBDA to arrays: BYCOL,
// BYROW, MAP, REDUCE, SCAN and MAKEARRAY.
#include <cmath>

#include "evaluation/let_lambda.h"
#include "expressions/lexer/lexer.h"
#include "functions/arguments.h"
#include "functions/bodies.h"
#include "model/model.h"

namespace vantrel::functions {
namespace {

CalcValue empty_array(CellReferenceIndex cell) { return CalcValue::error(ErrorKind::VALUE, "empty array", cell); }

// A LAMBDA's value as an element of a result array.
ArrayElement result_element(const CalcValue& value) { return value_to_array_element(value); }

}  // namespace

// Each argument before the last names a parameter and the last is the body, which is stored as a
// node without being evaluated. At least one argument is needed, since args.back() is read
// unconditionally.
CalcValue fn_lambda(Model& model, const NodeList& args, CellReferenceIndex) {
  std::vector<LambdaParameter> parameters;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const auto* variable = args[i].get_if<node::Variable>();
    if (!variable) continue;
    LambdaParameter parameter{variable->name, std::nullopt, false};
    // As the parser reads a file's mark of an optional parameter.
    if (const std::optional<std::string_view> marked = optional_parameter_name(parameter.name)) {
      parameter.name = std::string(*marked);
      parameter.optional = true;
    } else if (parameter.name.size() > 6 && parameter.name.rfind("_xlpm.", 0) == 0) {
      // Reached only when optional_parameter_name found no mark. The prefix is six characters
      // long, so "_xlpm.x" becomes "x". The size test keeps a bare "_xlpm." as it is rather than
      // leaving an empty name.
      parameter.name.erase(0, 6);
    }
    parameters.push_back(std::move(parameter));
  }
  return model.store_lambda(std::move(parameters), args.back());
}

// Arguments alternate name and value, with the body last. A name is bound in all arguments after
// it, so later values can use earlier names: LET(x,2,y,x+1,x*y) stores 2 for x, evaluates y as 3
// and gives 6.
CalcValue fn_let(Model& model, const NodeList& original, CellReferenceIndex cell) {
  NodeList args = original;  // names are bound in a private copy
  std::vector<std::uint64_t> slots;
  std::vector<std::string> names;
  // Captures slots by reference, so it also removes slots added after this point. Each return
  // below calls it first; one that did not would leave its values behind in model.variable_scopes.
  auto release = [&] {
    for (std::uint64_t slot : slots) model.variable_scopes.remove(slot);
  };
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    const auto* variable = args[i].get_if<node::Variable>();
    if (!variable) {
      release();
      return CalcValue::error(ErrorKind::VALUE, "LET: argument " + std::to_string(i + 1) + " must be a variable name", cell);
    }
    const std::string name = variable->name;
    for (const std::string& earlier : names) {
      // Compared with variable_names_match rather than ==, so that names it treats as the same
      // variable cannot be bound twice in one LET.
      if (variable_names_match(earlier, name)) {
        release();
        return CalcValue::error(ErrorKind::ERROR, "LET: variable name '" + name + "' is already bound", cell);
      }
    }
    names.push_back(name);
    // The counter only moves forward and release does not hand numbers back, so a LET nested in a
    // value or in the body gets slots different from those still in use here.
    const std::uint64_t slot = model.next_variable_slot++;
    slots.push_back(slot);
    // Starts at the name's own value, i + 1, so a use of the name there is tied to this slot too.
    // The slot is filled only after that value has been evaluated.
    for (std::size_t j = i + 1; j < args.size(); ++j)
      let_lambda::bind_parameter_name(args[j], name, static_cast<std::uint32_t>(slot));
    CalcValue value = model.evaluate_reference_node(args[i + 1], cell);
    model.variable_scopes.insert(slot, std::move(value));
  }
  // The body has to be evaluated before release, because the names bound in it are looked up
  // through slots that release removes.
  CalcValue result = model.evaluate_node(args.back(), cell);
  release();
  return result;
}

namespace {

// Calls the LAMBDA once per column or row, passing the slice as an array node. A 2x3 array gives
// BYCOL three calls with 2x1 slices and a 1x3 result, and BYROW two calls with 1x3 slices and a
// 2x1 result. The array is read before the LAMBDA, so its error wins when both fail.
CalcValue by_row_or_column(Model& model, const NodeList& args, CellReferenceIndex cell, bool by_column) {
  Arg<ArrayRows> array = array_argument(model, args[0], cell);
  if (!array) return array.error();
  const ArrayRows& rows = *array;
  if (rows.empty() || rows.front().empty()) return empty_array(cell);
  CalcValue callee = model.evaluate_node(args[1], cell);
  if (callee.is<CalcValue::Error>()) return callee;
  const std::size_t width = rows.front().size();
  ArrayRows out;
  if (by_column) {
    out.emplace_back();
    for (std::size_t c = 0; c < width; ++c) {
      ArrayRows column;
      // The first row sets the width, and a shorter row supplies an empty element. Each value goes
      // in a row of its own, which keeps the slice vertical.
      for (const auto& row : rows) column.push_back({c < row.size() ? row[c] : ArrayElement::empty()});
      const NodeList argument{FormulaNode(node::Array{std::move(column)})};
      // The call's value is not tested for an error, so one failing column does not stop the
      // others.
      out.front().push_back(result_element(model.call_lambda(callee, argument, cell)));
    }
  } else {
    for (const auto& row : rows) {
      const NodeList argument{FormulaNode(node::Array{ArrayRows{row}})};
      out.push_back({result_element(model.call_lambda(callee, argument, cell))});
    }
  }
  return CalcValue::array(std::move(out));
}

}  // namespace

CalcValue fn_bycol(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return by_row_or_column(model, args, cell, true);
}

CalcValue fn_byrow(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return by_row_or_column(model, args, cell, false);
}

// The LAMBDA comes last and is evaluated first, so its error wins over one in the arrays. At least
// one array must precede it, because arrays.front() sets the shape of the result.
CalcValue fn_map(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue callee = model.evaluate_node(args.back(), cell);
  if (callee.is<CalcValue::Error>()) return callee;
  std::vector<ArrayRows> arrays;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    Arg<ArrayRows> array = array_argument(model, args[i], cell);
    if (!array) return array.error();
    arrays.push_back(std::move(*array));
  }
  const ArrayRows& first = arrays.front();
  if (first.empty() || first.front().empty()) return empty_array(cell);
  // There is no broadcasting: a 1x1 array beside a 2x2 one is #VALUE!, not a repeated value.
  for (const ArrayRows& array : arrays)
    if (array.size() != first.size() || array_width(array) != array_width(first))
      return CalcValue::error(ErrorKind::VALUE, "MAP: all arrays must have the same dimensions", cell);
  ArrayRows out(first.size());
  for (std::size_t r = 0; r < first.size(); ++r) {
    for (std::size_t c = 0; c < first[r].size(); ++c) {
      std::vector<CalcValue> values;
      values.reserve(arrays.size());
      // Values are passed in argument order, so the first parameter takes the first array's
      // element. A row shorter than the first array's row supplies an empty cell.
      for (const ArrayRows& array : arrays)
        values.push_back(c < array[r].size() ? CalcValue::from_array_element(array[r][c], cell) : CalcValue::empty_cell());
      out[r].push_back(result_element(model.call_lambda_with_values(callee, std::move(values), cell)));
    }
  }
  return CalcValue::array(std::move(out));
}

namespace {

// With three arguments the order is initial value, array, LAMBDA; with two the initial value is
// left out and the first element becomes the accumulator without a call. Adding over {1,2,3} from
// 10 goes 11, 13, 16: REDUCE returns 16 and SCAN all three. Without the 10 it goes 1, 3, 6.
CalcValue reduce_or_scan(Model& model, const NodeList& args, CellReferenceIndex cell, bool scan) {
  CalcValue callee = model.evaluate_node(args.back(), cell);
  if (callee.is<CalcValue::Error>()) return callee;
  Arg<ArrayRows> array = array_argument(model, args[args.size() == 3 ? 1 : 0], cell);
  if (!array) return array.error();
  const ArrayRows& rows = *array;
  std::size_t count = 0;
  for (const auto& row : rows) count += row.size();
  // SCAN needs a first row to set its width; REDUCE needs one element anywhere. Either way the
  // loop runs at least once, so the accumulator is set by the time it is returned. An initial
  // value does not rescue an empty array.
  if (scan ? (rows.empty() || rows.front().empty()) : count == 0) return empty_array(cell);
  const std::size_t width = rows.front().size();
  ArrayRows out;
  if (scan) out.assign(rows.size(), std::vector<ArrayElement>(width, ArrayElement::empty()));
  std::optional<CalcValue> accumulator;
  if (args.size() == 3) {
    CalcValue initial = model.evaluate_node(args[0], cell);
    if (initial.is<CalcValue::Error>()) return initial;
    accumulator = std::move(initial);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // SCAN fills a full rectangle, so it also calls the LAMBDA with empty cells for the missing
    // end of a short row. REDUCE visits only the elements that are there.
    const std::size_t columns = scan ? width : rows[r].size();
    for (std::size_t c = 0; c < columns; ++c) {
      CalcValue element =
          c < rows[r].size() ? CalcValue::from_array_element(rows[r][c], cell) : CalcValue::empty_cell();
      if (!accumulator) {
        accumulator = std::move(element);
      } else {
        std::vector<CalcValue> call_args;
        // The optional still counts as set after the move, and the call's result replaces its
        // content at once.
        call_args.push_back(std::move(*accumulator));
        call_args.push_back(std::move(element));
        accumulator = model.call_lambda_with_values(callee, std::move(call_args), cell);
        // Unlike in MAP, an error from a call ends the whole run and is the result, for SCAN too,
        // since later steps depend on this one.
        if (accumulator->is<CalcValue::Error>()) return *accumulator;
      }
      if (scan) out[r][c] = result_element(*accumulator);
    }
  }
  if (scan) return CalcValue::array(std::move(out));
  return std::move(*accumulator);
}

}  // namespace

CalcValue fn_reduce(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return reduce_or_scan(model, args, cell, false);
}

CalcValue fn_scan(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return reduce_or_scan(model, args, cell, true);
}

// Counts are rounded down, so 2.9 rows means 2 and 0.5 is refused. The LAMBDA gets the row and
// column numbers counted from 1: MAKEARRAY(2,3,LAMBDA(r,c,r*c)) gives 1,2,3 and 2,4,6.
CalcValue fn_makearray(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<double> rows_read = number_argument(model, args[0], cell);
  if (!rows_read) return rows_read.error();
  const double rows = std::floor(*rows_read);
  // Written as a negated comparison so that NaN, which fails every ordering test, is refused as
  // well.
  if (!(rows >= 1)) return CalcValue::error(ErrorKind::VALUE, "rows must be >= 1", cell);
  Arg<double> columns_read = number_argument(model, args[1], cell);
  if (!columns_read) return columns_read.error();
  const double columns = std::floor(*columns_read);
  if (!(columns >= 1)) return CalcValue::error(ErrorKind::VALUE, "cols must be >= 1", cell);
  // Compared as doubles first: a huge count must not overflow the integer check.
  if (columns > kMaxColumn) return *check_array_size(1, kMaxColumn + 1, cell);
  // The dereference relies on check_array_size reporting an error for a size one past the limit.
  if (rows > kMaxRow) return *check_array_size(kMaxRow + 1, 1, cell);
  const auto r_count = static_cast<std::int64_t>(rows);
  const auto c_count = static_cast<std::int64_t>(columns);
  // Tested before the LAMBDA is evaluated and the rows are allocated, so a refused size costs
  // neither.
  if (auto error = check_array_size(r_count, c_count, cell)) return *error;
  CalcValue callee = model.evaluate_node(args[2], cell);
  if (callee.is<CalcValue::Error>()) return callee;
  ArrayRows out(static_cast<std::size_t>(r_count));
  for (std::int64_t r = 1; r <= r_count; ++r) {
    auto& line = out[static_cast<std::size_t>(r - 1)];
    line.reserve(static_cast<std::size_t>(c_count));
    for (std::int64_t c = 1; c <= c_count; ++c) {
      std::vector<CalcValue> call_args{CalcValue::number(static_cast<double>(r)), CalcValue::number(static_cast<double>(c))};
      line.push_back(result_element(model.call_lambda_with_values(callee, std::move(call_args), cell)));
    }
  }
  return CalcValue::array(std::move(out));
}

}  // namespace vantrel::functions
