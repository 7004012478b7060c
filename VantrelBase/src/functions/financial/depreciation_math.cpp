// The cumulative variable declining-balance depreciation behind VDB, and the one-year rule of
// the Treasury-bill functions.
#include <algorithm>
#include <cmath>

#include "formatter/dates.h"
#include "functions/financial/finance.h"

namespace vantrel::functions {
namespace {

// (1 - rate)^k for 0 <= rate < 1 without the rounding of 1 - rate, which a power of 10^9
// would magnify a hundred million times.
double shrink(double rate, double k) { return k == 0 ? 1.0 : std::exp(k * std::log1p(-rate)); }

struct VdbSchedule {
  bool switch_allowed;
  double cost, salvage, life, rate;  // rate = factor / life

  // The amount of period h (counted from 0) when D has been depreciated before it.
  double amount(double h, double depreciated) const {
    const double remaining = cost - depreciated;
    const double declining = std::min(remaining * rate, cost - salvage - depreciated);
    const double straight = life - h > 0 ? (remaining - salvage) / (life - h) : 0;
    return switch_allowed && declining < straight ? straight : declining;
  }

  // Whether period h + j, reached by j further declining periods from a remaining value R,
  // is itself an uncapped declining period that does not switch to the straight line.
  bool declines(double remaining, double h, double j) const {
    const double value = remaining * shrink(rate, j);
    const double declining = value * rate;
    if (!(declining < value - salvage)) return false;
    const double left = life - h - j;
    return !(switch_allowed && left > 0 && declining < (value - salvage) / left);
  }
};

}  // namespace

double vdb_cumulative(bool switch_allowed, double cost, double salvage, double life, double t, double factor) {
  const VdbSchedule schedule{switch_allowed, cost, salvage, life, factor / life};
  const double whole = std::trunc(t);
  const double fraction = t - whole;
  double depreciated = 0, h = 0;
  while (h < whole) {
    const double remaining = cost - depreciated;
    const double declining = remaining * schedule.rate;
    const double capped = cost - salvage - depreciated;
    const double straight = (remaining - salvage) / (life - h);
    if (switch_allowed && std::min(declining, capped) < straight) {
      // Once the straight line wins it stays the same amount to the end of the life.
      depreciated += straight * (whole - h);
      break;
    }
    if (capped <= declining) {
      // The rest down to the salvage value goes in one period; nothing follows it.
      depreciated += capped;
      break;
    }
    // A run of declining periods: the remaining value shrinks by the factor (1 - rate) each
    // period until the cap or the straight line takes over, which happens once and for all
    // (both tests only become true as the value falls), so the run's end is found by halving.
    double last_true = 0, first_false = whole - h;  // period offsets within the run
    while (first_false - last_true > 1) {
      const double middle = std::floor((last_true + first_false) / 2);
      if (schedule.declines(remaining, h, middle)) last_true = middle;
      else first_false = middle;
    }
    const double run = last_true + 1;
    depreciated = cost - remaining * shrink(schedule.rate, run);
    h += run;
  }
  if (fraction == 0) return depreciated;
  return depreciated + fraction * schedule.amount(whole, depreciated);
}

Expected<bool, std::string> tbill_core(std::int64_t settlement, std::int64_t maturity) {
  const Result<CivilDate> settled = dates::serial_to_date(settlement);
  const Result<CivilDate> due = dates::serial_to_date(maturity);
  if (!settled || !due) return std::string("Invalid date");
  if (maturity - settlement < 365 || due->year == settled->year) return true;
  return due->year == settled->year + 1 &&
         (due->month < settled->month || (due->month == settled->month && due->day <= settled->day));
}

}  // namespace vantrel::functions
