/*
 * Turns a criterion value into a small test object and answers, value by value, whether a cell
 * meets it. Compiling picks one kind and sets the fields that kind reads; a text criterion is
 * split into an operator and a remainder, and the remainder is tried as a number before any other
 * form. Matching evaluates the kind in its positive sense, then flips the answer for "<>". Texts
 * are lower-cased both when compiling and when matching, so the two sides must keep folding case
 * alike.
 */
#include "functions/statistical/criteria_matcher.h"

#include <cmath>
#include <string_view>

#include "expressions/text.h"
#include "functions/value_helpers.h"
#include "number_format/parse_number.h"

namespace vantrel::functions {
namespace {

// Two numbers are the same for a criterion when they differ by less than this (absolute).
constexpr double kTolerance = 2.220446049250313e-16;

// The gap is absolute, so it helps only small magnitudes: 0.1 + 0.2 and 0.3 differ by about
// 5.6e-17 and count as equal, while neighbouring doubles from 1 upwards already differ by at least
// the tolerance. A NaN on either side gives false.
bool near(double a, double b) { return std::fabs(a - b) < kTolerance; }

// The comparison is exact, case included, which is why compile passes the remainder as typed and
// not its lower-cased copy.
std::optional<ErrorKind> error_kind_of_text(std::string_view text) {
  for (int k = 0; k < kErrorKindCount; ++k)
    if (text == english_error_text(static_cast<ErrorKind>(k))) return static_cast<ErrorKind>(k);
  return std::nullopt;
}

bool has_wildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Reduces the result to -1, 0 or 1 for values::comparison_holds. The order is that of the bytes,
// not of a language's alphabet.
int compare_bytes(const std::string& a, const std::string& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

CriterionTest CriterionTest::compile(const CalcValue& criterion, const Locale& locale) {
  CriterionTest test;
  if (const auto* number = criterion.get_if<CalcValue::Number>()) {
    test.kind_ = Kind::NumberEqual;
    test.number_ = number->value;
    return test;
  }
  if (const auto* boolean = criterion.get_if<CalcValue::Boolean>()) {
    test.kind_ = Kind::BooleanEqual;
    test.boolean_ = boolean->value;
    return test;
  }
  if (const auto* error = criterion.get_if<CalcValue::Error>()) {
    test.kind_ = Kind::ErrorEqual;
    test.error_ = error->kind;
    return test;
  }
  if (criterion.is<CalcValue::EmptyCell>() || criterion.is<CalcValue::EmptyArg>()) {
    // A blank criterion counts as 0 (and so never matches blank cells).
    test.kind_ = Kind::NumberEqual;
    test.number_ = 0;
    return test;
  }
  const auto* string = criterion.get_if<CalcValue::String>();
  if (!string) return test;  // ranges, arrays, lambdas match nothing

  const std::string& full = string->text;
  std::string_view op;
  // Two-character operators come first: with "<" ahead of "<=", the criterion "<=5" would be read
  // as "<" followed by the text "=5".
  for (std::string_view candidate : {"<=", ">=", "<>", "<", ">"}) {
    if (full.compare(0, candidate.size(), candidate) == 0) {
      op = candidate;
      break;
    }
  }
  std::string_view rest(full);
  if (!op.empty()) rest.remove_prefix(op.size());
  else if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  const std::optional<double> as_number = parse_finite_f64(rest);

  const bool relational = !op.empty() && op != "<>";
  if (relational) {
    test.relation_ = op == "<=" ? CompareOperator::LessOrEqualThan
                     : op == ">=" ? CompareOperator::GreaterOrEqualThan
                     : op == "<"  ? CompareOperator::LessThan
                                  : CompareOperator::GreaterThan;
    if (as_number) {
      test.kind_ = Kind::NumberRelation;
      test.number_ = *as_number;
    } else if (rest.empty()) {
      // An operator with nothing after it, such as ">", has no operand to compare with.
      test.kind_ = Kind::Nothing;
    } else if (std::optional<double> date = criterion_date_value(rest, locale)) {
      test.kind_ = Kind::NumberRelation;
      test.number_ = *date;
    } else {
      // Wildcard characters are ordinary text here: ">a*" compares against the two characters
      // "a*".
      test.kind_ = Kind::TextRelation;
      test.text_ = text::lower(rest);
    }
    return test;
  }

  // Equality, or its complement for "<>".
  const bool not_equal = op == "<>";
  const std::string lowered = text::lower(rest);
  // The order decides the meaning: "=TRUE" looks for the boolean and not for the text "true", and
  // a remainder is tried as a date only after the boolean, error and wildcard readings have
  // failed.
  if (as_number) {
    test.kind_ = Kind::NumberEqual;
    test.number_ = *as_number;
  } else if (lowered == "true" || lowered == "false") {
    test.kind_ = Kind::BooleanEqual;
    test.boolean_ = lowered == "true";
  } else if (std::optional<ErrorKind> kind = error_kind_of_text(rest)) {
    test.kind_ = Kind::ErrorEqual;
    test.error_ = *kind;
  } else if (has_wildcard(rest)) {
    test.kind_ = Kind::Pattern;
    test.pattern_.emplace(lowered);
  } else if (not_equal && rest.empty()) {
    // Returns before negated_ is set, because this kind already is the complement; negating it
    // again would match only blank cells.
    test.kind_ = Kind::NotEmpty;
    return test;
  } else if (std::optional<double> date = criterion_date_value(rest, locale)) {
    test.kind_ = Kind::NumberEqual;
    test.number_ = *date;
  } else {
    // "<>abc" is the complement of "=abc": numbers, other texts and blank cells all match, as
    // the files of other programs count them.
    test.kind_ = Kind::TextEqual;
    test.text_ = lowered;
  }
  test.negated_ = not_equal;
  return test;
}

bool CriterionTest::matches(const CalcValue& value) const {
  return matches_positive(value) != negated_;
}

bool CriterionTest::matches_positive(const CalcValue& value) const {
  switch (kind_) {
    case Kind::Nothing: return false;
    case Kind::NumberEqual:
      if (const auto* n = value.get_if<CalcValue::Number>()) return near(n->value, number_);
      if (const auto* s = value.get_if<CalcValue::String>()) {
        // A text cell "5" therefore meets "=5", but not ">=5", since NumberRelation leaves texts
        // out.
        const std::optional<double> read = parse_finite_f64(s->text);
        return read && near(*read, number_);
      }
      return false;
    case Kind::NumberRelation:
      if (const auto* n = value.get_if<CalcValue::Number>()) {
        const double v = n->value;
        // These comparisons are exact, without the tolerance: a cell holding 0.1 + 0.2 meets
        // "=0.3" but not "<=0.3".
        switch (relation_) {
          case CompareOperator::LessOrEqualThan: return v <= number_;
          case CompareOperator::GreaterOrEqualThan: return v >= number_;
          case CompareOperator::LessThan: return v < number_;
          case CompareOperator::GreaterThan: return v > number_;
          default: return false;
        }
      }
      return false;
    case Kind::BooleanEqual:
      if (const auto* b = value.get_if<CalcValue::Boolean>()) return b->value == boolean_;
      return false;
    case Kind::ErrorEqual:
      if (const auto* e = value.get_if<CalcValue::Error>()) return e->kind == error_;
      return false;
    case Kind::TextEqual:
      if (const auto* s = value.get_if<CalcValue::String>()) return text::lower(s->text) == text_;
      return text_.empty() && value.is<CalcValue::EmptyCell>();
    case Kind::TextRelation:
      if (const auto* s = value.get_if<CalcValue::String>()) {
        const int c = compare_bytes(text::lower(s->text), text_);
        return values::comparison_holds(c, relation_);
      }
      return false;
    case Kind::Pattern:
      // The pattern is filled in by compile for this kind alone, so it may be dereferenced only
      // here.
      if (const auto* s = value.get_if<CalcValue::String>()) return pattern_->matches(text::lower(s->text));
      return false;
    case Kind::NotEmpty: return !value.is<CalcValue::EmptyCell>();
  }
  return false;
}

}  // namespace vantrel::functions
