#include "delimited/TypedValue.h"

#include <cmath>
#include <optional>
#include <string>

#include "common/number_text.h"
#include "delimited/ImportDates.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/UnicodeText.h"
#include "model/ValueText.h"
#include "calculation/LocalEvaluation.h"

namespace tarnell {

namespace {

constexpr std::size_t kQuotedCharacters = 80;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits after an optional sign, or nothing when anything else is there.
std::optional<std::string_view> signedDigits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!isDigit(c)) return std::nullopt;
  return text;
}

// Identifiers such as 007 and account numbers longer than a double holds exactly stay text.
bool keepsAsIdentifier(std::string_view text) {
  const std::optional<std::string_view> digits = signedDigits(text);
  if (!digits) return false;
  return (digits->size() >= 2 && digits->front() == '0') || digits->size() >= 16;
}

std::string replaced(std::string_view text, char from, std::optional<char> to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != from) out.push_back(c);
    else if (to) out.push_back(*to);
  }
  return out;
}

// A number written with group separators: one to three digits, then groups of a separator
// and three digits, then optionally the decimal separator and digits ("1.234,50" with the
// decimal comma, "1,000" or "-12,345.6" with the decimal point). The plain digits and decimal
// point of the number, or nothing for any other text.
std::optional<std::string> ungroupedNumber(std::string_view text, char group, char decimal) {
  std::string out;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') out.push_back('-');  // a plus sign adds nothing a number needs
    ++i;
  }
  std::size_t lead = 0;
  while (i < text.size() && isDigit(text[i])) out.push_back(text[i++]), ++lead;
  if (lead < 1 || lead > 3) return std::nullopt;
  std::size_t groups = 0;
  while (i < text.size() && text[i] == group) {
    ++i;
    for (int k = 0; k < 3; ++k, ++i) {
      if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
      out.push_back(text[i]);
    }
    ++groups;
  }
  if (groups == 0) return std::nullopt;
  if (i < text.size() && text[i] == decimal) {
    out.push_back('.');
    ++i;
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) out.push_back(text[i++]);
    if (i == start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

// A number keeps its digits as written ("1.50") where a saved file keeps them too, as a typed one
// does; in any other notation (".9", "5.") the cell holds the number read, in the form the file
// opens again as.
Cell numberCell(std::string text) {
  Cell cell;
  if (keptNumberInputText(text)) cell.input = std::move(text);
  else cell.input = number_text::shortest(*doubleFromString(text));
  return cell;
}

bool readsAsFiniteNumber(std::string_view text) {
  const std::optional<double> number = doubleFromString(text);
  return number && std::isfinite(*number);
}

std::string quoted(std::string_view text) {
  return "\u201C" + std::string(leadingCharacters(text, kQuotedCharacters)) + "\u201D";
}

// A fixed-width number field of a date: exactly `width` digits.
std::optional<int> fixedDigits(std::string_view text, std::size_t width) {
  if (text.size() != width) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The day or the month of a date written with slashes: one or two digits, as 5/3/2025 and
// 05/03/2025 both write them.
std::optional<int> typedValueDayOrMonth(std::string_view text) {
  if (text.size() != 1 && text.size() != 2) return std::nullopt;
  return fixedDigits(text, text.size());
}

// A year as "yyyy" writes it: at least four digits, no leading zero beyond the padding, 1 or
// later (the calendar has no year 0).
std::optional<std::int64_t> yearDigits(std::string_view text) {
  if (text.size() < 4 || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || (text.size() > 4 && text.front() == '0')) return std::nullopt;
  return value;
}

// A date in one of the three layouts, a real day of the calendar and nothing around it. The
// year is written as "yyyy" writes it; a year-first date has two-digit months and days, as
// formatting it back would give them, while the day and month of a date with slashes may have
// one digit or two.
std::optional<CivilDate> typedValueDate(std::string_view text, ImportColumnType type) {
  const char separator = type == ImportColumnType::dateISO ? '-' : '/';
  const std::size_t first = text.find(separator);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(separator, first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view a = text.substr(0, first);
  const std::string_view b = text.substr(first + 1, second - first - 1);
  const std::string_view c = text.substr(second + 1);
  std::optional<std::int64_t> year;
  std::optional<int> month;
  std::optional<int> day;
  switch (type) {
    case ImportColumnType::dateISO:
      year = yearDigits(a), month = fixedDigits(b, 2), day = fixedDigits(c, 2);
      break;
    case ImportColumnType::dateDMY:
      day = typedValueDayOrMonth(a), month = typedValueDayOrMonth(b), year = yearDigits(c);
      break;
    default:
      month = typedValueDayOrMonth(a), day = typedValueDayOrMonth(b), year = yearDigits(c);
      break;
  }
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month))
    return std::nullopt;
  return CivilDate{*year, *month, *day};
}

std::string_view readFormat(ImportColumnType type) {
  switch (type) {
    case ImportColumnType::dateISO: return "yyyy-MM-dd";
    case ImportColumnType::dateDMY: return "dd/MM/yyyy";
    default: return "MM/dd/yyyy";
  }
}

std::string_view numberCode(ImportColumnType type) {
  switch (type) {
    case ImportColumnType::dateISO: return "yyyy-mm-dd";
    case ImportColumnType::dateDMY: return "dd/mm/yyyy";
    default: return "mm/dd/yyyy";
  }
}

}  // namespace

std::string_view leadingCharacters(std::string_view text, std::size_t count) {
  // Only the start matters; a field may be a megabyte long.
  std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), count * 64));
  while (head.size() < text.size() && !head.empty() && (static_cast<unsigned char>(text[head.size()]) & 0xC0) == 0x80)
    head.remove_suffix(1);
  const std::string_view rest = unicode::dropLeadingCharacters(head, count);
  return head.substr(0, head.size() - rest.size());
}

bool dataHasPrefix(const std::vector<std::uint8_t>& prefix, std::string_view data) {
  if (data.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (static_cast<std::uint8_t>(data[i]) != prefix[i]) return false;
  return true;
}

Outcome<Cell> parseTypedValue(std::string_view field, ImportColumnType type, std::string_view decimalSeparator,
                              bool date1904) {
  if (field.empty() || type == ImportColumnType::skip) return Cell{};
  const bool decimalComma = decimalSeparator == ",";
  switch (type) {
    case ImportColumnType::text:
      return literalTextCell(field);
    case ImportColumnType::automatic: {
      if (keepsAsIdentifier(field)) return literalTextCell(field);
      if (std::optional<std::string> grouped = ungroupedNumber(field, decimalComma ? '.' : ',', decimalComma ? ',' : '.'))
        if (readsAsFiniteNumber(*grouped)) return numberCell(std::move(*grouped));
      std::string normalised = decimalComma ? replaced(field, ',', '.') : std::string(field);
      if (readsAsFiniteNumber(normalised)) return numberCell(std::move(normalised));
      return literalTextCell(field);
    }
    case ImportColumnType::number: {
      std::string normalised = decimalComma ? replaced(replaced(field, '.', std::nullopt), ',', '.')
                                            : replaced(field, ',', std::nullopt);
      if (readsAsFiniteNumber(normalised)) return numberCell(std::move(normalised));
      return FileError(quoted(field) + " is not a number for this decimal separator.");
    }
    default: {
      const std::optional<CivilDate> date = typedValueDate(field, type);
      if (!date)
        return FileError(quoted(field) + " does not match " + std::string(readFormat(type)) +
                         ". Choose Text to keep it unchanged.");
      Cell cell;
      cell.input = number_text::package_text(dateSerial(*date, date1904));
      CellStyle style;
      style.format = "date";
      style.numberCode = std::string(numberCode(type));
      cell.setStyle(style);
      return cell;
    }
  }
}

}  // namespace tarnell
