/*
 * Reads a number-format code into sections: parse_format_code wraps the lexer in a TokenStream and
 * calls read_section until the input ends. read_section makes one pass over the tokens, appending
 * output elements and counting placeholders, percents and commas, while SectionState remembers
 * what earlier tokens mean for later ones, such as whether an "m" is a month or a minute. Whether
 * the section is a number, a date, General or an error is settled after the loop, since a later
 * token may change it. Elements keep the written order, which the section writers follow.
 */
#include "formatter/format_code.h"

#include <optional>

namespace vantrel {
namespace {

using TK = FormatToken::Kind;
using EK = FormatElement::Kind;

// One token of look-ahead over the lexer.
class TokenStream {
 public:
  explicit TokenStream(FormatLexer& lexer) : lexer_(lexer) {}
  // The reference is into the buffer and ends with the next take(). Repeated calls give the same
  // token.
  const FormatToken& peek() {
    if (!buffered_) buffered_ = lexer_.next_token();
    return *buffered_;
  }
  FormatToken take() {
    if (buffered_) {
      FormatToken t = std::move(*buffered_);
      buffered_.reset();
      return t;
    }
    return lexer_.next_token();
  }

 private:
  FormatLexer& lexer_;
  std::optional<FormatToken> buffered_;
};

FormatElement element(EK kind) {
  FormatElement e;
  e.kind = kind;
  return e;
}

FormatElement literal(char32_t c) {
  FormatElement e;
  e.kind = EK::Literal;
  e.character = c;
  return e;
}

// Relies on the enum order: Day to Year4 stand together, with hours and minutes after them. A new
// calendar kind has to go inside that range.
bool is_calendar_element(EK k) { return k >= EK::Day && k <= EK::Year4; }

// An "m" or "mm" written just before seconds is a minutes field, as in "mm:ss": the month reading
// would show the month number where every user expects minutes. Only literals and quoted text
// may stand between the two.
void month_before_seconds_is_minutes(std::vector<FormatElement>& elements) {
  // Walks back from the seconds and lets the first element that is not filler decide. For "mm:ss"
  // it skips ':' and turns MonthPadded into MinutePadded; for "m d ss" it meets Day and leaves the
  // month alone. Spacers and fills are skipped too.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if (it->kind == EK::Literal || it->kind == EK::Text || it->kind == EK::Spacer || it->kind == EK::Fill) continue;
    if (it->kind == EK::Month) it->kind = EK::Minute;
    if (it->kind == EK::MonthPadded) it->kind = EK::MinutePadded;
    return;
  }
}

bool is_seconds_element(EK k) {
  return k == EK::Second || k == EK::SecondPadded || k == EK::ElapsedSeconds || k == EK::ElapsedSecondsPadded;
}

struct SectionState {
  FormatSection section;
  bool is_date = false;
  bool has_digit = false;
  bool decimal_placed = false;
  bool exponent_seen = false;
  // Set by an hour, a second or a ':'. While it is set, "m" reads as minutes, so "h:mm" and
  // "yyyy-mm" differ.
  bool minute_context = false;
  bool in_second_fraction = false;
  std::uint32_t index = 0;
  std::uint8_t part = FormatElement::Integer;
};

bool is_literal_digit(const FormatElement& e) {
  return e.kind == EK::Literal && e.character >= '1' && e.character <= '9';
}

// A number section with a '/' that has a digit placeholder before it and a placeholder or a
// digit after it, and no decimal point or exponent.
bool is_fraction(const FormatSection& sec) {
  if (sec.scientific || sec.decimal_placeholders > 0) return false;
  bool digit_before = false;
  for (std::size_t i = 0; i < sec.elements.size(); ++i) {
    const FormatElement& e = sec.elements[i];
    if (e.kind == EK::Digit) digit_before = true;
    if (e.kind != EK::Literal || e.character != '/' || !digit_before) continue;
    for (std::size_t j = i + 1; j < sec.elements.size(); ++j) {
      const FormatElement& after = sec.elements[j];
      if (after.kind == EK::Digit || is_literal_digit(after)) return true;
      // Literals and quoted text may stand between the '/' and the denominator; any other element
      // rules this '/' out and the search goes on to a later one.
      if (after.kind != EK::Literal && after.kind != EK::Text) break;
    }
  }
  return false;
}

// Reads one section up to ';' or the end of input.
FormatSection read_section(TokenStream& tokens) {
  SectionState s;
  FormatSection& sec = s.section;
  std::optional<FormatToken> previous;
  bool forced_error = false;
  bool forced_general = false;
  while (true) {
    FormatToken current = tokens.take();
    if (current.kind == TK::SectionSeparator || current.kind == TK::EndOfInput) break;
    const FormatToken& next = tokens.peek();

    if (s.in_second_fraction && current.kind != TK::DigitZero && current.kind != TK::Period)
      s.in_second_fraction = false;
    // The zeros of "ss.00" stay out of the counts. Otherwise a comma after them would find an
    // integer placeholder and become a scaling comma instead of a literal one.
    if (current.is_digit_placeholder() && !s.in_second_fraction) {
      // The exponent is tested first because decimal_placed stays true after it: "#,##0.00E+0"
      // counts 4 integer, 2 decimal and 1 exponent placeholder.
      if (s.exponent_seen) ++sec.exponent_placeholders;
      else if (s.decimal_placed) ++sec.decimal_placeholders;
      else ++sec.integer_placeholders;
    }

    bool stop = false;
    switch (current.kind) {
      case TK::Color:
        sec.has_color = 1;
        sec.color_index = current.color_index;
        break;
      case TK::Condition:
        sec.condition_operator = static_cast<std::uint8_t>(current.condition);
        sec.condition_value = current.condition_value;
        break;
      case TK::Currency:
        // The symbol stands where it is written ("0.00 [$€-407]" ends in "€").
        if (!current.text.empty()) {
          if (sec.currency_symbol < 0) sec.currency_symbol = static_cast<std::int64_t>(current.character);
          FormatElement e = element(EK::Text);
          e.text = std::move(current.text);
          sec.elements.push_back(std::move(e));
        }
        break;
      case TK::Literal:
        sec.elements.push_back(literal(current.character));
        if (current.character == ':') s.minute_context = true;
        break;
      case TK::Fill: {
        FormatElement e = element(EK::Fill);
        e.character = current.character;
        sec.elements.push_back(e);
        break;
      }
      case TK::Spacer: {
        FormatElement e = element(EK::Spacer);
        e.character = current.character;
        sec.elements.push_back(e);
        break;
      }
      case TK::QuotedText: {
        FormatElement e = element(EK::Text);
        e.text = std::move(current.text);
        sec.elements.push_back(std::move(e));
        break;
      }
      case TK::TextPlaceholder:
        sec.elements.push_back(element(EK::TextPlaceholder));
        break;
      case TK::Percent:
        sec.elements.push_back(literal('%'));
        ++sec.percent_count;
        break;
      case TK::Comma:
        // Three roles: between two placeholders a comma asks for grouping, before any integer
        // placeholder it is plain text, and elsewhere it scales by 1000. In "#,##0,," the first
        // groups and the last two give a scaling count of 2, so 1234567 shows as 1.
        if (previous && previous->is_digit_placeholder() && next.is_digit_placeholder()) {
          sec.thousands_separator = 1;
        } else if (sec.integer_placeholders == 0) {
          sec.elements.push_back(literal(','));
        } else {
          ++sec.scaling_comma_count;
        }
        break;
      case TK::Period:
        if (!sec.elements.empty() && is_seconds_element(sec.elements.back().kind) && next.kind == TK::DigitZero) {
          // "ss.00": tenths, hundredths or thousandths of a second, not a number section.
          sec.elements.push_back(element(EK::SecondFraction));
          s.in_second_fraction = true;
        } else if (s.has_digit && !s.decimal_placed) {
          sec.elements.push_back(element(EK::DecimalPoint));
          s.decimal_placed = true;
          if (s.part == FormatElement::Integer) {
            s.part = FormatElement::Decimals;
            s.index = 0;
          }
        } else {
          sec.elements.push_back(literal('.'));
        }
        break;
      case TK::DigitHash:
      case TK::DigitZero:
      case TK::DigitQuestion: {
        if (s.in_second_fraction && current.kind == TK::DigitZero) {
          FormatElement& fraction = sec.elements.back();
          // index counts the zeros, so "ss.000" ends at 3 and a fourth makes the section an error.
          // Reading goes on without stop, which lets the loop reach this section's own ';'.
          if (fraction.index < 3) ++fraction.index;
          else forced_error = true;
          break;
        }
        FormatElement e = element(EK::Digit);
        e.placeholder = current.kind == TK::DigitHash ? '#' : current.kind == TK::DigitZero ? '0' : '?';
        // Numbers the placeholder within its part, as DigitRun needs: "#,##0.00" gives 0 to 3,
        // then 0 to 1.
        e.index = s.index++;
        e.part = s.part;
        sec.elements.push_back(e);
        s.has_digit = true;
        break;
      }
      case TK::ExponentPlus:
      case TK::ExponentMinus:
        sec.scientific = 1;
        if (!s.exponent_seen) {
          s.exponent_seen = true;
          s.part = FormatElement::Exponent;
          s.index = 0;
          sec.exponent_letter = static_cast<char>(current.character);
          // The letter and the sign stand where they are written: "#|e-|#" shows 1|e|5.
          sec.elements.push_back(element(EK::ExponentMark));
        }
        if (current.kind == TK::ExponentMinus) sec.exponent_sign_only_negative = 1;
        break;
      case TK::General:
        if (sec.elements.empty()) forced_general = true;
        else forced_error = true;
        stop = true;
        break;
      case TK::Illegal:
      case TK::Unused:
        forced_error = true;
        stop = true;
        break;
      case TK::Day: sec.elements.push_back(element(EK::Day)); break;
      case TK::DayPadded: sec.elements.push_back(element(EK::DayPadded)); break;
      case TK::DayNameShort: sec.elements.push_back(element(EK::DayNameShort)); break;
      case TK::DayName: sec.elements.push_back(element(EK::DayName)); break;
      case TK::MonthNameShort: sec.elements.push_back(element(EK::MonthNameShort)); s.minute_context = false; break;
      case TK::MonthName: sec.elements.push_back(element(EK::MonthName)); s.minute_context = false; break;
      case TK::MonthLetter: sec.elements.push_back(element(EK::MonthLetter)); s.minute_context = false; break;
      case TK::Year2: sec.elements.push_back(element(EK::Year2)); break;
      case TK::Year4: sec.elements.push_back(element(EK::Year4)); break;
      case TK::Month:
      case TK::MonthPadded: {
        const bool padded = current.kind == TK::MonthPadded;
        if (s.minute_context) {
          sec.elements.push_back(element(padded ? EK::MinutePadded : EK::Minute));
        } else {
          sec.elements.push_back(element(padded ? EK::MonthPadded : EK::Month));
          s.minute_context = false;
        }
        break;
      }
      case TK::Hour: sec.elements.push_back(element(EK::Hour)); s.minute_context = true; break;
      case TK::HourPadded: sec.elements.push_back(element(EK::HourPadded)); s.minute_context = true; break;
      case TK::Second:
      case TK::SecondPadded:
        // Has to run before the push, or the walk back would meet the new seconds element first
        // and stop there.
        month_before_seconds_is_minutes(sec.elements);
        sec.elements.push_back(element(current.kind == TK::Second ? EK::Second : EK::SecondPadded));
        s.minute_context = true;
        break;
      case TK::ElapsedHours: sec.elements.push_back(element(EK::ElapsedHours)); s.minute_context = true; break;
      case TK::ElapsedHoursPadded:
        sec.elements.push_back(element(EK::ElapsedHoursPadded));
        s.minute_context = true;
        break;
      case TK::ElapsedMinutes: sec.elements.push_back(element(EK::ElapsedMinutes)); s.minute_context = true; break;
      case TK::ElapsedMinutesPadded:
        sec.elements.push_back(element(EK::ElapsedMinutesPadded));
        s.minute_context = true;
        break;
      case TK::ElapsedSeconds:
      case TK::ElapsedSecondsPadded:
        month_before_seconds_is_minutes(sec.elements);
        sec.elements.push_back(
            element(current.kind == TK::ElapsedSeconds ? EK::ElapsedSeconds : EK::ElapsedSecondsPadded));
        s.minute_context = true;
        break;
      case TK::AmPm: {
        FormatElement e = element(EK::AmPm);
        e.character = current.character;
        e.second_character = current.second_character;
        sec.elements.push_back(e);
        sec.twelve_hour = 1;
        break;
      }
      case TK::SectionSeparator:
      case TK::EndOfInput:
        break;
    }
    if (current.is_date_time()) s.is_date = true;
    // In "General;0" the token taken here is the ';'. Left in place, it would be read as an empty
    // section by the next call.
    if (stop) {
      (void)tokens.take();  // the look-ahead token goes with the section
      break;
    }
    previous = std::move(current);
  }

  if (forced_general) {
    sec.kind = FormatSection::Kind::General;
    return sec;
  }
  // Date fields and digit placeholders do not mix: "yyyy 0" is an error. "ss.00" passes because
  // its zeros do not set has_digit.
  if (forced_error || (s.is_date && s.has_digit)) {
    sec.kind = FormatSection::Kind::Error;
    return sec;
  }
  if (s.is_date) {
    // Starts from a fresh section so that the number fields hold their defaults. The condition is
    // among them: has_condition() is false for a date section.
    FormatSection date;
    date.kind = FormatSection::Kind::Date;
    date.elements = std::move(sec.elements);
    date.has_color = sec.has_color;
    date.color_index = sec.color_index;
    date.twelve_hour = sec.twelve_hour;
    return date;
  }
  // Whatever has no date field ends here, including quoted text alone, "@" and an empty section,
  // which writes nothing.
  sec.kind = FormatSection::Kind::Number;
  sec.fraction = is_fraction(sec) ? 1 : 0;
  return sec;
}

}  // namespace

namespace number_format {

// read_section also takes the EndOfInput token, so the loop depends on the lexer giving it again
// when asked once more. A ';' at the very end adds no section: "0;" yields one and "0;;" two, the
// second empty. An empty code yields none, and more than four are left for format_parsed to
// refuse.
void parse_format_code(ParsedFormat& parsed) {
  TokenStream tokens(parsed.lexer);
  while (tokens.peek().kind != TK::EndOfInput) parsed.sections.push_back(read_section(tokens));
}

ParsedFormat parse_format(std::string_view code) {
  ParsedFormat parsed(code);
  parse_format_code(parsed);
  return parsed;
}

// Looks at the elements after parsing, when each "m" has been settled: "mm" is a date format,
// "mm:ss" and "[h]:mm" are not. One matching section is enough, and an Error section's elements
// count too. Parses anew rather than through the per-thread cache.
bool is_date_format(std::string_view code) {
  ParsedFormat parsed = parse_format(code);
  for (const FormatSection& section : parsed.sections) {
    for (const FormatElement& e : section.elements) {
      if (is_calendar_element(e.kind)) return true;
    }
  }
  return false;
}

}  // namespace number_format
}  // namespace vantrel
