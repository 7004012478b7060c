/*
 * Decides which operand's format the result of a sum, product or quotient takes, answering with a
 * side rather than a format. Sums compare decimals alone, while products first sort each operand
 * into a kind and then look up the pair.
 */
#include "common/formula_format.h"

namespace formula_format {

namespace {

// Adds none to the kinds, so that an operand without a format is one more case in the nested
// switches.
enum class Side : std::uint8_t { none, number, currency, percentage, date };

Side operand_side(const std::optional<Facts>& facts) {
  if (!facts) return Side::none;
  switch (facts->kind) {
    case Kind::number: return Side::number;
    case Kind::currency: return Side::currency;
    case Kind::percentage: return Side::percentage;
    case Kind::date: return Side::date;
  }
  return Side::none;
}

}  // namespace

Choice sum(const std::optional<Facts>& left, const std::optional<Facts>& right) {
  // The right operand wins only with more decimals: 2 and 3 give right, 2 and 2 give left.
  if (left && right) return right->decimals > left->decimals ? Choice::right : Choice::left;
  if (left) return Choice::left;
  return right ? Choice::right : Choice::none;
}

Choice product(const std::optional<Facts>& left, const std::optional<Facts>& right, bool times) {
  // For pairs where the right format survives multiplication but not division: no format times
  // currency gives right, divided by currency gives none.
  const Choice timesOnly = times ? Choice::right : Choice::none;
  switch (operand_side(left)) {
    case Side::none:
      switch (operand_side(right)) {
        case Side::number: case Side::currency: case Side::date: return timesOnly;
        default: return Choice::none;
      }
    case Side::number:
      switch (operand_side(right)) {
        case Side::none: return Choice::left;
        // Unlike in sum, a tie goes right.
        case Side::number: return left->decimals > right->decimals ? Choice::left : Choice::right;
        case Side::currency: case Side::date: return timesOnly;
        case Side::percentage: return times ? Choice::left : Choice::none;
      }
      break;
    case Side::currency:
      switch (operand_side(right)) {
        case Side::none: case Side::number: return Choice::left;
        case Side::percentage:
          if (!times) return Choice::none;
          // Two or more decimals keep the currency operand's format; with 0 or 1 the answer is
          // left_currency.
          return left->decimals > 1 ? Choice::left : Choice::left_currency;
        default: return Choice::none;
      }
    case Side::percentage:
      switch (operand_side(right)) {
        case Side::none: return Choice::none;
        case Side::number: case Side::date: return Choice::right;
        case Side::currency:
          if (!times) return Choice::none;
          return right->decimals > 1 ? Choice::right : Choice::right_currency;
        case Side::percentage:
          // Decimals 1 and 0 give left, 1 and 2 give right, 1 and 1 give percentage.
          if (left->decimals > right->decimals) return Choice::left;
          if (right->decimals > 1) return Choice::right;
          return Choice::percentage;
      }
      break;
    case Side::date:
      switch (operand_side(right)) {
        case Side::none: case Side::number: return Choice::left;
        case Side::percentage: return times ? Choice::left : Choice::none;
        default: return Choice::none;
      }
  }
  return Choice::none;
}

}  // namespace formula_format
