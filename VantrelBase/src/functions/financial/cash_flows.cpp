// Cash-flow functions: NPV, IRR, MIRR, XNPV, XIRR and FVSCHEDULE, with the readers of their
// value and date lists.
#include <cmath>
#include <optional>
#include <vector>

#include "formatter/dates.h"
#include "functions/financial/cash_flow_lists.h"
#include "functions/financial/financial_arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {

// Turns worksheet arguments into plain vectors of numbers and hands them to the solvers, whose
// outcome becomes a cell value at the calling cell. There are two ways of reading: undated lists
// drop whatever is not a number, so later flows move up a period, while dated lists keep one entry
// per cell so that values and dates still pair by index. The bodies read their arguments from left
// to right and return the first error met, before any arithmetic. The dated functions also pass
// both lists through one shared check, which floors the dates in place and must run before the
// solver sees them.
Expected<std::vector<double>, CalcValue> cash_flow_rate_core(Model& model, const FormulaNode& node,
                                                             CellReferenceIndex cell) {
  std::vector<double> values;
  std::optional<CalcValue> stopped = visit_values(model, node, cell, false, [&](const CalcValue& value, bool) {
    if (const auto* number = value.get_if<CalcValue::Number>()) values.push_back(number->value);
    else if (value.is<CalcValue::Error>()) return std::optional<CalcValue>(value);
    // An empty optional lets the walk go on. A skipped text leaves no gap: -100, "x", 110 is read
    // as two flows one period apart.
    return std::optional<CalcValue>();
  });
  if (stopped) return std::move(*stopped);
  return values;
}

// Every visited item either adds exactly one entry or ends the reading; this keeps index i of the
// values matched to index i of the dates.
Expected<std::vector<double>, CalcValue> collect_dated_series(Model& model, const FormulaNode& node,
                                                              CellReferenceIndex cell, bool single_allowed,
                                                              ErrorKind not_number) {
  std::vector<double> values;
  std::optional<CalcValue> stopped =
      visit_values(model, node, cell, true, [&](const CalcValue& value, bool in_list) -> std::optional<CalcValue> {
        // Tested before the single-value refusal, so an argument that is itself an error comes
        // back as that error and not as "Expected range of numbers".
        if (value.is<CalcValue::Error>()) return value;
        if (!in_list && !single_allowed) return CalcValue::error(ErrorKind::VALUE, "Expected range of numbers", cell);
        if (const auto* number = value.get_if<CalcValue::Number>()) {
          values.push_back(number->value);
        } else if (in_list && (value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>())) {
          // The zero holds the position of the blank; dropping it would pair every later value
          // with the wrong date. An empty argument outside a list does not qualify and gets the
          // `not_number` error.
          values.push_back(0);
        } else {
          return CalcValue::error(not_number, "Expected number", cell);
        }
        return std::nullopt;
      });
  if (stopped) return std::move(*stopped);
  return values;
}

CalcValue fn_npv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> rate = number_argument(model, arguments[0], cell);
  if (!rate) return rate.error();
  // One vector collects all the arguments, so periods run on from one argument to the next: at
  // rate 0.1, the arguments 110 and 121 give 110/1.1 + 121/1.21 = 200.
  std::vector<double> values;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // Numbers count; texts, booleans and empty values are left out, also inside ranges.
    std::optional<CalcValue> stopped = visit_values(model, arguments[i], cell, false, [&](const CalcValue& value, bool) {
      if (const auto* number = value.get_if<CalcValue::Number>()) values.push_back(number->value);
      else if (value.is<CalcValue::Error>()) return std::optional<CalcValue>(value);
      return std::optional<CalcValue>();
    });
    if (stopped) return std::move(*stopped);
  }
  return finance_value(npv_value(*rate, values), cell);
}

CalcValue fn_irr(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Expected<std::vector<double>, CalcValue> values = cash_flow_rate_core(model, arguments[0], cell);
  if (!values) return std::move(values).error();
  double guess = 0.1;
  if (arguments.size() >= 2) {
    const Arg<double> read = number_argument(model, arguments[1], cell);
    if (!read) return read.error();
    guess = *read;
    // At -1 the divisor 1 + rate is zero, so the search has to start above it.
    if (guess <= -1) return CalcValue::error(ErrorKind::VALUE, "Rate initial guess must be > -1", cell);
  }
  return finance_value(irr_rate(*values, guess), cell);
}

CalcValue fn_mirr(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Expected<std::vector<double>, CalcValue> values = cash_flow_rate_core(model, arguments[0], cell);
  if (!values) return std::move(values).error();
  const Arg<double> finance_read = number_argument(model, arguments[1], cell);
  if (!finance_read) return finance_read.error();
  const Arg<double> reinvest_read = number_argument(model, arguments[2], cell);
  if (!reinvest_read) return reinvest_read.error();
  const double finance_rate = *finance_read, reinvest_rate = *reinvest_read;
  const std::size_t n = values->size();
  // Both lists keep the full length, with zeros where the other sign stands, so each amount is
  // still discounted by its own period.
  std::vector<double> positive(n, 0.0), negative(n, 0.0);
  std::optional<std::size_t> last_negative;
  for (std::size_t i = 0; i < n; ++i) {
    const double value = (*values)[i];
    if (value < 0) {
      negative[i] = value;
      last_negative = i;
    } else {
      positive[i] = value;
    }
  }
  // This also catches an empty list, which back() and front() below rely on.
  if (!last_negative) return CalcValue::error(ErrorKind::DIV, "Invalid data for MIRR function", cell);
  double future = 0;
  // With a growth factor of 0 every flow but the last is multiplied by 0, so only the last one
  // counts; npv_value would fail at this rate.
  if (reinvest_rate == -1) {
    future = positive.back();
  } else {
    const FinanceResult sum = npv_value(reinvest_rate, positive);
    if (!sum) return failure_value(sum.error(), cell);
    // npv_value discounts value i by i + 1 periods; multiplying by the n-th power leaves it
    // compounded n - 1 - i periods, up to the time of the last flow.
    future = *sum * std::pow(1 + reinvest_rate, static_cast<double>(n));
  }
  double present = 0;
  if (finance_rate == -1) {
    // The first flow is not discounted and stays finite; any later negative one would be divided
    // by zero.
    present = *last_negative == 0 ? negative.front() : INFINITY;
  } else {
    const FinanceResult sum = npv_value(finance_rate, negative);
    if (!sum) return failure_value(sum.error(), cell);
    // One period is given back because npv_value discounts even the first flow, which here lies at
    // time 0.
    present = *sum * (1 + finance_rate);
  }
  // There are n - 1 periods between n flows. For -100, 0, 121 with both rates 0.1, future is 121
  // and present -100, so the result is 1.21^(1/2) - 1 = 0.1.
  const double result = std::pow(-future / present, 1 / (static_cast<double>(n) - 1)) - 1;
  if (std::isinf(result)) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
  if (std::isnan(result)) return num_error("Invalid data for MIRR", cell);
  return CalcValue::number(result);
}

CalcValue fn_fvschedule(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> principal = number_argument(model, arguments[0], cell);
  if (!principal) return principal.error();
  Expected<std::vector<double>, CalcValue> schedule = cash_flow_rate_core(model, arguments[1], cell);
  if (!schedule) return std::move(schedule).error();
  double value = *principal;
  // Rates compound in turn: 100 with 0.1 and 0.2 gives 132. An empty schedule returns the
  // principal.
  for (double rate : *schedule) value *= 1 + rate;
  if (std::isinf(value)) return CalcValue::error(ErrorKind::DIV, "Division by zero", cell);
  return math::finite_number(value, cell, kInvalidResult);
}

namespace {

// The checks XNPV and XIRR share, after the dates are floored.
std::optional<CalcValue> check_dated_series(const std::vector<double>& values, std::vector<double>& dates,
                                            CellReferenceIndex cell) {
  // Changes the caller's vector, so the solver later counts whole days too.
  for (double& date : dates) date = std::floor(date);
  if (values.size() != dates.size()) return num_error("Values and dates must be the same length", cell);
  if (values.empty()) return num_error("Not enough values", cell);
  // A name before `::` is looked up among namespaces and types only, so the parameter `dates` does
  // not hide the namespace.
  const double first = static_cast<double>(dates::first_serial());
  const double last = static_cast<double>(dates::last_serial());
  for (double date : dates) {
    // Written as a negation so that NaN, which fails both comparisons, is refused as well.
    if (!(date >= first && date <= last)) return num_error("Invalid number for date", cell);
    // Dates after the first may come in any order; none may be earlier than it, which keeps the
    // exponents (d_i - d_0) / 365 from going negative.
    if (date < dates.front()) return num_error("Date precedes the starting date", cell);
  }
  return std::nullopt;
}

}  // namespace

CalcValue fn_xnpv(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  const Arg<double> rate = number_argument(model, arguments[0], cell);
  if (!rate) return rate.error();
  Expected<std::vector<double>, CalcValue> values = collect_dated_series(model, arguments[1], cell, true, ErrorKind::NUM);
  if (!values) return std::move(values).error();
  Expected<std::vector<double>, CalcValue> dates = collect_dated_series(model, arguments[2], cell, true, ErrorKind::VALUE);
  if (!dates) return std::move(dates).error();
  if (std::optional<CalcValue> refused = check_dated_series(*values, *dates, cell)) return std::move(*refused);
  // Rate 0 is the plain sum of the values; below -1 the discount has no real power.
  if (*rate <= -1) return num_error("rate needs to be > -1", cell);
  return finance_value(xnpv_value(*rate, *values, *dates), cell);
}

CalcValue fn_xirr(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Expected<std::vector<double>, CalcValue> values =
      collect_dated_series(model, arguments[0], cell, false, ErrorKind::VALUE);
  if (!values) return std::move(values).error();
  Expected<std::vector<double>, CalcValue> dates =
      collect_dated_series(model, arguments[1], cell, false, ErrorKind::VALUE);
  if (!dates) return std::move(dates).error();
  double guess = 0.1;
  if (arguments.size() >= 3) {
    const Arg<double> read = number_argument(model, arguments[2], cell);
    if (!read) return read.error();
    guess = *read;
  }
  if (std::optional<CalcValue> refused = check_dated_series(*values, *dates, cell)) return std::move(*refused);
  // Checked after the lists, so with lists of unequal length and a guess of -2 the length error is
  // the one returned.
  if (guess <= -1) return CalcValue::error(ErrorKind::VALUE, "Rate initial guess must be > -1", cell);
  return finance_value(xirr_rate(*values, *dates, guess), cell);
}

}  // namespace vantrel::functions
