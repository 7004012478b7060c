// The coupon schedule of a bond (counted back from maturity) and the six coupon functions
// COUPDAYBS, COUPDAYS, COUPDAYSNC, COUPNCD, COUPNUM and COUPPCD.
#include <algorithm>
#include <cmath>
#include <limits>

#include "functions/arguments.h"
#include "functions/date_time/day_counts.h"
#include "functions/date_time/working_days.h"
#include "functions/bodies.h"
#include "model/model.h"

namespace vantrel::functions {
namespace {

// floor(x) as an unsigned count; a negative value (-0.5 included) becomes the largest count,
// which every range check refuses, rather than 0, which a basis check would accept.
std::uint32_t floor_to_unsigned(double x) {
  const double floored = std::floor(x);
  if (!(floored >= 0)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min(floored, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

Expected<CivilDate, std::string> date_of(std::int64_t serial) {
  const Result<CivilDate> date = dates::serial_to_date(serial);
  if (!date) return std::string("Out of range parameters for date");
  return *date;
}

}  // namespace

std::optional<std::string> coupon_frequency_check(std::uint32_t frequency) {
  if (frequency == 1 || frequency == 2 || frequency == 4) return std::nullopt;
  return std::string("frequency must be 1, 2, or 4");
}

std::optional<std::string> day_count_basis_check(std::uint32_t basis) {
  if (basis <= 4) return std::nullopt;
  return std::string("basis must be 0\u20134");
}

Expected<CouponArguments, CalcValue> coupon_dates_core(Model& model, const NodeList& arguments,
                                                       CellReferenceIndex cell) {
  double read[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Arg<double> x = number_argument(model, arguments[i], cell);
    if (!x) return x.error();
    read[i] = *x;
  }
  CouponArguments out;
  out.settlement = floor_to_serial(read[0]);
  out.maturity = floor_to_serial(read[1]);
  out.frequency = floor_to_unsigned(read[2]);
  out.basis = floor_to_unsigned(read[3]);
  if (std::optional<std::string> refused = coupon_frequency_check(out.frequency))
    return CalcValue::error(ErrorKind::NUM, *refused, cell);
  if (std::optional<std::string> refused = day_count_basis_check(out.basis))
    return CalcValue::error(ErrorKind::NUM, *refused, cell);
  if (out.settlement >= out.maturity)
    return CalcValue::error(ErrorKind::NUM, "settlement must be before maturity", cell);
  return out;
}

Expected<CouponPeriod, std::string> coupon_search(std::int64_t settlement, std::int64_t maturity,
                                                  std::uint32_t frequency) {
  if (std::optional<std::string> refused = coupon_frequency_check(frequency)) return *refused;
  const Expected<CivilDate, std::string> due = date_of(maturity);
  if (!due) return due.error();
  const Expected<CivilDate, std::string> settled = date_of(settlement);
  if (!settled) return settled.error();
  const std::int64_t months = 12 / frequency;
  const bool end_of_month = date_is_month_end(*due);
  // Coupon k is the maturity moved back k periods, counted from the maturity itself: a day
  // cut short in February does not drift into the later coupon dates.
  const auto coupon = [&](std::int64_t k) { return add_months_eom(*due, -k * months, end_of_month); };
  // The first k whose coupon is on or before the settlement. Periods that end before the
  // settlement's month are skipped in one jump; the coupons they pass all lie after it.
  const std::int64_t month_gap = (static_cast<std::int64_t>(due->year) - settled->year) * 12 +
                                 (static_cast<std::int64_t>(due->month) - settled->month);
  std::int64_t k = std::max<std::int64_t>(0, month_gap / months - 1);
  Expected<CivilDate, std::string> current = coupon(k);
  if (!current) return current.error();
  while (dates::date_to_serial(*current) > settlement) {
    ++k;
    current = coupon(k);
    if (!current) return current.error();
  }
  CivilDate next = *due;
  if (k > 0) {
    const Expected<CivilDate, std::string> later = coupon(k - 1);
    if (!later) return later.error();
    next = *later;
  }
  return CouponPeriod{*settled, *current, next};
}

Expected<std::int64_t, std::string> previous_coupon_date(std::int64_t settlement, std::int64_t maturity,
                                                         std::uint32_t frequency) {
  const Expected<CouponPeriod, std::string> period = coupon_search(settlement, maturity, frequency);
  if (!period) return period.error();
  const std::int64_t serial = dates::date_to_serial(period->previous);
  // A bond whose last coupon date before the settlement precedes the date system has no
  // serial to show for it.
  if (serial < dates::first_serial() || serial > dates::last_serial())
    return std::string("Out of range parameters for date");
  return serial;
}

Expected<std::int64_t, std::string> next_coupon_date(std::int64_t settlement, std::int64_t maturity,
                                                     std::uint32_t frequency) {
  const Expected<CouponPeriod, std::string> period = coupon_search(settlement, maturity, frequency);
  if (!period) return period.error();
  return dates::date_to_serial(period->next);
}

Expected<std::int64_t, std::string> coupon_count(std::int64_t settlement, std::int64_t maturity,
                                                 std::uint32_t frequency) {
  const Expected<CouponPeriod, std::string> period = coupon_search(settlement, maturity, frequency);
  if (!period) return period.error();
  const Expected<CivilDate, std::string> due = date_of(maturity);
  if (!due) return due.error();
  const std::int64_t months = (static_cast<std::int64_t>(due->year) - period->next.year) * 12 +
                              (static_cast<std::int64_t>(due->month) - period->next.month);
  if (months < 0) return std::string("Maturity before next coupon");
  return months / (12 / frequency) + 1;
}

Expected<double, std::string> coupon_days(std::int64_t settlement, std::int64_t maturity, std::uint32_t frequency,
                                          std::uint32_t basis) {
  if (basis > 4) return std::string("Invalid basis");
  // The schedule is found for every basis, so that dates outside the date system are refused.
  const Expected<CouponPeriod, std::string> period = coupon_search(settlement, maturity, frequency);
  if (!period) return period.error();
  if (basis == 1) return static_cast<double>(actual_days_between(period->next, period->previous));
  return (basis == 3 ? 365.0 : 360.0) / static_cast<double>(frequency);
}

Expected<std::int64_t, std::string> coupdaybs_core(std::int64_t settlement, std::int64_t maturity,
                                                   std::uint32_t frequency, std::uint32_t basis) {
  const Expected<CouponPeriod, std::string> period = coupon_search(settlement, maturity, frequency);
  if (!period) return period.error();
  return coupon_days_by_basis(period->previous, period->settlement, basis);
}

Expected<std::int64_t, std::string> coupdaysnc_core(std::int64_t settlement, std::int64_t maturity,
                                                    std::uint32_t frequency, std::uint32_t basis) {
  const Expected<CouponPeriod, std::string> period = coupon_search(settlement, maturity, frequency);
  if (!period) return period.error();
  // US 30/360: what the whole period counts less what has run since its start, so that the
  // two parts always make up the period.
  if (basis == 0)
    return days_360_period(period->previous, period->next) - days_360_nasd(period->previous, period->settlement);
  return coupon_days_by_basis(period->settlement, period->next, basis);
}

namespace {

template <typename T>
CalcValue number_or_error(const Expected<T, std::string>& result, CellReferenceIndex cell) {
  if (!result) return CalcValue::error(ErrorKind::NUM, result.error(), cell);
  return CalcValue::number(static_cast<double>(*result));
}

template <typename Compute>
CalcValue coupon_call(Model& model, const NodeList& arguments, CellReferenceIndex cell, Compute compute) {
  Expected<CouponArguments, CalcValue> read = coupon_dates_core(model, arguments, cell);
  if (!read) return std::move(read).error();
  return number_or_error(compute(*read), cell);
}

}  // namespace

CalcValue fn_couppcd(Model& m, const NodeList& a, CellReferenceIndex c) {
  return coupon_call(m, a, c, [](const CouponArguments& x) {
    return previous_coupon_date(x.settlement, x.maturity, x.frequency);
  });
}

CalcValue fn_coupncd(Model& m, const NodeList& a, CellReferenceIndex c) {
  return coupon_call(m, a, c, [](const CouponArguments& x) {
    return next_coupon_date(x.settlement, x.maturity, x.frequency);
  });
}

CalcValue fn_coupnum(Model& m, const NodeList& a, CellReferenceIndex c) {
  return coupon_call(m, a, c, [](const CouponArguments& x) {
    return coupon_count(x.settlement, x.maturity, x.frequency);
  });
}

CalcValue fn_coupdays(Model& m, const NodeList& a, CellReferenceIndex c) {
  return coupon_call(m, a, c, [](const CouponArguments& x) {
    return coupon_days(x.settlement, x.maturity, x.frequency, x.basis);
  });
}

CalcValue fn_coupdaybs(Model& m, const NodeList& a, CellReferenceIndex c) {
  return coupon_call(m, a, c, [](const CouponArguments& x) {
    return coupdaybs_core(x.settlement, x.maturity, x.frequency, x.basis);
  });
}

CalcValue fn_coupdaysnc(Model& m, const NodeList& a, CellReferenceIndex c) {
  return coupon_call(m, a, c, [](const CouponArguments& x) {
    return coupdaysnc_core(x.settlement, x.maturity, x.frequency, x.basis);
  });
}

}  // namespace vantrel::functions
