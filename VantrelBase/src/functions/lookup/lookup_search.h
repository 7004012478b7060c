#pragma once
// The searches shared by MATCH, VLOOKUP, HLOOKUP, LOOKUP, XMATCH and XLOOKUP, and the lookup
// vectors they search: the values of a one-row or one-column range, read once per
// recalculation pass and indexed for exact matching, so that many lookups into one table do
// not each scan it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/values.h"

namespace vantrel {

class Model;

namespace functions::lookup {

// A lookup vector with lazily built indexes for exact matching.
class LookupVector {
 public:
  explicit LookupVector(std::vector<CalcValue> values) : values_(std::move(values)) {}

  const std::vector<CalcValue>& values() const { return values_; }
  std::size_t size() const { return values_.size(); }

  // The first position whose value equals the lookup value the way MATCH, VLOOKUP and
  // HLOOKUP match exactly: texts without regard to case and with wildcards (texts only),
  // numbers to 15 significant digits, booleans and errors of one kind; blank cells match
  // nothing.
  std::optional<std::size_t> first_exact(const CalcValue& value) const;
  // The first (or, with reverse, the last) position that lookup_compare finds equal.
  std::optional<std::size_t> first_equal(const CalcValue& value, bool reverse) const;

 private:
  using TextIndex = std::unordered_map<std::string, std::pair<std::size_t, std::size_t>>;
  void build_text_index(bool upper) const;
  void build_number_indexes() const;
  void build_kind_positions() const;

  std::vector<CalcValue> values_;
  // Lower-cased (MATCH) or upper-cased (XMATCH) text -> first and last position.
  mutable bool lower_built_ = false;
  mutable bool upper_built_ = false;
  mutable TextIndex lower_;
  mutable TextIndex upper_;
  // (number, position) sorted: by the 15-digit rounded value, and by the value itself.
  mutable bool number_indexes_built_ = false;
  mutable std::vector<std::pair<double, std::size_t>> rounded_;
  mutable std::vector<std::pair<double, std::size_t>> exact_;
  // First and last position of FALSE and TRUE, and of blank cells.
  mutable bool kinds_built_ = false;
  mutable std::optional<std::size_t> booleans_first_[2];
  mutable std::optional<std::size_t> booleans_last_[2];
  mutable std::optional<std::size_t> blank_first_;
  mutable std::optional<std::size_t> blank_last_;
};

// The vector of a one-row (is_column false) or one-column range. While a recalculation runs it
// is read once per pass and shared by every lookup into the same cells; otherwise it is read
// afresh. Reading stops early (and is not kept) when evaluation is interrupted.
std::shared_ptr<const LookupVector> range_vector(Model& model, CellReferenceIndex first, CellReferenceIndex last,
                                                 bool is_column);
// A vector of values not backed by cells (array arguments).
std::shared_ptr<const LookupVector> owned_vector(std::vector<CalcValue> values);

// XLOOKUP and XMATCH order: numbers (equal within 2^-52, no rounding) < texts (upper-cased,
// bytewise) < booleans < blanks; errors and other values after everything.
int lookup_compare(const CalcValue& candidate, const CalcValue& target);

// The binary searches of XMATCH and XLOOKUP; the position when the search found one.
std::optional<std::size_t> first_match_or_next_larger(const CalcValue& target, const std::vector<CalcValue>& values);
std::optional<std::size_t> match_or_next_smaller(const CalcValue& target, const std::vector<CalcValue>& values);
std::optional<std::size_t> reverse_match_or_next_smaller(const CalcValue& target,
                                                         const std::vector<CalcValue>& values);
std::optional<std::size_t> reverse_match_or_next_larger(const CalcValue& target,
                                                        const std::vector<CalcValue>& values);

}  // namespace functions::lookup
}  // namespace vantrel
