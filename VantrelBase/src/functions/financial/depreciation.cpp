// Depreciation functions: SLN, SYD, DB, DDB, VDB and the French AMORDEGRC and AMORLINC. Each
// gives the depreciation of one period; the period walks are done in closed form or jump over
// runs of equal steps, so lives of billions of periods cost no more than short ones.
#include <algorithm>
#include <cmath>

#include "formatter/dates.h"
#include "functions/date_time/day_counts.h"
#include "functions/date_time/working_days.h"
#include "functions/financial/financial_arguments.h"
#include "functions/bodies.h"

namespace vantrel::functions {

CalcValue fn_sln(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<3>(model, arguments, cell, {0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [cost, salvage, life] = *read;
  if (life == 0) return CalcValue::error(ErrorKind::DIV, "Division by 0", cell);
  return math::finite_number((cost - salvage) / life, cell, kInvalidResult);
}

CalcValue fn_syd(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<4>(model, arguments, cell, {0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [cost, salvage, life, per] = *read;
  if (life == 0) return num_error("Division by 0", cell);
  if (per > life || per <= 0) return num_error("per should be <= life", cell);
  return math::finite_number((cost - salvage) * (life - per + 1) * 2 / (life * (life + 1)), cell, kInvalidResult);
}

CalcValue fn_db(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 12});
  if (!read) return std::move(read).error();
  const auto [cost, salvage, life, period, month_read] = *read;
  const double month = std::trunc(month_read);
  if (month > 12 || month <= 0 || period > life + 1 || (month == 12 && period > life) || cost < 0 || period <= 0)
    return num_error("invalid parameters", cell);
  if (cost == 0) return CalcValue::number(0);
  const double rate = std::round((1 - std::pow(salvage / cost, 1 / life)) * 1000) / 1000;
  const double first = cost * rate * month / 12;
  const double whole = std::trunc(period);
  if (whole < 2) return math::finite_number(first, cell, kInvalidResult);
  // Each later year takes the rate of what is left: after the first year cost - first, after
  // year k (cost - first)·(1 - rate)^(k-1). Year `whole` takes the rate of what year whole-1 left.
  const double left = (cost - first) * std::pow(1 - rate, whole - 2);
  double amount = rate * left;
  if (whole == std::trunc(life) + 1) amount = amount * (12 - month) / 12;
  return math::finite_number(amount, cell, kInvalidResult);
}

CalcValue fn_ddb(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<5>(model, arguments, cell, {0, 0, 0, 0, 2});
  if (!read) return std::move(read).error();
  auto [cost, salvage, life, period, factor] = *read;
  if (period <= 0 || salvage < 0 || cost < 0 || period > life || factor <= 0)
    return num_error("invalid parameters", cell);
  if (period < 1) period = 1;
  const double rate = factor / life;
  double before = 0, after = 0;
  if (rate < 1) {
    before = cost * std::pow(1 - rate, period - 1);
    after = cost * std::pow(1 - rate, period);
  } else {
    // A rate of 1 or more writes the whole cost off in the first period.
    before = period == 1 ? cost : 0;
  }
  return math::finite_number(std::max(0.0, before - std::max(after, salvage)), cell, kInvalidResult);
}

CalcValue fn_vdb(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  auto read = read_numbers<7>(model, arguments, cell, {0, 0, 0, 0, 0, 2, 0});
  if (!read) return std::move(read).error();
  const auto [cost, salvage, life, start, end, factor, no_switch] = *read;
  const bool switch_allowed = no_switch == 0;
  if (cost < 0 || salvage < 0 || life <= 0 || factor <= 0 || end <= 0 || start > end || start < 0 ||
      start > life || end > life || (start == life && end == life && switch_allowed))
    return num_error("invalid parameters", cell);
  const double total = vdb_cumulative(switch_allowed, cost, salvage, life, end, factor) -
                       vdb_cumulative(switch_allowed, cost, salvage, life, start, factor);
  return math::finite_number(total, cell, kInvalidResult);
}

namespace {

// Rounded to 13 decimals first, so that a half that is only a representation error does not
// decide, then to a whole number, halves away from zero.
double round_whole(double value) { return std::round(std::round(value * 1e13) / 1e13); }

struct FirstPeriod {
  double amount;   // f
  double mark;     // p: the life in periods, plus one when the first period was prorated
};

// The prorated depreciation of the first period: the days from purchase to the end of the
// first period over the year length of the basis, times cost · rate, capped at cost - salvage.
Expected<FirstPeriod, std::string> amortisation_core(CivilDate purchased, CivilDate first_end, std::uint32_t basis,
                                                     double cost, double salvage, double rate, double life) {
  double year = 360;
  if (basis == 3) year = 365;
  else if (basis == 1) year = dates::is_leap_year(purchased.year) ? 366 : 365;
  const Expected<std::int64_t, std::string> days = days_between_by_basis(
      february_28_for_basis(purchased, basis), february_28_for_basis(first_end, basis), true, basis);
  if (!days) return days.error();
  const double prorated = cost * rate * static_cast<double>(*days) / year;
  const double amount = std::min(prorated == 0 ? cost * rate : prorated, cost - salvage);
  return FirstPeriod{amount, prorated == 0 ? life : life + 1};
}

CalcValue french_depreciation(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool degressive) {
  auto read = read_numbers<7>(model, arguments, cell, {0, 0, 0, 0, 0, 0, 0});
  if (!read) return std::move(read).error();
  const auto [cost, purchased, first_period, salvage, period, rate, basis_read] = *read;
  const double basis = std::trunc(basis_read);
  if (!(std::floor(purchased) < std::floor(first_period)) || salvage >= cost || cost < 0 || salvage < 0 ||
      period < 0 || rate <= 0)
    return num_error("invalid parameters", cell);
  if (!(basis >= 0 && basis <= 4) || basis == 2) return num_error("invalid basis", cell);
  const double life = 1 / rate;
  if (degressive && ((life >= 0 && life <= 3) || (life >= 4 && life <= 5)))
    return num_error("asset life cannot be in [0,3] or [4,5]", cell);
  const Result<CivilDate> bought = dates::serial_to_date(floor_to_serial(purchased));
  if (!bought) return num_error(bought.error().message, cell);
  const Result<CivilDate> first_end = dates::serial_to_date(floor_to_serial(first_period));
  if (!first_end) return num_error(first_end.error().message, cell);
  const double periods = std::ceil(life);
  if (period > periods) return CalcValue::number(0);

  double used_rate = rate;
  if (degressive) {
    double coefficient = 1;
    if (periods >= 3 && periods <= 4) coefficient = 1.5;
    else if (periods >= 5 && periods <= 6) coefficient = 2;
    else if (periods > 6) coefficient = 2.5;
    used_rate = rate * coefficient;
  }
  const Expected<FirstPeriod, std::string> first = amortisation_core(
      *bought, *first_end, static_cast<std::uint32_t>(basis), cost, salvage, used_rate, periods);
  if (!first) return num_error(first.error(), cell);
  const double steps = std::floor(period);

  if (!degressive) {
    if (period == 0) return math::finite_number(first->amount, cell, kInvalidResult);
    // Each period takes the full cost · rate until what is left is less; then the rest, then 0.
    const double full = cost * rate;
    double amount = full, remaining = cost - salvage - first->amount;
    double done = 0;
    if (full > 0 && remaining >= full) {
      double run = std::min(std::floor(remaining / full), steps);
      if (remaining - run * full < 0) run -= 1;
      remaining -= run * full;
      done = run;
    }
    for (; done < steps; ++done) {
      amount = std::min(amount, remaining);
      remaining = std::max(0.0, remaining - amount);
      if (amount == 0 && remaining == 0) break;
    }
    return math::finite_number(amount, cell, kInvalidResult);
  }

  const double first_amount = round_whole(first->amount);
  if (period == 0) return math::finite_number(first_amount, cell, kInvalidResult);
  // The last three periods of the life: the third from the end takes half of what is left and
  // the next one the rest. Before that each period takes the degressive rate of what is left,
  // and nothing once what is left has fallen below the salvage value.
  const double halving_step = first->mark - 3;
  double remaining = cost - first_amount;
  double amount = 0;
  double done = 0;
  const double plain = std::min(steps, halving_step - 1);
  if (plain > 100000) {
    // A long run of plain periods in one step: what is left before the last of them.
    const double before_last = remaining * std::pow(1 - used_rate, plain - 1);
    if (before_last < salvage) return CalcValue::number(0);
    amount = before_last * used_rate;
    remaining = before_last - amount;
    done = plain;
  }
  for (; done < steps; ++done) {
    const double k = done + 1;
    if (std::abs(k - halving_step) < 1e-4) {
      amount = remaining * 0.5;
      used_rate = 1;
    } else {
      amount = remaining * used_rate;
    }
    if (remaining < salvage) amount = 0;
    remaining -= amount;
    if (amount == 0 && k > halving_step) break;
  }
  return math::finite_number(round_whole(amount), cell, kInvalidResult);
}

}  // namespace

CalcValue fn_amordegrc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return french_depreciation(model, arguments, cell, true);
}

CalcValue fn_amorlinc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return french_depreciation(model, arguments, cell, false);
}

}  // namespace vantrel::functions
