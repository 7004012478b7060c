#include "formatting/CustomNumberFormat.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/format_codes.h"
#include "common/number_text.h"
#include "model/IndexedColors.h"
#include "model/UnicodeText.h"

namespace tarnell {

// Named rather than anonymous: the compiled code, which the header declares, holds these types.
namespace format_code {

constexpr const char* kMinusSign = "\u2212";
constexpr double kLastSerial1900 = 2'958'466;  // first serial past 31 December 9999
constexpr double kLastSerial1904 = 2'957'004;
// Decimals beyond this never show a digit (at most 15 significant digits do).
constexpr int kMaxRoundingDecimals = 30;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string loweredAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Lexing: graphemes with quotes, escapes, "_x", "*x" and bracketed tags resolved.

struct Lexeme {
  enum class Kind { syntax, literal, fill, tag };
  Kind kind = Kind::syntax;
  std::string text;  // the character, the literal text, the fill character or the tag's content
};

std::vector<std::string> graphemesOf(std::string_view text) {
  std::vector<std::string> out;
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
  out.reserve(bounds.size());
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) out.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
  return out;
}

std::vector<Lexeme> lexSection(std::string_view section) {
  const std::vector<std::string> chars = graphemesOf(section);
  std::vector<Lexeme> out;
  const auto push = [&](Lexeme::Kind kind, std::string text) {
    // Neighbouring literal texts join; they are written the same way.
    if (kind == Lexeme::Kind::literal && !out.empty() && out.back().kind == Lexeme::Kind::literal) {
      out.back().text += text;
      return;
    }
    out.push_back(Lexeme{kind, std::move(text)});
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::string& c = chars[i];
    const bool last = i + 1 == chars.size();
    if (c == "\"") {
      // An unbalanced quote runs to the end of the section.
      std::string quoted;
      for (++i; i < chars.size() && chars[i] != "\""; ++i) quoted += chars[i];
      if (!quoted.empty()) push(Lexeme::Kind::literal, std::move(quoted));
      continue;
    }
    if ((c == "\\" || c == "_" || c == "*") && !last) {
      const std::string& next = chars[++i];
      if (c == "\\") push(Lexeme::Kind::literal, next);
      if (c == "_") push(Lexeme::Kind::literal, " ");  // the width of the next character, as near as a space
      if (c == "*") push(Lexeme::Kind::fill, next);
      continue;
    }
    if (c == "[") {
      std::size_t close = i + 1;
      while (close < chars.size() && chars[close] != "]") ++close;
      if (close < chars.size()) {
        std::string content;
        for (std::size_t k = i + 1; k < close; ++k) content += chars[k];
        i = close;
        if (!content.empty() && content.front() == '$') {
          // A currency tag shows its symbol where it is written: [$€-407] shows "€".
          std::string symbol = content.substr(1, content.find('-') == std::string::npos ? std::string::npos
                                                                                      : content.find('-') - 1);
          if (!symbol.empty()) push(Lexeme::Kind::literal, std::move(symbol));
        } else {
          push(Lexeme::Kind::tag, std::move(content));
        }
        continue;
      }
    }
    push(Lexeme::Kind::syntax, c);
  }
  return out;
}

// The elapsed-time tags [h], [mm], [ss] (one letter repeated, any case): the letter and count.
std::optional<std::pair<char, int>> elapsedTag(std::string_view tag) {
  if (tag.empty()) return std::nullopt;
  const char letter = lowerAscii(tag.front());
  if (letter != 'h' && letter != 'm' && letter != 's') return std::nullopt;
  for (char c : tag)
    if (lowerAscii(c) != letter) return std::nullopt;
  return std::make_pair(letter, static_cast<int>(tag.size()));
}

struct Condition {
  std::string op;
  double operand = 0;
};

// A condition tag: "<", ">", "=", "<=", ">=", "<>" and a decimal number.
std::optional<Condition> conditionTag(std::string_view tag) {
  for (const char* op : {"<=", ">=", "<>", "<", ">", "="}) {
    const std::string_view o(op);
    if (!tag.starts_with(o)) continue;
    std::string_view number = tag.substr(o.size());
    // Spaces may stand before the number ("[< 10]"); then digits with an optional sign and
    // fraction only.
    while (number.starts_with(' ')) number.remove_prefix(1);
    std::size_t i = number.starts_with('-') ? 1 : 0;
    std::size_t digits = 0;
    while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i, ++digits;
    if (i < number.size() && number[i] == '.') {
      ++i;
      while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
    }
    if (digits == 0 || i != number.size()) return std::nullopt;
    const std::optional<double> operand = number_text::parse_decimal(number);
    if (!operand) return std::nullopt;
    return Condition{std::string(o), *operand};
  }
  return std::nullopt;
}

bool conditionHolds(const Condition& condition, double v) {
  const double n = condition.operand;
  if (condition.op == "<") return v < n;
  if (condition.op == ">") return v > n;
  if (condition.op == "<=") return v <= n;
  if (condition.op == ">=") return v >= n;
  if (condition.op == "=") return v == n;
  return v != n;
}

// Tags of a section outside quotes (lexing drops quoted text and escapes).
std::vector<std::string> sectionTags(std::string_view section) {
  std::vector<std::string> tags;
  for (Lexeme& lexeme : lexSection(section))
    if (lexeme.kind == Lexeme::Kind::tag) tags.push_back(std::move(lexeme.text));
  return tags;
}

std::optional<Condition> sectionCondition(std::string_view section) {
  if (section.find('[') == std::string_view::npos) return std::nullopt;
  for (const std::string& tag : sectionTags(section))
    if (std::optional<Condition> condition = conditionTag(tag)) return condition;
  return std::nullopt;
}

std::optional<std::string> colorOfTag(std::string_view tag) {
  static constexpr std::array<std::pair<const char*, const char*>, 8> kNamed{{{"black", "#000000"},
                                                                              {"blue", "#0000FF"},
                                                                              {"cyan", "#00FFFF"},
                                                                              {"green", "#008000"},
                                                                              {"magenta", "#FF00FF"},
                                                                              {"red", "#FF0000"},
                                                                              {"white", "#FFFFFF"},
                                                                              {"yellow", "#FFFF00"}}};
  const std::string name = loweredAscii(tag);
  for (const auto& [known, hex] : kNamed)
    if (name == known) return std::string(hex);
  if (name.size() > 5 && name.size() <= 7 && name.starts_with("color")) {
    const std::optional<long long> n = number_text::parse_integer(std::string_view(name).substr(5));
    if (n && name[5] != '+' && name[5] != '-') return numberFormatPaletteColor(*n);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Compiled sections.

enum class Part { integer, decimals, exponent, numerator, denominator };

struct Element {
  enum class Kind {
    literal,
    fill,
    textPlaceholder,
    general,
    digit,
    decimalPoint,
    exponent,
    fractionSlash,
    fixedDenominator,
    year2,
    year4,
    month,
    monthPadded,
    monthShort,
    monthName,
    monthLetter,
    day,
    dayPadded,
    dayShort,
    dayName,
    hour,
    hourPadded,
    minute,
    minutePadded,
    second,
    secondPadded,
    secondFraction,
    elapsedHours,
    elapsedMinutes,
    elapsedSeconds,
    amPm,
    aP,
  };
  Kind kind = Kind::literal;
  std::string text;      // literal text, fill character, exponent letter, "a"/"A" forms
  char placeholder = 0;  // '0', '#' or '?'
  int index = 0;         // position among the placeholders of its part
  Part part = Part::integer;
  int width = 0;         // digits of a second fraction or minimum digits of an elapsed count
  bool plusSign = false; // "E+" rather than "E-"
  char negativeLetter = 'E';  // the exponent letter before a negative exponent
  bool lowerCase = false;
};

struct CompiledSection {
  std::vector<Element> elements;
  const FormatLocale* locale = nullptr;
  bool isDate = false;
  bool timeFields = false;
  bool twelveHour = false;
  int secondDigits = 0;
  int percent = 0;
  int scale = 0;
  bool thousands = false;
  bool scientific = false;
  bool fraction = false;
  long long fixedDenominator = 0;
  int counts[5] = {0, 0, 0, 0, 0};  // placeholders by Part
  bool zeroPlaceholder = false;
  bool general = false;
  bool filled = false;  // only the first "*x" of a section fills
  int count(Part part) const { return counts[static_cast<int>(part)]; }
  bool hasDigits() const { return counts[0] + counts[1] + counts[2] + counts[3] + counts[4] > 0; }
};

using EK = Element::Kind;

bool isPlaceholder(const Lexeme& l) {
  return l.kind == Lexeme::Kind::syntax && (l.text == "0" || l.text == "#" || l.text == "?");
}
bool isSyntax(const Lexeme& l, std::string_view text) { return l.kind == Lexeme::Kind::syntax && l.text == text; }
bool isDigitSyntax(const Lexeme& l) {
  return l.kind == Lexeme::Kind::syntax && l.text.size() == 1 && l.text[0] >= '0' && l.text[0] <= '9';
}
char letterOf(const Lexeme& l) {
  return l.kind == Lexeme::Kind::syntax && l.text.size() == 1 ? lowerAscii(l.text[0]) : 0;
}

// Whether the lexemes from `at` spell `word` (ASCII, any letter case).
bool spells(const std::vector<Lexeme>& lex, std::size_t at, std::string_view word) {
  if (at + word.size() > lex.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (letterOf(lex[at + k]) != lowerAscii(word[k]) && !isSyntax(lex[at + k], std::string(1, word[k]))) return false;
  return true;
}

std::size_t runLength(const std::vector<Lexeme>& lex, std::size_t at) {
  const char letter = letterOf(lex[at]);
  std::size_t n = 0;
  while (at + n < lex.size() && letterOf(lex[at + n]) == letter) ++n;
  return n;
}

void addLiteral(std::vector<Element>& elements, std::string text) {
  if (!elements.empty() && elements.back().kind == EK::literal) {
    elements.back().text += text;
    return;
  }
  Element e;
  e.kind = EK::literal;
  e.text = std::move(text);
  elements.push_back(std::move(e));
}

Element simple(EK kind) {
  Element e;
  e.kind = kind;
  return e;
}

// Literal text, and the first "*x" fill, go into the section as they stand; true when handled.
bool addTextOrFill(CompiledSection& s, const Lexeme& l) {
  if (l.kind == Lexeme::Kind::literal) {
    addLiteral(s.elements, l.text);
    return true;
  }
  if (l.kind != Lexeme::Kind::fill) return false;
  if (!s.filled) {
    Element e = simple(EK::fill);
    e.text = l.text;
    s.elements.push_back(std::move(e));
  }
  s.filled = true;
  return true;
}

bool isDateLetter(char c) { return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's'; }

// Whether a section holds date or time fields rather than number placeholders.
bool looksLikeDate(const std::vector<Lexeme>& lex) {
  bool date = false;
  bool digits = false;
  for (std::size_t i = 0; i < lex.size(); ++i) {
    if (lex[i].kind == Lexeme::Kind::tag && elapsedTag(lex[i].text)) date = true;
    if (spells(lex, i, "general")) i += 6;
    else if (isDateLetter(letterOf(lex[i]))) date = true;
    else if (isPlaceholder(lex[i])) {
      // "ss.00" counts tenths to thousandths of a second, not number digits.
      const bool secondFraction = lex[i].text == "0" && i >= 2 && (isSyntax(lex[i - 1], ".") || isSyntax(lex[i - 1], "0"));
      if (!secondFraction) digits = true;
    }
  }
  return date && !digits;
}

void compileText(CompiledSection& s, const std::vector<Lexeme>& lex) {
  for (const Lexeme& l : lex) {
    if (l.kind == Lexeme::Kind::tag) continue;
    if (addTextOrFill(s, l)) continue;
    if (isSyntax(l, "@")) s.elements.push_back(simple(EK::textPlaceholder));
    else addLiteral(s.elements, l.text);
  }
}

void compileDate(CompiledSection& s, const std::vector<Lexeme>& lex) {
  s.isDate = true;
  bool minuteContext = false;
  // An "m" or "mm" just before seconds is minutes ("mm:ss"), with only literals between.
  const auto monthBeforeSecondsIsMinutes = [&] {
    for (auto it = s.elements.rbegin(); it != s.elements.rend(); ++it) {
      if (it->kind == EK::literal || it->kind == EK::fill) continue;
      if (it->kind == EK::month) it->kind = EK::minute;
      if (it->kind == EK::monthPadded) it->kind = EK::minutePadded;
      return;
    }
  };
  for (std::size_t i = 0; i < lex.size(); ++i) {
    const Lexeme& l = lex[i];
    if (addTextOrFill(s, l)) continue;
    if (l.kind == Lexeme::Kind::tag) {
      if (const auto tag = elapsedTag(l.text)) {
        Element e = simple(tag->first == 'h' ? EK::elapsedHours : tag->first == 'm' ? EK::elapsedMinutes : EK::elapsedSeconds);
        e.width = tag->second;
        if (tag->first == 's') monthBeforeSecondsIsMinutes();
        s.elements.push_back(std::move(e));
        minuteContext = true;
      }
      continue;
    }
    const char letter = letterOf(l);
    const std::size_t n = isDateLetter(letter) ? runLength(lex, i) : 0;
    if (letter == 'y') {
      s.elements.push_back(simple(n <= 2 ? EK::year2 : EK::year4));
    } else if (letter == 'd') {
      s.elements.push_back(simple(n == 1 ? EK::day : n == 2 ? EK::dayPadded : n == 3 ? EK::dayShort : EK::dayName));
    } else if (letter == 'm') {
      if (n >= 3) {
        s.elements.push_back(simple(n == 3 ? EK::monthShort : n == 5 ? EK::monthLetter : EK::monthName));
        minuteContext = false;
      } else if (minuteContext) {
        s.elements.push_back(simple(n == 1 ? EK::minute : EK::minutePadded));
      } else {
        s.elements.push_back(simple(n == 1 ? EK::month : EK::monthPadded));
      }
    } else if (letter == 'h') {
      s.elements.push_back(simple(n == 1 ? EK::hour : EK::hourPadded));
      minuteContext = true;
    } else if (letter == 's') {
      monthBeforeSecondsIsMinutes();
      s.elements.push_back(simple(n == 1 ? EK::second : EK::secondPadded));
      minuteContext = true;
      // "ss.0" to "ss.000": tenths to thousandths of a second.
      std::size_t zeros = 0;
      if (i + n < lex.size() && isSyntax(lex[i + n], ".")) {
        while (i + n + 1 + zeros < lex.size() && isSyntax(lex[i + n + 1 + zeros], "0")) ++zeros;
      }
      if (zeros > 0) {
        Element e = simple(EK::secondFraction);
        e.width = static_cast<int>(std::min<std::size_t>(zeros, 3));
        s.secondDigits = std::max(s.secondDigits, e.width);
        s.elements.push_back(std::move(e));
        i += 1 + zeros;
      }
    } else if (letter == 'a' && spells(lex, i, "am/pm")) {
      Element e = simple(EK::amPm);
      e.lowerCase = lex[i].text == "a" && lex[i + 1].text == "m";
      s.elements.push_back(std::move(e));
      s.twelveHour = true;
      i += 4;
      continue;
    } else if (letter == 'a' && spells(lex, i, "a/p")) {
      Element e = simple(EK::aP);
      e.lowerCase = lex[i].text == "a";
      s.elements.push_back(std::move(e));
      s.twelveHour = true;
      i += 2;
      continue;
    } else {
      if (l.text == ":") minuteContext = true;
      addLiteral(s.elements, l.text);
      continue;
    }
    i += n - 1;
  }
  for (const Element& e : s.elements) {
    if (e.kind >= EK::hour && e.kind <= EK::aP) s.timeFields = true;
  }
}

void compileNumber(CompiledSection& s, const std::vector<Lexeme>& lex) {
  // A fraction: a slash right after a placeholder and before a placeholder or a digit.
  std::size_t slash = lex.size();
  for (std::size_t i = 1; i + 1 < lex.size(); ++i) {
    if (isSyntax(lex[i], "/") && isPlaceholder(lex[i - 1]) && (isPlaceholder(lex[i + 1]) || isDigitSyntax(lex[i + 1]))) {
      slash = i;
      break;
    }
  }
  std::size_t numeratorStart = slash;
  if (slash < lex.size()) {
    s.fraction = true;
    while (numeratorStart > 0 && isPlaceholder(lex[numeratorStart - 1])) --numeratorStart;
  }

  Part part = Part::integer;
  bool decimalPlaced = false;
  bool previousPlaceholderOrScale = false;
  for (std::size_t i = 0; i < lex.size(); ++i) {
    const Lexeme& l = lex[i];
    const bool wasAfterDigits = previousPlaceholderOrScale;
    previousPlaceholderOrScale = false;
    if (l.kind == Lexeme::Kind::tag) continue;
    if (addTextOrFill(s, l)) continue;
    if (s.fraction && i == numeratorStart) part = Part::numerator;
    if (s.fraction && i == slash) {
      s.elements.push_back(simple(EK::fractionSlash));
      part = Part::denominator;
      if (isDigitSyntax(lex[i + 1]) && !isPlaceholder(lex[i + 1])) {
        std::string digits;
        std::size_t k = i + 1;
        while (k < lex.size() && isDigitSyntax(lex[k])) digits += lex[k++].text;
        // A denominator beyond a billion cannot be told from an exact value.
        s.fixedDenominator = std::clamp<long long>(number_text::parse_integer(digits).value_or(1), 1, 1'000'000'000);
        Element e = simple(EK::fixedDenominator);
        e.text = std::to_string(s.fixedDenominator);
        s.elements.push_back(std::move(e));
        i = k - 1;
      }
      continue;
    }
    if (isPlaceholder(l)) {
      Element e = simple(EK::digit);
      e.placeholder = l.text[0];
      e.part = part;
      e.index = s.counts[static_cast<int>(part)]++;
      s.zeroPlaceholder = s.zeroPlaceholder || e.placeholder == '0';
      s.elements.push_back(std::move(e));
      previousPlaceholderOrScale = true;
      continue;
    }
    if (l.text == "." && !decimalPlaced && !s.fraction && part == Part::integer) {
      s.elements.push_back(simple(EK::decimalPoint));
      decimalPlaced = true;
      part = Part::decimals;
      continue;
    }
    if (l.text == ",") {
      const bool nextPlaceholder = i + 1 < lex.size() && isPlaceholder(lex[i + 1]);
      if (nextPlaceholder && part == Part::integer && s.count(Part::integer) > 0) {
        s.thousands = true;
        continue;
      }
      if (wasAfterDigits && !nextPlaceholder) {
        ++s.scale;  // each comma after the digits divides by 1,000
        previousPlaceholderOrScale = true;
        continue;
      }
      addLiteral(s.elements, l.text);
      continue;
    }
    if (l.text == "%") {
      ++s.percent;
      addLiteral(s.elements, "%");
      continue;
    }
    if ((l.text == "E" || l.text == "e") && !s.fraction && part != Part::exponent && i + 1 < lex.size()) {
      // The letter and its sign are written where they stand ("#|e-|#" shows 1|e|5), and show
      // as format_codes::exponent_mark says ("0.00e+00" shows 1.23E+04, "#e-#" shows 1e5).
      const bool withSign = isSyntax(lex[i + 1], "+") || isSyntax(lex[i + 1], "-");
      const char32_t next = withSign ? static_cast<char32_t>(lex[i + 1].text[0])
                                    : (isPlaceholder(lex[i + 1]) ? static_cast<char32_t>(lex[i + 1].text[0]) : U'x');
      bool digitsFollow = false;
      for (std::size_t k = i + 1; k < lex.size() && !digitsFollow; ++k) digitsFollow = isPlaceholder(lex[k]);
      if (const auto mark = format_codes::exponent_mark(static_cast<char32_t>(l.text[0]), next); mark && digitsFollow) {
        Element e = simple(EK::exponent);
        e.text = std::string(1, mark->letter);
        e.plusSign = mark->plus_when_positive;
        e.negativeLetter = mark->negative_letter;
        s.elements.push_back(std::move(e));
        s.scientific = true;
        part = Part::exponent;
        if (withSign) ++i;
        continue;
      }
    }
    if (letterOf(l) == 'g' && spells(lex, i, "general")) {
      s.elements.push_back(simple(EK::general));
      s.general = true;
      i += 6;
      continue;
    }
    if (l.text == "@") {
      s.elements.push_back(simple(EK::textPlaceholder));
      continue;
    }
    addLiteral(s.elements, l.text);
  }
}

const FormatLocale& sectionLocale(std::string_view section) {
  // "[$€-407]", "[$-409]": the hexadecimal id after the tag's last "-".
  std::size_t open = section.find("[$");
  while (open != std::string_view::npos) {
    const std::size_t close = section.find(']', open);
    if (close == std::string_view::npos) break;
    const std::string_view tag = section.substr(open + 2, close - open - 2);
    const std::size_t dash = tag.rfind('-');
    if (dash != std::string_view::npos && dash + 1 < tag.size()) {
      long long lcid = 0;
      bool readable = true;
      for (char c : tag.substr(dash + 1)) {
        const char h = lowerAscii(c);
        int digit = 0;
        if (h >= '0' && h <= '9') digit = h - '0';
        else if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
        else readable = false;
        if (!readable || lcid > 0xFFFFFFF) {
          readable = false;
          break;
        }
        lcid = lcid * 16 + digit;
      }
      return readable ? formatLocaleForLCID(lcid) : defaultFormatLocale();
    }
    open = section.find("[$", close);
  }
  return defaultFormatLocale();
}

CompiledSection compileSection(std::string_view section, bool asText) {
  CompiledSection s;
  s.locale = &sectionLocale(section);
  const std::vector<Lexeme> lex = lexSection(section);
  if (asText) compileText(s, lex);
  else if (looksLikeDate(lex)) compileDate(s, lex);
  else compileNumber(s, lex);
  return s;
}

bool holdsTextPlaceholder(std::string_view section) {
  for (const Lexeme& l : lexSection(section))
    if (isSyntax(l, "@")) return true;
  return false;
}

}  // namespace format_code

bool isTextFormatCode(std::string_view code) {
  const std::vector<std::string> sections = splitFormatSections(code);
  return sections.size() == 1 && format_code::holdsTextPlaceholder(sections.front());
}

struct CompiledFormatCode {
  std::vector<std::string> sections;
  std::vector<std::optional<format_code::Condition>> conditions;  // of the first three sections
  bool anyCondition = false;
  std::vector<format_code::CompiledSection> compiled;
  std::optional<format_code::CompiledSection> text;  // the section a text value takes, when there is one
};

namespace {

using namespace format_code;

std::shared_ptr<const CompiledFormatCode> compileCode(std::string_view code) {
  auto compiled = std::make_shared<CompiledFormatCode>();
  compiled->sections = splitFormatSections(code);
  for (std::size_t i = 0; i < compiled->sections.size(); ++i) {
    if (i < 3) {
      compiled->conditions.push_back(sectionCondition(compiled->sections[i]));
      compiled->anyCondition = compiled->anyCondition || compiled->conditions.back().has_value();
    }
    compiled->compiled.push_back(compileSection(compiled->sections[i], false));
  }
  if (compiled->sections.size() == 4) {
    compiled->text = compileSection(compiled->sections[3], true);
  } else {
    for (const std::string& section : compiled->sections) {
      if (holdsTextPlaceholder(section)) {
        compiled->text = compileSection(section, true);
        break;
      }
    }
  }
  return compiled;
}

std::shared_ptr<const CompiledFormatCode> compiledCode(std::string_view code, NumberFormatCache* cache) {
  if (cache) {
    if (auto found = cache->find(code)) return found;
  }
  std::shared_ptr<const CompiledFormatCode> compiled = compileCode(code);
  if (cache) cache->store(std::string(code), compiled);
  return compiled;
}

struct Chosen {
  std::size_t index = 0;  // of the section; sections.size() for none
  bool usesNegativeSection = false;
  bool general = false;  // no section: the value shows in the General format
};

// Conditions choose among the first two sections; a value neither takes goes to the third, or
// with two to the second when it has no condition, or with one to General ("[<10]0" shows 10
// as "10"). Only a negative section proper (one of three or four, without a condition) drops
// the sign.
Chosen chooseSection(const CompiledFormatCode& code, double value) {
  const std::size_t n = code.sections.size();
  if (!code.anyCondition) {
    if (value < 0 && n >= 2) return {1, true};
    if (value == 0 && n >= 3) return {2, false};
    return {0, false};
  }
  const std::optional<Condition>& first = code.conditions[0];
  const bool firstTakes = first ? conditionHolds(*first, value) : (n <= 2 ? value >= 0 : value > 0);
  if (firstTakes) return {0, false};
  if (n == 1) return {n, false, true};
  const std::optional<Condition>& second = code.conditions[1];
  const bool secondTakes = second ? conditionHolds(*second, value) : (n == 2 || value < 0);
  if (secondTakes) return {1, !second && value < 0 && n >= 3};
  if (n >= 3) return {2, false};
  return {n, false};
}

// ---------------------------------------------------------------------------------------------
// Writing numbers.

// Places a digit string on a run of placeholders: the first placeholder writes the surplus
// leading digits, missing positions pad as the placeholder says ("0" zero, "?" space, "#"
// nothing), with the locale's group separator every three integer digits when asked.
class DigitRun {
 public:
  DigitRun(std::string digits, int placeholders, const std::string* group)
      : digits_(std::move(digits)), count_(static_cast<int>(digits_.size())), placeholders_(placeholders), group_(group) {}

  void write(std::string& out, int index, char placeholder) {
    if (count_ > placeholders_) {
      const int upto = index + count_ - placeholders_;
      for (; next_ <= upto && next_ < count_; ++next_) {
        out.push_back(digits_[static_cast<std::size_t>(next_)]);
        groupAfter(out, count_ - next_);
      }
      return;
    }
    const int p = index + count_ - placeholders_;
    if (p >= 0 && p < count_) out.push_back(digits_[static_cast<std::size_t>(p)]);
    else if (placeholder == '0') out.push_back('0');
    else if (placeholder == '?') out.push_back(' ');
    else return;
    groupAfter(out, placeholders_ - index);
  }

 private:
  void groupAfter(std::string& out, int remaining) {
    if (group_ && remaining - 1 > 0 && (remaining - 1) % 3 == 0) out += *group_;
  }
  std::string digits_;
  int count_;
  int placeholders_;
  const std::string* group_;
  int next_ = 0;
};

std::string stripLeadingZeros(std::string digits) {
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  return digits;
}

long long roundHalfAway(double x) { return static_cast<long long>(std::floor(std::fabs(x) + 0.5)) * (x < 0 ? -1 : 1); }

// The fraction nearest to x with a denominator up to maxDenominator (the smallest such
// denominator on a tie).
std::pair<long long, long long> nearestFraction(double x, long long maxDenominator) {
  long long bestNumerator = roundHalfAway(x);
  long long bestDenominator = 1;
  double bestError = std::fabs(x - static_cast<double>(bestNumerator));
  for (long long d = 2; d <= maxDenominator && bestError > 1e-12; ++d) {
    const long long n = roundHalfAway(x * static_cast<double>(d));
    const double error = std::fabs(x - static_cast<double>(n) / static_cast<double>(d));
    if (error < bestError - 1e-15) {
      bestError = error;
      bestNumerator = n;
      bestDenominator = d;
    }
  }
  return {bestNumerator, bestDenominator};
}

struct Output {
  std::string text;
  std::optional<std::size_t> fillAt;
  std::string fillCharacter;

  void fill(const Element& e) {
    if (fillAt) return;
    fillAt = text.size();
    fillCharacter = e.text;
  }
  void prepend(std::string_view prefix) {
    text.insert(0, prefix);
    if (fillAt) *fillAt += prefix.size();
  }
  FormattedText done() && {
    FormattedText result;
    result.text = std::move(text);
    if (fillAt) result.fill = RepeatFill{*fillAt, std::move(fillCharacter)};
    return result;
  }
};

FormattedText writeLiteralsOnly(const CompiledSection& s, double magnitude, bool negative) {
  Output out;
  bool shown = false;
  for (const Element& e : s.elements) {
    if (e.kind == EK::literal) out.text += e.text;
    if (e.kind == EK::fill) out.fill(e);
    if (e.kind == EK::general || e.kind == EK::textPlaceholder) {
      out.text += generalNumberText(magnitude);
      shown = shown || magnitude != 0;
    }
  }
  if (negative && shown) out.prepend("-");
  return std::move(out).done();
}

FormattedText writeFraction(const CompiledSection& s, double a, bool negative) {
  const bool wholePart = s.count(Part::integer) > 0;
  long long maxDenominator = s.fixedDenominator;
  if (maxDenominator == 0) {
    maxDenominator = 1;
    for (int i = 0; i < std::min(s.count(Part::denominator), 4); ++i) maxDenominator *= 10;
    maxDenominator = std::max<long long>(maxDenominator - 1, 1);
  }
  // Past 15 digits a number has no fraction to show; the whole number is written instead.
  const bool whole15 = !(a * static_cast<double>(wholePart ? 1 : maxDenominator) < 1e15);
  long long whole = wholePart && !whole15 ? static_cast<long long>(std::floor(a)) : 0;
  const double rest = a - static_cast<double>(whole);
  long long numerator = 0;
  long long denominator = 1;
  if (whole15) {
    // nothing: the whole number alone
  } else if (s.fixedDenominator > 0) {
    denominator = s.fixedDenominator;
    numerator = roundHalfAway(rest * static_cast<double>(denominator));
  } else {
    std::tie(numerator, denominator) = nearestFraction(rest, maxDenominator);
  }
  if (wholePart && numerator == denominator) {
    ++whole;
    numerator = 0;
  }
  const bool noFraction = (wholePart && numerator == 0) || whole15;
  std::string wholeDigits = whole15 ? number_text::spreadsheet_fixed(a, 0) : whole == 0 ? std::string() : std::to_string(whole);
  if (wholeDigits.empty() && noFraction) wholeDigits = "0";  // zero shows as "0", not as nothing
  DigitRun wholeRun(wholeDigits, s.count(wholePart ? Part::integer : Part::numerator),
                    s.thousands ? &s.locale->groupSeparator : nullptr);
  DigitRun numeratorRun(std::to_string(numerator), s.count(Part::numerator), nullptr);
  const std::string denominatorDigits = std::to_string(denominator);

  // Between a whole part of zero and the numerator ("|#\:#/#|" shows 0.75 as "|3/4|"): the
  // text is kept after a '0' placeholder, blanked after a '?' or before a '?' numerator, and
  // dropped otherwise.
  std::size_t lastWhole = s.elements.size(), firstNumerator = s.elements.size();
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    if (s.elements[i].kind != EK::digit) continue;
    if (s.elements[i].part == Part::integer) lastWhole = i;
    if (s.elements[i].part == Part::numerator && firstNumerator == s.elements.size()) firstNumerator = i;
  }
  const bool zeroWhole = wholePart && wholeDigits.empty() && lastWhole < firstNumerator && firstNumerator < s.elements.size();
  const char wholeKind = zeroWhole ? s.elements[lastWhole].placeholder : '0';
  const char numeratorKind = zeroWhole ? s.elements[firstNumerator].placeholder : '0';
  Output out;
  for (std::size_t i = 0; i < s.elements.size(); ++i) {
    const Element& e = s.elements[i];
    if (zeroWhole && i > lastWhole && i < firstNumerator && e.kind == EK::literal && wholeKind != '0') {
      if (wholeKind == '?' || numeratorKind == '?') out.text.append(graphemesOf(e.text).size(), ' ');
      continue;
    }
    switch (e.kind) {
      case EK::literal: out.text += e.text; break;
      case EK::fill: out.fill(e); break;
      case EK::digit:
        if (e.part == Part::integer || (whole15 && !wholePart && e.part == Part::numerator)) {
          wholeRun.write(out.text, e.index, e.placeholder);
        } else if (noFraction) {
          out.text.push_back(' ');  // a whole number keeps the fraction's width blank
        } else if (e.part == Part::numerator) {
          numeratorRun.write(out.text, e.index, e.placeholder);
        } else if (e.index == 0) {
          out.text += denominatorDigits;
          // The denominator reads from the left; its unused places pad after it.
          for (int pad = static_cast<int>(denominatorDigits.size()); pad < s.count(Part::denominator); ++pad)
            if (e.placeholder != '#') out.text.push_back(e.placeholder == '0' ? '0' : ' ');
        }
        break;
      case EK::fractionSlash: out.text.push_back(noFraction ? ' ' : '/'); break;
      case EK::fixedDenominator:
        out.text += noFraction ? std::string(e.text.size(), ' ') : e.text;
        break;
      case EK::general:
      case EK::textPlaceholder: out.text += generalNumberText(a); break;
      default: break;
    }
  }
  if (negative && (whole != 0 || numerator != 0 || whole15)) out.prepend(kMinusSign);
  return std::move(out).done();
}

FormattedText writeNumber(const CompiledSection& s, double value, bool usesNegativeSection) {
  const bool negative = value < 0 && !usesNegativeSection;
  double a = std::fabs(value);
  if (format_codes::scales_value(s.scientific)) {
    for (int i = 0; i < s.percent && std::isfinite(a); ++i) a *= 100;
    for (int i = 0; i < s.scale; ++i) a /= 1000;
  }
  if (!std::isfinite(a)) return FormattedText{"#NUM!", std::nullopt, std::nullopt, std::nullopt};
  if (!s.hasDigits()) return writeLiteralsOnly(s, a, negative);
  if (s.fraction) return writeFraction(s, a, negative);

  const int decimals = std::min(s.count(Part::decimals), kMaxRoundingDecimals);
  std::string rounded;
  int exponent = 0;
  if (s.scientific) {
    // "##0.0E+0" writes exponents in steps of its integer placeholders (engineering form).
    const int step = format_codes::exponent_step(s.count(Part::integer));
    if (a != 0) {
      const int e10 = static_cast<int>(std::floor(std::log10(a)));
      exponent = static_cast<int>(std::floor(static_cast<double>(e10) / step)) * step;
    }
    const auto mantissaText = [&] {
      double mantissa = a == 0 ? 0 : a / std::pow(10.0, exponent);
      if (!std::isfinite(mantissa) || (a != 0 && mantissa == 0)) mantissa = (a * 1e300) / std::pow(10.0, exponent + 300);
      return number_text::spreadsheet_fixed(mantissa, decimals);
    };
    rounded = mantissaText();
    // log10 can be one off near powers of ten, and rounding can reach the next step.
    if (a != 0 && number_text::parse_decimal(rounded).value_or(0) < 1 && step == 1) {
      exponent -= 1;
      rounded = mantissaText();
    }
    if (number_text::parse_decimal(rounded).value_or(0) >= std::pow(10.0, step)) {
      exponent += step;
      rounded = mantissaText();
    }
  } else {
    rounded = number_text::spreadsheet_fixed(a, decimals);
  }

  const std::size_t point = rounded.find('.');
  std::string integerDigits = stripLeadingZeros(rounded.substr(0, point));
  std::string fraction = point == std::string::npos ? std::string() : rounded.substr(point + 1);
  const bool showsZero = integerDigits.empty() && fraction.find_first_not_of('0') == std::string::npos;
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const std::size_t integerCount = integerDigits.size();
  const std::size_t fractionLimit = integerCount > 15 ? 1 : 15 - integerCount;
  if (fraction.size() > fractionLimit) fraction.resize(fractionLimit);
  // Zero under a code without any "0" placeholder shows only its texts and the spaces of its
  // "?" placeholders ("#,###" shows nothing).
  const bool bareZero = value == 0 && !s.zeroPlaceholder;

  DigitRun integerRun(integerDigits, s.count(Part::integer), s.thousands ? &s.locale->groupSeparator : nullptr);
  DigitRun exponentRun(std::to_string(std::abs(exponent)), s.count(Part::exponent), nullptr);
  bool pendingPoint = false;
  Output out;
  const auto writePoint = [&] {
    if (pendingPoint && !bareZero) out.text += s.locale->decimalSeparator;
    pendingPoint = false;
  };
  for (const Element& e : s.elements) {
    switch (e.kind) {
      case EK::literal: out.text += e.text; break;
      case EK::fill: out.fill(e); break;
      case EK::decimalPoint: pendingPoint = true; break;
      case EK::exponent:
        if (exponent < 0) out.text.push_back(e.negativeLetter);
        else out.text += e.text;
        if (exponent < 0) out.text += "-";
        else if (e.plusSign) out.text += "+";
        break;
      case EK::digit:
        if (e.part == Part::integer) {
          integerRun.write(out.text, e.index, e.placeholder);
        } else if (e.part == Part::decimals) {
          if (static_cast<std::size_t>(e.index) < fraction.size()) {
            writePoint();
            out.text.push_back(fraction[static_cast<std::size_t>(e.index)]);
          } else {
            writePoint();
            if (e.placeholder == '0') out.text.push_back('0');
            if (e.placeholder == '?') out.text.push_back(' ');
          }
        } else {
          exponentRun.write(out.text, e.index, e.placeholder);
        }
        break;
      case EK::general:
      case EK::textPlaceholder: out.text += generalNumberText(number_text::parse_decimal(rounded).value_or(a)); break;
      default: break;
    }
  }
  writePoint();
  if (negative && !showsZero) out.prepend(kMinusSign);
  return std::move(out).done();
}

// ---------------------------------------------------------------------------------------------
// Writing dates and times.

std::string padded(long long n, int width) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

struct ShownDate {
  long long year = 1900;
  int month = 1;
  int day = 0;
  int weekday = 0;  // Sunday 0
};

// The calendar date of a day serial. The 1900 system counts a 29 February 1900 (serial 60)
// and shows serial 0 as 0 January 1900; the 1904 system starts at 1 January 1904.
ShownDate dateOfSerial(long long serial, bool date1904) {
  using namespace std::chrono;
  ShownDate shown;
  if (date1904) {
    shown.weekday = static_cast<int>(((serial + 5) % 7 + 7) % 7);
    const year_month_day ymd{sys_days{year{1904} / January / 1} + days(static_cast<int>(serial))};
    shown.year = static_cast<int>(ymd.year());
    shown.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    shown.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return shown;
  }
  // Weekdays run on as if 1900 were a leap year, so serial 1 is a Sunday.
  shown.weekday = static_cast<int>(((serial + 6) % 7 + 7) % 7);
  if (serial == 0) return shown;
  if (serial == 60) {
    shown.month = 2;
    shown.day = 29;
    return shown;
  }
  const long long offset = serial < 60 ? serial : serial - 1;
  const year_month_day ymd{sys_days{year{1899} / December / 31} + days(static_cast<int>(offset))};
  shown.year = static_cast<int>(ymd.year());
  shown.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  shown.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return shown;
}

FormattedText numError() { return FormattedText{"#NUM!", std::nullopt, std::nullopt, std::nullopt}; }

FormattedText writeDate(const CompiledSection& s, double value, bool usesNegativeSection, bool date1904) {
  if (!std::isfinite(value) || std::fabs(value) >= (date1904 ? kLastSerial1904 : kLastSerial1900)) return numError();
  bool elapsed = false;
  for (const Element& e : s.elements)
    elapsed = elapsed || e.kind == EK::elapsedHours || e.kind == EK::elapsedMinutes || e.kind == EK::elapsedSeconds;
  const double v = usesNegativeSection ? std::fabs(value) : value;
  // A date before the first day of the date system does not exist; elapsed times may be negative.
  if (v < 0 && !elapsed) return numError();

  // Round once, to the finest unit shown, and split that count into fields, so 0:13:00 never
  // shows as "0:12:60". Without time fields the day is kept (no rounding into the next day).
  long long unitsPerSecond = 1;
  for (int i = 0; i < s.secondDigits; ++i) unitsPerSecond *= 10;
  const long long unitsPerDay = 86'400 * unitsPerSecond;
  const double scaled = std::fabs(v) * static_cast<double>(unitsPerDay);
  const long long total = static_cast<long long>(s.timeFields ? std::floor(scaled + 0.5) : std::floor(scaled));
  const long long serial = total / unitsPerDay;
  const long long elapsedSeconds = total / unitsPerSecond;
  const long long fraction = total % unitsPerSecond;
  const long long daySeconds = (total % unitsPerDay) / unitsPerSecond;
  const long long hour = daySeconds / 3600;
  const long long minute = daySeconds / 60 % 60;
  const long long second = daySeconds % 60;
  const long long hour12 = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
  const long long shownHour = s.twelveHour ? hour12 : hour;
  // Fields below an elapsed count are the remainders of it: "[h]:mm" shows minutes of the hour.
  const FormatLocale& locale = *s.locale;
  std::optional<ShownDate> date;
  const auto theDate = [&]() -> const ShownDate& {
    if (!date) date = dateOfSerial(serial, date1904);
    return *date;
  };

  Output out;
  for (const Element& e : s.elements) {
    switch (e.kind) {
      case EK::literal: out.text += e.text; break;
      case EK::fill: out.fill(e); break;
      case EK::year2: out.text += padded(theDate().year % 100, 2); break;
      case EK::year4: out.text += std::to_string(theDate().year); break;
      case EK::month: out.text += std::to_string(theDate().month); break;
      case EK::monthPadded: out.text += padded(theDate().month, 2); break;
      case EK::monthShort: out.text += locale.monthsShort[static_cast<std::size_t>(theDate().month - 1)]; break;
      case EK::monthName: out.text += locale.months[static_cast<std::size_t>(theDate().month - 1)]; break;
      case EK::monthLetter: {
        const std::string& name = locale.months[static_cast<std::size_t>(theDate().month - 1)];
        const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(name);
        out.text += name.substr(0, bounds.size() > 1 ? bounds[1] : 0);
        break;
      }
      case EK::day: out.text += std::to_string(theDate().day); break;
      case EK::dayPadded: out.text += padded(theDate().day, 2); break;
      case EK::dayShort: out.text += locale.daysShort[static_cast<std::size_t>(theDate().weekday)]; break;
      case EK::dayName: out.text += locale.days[static_cast<std::size_t>(theDate().weekday)]; break;
      case EK::hour: out.text += std::to_string(elapsed ? hour : shownHour); break;
      case EK::hourPadded: out.text += padded(elapsed ? hour : shownHour, 2); break;
      case EK::minute: out.text += std::to_string(minute); break;
      case EK::minutePadded: out.text += padded(minute, 2); break;
      case EK::second: out.text += std::to_string(second); break;
      case EK::secondPadded: out.text += padded(second, 2); break;
      case EK::secondFraction:
        out.text += locale.decimalSeparator;
        // Rounded to the finest fraction shown; coarser ones are cut.
        out.text += padded(fraction, s.secondDigits).substr(0, static_cast<std::size_t>(e.width));
        break;
      case EK::elapsedHours: out.text += padded(elapsedSeconds / 3600, e.width); break;
      case EK::elapsedMinutes: out.text += padded(elapsedSeconds / 60, e.width); break;
      case EK::elapsedSeconds: out.text += padded(elapsedSeconds, e.width); break;
      case EK::amPm: {
        const std::string& period = hour < 12 ? locale.am : locale.pm;
        out.text += e.lowerCase ? loweredAscii(period) : period;
        break;
      }
      case EK::aP: out.text += hour < 12 ? (e.lowerCase ? "a" : "A") : (e.lowerCase ? "p" : "P"); break;
      default: break;
    }
  }
  if (v < 0 && total != 0) out.prepend(kMinusSign);
  return std::move(out).done();
}

FormattedText writeSection(const CompiledSection& s, double value, bool usesNegativeSection, bool date1904) {
  if (s.isDate) return writeDate(s, value, usesNegativeSection, date1904);
  return writeNumber(s, value, usesNegativeSection);
}

FormattedText formatWithCode(std::string_view code, double value, bool date1904, NumberFormatCache* cache) {
  // An empty code (a package may store one) would hide every number: it reads as General.
  if (code.empty()) return FormattedText{generalNumberText(value), std::nullopt, std::nullopt, value};
  const std::shared_ptr<const CompiledFormatCode> compiled = compiledCode(code, cache);
  const Chosen chosen = chooseSection(*compiled, value);
  if (chosen.general) return FormattedText{generalNumberText(value), std::nullopt, std::nullopt, value};
  if (chosen.index >= compiled->compiled.size()) return FormattedText{};
  const CompiledSection& section = compiled->compiled[chosen.index];
  FormattedText result = writeSection(section, value, chosen.usesNegativeSection, date1904);
  result.color = formatSectionColor(compiled->sections[chosen.index]);
  // A section of General alone ("General", "[Red]General") shows the General text.
  if (section.elements.size() == 1 && section.elements.front().kind == EK::general &&
      result.text == generalNumberText(value)) {
    result.generalNumber = value;
  }
  return result;
}

}  // namespace

std::shared_ptr<const CompiledFormatCode> NumberFormatCache::find(std::string_view code) const {
  const auto found = entries_.find(code);
  return found == entries_.end() ? nullptr : found->second;
}

void NumberFormatCache::store(std::string code, std::shared_ptr<const CompiledFormatCode> compiled) {
  if (entries_.size() >= kCapacity) entries_.clear();
  entries_.insert_or_assign(std::move(code), std::move(compiled));
}

std::vector<std::string> splitFormatSections(std::string_view code) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\\' && i + 1 < code.size()) {
      sections.back().push_back(c);
      // The escaped character is copied without being examined (all of its UTF-8 bytes).
      std::size_t end = i + 2;
      while (end < code.size() && (static_cast<unsigned char>(code[end]) & 0xC0) == 0x80) ++end;
      sections.back().append(code.substr(i + 1, end - i - 1));
      i = end - 1;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

SectionChoice formatSectionForValue(std::string_view code, double value) {
  const std::shared_ptr<const CompiledFormatCode> compiled = compileCode(code);
  const Chosen chosen = chooseSection(*compiled, value);
  if (chosen.general) return SectionChoice{"General", false};
  if (chosen.index >= compiled->sections.size()) return SectionChoice{};
  return SectionChoice{compiled->sections[chosen.index], chosen.usesNegativeSection};
}

std::vector<SectionToken> tokenizeFormatSection(std::string_view section) {
  std::vector<SectionToken> tokens;
  for (const Lexeme& l : lexSection(section)) {
    if (l.kind == Lexeme::Kind::syntax) tokens.push_back(SectionToken{l.text, false});
    if (l.kind == Lexeme::Kind::literal) {
      for (std::string& c : graphemesOf(l.text)) tokens.push_back(SectionToken{std::move(c), true});
    }
  }
  return tokens;
}

const FormatLocale& localeForNumberFormat(std::string_view section) { return sectionLocale(section); }

std::optional<std::string> formatSectionColor(std::string_view section) {
  if (section.find('[') == std::string_view::npos) return std::nullopt;
  for (const std::string& tag : sectionTags(section))
    if (std::optional<std::string> color = colorOfTag(tag)) return color;
  return std::nullopt;
}

std::optional<std::string> numberFormatColor(const std::optional<std::string>& numberCode, double number,
                                             NumberFormatCache* cache) {
  if (!numberCode) return std::nullopt;
  const std::shared_ptr<const CompiledFormatCode> compiled = compiledCode(*numberCode, cache);
  const Chosen chosen = chooseSection(*compiled, number);
  if (chosen.index >= compiled->sections.size()) return std::nullopt;
  return formatSectionColor(compiled->sections[chosen.index]);
}

std::optional<FormattedText> formatNumberSection(const CellStyle& style, NumberFormatCache* cache, double value,
                                                 bool date1904) {
  if (!style.numberCode) return std::nullopt;
  if (style.format != "number" && style.format != "currency" && style.format != "percent") return std::nullopt;
  return formatWithCode(*style.numberCode, value, date1904, cache);
}

FormattedText formatDateSection(const std::optional<std::string>& numberCode, bool date1904, double value,
                                NumberFormatCache* cache) {
  if (!std::isfinite(value) || std::fabs(value) >= (date1904 ? kLastSerial1904 : kLastSerial1900)) return numError();
  // Without a code, the medium date of the default locale.
  return formatWithCode(numberCode ? std::string_view(*numberCode) : std::string_view("mmm d, yyyy"), value, date1904,
                        cache);
}

FormattedText formatTextSection(std::string_view text, const std::optional<std::string>& numberCode,
                                NumberFormatCache* cache) {
  FormattedText result;
  if (!numberCode) {
    result.text = std::string(text);
    return result;
  }
  const std::shared_ptr<const CompiledFormatCode> compiled = compiledCode(*numberCode, cache);
  if (!compiled->text) {
    result.text = std::string(text);
    return result;
  }
  Output out;
  for (const Element& e : compiled->text->elements) {
    if (e.kind == EK::literal) out.text += e.text;
    if (e.kind == EK::fill) out.fill(e);
    if (e.kind == EK::textPlaceholder) out.text += text;
  }
  return std::move(out).done();
}

namespace {

// The significant digits of a finite, non-zero magnitude rounded to `significant` digits, without
// trailing zeros, and the decimal exponent of the first: 5715.0464 gives "57150464" and 3.
struct GeneralDigits {
  std::string digits;
  int exponent = 0;
};
GeneralDigits generalDigitsOf(double magnitude, int significant) {
  // Scientific form, "d.dddde+xx", or plain where the conversion chooses it.
  const std::string written = number_text::general(magnitude, significant);
  GeneralDigits out;
  const std::size_t e = written.find('e');
  const std::string_view mantissa = std::string_view(written).substr(0, e);
  const std::size_t point = mantissa.find('.');
  for (char c : mantissa)
    if (c != '.') out.digits.push_back(c);
  const int integerDigits = static_cast<int>(point == std::string_view::npos ? mantissa.size() : point);
  out.exponent = integerDigits - 1 + (e == std::string::npos ? 0 : std::atoi(written.c_str() + e + 1));
  const std::size_t first = out.digits.find_first_not_of('0');
  out.exponent -= static_cast<int>(first);
  out.digits.erase(0, first);
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

// The digits written plainly ("5715.05", "0.000123", "1200").
std::string plainGeneralText(bool negative, const GeneralDigits& d) {
  std::string out = negative ? "-" : "";
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  } else if (d.digits.size() <= static_cast<std::size_t>(d.exponent) + 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent) + 1 - d.digits.size(), '0');
  } else {
    out += d.digits.substr(0, static_cast<std::size_t>(d.exponent) + 1);
    out += ".";
    out += d.digits.substr(static_cast<std::size_t>(d.exponent) + 1);
  }
  return out;
}

// The digits with an exponent ("5.72E+03", "1E-16").
std::string scientificGeneralText(bool negative, const GeneralDigits& d) {
  std::string out = negative ? "-" : "";
  out += d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += d.exponent < 0 ? "E-" : "E+";
  out += padded(std::abs(d.exponent), 2);
  return out;
}

constexpr int kGeneralPlainExponentLimit = 14;

}  // namespace

std::string generalNumberText(double value) {
  if (!std::isfinite(value)) return "#NUM!";
  if (value == 0) return "0";
  const GeneralDigits d = generalDigitsOf(std::fabs(value), 15);
  if (d.exponent >= -kGeneralPlainExponentLimit && d.exponent <= kGeneralPlainExponentLimit) {
    return plainGeneralText(value < 0, d);
  }
  return scientificGeneralText(value < 0, d);
}

std::optional<std::string> fitGeneralNumberText(double value, double width,
                                                const std::function<double(std::string_view)>& measure) {
  std::string full = generalNumberText(value);
  if (measure(full) <= width) return full;
  if (!std::isfinite(value) || value == 0) return std::nullopt;
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  const GeneralDigits whole = generalDigitsOf(magnitude, 15);
  // Fewer decimals first, for a number shown plainly: down to the whole number, or to one
  // significant digit of a fraction. The whole part is never rounded into zeros: a number
  // whose whole part does not fit goes to the exponent form instead.
  if (whole.exponent >= -kGeneralPlainExponentLimit && whole.exponent <= kGeneralPlainExponentLimit) {
    const int fewest = std::max(whole.exponent + 1, 1);
    for (int significant = static_cast<int>(whole.digits.size()) - 1; significant >= fewest; --significant) {
      const GeneralDigits rounded = generalDigitsOf(magnitude, significant);
      // Rounding up may carry into a new digit (9.96 to 10); past the plain range it is not plain.
      if (rounded.exponent > kGeneralPlainExponentLimit) break;
      std::string text = plainGeneralText(negative, rounded);
      if (measure(text) <= width) return text;
    }
  }
  // Then the exponent form with fewer and fewer digits.
  for (int significant = static_cast<int>(whole.digits.size()); significant >= 1; --significant) {
    std::string text = scientificGeneralText(negative, generalDigitsOf(magnitude, significant));
    if (measure(text) <= width) return text;
  }
  return std::nullopt;
}

}  // namespace tarnell
