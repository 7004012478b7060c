// Functions that look at the order or the frequency of the values of a data set: MEDIAN,
// LARGE, SMALL, the percentile, quartile and percent-rank families, RANK, MODE, FREQUENCY,
// TRIMMEAN and PROB. Order statistics are found by selection or by one sort per call, never by
// sorting again per element.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "functions/bodies.h"
#include "functions/context.h"
#include "functions/math/math_support.h"
#include "functions/statistical/stat_math.h"
#include "functions/statistical/stat_readers.h"

namespace vantrel::functions {
namespace {

// The inclusive percentile of sorted values at k in [0, 1].
double inclusive_percentile(const Numbers& sorted, double k) {
  // The values must be ascending and not empty, since n - 1 is unsigned and would wrap. The
  // callers reject an empty array first.
  const std::size_t n = sorted.size();
  if (n == 1) return sorted[0];
  // A zero-based fractional position over the n - 1 gaps. For {10, 20, 40} and k = 0.75, h is 1.5,
  // so the result lies halfway between 20 and 40, at 30.
  const double h = k * static_cast<double>(n - 1);
  const double lo_h = std::floor(h);
  const auto lo = static_cast<std::size_t>(lo_h);
  // At k = 1 the position is the last element and has no right neighbour; the limit keeps the read
  // in bounds.
  const std::size_t hi = std::min(lo + 1, n - 1);
  return sorted[lo] + (h - lo_h) * (sorted[hi] - sorted[lo]);
}

// Accepts k only from 1 / (n + 1) to n / (n + 1), the span in which the position falls on or
// between data points. Four values allow 0.2 to 0.8. NaN and an empty array are refused.
bool exclusive_k_valid(double k, std::size_t n) {
  const double count = static_cast<double>(n);
  return k > 0 && k < 1 && k >= 1 / (count + 1) && k <= count / (count + 1);
}

// Needs a k accepted by exclusive_k_valid and ascending values.
double exclusive_percentile(const Numbers& sorted, double k) {
  const std::size_t n = sorted.size();
  // The one-based position k(n + 1), shifted to zero-based. For {10, 20, 30, 40} and k = 0.25, h
  // is 0.25 and the result is 12.5.
  const double h = k * static_cast<double>(n + 1) - 1;
  const double lo_h = std::floor(h);
  const auto i = static_cast<std::size_t>(std::max(0.0, lo_h));
  // At the upper limit of k the position is the last element, so the neighbour is held there.
  const std::size_t j = std::min(i + 1, n - 1);
  return sorted[i] + (h - lo_h) * (sorted[j] - sorted[i]);
}

// The fraction cut (not rounded) to the significance: the product is first brought back to 15
// significant digits, so that 0.29 x 1000 reads as 290 and not as 289.99999999999997.
double cut_to_significance(double fraction, double factor) {
  return std::floor(values::round_to_15_digits(fraction * factor)) / factor;
}

// Gives the power of ten that cut_to_significance multiplies and divides by: 3 digits give 1000.
// The third argument is read only when present.
Arg<double> significance_factor(Model& model, const NodeList& arguments, double default_digits, const char* message,
                                CellReferenceIndex cell) {
  double digits = default_digits;
  if (arguments.size() > 2) {
    Arg<double> read = number_argument(model, arguments[2], cell);
    if (!read) return read.error();
    digits = std::floor(*read);
    // Written as a negation so that NaN is refused too.
    if (!(digits >= 1)) return stat_error(ErrorKind::NUM, message, cell);
  }
  // Without the cap, 309 digits or more would overflow to infinity, and the cut would then compute
  // infinity over infinity.
  return std::pow(10.0, std::min(digits, 300.0));
}

}  // namespace

// Finds the middle by partial selection, so the numbers are reordered in the local collection but
// not fully sorted.
CalcValue fn_median(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> numbers = average_collection(model, arguments, cell);
  if (!numbers) return numbers.error();
  Numbers& x = *numbers;
  if (x.empty()) return stat_error(ErrorKind::NUM, "No numeric values for MEDIAN", cell);
  const std::size_t middle = x.size() / 2;
  // Afterwards the element at middle is the one a full sort would put there, and nothing before it
  // is larger. The even case below relies on this.
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(middle), x.end());
  const double upper = x[middle];
  if (x.size() % 2 == 1) return math::finite_number(upper, cell, "Invalid result for MEDIAN");
  // The lower middle value is the largest of the front part. For {5, 1, 4, 2} the upper is 4, the
  // lower 2 and the median 3.
  const double lower = *std::max_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(middle));
  // Adding half the difference avoids overflow in the sum of two very large values of the same
  // sign.
  return math::finite_number(lower + (upper - lower) / 2, cell, "Invalid result for MEDIAN");
}

namespace {

// Shared by LARGE and SMALL, which differ only in the end they count from. K is checked against 1
// before the data is checked for emptiness, so K = 0 on an empty set reports K.
CalcValue large_small(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool large) {
  Arg<Numbers> numbers = large_small_numbers(model, arguments[0], cell);
  if (!numbers) return numbers.error();
  Arg<double> k_read = numeric_argument(model, arguments[1], cell);
  if (!k_read) return k_read.error();
  const double k = std::trunc(*k_read);
  if (!(k >= 1)) return stat_error(ErrorKind::NUM, "K must be >= 1", cell);
  Numbers& x = *numbers;
  if (x.empty())
    return stat_error(ErrorKind::NUM, large ? "No numeric values for LARGE" : "No numeric values for SMALL", cell);
  // Compared as a double before the conversion below, because converting a value too large for the
  // integer type is undefined.
  if (k > static_cast<double>(x.size()))
    return stat_error(ErrorKind::NUM, "K is larger than the number of data points", cell);
  const auto index = static_cast<std::size_t>(k) - 1;
  // The place in ascending order. With five values and K = 2, LARGE selects index 3 and SMALL
  // index 1.
  const auto at = x.begin() + static_cast<std::ptrdiff_t>(large ? x.size() - 1 - index : index);
  std::nth_element(x.begin(), at, x.end());
  return CalcValue::number(*at);
}

}  // namespace

CalcValue fn_large(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return large_small(model, arguments, cell, true);
}
CalcValue fn_small(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return large_small(model, arguments, cell, false);
}

// The array is read and checked before k, so its errors win over those of the second argument.
CalcValue fn_percentile_inc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> sorted = sorted_numbers_argument(model, arguments[0], cell);
  if (!sorted) return sorted.error();
  if (sorted->empty()) return stat_error(ErrorKind::NUM, "PERCENTILE.INC: empty array", cell);
  Arg<double> k = number_argument(model, arguments[1], cell);
  if (!k) return k.error();
  // The negated form refuses NaN along with values out of range.
  if (!(*k >= 0 && *k <= 1)) return stat_error(ErrorKind::NUM, "PERCENTILE.INC: k must be between 0 and 1", cell);
  return math::finite_number(inclusive_percentile(*sorted, *k), cell, "Invalid result for PERCENTILE.INC");
}

// A quartile is the inclusive percentile at q / 4, so 0 gives the minimum and 4 the maximum.
CalcValue fn_quartile_inc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> sorted = sorted_numbers_argument(model, arguments[0], cell);
  if (!sorted) return sorted.error();
  if (sorted->empty()) return stat_error(ErrorKind::NUM, "QUARTILE.INC: empty array", cell);
  Arg<double> quart = number_argument(model, arguments[1], cell);
  if (!quart) return quart.error();
  // Rounding down turns 2.9 into 2 and -0.5 into -1, which the next test refuses; truncation would
  // have let -0.5 through as 0.
  const double q = std::floor(*quart);
  if (!(q >= 0 && q <= 4)) return stat_error(ErrorKind::NUM, "QUARTILE.INC: quart must be 0, 1, 2, 3, or 4", cell);
  return math::finite_number(inclusive_percentile(*sorted, q / 4), cell, "Invalid result for QUARTILE.INC");
}

// The reverse of the inclusive percentile: finds where x falls among the sorted values and
// expresses it as a fraction of the n - 1 gaps, cut to the requested digits.
CalcValue fn_percentrank_inc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> sorted = sorted_numbers_argument(model, arguments[0], cell);
  if (!sorted) return sorted.error();
  const Numbers& v = *sorted;
  // With one value the division by n - 1 below would be by zero.
  if (v.size() < 2) return stat_error(ErrorKind::NA, "PERCENTRANK.INC: array must have at least 2 values", cell);
  Arg<double> x = number_argument(model, arguments[1], cell);
  if (!x) return x.error();
  Arg<double> factor =
      significance_factor(model, arguments, 3, "PERCENTRANK.INC: significance must be >= 1", cell);
  if (!factor) return factor.error();
  // This test is what makes the lookup below valid: the lower bound is never the end, and when x
  // is not itself a value it has a left neighbour.
  if (!(*x >= v.front() && *x <= v.back()))
    return stat_error(ErrorKind::NA, "PERCENTRANK.INC: x not in range of array", cell);
  const auto i = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), *x) - v.begin());
  // In {10, 20, 40}, x = 30 gives i = 2 and rank 1 + 10 / 20 = 1.5, so the result is 0.75. Among
  // duplicates the first counts: 2 in {1, 2, 2, 3} has rank 1 and gives 0.333 at three digits.
  const double rank = v[i] == *x ? static_cast<double>(i)
                                 : static_cast<double>(i - 1) + (*x - v[i - 1]) / (v[i] - v[i - 1]);
  return math::finite_number(cut_to_significance(rank / static_cast<double>(v.size() - 1), *factor),
                             cell, "Invalid result for PERCENTRANK.INC");
}

CalcValue fn_percentile_exc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> sorted = sorted_numbers_argument(model, arguments[0], cell);
  if (!sorted) return sorted.error();
  if (sorted->empty()) return stat_error(ErrorKind::NUM, "PERCENTILE.EXC: empty array", cell);
  Arg<double> k = number_argument(model, arguments[1], cell);
  if (!k) return k.error();
  // The valid span of k depends on how many numbers were found, so this can only be checked once
  // the array is read.
  if (!exclusive_k_valid(*k, sorted->size()))
    return stat_error(ErrorKind::NUM, "PERCENTILE.EXC: k out of valid range", cell);
  return math::finite_number(exclusive_percentile(*sorted, *k), cell, "Invalid result for PERCENTILE.EXC");
}

CalcValue fn_quartile_exc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> sorted = sorted_numbers_argument(model, arguments[0], cell);
  if (!sorted) return sorted.error();
  if (sorted->empty()) return stat_error(ErrorKind::NUM, "QUARTILE.EXC: empty array", cell);
  Arg<double> quart = number_argument(model, arguments[1], cell);
  if (!quart) return quart.error();
  const double q = std::floor(*quart);
  if (!(q >= 1 && q <= 3)) return stat_error(ErrorKind::NUM, "QUARTILE.EXC: quart must be 1, 2, or 3", cell);
  // Quartiles 1 and 3 need at least three values, since 0.25 is below 1 / (n + 1) for fewer.
  // Quartile 2 works with a single value.
  if (!exclusive_k_valid(q / 4, sorted->size()))
    return stat_error(ErrorKind::NUM, "QUARTILE.EXC: not enough data points for this quartile", cell);
  return math::finite_number(exclusive_percentile(*sorted, q / 4), cell, "Invalid result for QUARTILE.EXC");
}

// Ranks over n + 1 instead of n - 1, so the smallest value gets 1 / (n + 1) and the largest, if it
// has no duplicate, n / (n + 1). A single value equal to x gives 0.5.
CalcValue fn_percentrank_exc(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> sorted = sorted_numbers_argument(model, arguments[0], cell);
  if (!sorted) return sorted.error();
  const Numbers& v = *sorted;
  Arg<double> x = number_argument(model, arguments[1], cell);
  if (!x) return x.error();
  Arg<double> factor =
      significance_factor(model, arguments, 3, "PERCENTRANK.EXC: significance must be >= 1", cell);
  if (!factor) return factor.error();
  // Checked after x and the significance are read, so an error in either of them is returned even
  // when the array is empty. It must come before front() and back().
  if (v.empty()) return stat_error(ErrorKind::NA, "PERCENTRANK.EXC: empty array", cell);
  // Both ends are accepted. As in the inclusive form, passing this test guarantees the neighbours
  // used for interpolation.
  if (!(*x >= v.front() && *x <= v.back()))
    return stat_error(ErrorKind::NA, "PERCENTRANK.EXC: x not strictly inside range of array", cell);
  const auto p = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), *x) - v.begin());
  const double n1 = static_cast<double>(v.size() + 1);
  // In {10, 20, 30}, x = 25 gives p = 2 and (2 + 0.5) / 4 = 0.625, while x = 10 gives 1 / 4.
  const double rank = v[p] == *x ? static_cast<double>(p + 1) / n1
                                 : (static_cast<double>(p) + (*x - v[p - 1]) / (v[p] - v[p - 1])) / n1;
  return math::finite_number(cut_to_significance(rank, *factor), cell, "Invalid result for PERCENTRANK.EXC");
}

namespace {

// Shared by both RANK forms. It finds the run of values equal to the number in ascending data and
// counts what lies on the far side of it, with no sort of its own.
CalcValue rank(Model& model, const NodeList& arguments, CellReferenceIndex cell, bool average) {
  Arg<double> number = numeric_argument(model, arguments[0], cell);
  if (!number) return number.error();
  Arg<SortedNumbers> values = sorted_rank_values(model, arguments[1], cell);
  if (!values) return values.error();
  const Numbers& v = **values;
  if (v.empty())
    return stat_error(ErrorKind::NUM, average ? "No numeric values for RANK.AVG" : "No numeric values for RANK.EQ", cell);
  double order = 0;
  if (arguments.size() > 2) {
    Arg<double> read = numeric_argument(model, arguments[2], cell);
    if (!read) return read.error();
    order = *read;
  }
  // The match is exact, with no tolerance; a number that is not present leaves an empty run and
  // ends in #N/A.
  const auto [first, last] = std::equal_range(v.begin(), v.end(), *number);
  const auto equal = static_cast<double>(last - first);
  if (equal == 0)
    return stat_error(ErrorKind::NA,
                      average ? "Number not found in reference for RANK.AVG" : "Number not found in reference for RANK.EQ",
                      cell);
  // Order 0 ranks from the largest, so the values above the run come before it; any other order,
  // even 0.5, ranks from the smallest.
  const auto before = static_cast<double>(order == 0 ? v.end() - last : first - v.begin());
  // For 20 in {10, 20, 20, 30, 40} with order 0, two values come before, so RANK.EQ gives 3 and
  // RANK.AVG gives 2 + 1.5 = 3.5, the mean of places 3 and 4.
  return CalcValue::number(average ? before + (equal + 1) / 2 : before + 1);
}

}  // namespace

CalcValue fn_rank_eq(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return rank(model, arguments, cell, false);
}
CalcValue fn_rank_avg(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  return rank(model, arguments, cell, true);
}

namespace {

// The most frequent values together with the number of times each occurs. Callers must check
// count: at 1 nothing repeats and values holds the whole input.
struct Modes {
  Numbers values;  // in order of first appearance
  std::size_t count = 0;
};

// Every value counted in one pass through a table keyed by its bit pattern (so 0 and -0 are
// two entries); the modal values are then put in order of first appearance.
Modes find_modes(const Numbers& numbers) {
  struct Entry {
    std::size_t count = 0;
    std::size_t first = 0;
    double value = 0;
  };
  std::unordered_map<std::uint64_t, Entry> table;
  table.reserve(numbers.size());
  std::size_t best = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, &numbers[i], sizeof bits);
    Entry& entry = table[bits];
    // A lookup creates a missing entry with count 0, which marks the first appearance; position
    // and value are recorded only then.
    if (entry.count == 0) entry.first = i, entry.value = numbers[i];
    best = std::max(best, ++entry.count);
  }
  // Pointers into the table stay valid because nothing is inserted after the counting loop.
  std::vector<const Entry*> modal;
  for (const auto& [bits, entry] : table)
    if (entry.count == best) modal.push_back(&entry);
  // The table iterates in no useful order. First positions are distinct, so this sort fixes the
  // result: {3, 1, 3, 1, 2} gives 3 and then 1.
  std::sort(modal.begin(), modal.end(), [](const Entry* a, const Entry* b) { return a->first < b->first; });
  Modes modes;
  modes.count = best;
  for (const Entry* entry : modal) modes.values.push_back(entry->value);
  return modes;
}

}  // namespace

CalcValue fn_mode_sngl(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> numbers = mode_numbers(model, arguments, cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return stat_error(ErrorKind::NA, "MODE.SNGL: no numeric values", cell);
  const Modes modes = find_modes(*numbers);
  if (modes.count < 2) return stat_error(ErrorKind::NA, "MODE.SNGL: no value appears more than once", cell);
  // On a tie, the value that appeared first wins.
  return CalcValue::number(modes.values.front());
}

CalcValue fn_mode_mult(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> numbers = mode_numbers(model, arguments, cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return stat_error(ErrorKind::NA, "MODE.MULT: no numeric values", cell);
  const Modes modes = find_modes(*numbers);
  if (modes.count <= 1) return stat_error(ErrorKind::NA, "MODE.MULT: no value appears more than once", cell);
  ArrayRows rows;
  // One row per mode, so the result is a single column.
  for (double value : modes.values) rows.push_back({ArrayElement::number(value)});
  return CalcValue::array(std::move(rows));
}

// Counts each number in the first bin whose bound is not below it, with a last count for numbers
// above every bound. Bins may come in any order, and the counts are returned in the order the bins
// were given.
CalcValue fn_frequency(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> data = frequency_numbers_argument(model, arguments[0], cell);
  if (!data) return data.error();
  Arg<Numbers> bins = frequency_numbers_argument(model, arguments[1], cell);
  if (!bins) return bins.error();
  // Without bins, the single overflow count holds all the numbers.
  if (bins->empty()) return CalcValue::array({{ArrayElement::number(static_cast<double>(data->size()))}});
  const std::size_t m = bins->size();
  std::vector<std::pair<double, std::size_t>> sorted;
  sorted.reserve(m);
  // Each bound keeps its original position so that its count can be put back there after sorting.
  for (std::size_t p = 0; p < m; ++p) sorted.emplace_back((*bins)[p], p);
  // Stability matters for duplicate bounds: the search below stops at the first of them, so the
  // one given earliest takes the whole count and the others stay 0.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> counts(m + 1, 0.0);
  for (double x : *data) {
    // A number equal to a bound belongs to that bin, and one above all bounds gets index m, the
    // extra slot.
    const auto i = std::lower_bound(sorted.begin(), sorted.end(), x,
                                    [](const auto& bin, double value) { return bin.first < value; }) -
                   sorted.begin();
    counts[static_cast<std::size_t>(i)] += 1;
  }
  ArrayRows rows(m + 1);
  // With bins {20, 10} and data {5, 10, 15, 25}, the sorted counts are 2, 1 and 1; returned to the
  // given order they read 1, 2, 1.
  for (std::size_t i = 0; i < m; ++i) rows[sorted[i].second] = {ArrayElement::number(counts[i])};
  rows[m] = {ArrayElement::number(counts[m])};
  return CalcValue::array(std::move(rows));
}

CalcValue fn_trimmean(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> numbers = strict_numbers_argument(model, arguments[0], cell);
  if (!numbers) return numbers.error();
  if (numbers->empty()) return stat_error(ErrorKind::NUM, "TRIMMEAN: empty array", cell);
  Arg<double> percent = number_argument(model, arguments[1], cell);
  if (!percent) return percent.error();
  if (!(*percent >= 0 && *percent < 1)) return stat_error(ErrorKind::NUM, "TRIMMEAN: percent must be in [0, 1)", cell);
  Numbers& x = *numbers;
  // Sorting brings the extremes to the two ends, where the trimming takes them off.
  sort_numbers(x);
  // The number dropped from each end, rounded down so that both lose equally: 10 values at 0.5
  // give 2.5, so 2 go from each side and 6 remain.
  const auto t = static_cast<std::size_t>(std::floor(static_cast<double>(x.size()) * *percent * 0.5));
  if (2 * t >= x.size()) return stat_error(ErrorKind::NUM, "TRIMMEAN: all values trimmed", cell);
  const Numbers kept(x.begin() + static_cast<std::ptrdiff_t>(t), x.end() - static_cast<std::ptrdiff_t>(t));
  return math::finite_number(stats::mean(kept), cell, "Invalid result for TRIMMEAN");
}

// Adds the probabilities of the values between two limits. The table is fully validated before the
// limits are read, so its errors win over theirs.
CalcValue fn_prob(Model& model, const NodeList& arguments, CellReferenceIndex cell) {
  Arg<Numbers> x = strict_numbers_argument(model, arguments[0], cell);
  if (!x) return x.error();
  Arg<Numbers> p = strict_numbers_argument(model, arguments[1], cell);
  if (!p) return p.error();
  if (x->size() != p->size())
    return stat_error(ErrorKind::NA, "PROB: x_range and prob_range must have the same size", cell);
  if (x->empty()) return stat_error(ErrorKind::DIV, "PROB: empty ranges", cell);
  double total = 0;
  for (double probability : *p) {
    if (!(probability >= 0 && probability <= 1))
      return stat_error(ErrorKind::NUM, "PROB: all probabilities must be between 0 and 1", cell);
    total += probability;
  }
  // The tolerance absorbs the rounding of the sum: ten times 0.1 adds up to slightly less than 1
  // and is still accepted.
  if (std::fabs(total - 1) > 1e-14) return stat_error(ErrorKind::NUM, "PROB: probabilities must sum to 1", cell);
  Arg<double> lower = number_argument(model, arguments[2], cell);
  if (!lower) return lower.error();
  // Without a fourth argument both limits coincide, and the result is the probability of exactly
  // that value.
  double upper = *lower;
  if (arguments.size() > 3) {
    Arg<double> read = number_argument(model, arguments[3], cell);
    if (!read) return read.error();
    upper = *read;
  }
  double result = 0;
  // Both limits are included. Values {1, 2, 3} with probabilities {0.2, 0.3, 0.5} and limits 2 and
  // 3 give 0.8; a lower limit above the upper matches nothing and gives 0.
  for (std::size_t i = 0; i < x->size(); ++i)
    if ((*x)[i] >= *lower && (*x)[i] <= upper) result += (*p)[i];
  return CalcValue::number(result);
}

}  // namespace vantrel::functions
