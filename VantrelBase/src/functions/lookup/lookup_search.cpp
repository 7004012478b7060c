/*
 * Finds positions in one row or column of values, in two ways. Equality searches go through
 * indexes by text, number, boolean and blank, which a LookupVector fills from its values on the
 * first search that needs them, so repeated lookups on one vector avoid a scan. Ordered searches
 * are free functions that halve the plain value list by lookup_compare and rely on the caller's
 * word that it is sorted ascending or, for the reverse ones, descending. Vectors read from cells
 * go through the pass cache, keyed by their area, and so can carry their indexes from one formula
 * to another.
 */
#include "functions/lookup/lookup_search.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "base/text_case.h"
#include "expressions/text.h"
#include "functions/context.h"
#include "functions/criteria.h"

namespace vantrel::functions::lookup {
namespace {

// Numbers closer than this count as equal: 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and match.
// Different doubles of size 1 and up lie at least this far apart and the tests are strict, so
// there only identical values match.
constexpr double kTolerance = 2.220446049250313e-16;

using NumberIndex = std::vector<std::pair<double, std::size_t>>;

// The first (or last) position among the entries whose key lies strictly within the
// tolerance of `key`. Entries are sorted by (key, position).
std::optional<std::size_t> within_tolerance(const NumberIndex& index, double key, bool last) {
  // Position 0 sorts first among equal keys, so no entry at the lower bound is skipped.
  auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(key - kTolerance, std::size_t{0}));
  std::optional<std::size_t> found;
  while (it != index.end() && it->first <= key + kTolerance) {
    if (std::fabs(it->first - key) < kTolerance) {
      // Positions of one key ascend: the run's first (or last) entry is its extreme.
      auto run_end = std::upper_bound(it, index.end(), std::make_pair(it->first, ~std::size_t{0}));
      const std::size_t position = last ? std::prev(run_end)->second : it->second;
      // Several different keys can lie within the tolerance, and entries run by key, not by
      // position, so the runs are compared for the smallest (or largest) position.
      if (!found || (last ? position > *found : position < *found)) found = position;
      // Jumping over the run keeps a column of many equal numbers from being walked entry by
      // entry.
      it = run_end;
    } else {
      ++it;
    }
  }
  return found;
}

bool is_blank(const CalcValue& v) { return v.is<CalcValue::EmptyCell>() || v.is<CalcValue::EmptyArg>(); }


}  // namespace

void LookupVector::build_text_index(bool upper) const {
  TextIndex& index = upper ? upper_ : lower_;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const auto* s = values_[i].get_if<CalcValue::String>();
    if (!s) continue;
    // The entry holds the first and last position of a text: for a, B, A the upper-case key A ends
    // as (0, 2).
    auto [entry, inserted] = index.try_emplace(upper ? upper_case(s->text) : text::lower(s->text), i, i);
    if (!inserted) entry->second.second = i;
  }
  (upper ? upper_built_ : lower_built_) = true;
}

// The raw keys serve first_equal and the rounded ones first_exact. Sorting the pairs also puts the
// positions of one key in ascending order, which within_tolerance depends on.
void LookupVector::build_number_indexes() const {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (const auto* n = values_[i].get_if<CalcValue::Number>()) {
      exact_.emplace_back(n->value, i);
      rounded_.emplace_back(values::round_to_15_digits(n->value), i);
    }
  }
  std::sort(exact_.begin(), exact_.end());
  std::sort(rounded_.begin(), rounded_.end());
  number_indexes_built_ = true;
}

void LookupVector::build_kind_positions() const {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (const auto* b = values_[i].get_if<CalcValue::Boolean>()) {
      const int k = b->value ? 1 : 0;
      if (!booleans_first_[k]) booleans_first_[k] = i;
      booleans_last_[k] = i;
    } else if (is_blank(values_[i])) {
      if (!blank_first_) blank_first_ = i;
      blank_last_ = i;
    }
  }
  kinds_built_ = true;
}

std::optional<std::size_t> LookupVector::first_exact(const CalcValue& value) const {
  if (const auto* s = value.get_if<CalcValue::String>()) {
    const std::string lowered = text::lower(s->text);
    // A pattern can match many different texts, so the index is of no use and the texts are
    // scanned in order. A lone ~ takes this path too, since it has a meaning only to the pattern.
    if (lowered.find_first_of("*?~") != std::string::npos) {
      const criteria::WildcardPattern pattern(lowered);
      for (std::size_t i = 0; i < values_.size(); ++i)
        if (const auto* c = values_[i].get_if<CalcValue::String>(); c && pattern.matches(text::lower(c->text))) return i;
      return std::nullopt;
    }
    if (!lower_built_) build_text_index(false);
    auto it = lower_.find(lowered);
    if (it == lower_.end()) return std::nullopt;
    return it->second.first;
  }
  if (const auto* n = value.get_if<CalcValue::Number>()) {
    if (!number_indexes_built_) build_number_indexes();
    return within_tolerance(rounded_, values::round_to_15_digits(n->value), false);
  }
  if (!kinds_built_) build_kind_positions();
  if (const auto* b = value.get_if<CalcValue::Boolean>()) return booleans_first_[b->value ? 1 : 0];
  if (is_blank(value)) return blank_first_;
  return std::nullopt;
}

// Unlike first_exact, this takes wildcard characters literally and compares numbers unrounded.
// With `reverse` it gives the last equal position instead of the first.
std::optional<std::size_t> LookupVector::first_equal(const CalcValue& value, bool reverse) const {
  if (const auto* s = value.get_if<CalcValue::String>()) {
    if (!upper_built_) build_text_index(true);
    auto it = upper_.find(upper_case(s->text));
    if (it == upper_.end()) return std::nullopt;
    return reverse ? it->second.second : it->second.first;
  }
  if (const auto* n = value.get_if<CalcValue::Number>()) {
    if (!number_indexes_built_) build_number_indexes();
    return within_tolerance(exact_, n->value, reverse);
  }
  if (!kinds_built_) build_kind_positions();
  if (const auto* b = value.get_if<CalcValue::Boolean>())
    return reverse ? booleans_last_[b->value ? 1 : 0] : booleans_first_[b->value ? 1 : 0];
  if (is_blank(value)) return reverse ? blank_last_ : blank_first_;
  return std::nullopt;
}

std::shared_ptr<const LookupVector> owned_vector(std::vector<CalcValue> values) {
  return std::make_shared<const LookupVector>(std::move(values));
}

std::shared_ptr<const LookupVector> range_vector(Model& model, CellReferenceIndex first, CellReferenceIndex last,
                                                 bool is_column) {
  // The direction is not part of the key: the area is one cell wide or high, so its corners
  // already settle which cells are read.
  const PassCacheArea area{first.sheet, first.column, first.row, last.column, last.row};
  return reuse_or_read<LookupVector>(model, PassCacheUse::lookup_vector, area, [&] {
    // Clipping to the used area can put `last` before `first`; a start at row 10 with an end at
    // row 5 gives -4, which becomes an empty vector.
    const std::int64_t n = std::max<std::int64_t>(
        0, is_column ? std::int64_t{last.row} - first.row + 1 : std::int64_t{last.column} - first.column + 1);
    std::vector<CalcValue> values;
    values.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      const auto step = static_cast<std::int32_t>(i);
      values.push_back(cell_value(model, is_column ? CellReferenceIndex{first.sheet, first.column, first.row + step}
                                                   : CellReferenceIndex{first.sheet, first.column + step, first.row}));
    }
    return std::make_shared<const LookupVector>(std::move(values));
  });
}

int lookup_compare(const CalcValue& a, const CalcValue& b) {
  const auto* na = a.get_if<CalcValue::Number>();
  const auto* nb = b.get_if<CalcValue::Number>();
  if (na && nb) {
    if (std::fabs(na->value - nb->value) < kTolerance) return 0;
    return na->value < nb->value ? -1 : 1;
  }
  const auto* sa = a.get_if<CalcValue::String>();
  const auto* sb = b.get_if<CalcValue::String>();
  if (sa && sb) {
    // The same folding as the keys of first_equal, so both agree on which texts are equal.
    const int c = upper_case(sa->text).compare(upper_case(sb->text));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const auto* ba = a.get_if<CalcValue::Boolean>();
  const auto* bb = b.get_if<CalcValue::Boolean>();
  if (ba && bb) return ba->value == bb->value ? 0 : (ba->value ? 1 : -1);
  if (is_blank(a) && is_blank(b)) return 0;
  // Mixed kinds: numbers < texts < booleans < blanks; errors and the rest after everything.
  auto rank = [](const CalcValue& v) {
    if (v.is<CalcValue::Number>()) return 0;
    if (v.is<CalcValue::String>()) return 1;
    if (v.is<CalcValue::Boolean>()) return 2;
    if (is_blank(v)) return 3;
    return 4;
  };
  const int ra = rank(a), rb = rank(b);
  // Such a value is equal to nothing, itself included. The binary searches pass the vector's value
  // first, so an error in the data counts as above the target and the search goes on among the
  // smaller values.
  if (ra == 4 || rb == 4) return 1;
  return ra < rb ? -1 : 1;
}

// In 10, 20, 20, 30 the target 20 is hit at position 2 and walked back to 1; the target 25 ends
// with lo and hi at 3, the 30.
std::optional<std::size_t> first_match_or_next_larger(const CalcValue& target, const std::vector<CalcValue>& values) {
  std::size_t lo = 0, hi = values.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    const int c = lookup_compare(values[mid], target);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      while (mid > 0 && lookup_compare(values[mid - 1], target) == 0) --mid;
      return mid;
    }
  }
  // Here hi is the first position not below the target; at the end of the vector nothing larger
  // exists.
  if (hi < values.size()) return hi;
  return std::nullopt;
}

// Finds the first value not below the target, then steps back one if it is not equal. In 10, 20,
// 20, 30 the target 20 gives position 1, the target 25 gives 2 and the target 5 gives none.
std::optional<std::size_t> match_or_next_smaller(const CalcValue& target, const std::vector<CalcValue>& values) {
  const std::size_t n = values.size();
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (lookup_compare(values[mid], target) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (n == 0) return std::nullopt;
  if (lo == n) return n - 1;
  if (lookup_compare(values[lo], target) == 0) return lo;
  if (lo > 0) return lo - 1;
  return std::nullopt;
}

namespace {

// A search over a descending vector read from its end, so that it reads as ascending.
// Gives (lo, hi) at the end of the search, or the equal position found.
struct ReverseOutcome {
  // A position in the vector's own order, while lo and hi count from its end.
  std::optional<std::size_t> equal;
  std::size_t lo = 0;
  std::size_t hi = 0;
};

// Step `mid` reads position n - 1 - mid. In 30, 20, 20, 10 the target 20 is hit at position 1 and
// moved on to 2, the last of its run. Without an equal value lo and hi meet at the number of
// values below the target, provided the order is descending.
ReverseOutcome reverse_search(const CalcValue& target, const std::vector<CalcValue>& values) {
  const std::size_t n = values.size();
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    std::size_t probe = n - 1 - mid;
    const int c = lookup_compare(values[probe], target);
    if (c < 0) {
      lo = mid + 1;
    } else if (c > 0) {
      hi = mid;
    } else {
      while (probe + 1 < n && lookup_compare(values[probe + 1], target) == 0) ++probe;
      return {probe, lo, hi};
    }
  }
  return {std::nullopt, lo, hi};
}

}  // namespace

std::optional<std::size_t> reverse_match_or_next_smaller(const CalcValue& target,
                                                         const std::vector<CalcValue>& values) {
  const ReverseOutcome r = reverse_search(target, values);
  if (r.equal) return r.equal;
  // The nearest smaller value is step lo - 1, which is position n - lo: for the target 25 in 30,
  // 20, 20, 10 lo is 3, giving position 1.
  if (r.lo > 0) return values.size() - r.lo;
  return std::nullopt;
}

std::optional<std::size_t> reverse_match_or_next_larger(const CalcValue& target,
                                                        const std::vector<CalcValue>& values) {
  const ReverseOutcome r = reverse_search(target, values);
  if (r.equal) return r.equal;
  // Step hi is the nearest larger value: in the same example hi is 3, giving position 0, the 30.
  if (r.hi < values.size()) return values.size() - 1 - r.hi;
  return std::nullopt;
}

}  // namespace vantrel::functions::lookup
