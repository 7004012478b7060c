#include "delimited/TypedValue.h"

#include <algorithm>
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

// The day or the month of a day-first or month-first date: one or two digits, as 5/3/2025 and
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

struct TypedValueDate {
  CivilDate date;
  char separator = '/';
};

// A date in one of the three layouts, a real day of the calendar and nothing around it. The
// year is written as "yyyy" writes it; a year-first date has two-digit months and days between
// hyphens, as formatting it back would give them, while a day-first or month-first date may
// write its day and month with one digit or two, between slashes, points or hyphens (the same
// one twice), as statements and exports of every country do.
std::optional<TypedValueDate> typedValueDate(std::string_view text, ImportColumnType type) {
  const std::size_t first = text.find_first_of(type == ImportColumnType::dateISO ? "-" : "/.-");
  if (first == std::string_view::npos) return std::nullopt;
  const char separator = text[first];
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
  return TypedValueDate{CivilDate{*year, *month, *day}, separator};
}

std::string_view readFormat(ImportColumnType type) {
  switch (type) {
    case ImportColumnType::dateISO: return "yyyy-MM-dd";
    case ImportColumnType::dateDMY: return "dd/MM/yyyy";
    default: return "MM/dd/yyyy";
  }
}

// The number code of a date cell: the column type's layout with the separator the field was
// written with, so the cell shows the date as the file wrote it (10.12.2026 as dd.mm.yyyy).
std::string numberCode(ImportColumnType type, char separator) {
  std::string code = type == ImportColumnType::dateISO ? "yyyy-mm-dd"
                     : type == ImportColumnType::dateDMY ? "dd/mm/yyyy"
                                                         : "mm/dd/yyyy";
  std::replace(code.begin(), code.end(), type == ImportColumnType::dateISO ? '-' : '/', separator);
  return code;
}

Cell typedValueDateCell(const TypedValueDate& read, ImportColumnType type, bool date1904) {
  Cell cell;
  cell.input = number_text::package_text(dateSerial(read.date, date1904));
  CellStyle style;
  style.format = "date";
  style.numberCode = numberCode(type, read.separator);
  cell.setStyle(style);
  return cell;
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
                              bool date1904, bool dayFirstDates) {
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
      // A date written with points (10.12.2026) puts the day first wherever it is written so;
      // where the locale writes its own dates day first too it is read as the date it is.
      // Dates between slashes or hyphens read either way round and wait for a date type.
      if (dayFirstDates && field.find('.') != std::string_view::npos)
        if (const std::optional<TypedValueDate> date = typedValueDate(field, ImportColumnType::dateDMY);
            date && date->separator == '.')
          return typedValueDateCell(*date, ImportColumnType::dateDMY, date1904);
      return literalTextCell(field);
    }
    case ImportColumnType::number: {
      std::string normalised = decimalComma ? replaced(replaced(field, '.', std::nullopt), ',', '.')
                                            : replaced(field, ',', std::nullopt);
      if (readsAsFiniteNumber(normalised)) return numberCell(std::move(normalised));
      return FileError(quoted(field) + " is not a number for this decimal separator.");
    }
    default: {
      const std::optional<TypedValueDate> date = typedValueDate(field, type);
      if (!date)
        return FileError(quoted(field) + " does not match " + std::string(readFormat(type)) +
                         ". Choose Text to keep it unchanged.");
      return typedValueDateCell(*date, type, date1904);
    }
  }
}

}  // namespace tarnell
