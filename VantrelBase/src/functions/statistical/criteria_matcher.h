#pragma once
// A spreadsheet criterion ("<>0", ">=10", "a*", TRUE, "#N/A", a blank cell ...) compiled once
// into a test over cell values, for COUNTIF(S), SUMIF(S), AVERAGEIF(S), MAXIFS and MINIFS.
#include <optional>
#include <string>

#include "base/values.h"
#include "functions/criteria.h"

namespace vantrel {

struct Locale;

namespace functions {

class CriterionTest {
 public:
  // Never fails: a criterion that can match nothing gives a test that answers no.
  static CriterionTest compile(const CalcValue& criterion, const Locale& locale);

  bool matches(const CalcValue& value) const;

 private:
  enum class Kind {
    Nothing,
    NumberEqual,     // numbers (and texts that read as numbers) within the tolerance
    NumberRelation,  // numbers only, by `relation`
    BooleanEqual,
    ErrorEqual,
    TextEqual,  // texts equal without regard to case; an empty text also matches blank cells
    TextRelation,  // texts by `relation`, without regard to case
    Pattern,       // texts matching a wildcard pattern
    NotEmpty,      // anything but a blank cell
  };

  bool matches_positive(const CalcValue& value) const;

  Kind kind_ = Kind::Nothing;
  bool negated_ = false;  // "<>": the exact complement of the "=" test
  CompareOperator relation_ = CompareOperator::Equal;
  double number_ = 0;
  bool boolean_ = false;
  ErrorKind error_ = ErrorKind::NA;
  std::string text_;  // lower-cased
  std::optional<criteria::WildcardPattern> pattern_;
};

}  // namespace functions
}  // namespace vantrel
