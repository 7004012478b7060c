#pragma once
// The number format a typed formula implies, by the rules the engine and the application both
// follow: a reference takes the format of the cell it names, a sum or difference the format of
// the side that has one (of two, the one with more decimals, the left on a tie), a product or
// quotient the format the table of `product` gives, and a function the format the function
// table names for it (common/function_table.def). Each side walks its own formula tree and
// asks these rules at every operator, so that `=A2+30` over a date shows a date and `=D2*2`
// over a currency shows that currency wherever the formula is typed.
#include <cstdint>
#include <optional>

namespace formula_format {

enum class Kind : std::uint8_t { number, currency, percentage, date };

// What the rules read of a format: its kind and its decimals (0 for a date).
struct Facts {
  Kind kind = Kind::number;
  std::uint32_t decimals = 0;
};

// The format an operator's result takes.
enum class Choice : std::uint8_t {
  none,
  left,            // the left operand's format
  right,           // the right operand's
  left_currency,   // a currency in the left operand's symbol with two decimals (kTwoDecimalAmount)
  right_currency,  // the same in the right operand's symbol
  percentage,      // kTwoDecimalPercentage
};

inline constexpr const char* kTwoDecimalAmount = "#,##0.00";  // written after the currency symbol
inline constexpr const char* kTwoDecimalPercentage = "0.00%";
inline constexpr std::uint32_t kTwoDecimals = 2;

// Adding or subtracting.
Choice sum(const std::optional<Facts>& left, const std::optional<Facts>& right);

// Multiplying (`times`) or dividing, by the operands' kinds ("times:" holds for a product
// alone; a quotient then takes none):
//   left \ right | none  | number          | currency      | percentage        | date
//   none         | none  | times: right    | times: right  | none              | times: right
//   number       | left  | more decimals,  | times: right  | times: left       | times: right
//                |       | right on a tie  |               |                   |
//   currency     | left  | left            | none          | times: left (1)   | none
//   percentage   | none  | right           | times: right  | (2)               | right
//                |       |                 | (1)           |                   |
//   date         | left  | left            | none          | times: left       | none
// (1) the currency when it has more than one decimal, else a two-decimal currency in its symbol.
// (2) the left when it has more decimals, else the right when it has more than one, else "0.00%".
Choice product(const std::optional<Facts>& left, const std::optional<Facts>& right, bool times);

}  // namespace formula_format
