/*
 * Turns cell values into text for display, export and the formula bar. cellDisplayText chooses the
 * route by value kind, then custom code, then the style's format name, and records in
 * generalNumber when a number was shown in the General format. shownValueText depends on that mark
 * to decide whether digits need restoring, while formattedText takes the text alone. generalText
 * and exportText share one visitor and differ only in how finite numbers are written.
 */
#include "formatting/CellValueText.h"

#include <cmath>
#include <utility>
#include <variant>

#include "common/number_text.h"

namespace tarnell {

namespace {
std::string fifteenDigitText(double number) {
  if (!std::isfinite(number)) return "#NUM!";
  if (number == 0) return "0";
  return number_text::general(number, 15);
}

// Only numbers go through numberText. A kind without a branch of its own ends in the last one and
// gives an empty text, without a compile error.
template <typename NumberText>
std::string valueText(const Value& value, NumberText numberText) {
  return std::visit(
      [&](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Number>) {
          return numberText(kind.value);
        } else if constexpr (std::is_same_v<Kind, Value::Text>) {
          return kind.value;
        } else if constexpr (std::is_same_v<Kind, Value::Bool>) {
          return kind.value ? "TRUE" : "FALSE";
        } else if constexpr (std::is_same_v<Kind, Value::Error>) {
          return kind.code;
        } else {
          return std::string();
        }
      },
      value.kind);
}
}  // namespace

std::string generalText(const Value& value) { return valueText(value, fifteenDigitText); }

std::string exportText(const Value& value) {
  return valueText(value, [](double number) {
    // A non-finite number would otherwise leave as "inf" or "nan", which no reader takes back.
    if (!std::isfinite(number)) return fifteenDigitText(number);
    return number_text::export_text(number);
  });
}

std::string groupedDecimalText(double value, int decimals) {
  // Rounded as the number formats round: from 15 significant digits, halves away from zero.
  std::string digits = number_text::spreadsheet_fixed(value, decimals);
  const std::size_t point = digits.find('.');
  const std::size_t integerEnd = point == std::string::npos ? digits.size() : point;
  std::string grouped;
  for (std::size_t i = 0; i < integerEnd; ++i) {
    // A comma goes in where the digits left are a multiple of three: "1234567.00" has integerEnd
    // 7, so commas precede indexes 1 and 4, giving "1,234,567.00".
    if (i > 0 && (integerEnd - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  grouped.append(digits, integerEnd, std::string::npos);
  // No minus on an amount that shows as zero.
  if (value < 0 && grouped.find_first_not_of("0.,") != std::string::npos) grouped.insert(grouped.begin(), '-');
  return grouped;
}

FormattedText cellDisplayText(const Value& value, const CellStyle& style, bool date1904, NumberFormatCache* cache) {
  if (const auto* text = std::get_if<Value::Text>(&value.kind)) return formatTextSection(text->value, style.numberCode, cache);
  const auto* number = std::get_if<Value::Number>(&value.kind);
  // What passes this check is a finite number; booleans, errors, blanks and non-finite numbers
  // ignore the style's format.
  if (!number || !std::isfinite(number->value)) return FormattedText{generalText(value), std::nullopt, std::nullopt, std::nullopt};
  const double v = number->value;
  // A custom code has to be tried first, because the "number", "currency" and "percent" branches
  // below never look at it.
  if (std::optional<FormattedText> custom = formatNumberSection(style, cache, v, date1904)) return std::move(*custom);
  FormattedText shown;
  if (style.format == "number") shown.text = groupedDecimalText(v, 2);
  else if (style.format == "currency") shown.text = groupedDecimalText(v, 2).insert(0, 1, '$');  // "$-12.00"
  else if (style.format == "percent") shown.text = groupedDecimalText(v * 100, 1) + "%";
  else if (style.format == "date") shown = formatDateSection(style.numberCode, date1904, v, cache);
  else {
    shown.text = generalNumberText(v);
    shown.generalNumber = v;
  }
  // A colour the date section already set is kept; otherwise the code's colour still applies, even
  // where its text was not used.
  if (!shown.color) shown.color = numberFormatColor(style.numberCode, v, cache);
  return shown;
}

bool workbookUsesDate1904(const Workbook& book) { return book.source && book.source->date1904 == true; }

std::string formattedText(const Value& value, const CellStyle& style, bool date1904) {
  return cellDisplayText(value, style, date1904, nullptr).text;
}

std::string shownValueText(const Value& value, const CellStyle& style, bool date1904, NumberFormatCache* cache) {
  FormattedText shown = cellDisplayText(value, style, date1904, cache);
  if (!shown.generalNumber) return std::move(shown.text);
  const double number = *shown.generalNumber;
  // Most numbers show whole (whole numbers, a few decimals): nothing more to find.
  const std::optional<double> read = number_text::parse_decimal(shown.text);
  if (read == number) return std::move(shown.text);
  // Rounding through text and back drops digits past the fifteenth: 1234567890.1234567 becomes
  // 1234567890.12346, which is exported if the display text reads as a different number.
  const double fifteen = number_text::parse_decimal(number_text::general(number, 15)).value_or(number);
  if (read == fifteen) return std::move(shown.text);
  return number_text::export_text(fifteen);
}

std::string formulaBarText(const std::string& input) {
  // Formulas and inputs with a leading apostrophe are returned before any parsing.
  if (input.empty() || input.front() == '=' || input.front() == '\'') return input;
  const Value value = literalInputValue(input);
  if (!std::holds_alternative<Value::Number>(value.kind)) return input;
  // The significant digits of the mantissa: leading zeros do not count.
  int significant = 0;
  bool leading = true;
  for (const char c : input) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    // For "0.00120e5" the zeros before the 1 are skipped, the trailing zero counts and the
    // exponent does not, leaving 3.
    if (leading && c == '0') continue;
    leading = false;
    ++significant;
  }
  return significant > 15 ? generalText(value) : input;
}

}  // namespace tarnell
