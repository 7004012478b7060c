/*
 * Splits a number-format code into tokens, one per call to next_token. The code is decoded to code
 * points up front, and a single cursor, position_, moves over them. next_token takes one
 * character, answers the simple tokens itself, and hands date letters, AM/PM marks and bracketed
 * parts to helpers that carry on from the cursor. The first error goes through fail, which stores
 * the message and place and moves the cursor to the end, so a caller sees one Illegal token and
 * then EndOfInput.
 */
#include "formatter/lexer.h"
#include "common/utf8.h"

#include <algorithm>
#include <array>

#include "common/format_codes.h"
#include "common/number_text.h"

namespace vantrel {

std::vector<char32_t> utf8_code_points(std::string_view text) { return utf8::code_points(text); }

void append_utf8(std::string& out, char32_t c) { utf8::append(out, c); }

namespace {

using Kind = FormatToken::Kind;

constexpr char32_t kEuro = 0x20AC;
constexpr char32_t kPound = 0x00A3;
constexpr char32_t kYen = 0x00A5;

FormatToken make(Kind kind) {
  FormatToken t;
  t.kind = kind;
  return t;
}

FormatToken make_char(Kind kind, char32_t c) {
  FormatToken t;
  t.kind = kind;
  t.character = c;
  return t;
}

// Characters that show as themselves without quotes or a backslash. next_token tests this before
// its switch, so a character added here would no longer reach a case of its own there.
bool is_literal_char(char32_t c) {
  switch (c) {
    case ' ': case '!': case '$': case '\'': case '(': case ')': case '+': case '-': case '/':
    case ':': case '<': case '=': case '>': case '^': case '{': case '}': case '~': case '|': case '&':
    case kEuro: case kPound: case kYen:
      return true;
    default:
      return false;
  }
}

// Folds ASCII letters only: 'M' (77) becomes 'm' (109). Other code points come back unchanged, as
// does the 0 that peek gives past the end.
char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::string to_text(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

FormatLexer::FormatLexer(std::string_view code) : chars_(utf8_code_points(code)) {}

// The place is saved before the cursor jumps to the end, so a caller has to leave position_ on the
// character it wants reported. It counts code points, not bytes.
FormatToken FormatLexer::fail(std::string message) {
  error_ = std::move(message);
  error_position_ = std::min(position_, chars_.size());
  position_ = chars_.size();
  return make(Kind::Illegal);
}

// The first character is consumed before any branching. letter_run counts it as the first of its
// run and am_pm looks back at it, so both must be called straight after that step.
FormatToken FormatLexer::next_token() {
  if (at_end()) return make(Kind::EndOfInput);
  const char32_t c = chars_[position_++];
  // Digits other than 0 stand for themselves (the fixed denominator of "# ?/8").
  if (is_literal_char(c) || (c >= '1' && c <= '9')) return make_char(Kind::Literal, c);
  switch (c) {
    case '\\':
    case '_':
    case '*': {
      if (at_end()) return fail("Unexpected end of input");
      // The next character is taken whatever it is, so "\;" gives a Literal ';' and not a section
      // separator.
      const char32_t next = chars_[position_++];
      return make_char(c == '\\' ? Kind::Literal : c == '_' ? Kind::Spacer : Kind::Fill, next);
    }
    case '@': return make(Kind::TextPlaceholder);
    case ';': return make(Kind::SectionSeparator);
    case '%': return make(Kind::Percent);
    case ',': return make(Kind::Comma);
    case '.': return make(Kind::Period);
    case '#': return make(Kind::DigitHash);
    case '0': return make(Kind::DigitZero);
    case '?': return make(Kind::DigitQuestion);
    case 'E':
    case 'e': {
      // The letters show as format_codes::exponent_mark says ("0.00e+00" shows 1.23e+04, "#e-#"
      // and "0e0" show 1e5); the token carries the letter as written.
      if (at_end()) return fail("Unexpected end of input");
      const char32_t sign = chars_[position_];
      const std::optional<format_codes::ExponentMark> mark = format_codes::exponent_mark(c, sign);
      if (!mark) return fail("Unexpected char: " + to_text(sign) + ". Expected + or -");
      // Only a sign belongs to this token. In "0e0" the character after the letter is a digit,
      // which stays unread and comes out next as its own DigitZero.
      if (sign == '+' || sign == '-') ++position_;
      return make_char(mark->plus_when_positive ? Kind::ExponentPlus : Kind::ExponentMinus,
                       static_cast<char32_t>(mark->letter));
    }
    case 'G':
    case 'g': {
      static constexpr std::u32string_view kRest = U"eneral";
      // The length test comes first so that std::equal cannot read past the end. Only the G may be
      // in either case: "General" and "general" match, "GENERAL" does not.
      if (chars_.size() - position_ >= kRest.size() &&
          std::equal(kRest.begin(), kRest.end(), chars_.begin() + static_cast<std::ptrdiff_t>(position_))) {
        position_ += kRest.size();
        return make(Kind::General);
      }
      --position_;
      return fail("Unexpected character: " + to_text(c));
    }
    case 'A':
    case 'a':
      return am_pm();
    case '"': {
      std::string text;
      while (true) {
        if (at_end()) return fail("Did not find end of text string");
        const char32_t q = chars_[position_++];
        if (q == '"') {
          // "h""I" is two quoted texts side by side: it shows "hI", as files expect.
          if (peek() == '"') {
            ++position_;
            continue;
          }
          break;
        }
        append_utf8(text, q);
      }
      FormatToken t = make(Kind::QuotedText);
      t.text = std::move(text);
      return t;
    }
    case '[':
      return bracket();
    default:
      break;
  }
  const char32_t l = lower(c);
  if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return letter_run(l);
  // Steps back onto the rejected character so that fail reports its place: in "0x" the cursor
  // stands at 2 after reading 'x' and returns to 1.
  --position_;
  return fail("Unexpected character: " + to_text(c));
}

// The length of the run picks the token, in either case of the letter: "yyy" gives Year4 and "dd"
// DayPadded. There is no separate kind for minutes, so the "mm" of "h:mm" also comes out as
// MonthPadded and has to be told apart by whoever reads the tokens.
FormatToken FormatLexer::letter_run(char32_t letter) {
  std::size_t run = 1;
  while (!at_end() && lower(chars_[position_]) == letter) {
    ++position_;
    ++run;
  }
  switch (letter) {
    case 'd':
      return make(run == 1 ? Kind::Day : run == 2 ? Kind::DayPadded : run == 3 ? Kind::DayNameShort : Kind::DayName);
    case 'm':
      if (run == 1) return make(Kind::Month);
      if (run == 2) return make(Kind::MonthPadded);
      if (run == 3) return make(Kind::MonthNameShort);
      if (run == 5) return make(Kind::MonthLetter);
      // Reached by runs of four and of six or more.
      return make(Kind::MonthName);
    case 'y':
      return make(run <= 2 ? Kind::Year2 : Kind::Year4);
    case 'h':
      if (run > 2) return fail("Unexpected character after 'h'");
      return make(run == 1 ? Kind::Hour : Kind::HourPadded);
    default:  // 's'
      if (run > 2) return fail("Unexpected character after 's'");
      return make(run == 1 ? Kind::Second : Kind::SecondPadded);
  }
}

// The full "AM/PM" form leaves character at 0, which is how a reader of the token tells it from
// the one-letter form. Each letter is checked before the cursor passes it, so an error points at
// the first one that does not fit.
FormatToken FormatLexer::am_pm() {
  // "A/P" and "a/p": one letter, in the case written for each.
  if (peek() == '/' && lower(peek(1)) == 'p') {
    FormatToken t = make_char(Kind::AmPm, chars_[position_ - 1]);
    t.second_character = peek(1);
    position_ += 2;
    return t;
  }
  if (lower(peek()) != 'm') return fail("Unexpected character after 'A'");
  ++position_;
  if (peek() != '/') return fail("Unexpected character after 'AM'");
  ++position_;
  if (lower(peek()) != 'p') return fail("Unexpected character after 'AM'");
  ++position_;
  if (lower(peek()) != 'm') return fail("Unexpected character after 'AMP'");
  ++position_;
  return make(Kind::AmPm);
}

// Starts just after '['. Conditions and currencies are known by their first character; an elapsed
// time is tried next, and whatever is left must be a color.
FormatToken FormatLexer::bracket() {
  if (at_end()) return fail("Unexpected end of input");
  const char32_t c = chars_[position_];
  if (c == '<' || c == '=' || c == '>') return condition();
  if (c == '$') {
    ++position_;
    return currency();
  }
  const char32_t l = lower(c);
  if (l == 'h' || l == 'm' || l == 's') {
    const std::size_t start = position_;
    std::size_t run = 0;
    while (!at_end() && lower(chars_[position_]) == l) {
      ++position_;
      ++run;
    }
    if (run <= 2 && peek() == ']') {
      ++position_;
      const bool padded = run == 2;
      if (l == 'h') return make(padded ? Kind::ElapsedHoursPadded : Kind::ElapsedHours);
      if (l == 'm') return make(padded ? Kind::ElapsedMinutesPadded : Kind::ElapsedMinutes);
      return make(padded ? Kind::ElapsedSecondsPadded : Kind::ElapsedSeconds);
    }
    // A color may begin with the same letter: "[magenta]" matches one 'm', finds 'a' where ']'
    // should be, and comes back here so that color reads the whole name.
    position_ = start;
  }
  return color();
}

// bracket has already seen '<', '=' or '>' at the cursor. The number is gathered as ASCII text and
// then parsed: "[>=1.5E+3]" collects "1.5e+3" and gives GreaterOrEqual with 1500.
FormatToken FormatLexer::condition() {
  ConditionOperator op = ConditionOperator::Equal;
  const char32_t first = chars_[position_++];
  if (first == '=') {
    op = ConditionOperator::Equal;
  } else if (first == '<') {
    op = ConditionOperator::Less;
    if (peek() == '=') {
      ++position_;
      op = ConditionOperator::LessOrEqual;
    } else if (peek() == '>') {
      ++position_;
      op = ConditionOperator::NotEqual;
    }
  } else {
    op = ConditionOperator::Greater;
    if (peek() == '=') {
      ++position_;
      op = ConditionOperator::GreaterOrEqual;
    }
  }
  // Spaces may stand between the operator and its number ("[< 10]").
  while (peek() == ' ') ++position_;
  std::string number;
  if (peek() == '-') {
    number.push_back('-');
    ++position_;
  }
  while (is_ascii_digit(peek())) number.push_back(static_cast<char>(chars_[position_++]));
  if (peek() == '.') {
    number.push_back('.');
    ++position_;
    while (is_ascii_digit(peek())) number.push_back(static_cast<char>(chars_[position_++]));
  }
  // An 'e' counts as an exponent only when a sign or digit follows. Both characters are taken
  // together; otherwise the 'e' stays unread and the test for ']' fails.
  if ((peek() == 'e' || peek() == 'E') && (peek(1) == '+' || peek(1) == '-' || is_ascii_digit(peek(1)))) {
    number.push_back('e');
    number.push_back(static_cast<char>(chars_[position_ + 1]));
    position_ += 2;
    while (is_ascii_digit(peek())) number.push_back(static_cast<char>(chars_[position_++]));
  }
  // With no number written the value stays 0, so "[>]" means greater than 0.
  double value = 0;
  if (!number.empty()) {
    auto parsed = number_text::parse_decimal(number);
    if (!parsed) return fail("Failed to parse condition");
    value = *parsed;
  }
  if (peek() != ']') return fail("Failed to parse condition");
  ++position_;
  FormatToken t = make(Kind::Condition);
  t.condition = op;
  t.condition_value = value;
  return t;
}

// "[$€-407]", "[$USD]", "[$-409]": a currency text of any length (possibly empty) and an
// optional locale tag after '-', which only says where the code was written and is skipped.
FormatToken FormatLexer::currency() {
  std::string symbol;
  char32_t first = 0;
  while (!at_end() && chars_[position_] != '-' && chars_[position_] != ']') {
    // The token keeps the first code point besides the whole text: "[$USD]" gives 'U' and "USD",
    // while "[$-409]" gives 0 and an empty text.
    if (symbol.empty()) first = chars_[position_];
    append_utf8(symbol, chars_[position_++]);
  }
  if (peek() == '-') {
    while (!at_end() && chars_[position_] != ']') ++position_;
  }
  if (at_end() || peek() != ']') return fail("Failed to parse currency");
  ++position_;
  FormatToken t = make_char(Kind::Currency, first);
  t.text = std::move(symbol);
  return t;
}

// Accepts seven names in any case, or "Color" spelled exactly so with a number from 1 to 56.
FormatToken FormatLexer::color() {
  const std::size_t start = position_;
  while (!at_end() && chars_[position_] != ']') ++position_;
  if (at_end()) return fail("Failed to parse color");
  std::u32string name(chars_.begin() + static_cast<std::ptrdiff_t>(start),
                      chars_.begin() + static_cast<std::ptrdiff_t>(position_));
  ++position_;
  std::u32string lowered = name;
  for (char32_t& ch : lowered) ch = lower(ch);
  static constexpr std::array<std::u32string_view, 7> kNames = {U"black", U"white",   U"red",    U"green",
                                                                U"blue",  U"yellow", U"magenta"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (lowered == kNames[i]) {
      FormatToken t = make(Kind::Color);
      // The index is the place in kNames, counted from 0, so "[Red]" gives 2 and reordering the
      // list would change the tokens.
      t.color_index = static_cast<std::uint32_t>(i);
      return t;
    }
  }
  static constexpr std::u32string_view kColor = U"Color";
  // One to three characters may follow "Color", which keeps n at 999 or less, far from overflow.
  // "[Color12]" builds 1, then 12.
  if (name.size() > kColor.size() && name.size() <= kColor.size() + 3 && name.compare(0, kColor.size(), kColor) == 0) {
    std::uint32_t n = 0;
    bool digits = true;
    for (std::size_t i = kColor.size(); i < name.size(); ++i) {
      if (!is_ascii_digit(name[i])) {
        digits = false;
        break;
      }
      n = n * 10 + static_cast<std::uint32_t>(name[i] - '0');
    }
    if (digits && n >= 1 && n <= 56) {
      FormatToken t = make(Kind::Color);
      t.color_index = n;
      return t;
    }
  }
  // The cursor is already past ']', so it goes back to make the error point at the start of the
  // name.
  position_ = start;
  return fail("Failed to parse color");
}

}  // namespace vantrel
