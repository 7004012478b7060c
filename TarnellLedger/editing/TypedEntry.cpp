#include "editing/TypedEntry.h"

#include <cmath>
#include <optional>
#include <utility>

#include "common/number_text.h"
#include "formatting/CellValueText.h"
#include "formatting/CustomNumberFormat.h"

namespace tarnell {

namespace {

const char* typedEntryKindName(typed_number::FormatKind kind) {
  switch (kind) {
    case typed_number::FormatKind::currency: return "currency";
    case typed_number::FormatKind::percentage: return "percent";
    case typed_number::FormatKind::date: return "date";
    case typed_number::FormatKind::number: break;
  }
  return "number";
}

// Which fields a date or time code shows, outside quoted text and bracketed tags.
struct TypedEntryDateFields {
  bool date = false;
  bool time = false;
};

TypedEntryDateFields typedEntryFields(std::string_view code) {
  TypedEntryDateFields fields;
  bool month = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\') {
      ++i;
    } else if (c == 'y' || c == 'Y' || c == 'd' || c == 'D') {
      fields.date = true;
    } else if (c == 'h' || c == 'H' || c == 's' || c == 'S') {
      fields.time = true;
    } else if (c == 'm' || c == 'M') {
      month = true;
    }
  }
  if (month && !fields.time) fields.date = true;
  return fields;
}

// The number in the locale's decimal form, 15 significant digits ("12.5" -> "12,5" in German).
std::string typedEntryLocalNumber(double value, const EntryLocale& locale) {
  std::string text = number_text::general(value, 15);
  if (locale.names.decimalSeparator != ".") {
    const std::size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, locale.names.decimalSeparator);
  }
  return text;
}

// The error values a cell of a saved file may hold, typed as they are shown.
bool typedEntryErrorLiteral(std::string_view text) {
  static constexpr std::string_view kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?",
                                                 "#NUM!",  "#N/A",    "#SPILL!", "#CALC!"};
  for (std::string_view error : kErrors)
    if (text == error) return true;
  return false;
}

bool typedEntryTextFormat(const CellStyle& style) {
  return style.numberCode && isTextFormatCode(*style.numberCode);
}

}  // namespace

bool enterTypedText(Cell& cell, std::string text, bool date1904, const EntryLocale& locale) {
  if (text.empty() || text.front() == '=' || text.front() == '\'') {
    cell.retype(std::move(text));
    return false;
  }
  // A cell formatted as text keeps the typed characters as its text, held as a text read from a
  // file is held ("00123" as "'00123"), so that nothing later reads it as a number.
  if (typedEntryTextFormat(cell.style())) {
    cell.retype(inputForText(text));
    return false;
  }
  if (isLogicalInput(text)) {
    cell.retype(std::move(text));
    return false;
  }
  const std::optional<typed_number::TypedNumber> number =
      typed_number::read_entry(text, entryReadingLocale(locale, date1904));
  if (!number) {
    const bool error = typedEntryErrorLiteral(text);
    cell.retype(std::move(text));
    if (error) cell.setErrorCode(cell.input);
    return false;
  }
  if (!number->format) {
    // A decimal keeps its digits as typed ("1.50") where a saved file keeps them too; in any
    // other notation (".5", "+5", "5.", blanks around it) the cell holds the number read, in the
    // form the file holds and opens again as.
    const std::optional<std::string_view> kept = keptNumberInputText(text);
    cell.retype(kept ? std::string(*kept) : number_text::shortest(number->value));
    return true;
  }
  cell.retype(number_text::shortest(number->value));
  const bool bothDates = cell.style().format == "date" && number->kind == typed_number::FormatKind::date;
  if (!bothDates) {
    CellStyle style = cell.style();
    style.numberCode = *number->format;
    style.format = typedEntryKindName(number->kind);
    cell.setStyle(style);
  }
  return true;
}

std::string entryEditText(const Cell& cell, bool date1904, const EntryLocale& locale) {
  const std::string& input = cell.input;
  const CellStyle& style = cell.style();
  // A text cell shows its text as typed, without the mark that keeps it from reading as a number.
  if (typedEntryTextFormat(style) && !input.empty() && input.front() == '\'') return input.substr(1);
  if (style.format != "date" && style.format != "percent") return formulaBarText(input);
  if (input.empty() || input.front() == '=' || input.front() == '\'') return formulaBarText(input);
  const std::optional<std::string_view> digits = numberInputText(input);
  if (!digits) return formulaBarText(input);
  const double value = *number_text::parse_decimal(*digits);
  if (style.format == "percent") {
    const double percent = value * 100;
    if (!std::isfinite(percent)) return formulaBarText(input);
    return typedEntryLocalNumber(percent, locale) + "%";
  }
  // A date or time: only values a date can show; the day part where the code shows a date or
  // the value has whole days, the time where it shows one or the value has a fraction.
  if (!(value >= 0) || value >= 2'958'466) return formulaBarText(input);
  const TypedEntryDateFields fields = typedEntryFields(style.numberCode.value_or(""));
  const double whole = std::floor(value);
  const bool showDate = fields.date || whole != 0;
  const bool showTime = fields.time || value != whole;
  std::string text;
  if (showDate) text = formatDateSection(locale.shortDateCode, date1904, value, nullptr).text;
  if (showTime) {
    if (!text.empty()) text += ' ';
    text += formatDateSection(locale.timeCode, date1904, value, nullptr).text;
  }
  return text.empty() ? formulaBarText(input) : text;
}

}  // namespace tarnell
