/*
 * Turns one section of a number format code into a flat list of elements for the writers to walk.
 * lexSection first settles quotes, escapes, fills and brackets, so that later steps can take a
 * syntax lexeme as a character written bare. compileSection then picks the text, date or number
 * compiler, and these put totals such as scale, percent and digit counts beside the elements.
 * Conditions and colours are read separately from the tags, and the locale from the raw section
 * text.
 */
#include "formatting/FormatSections.h"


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
namespace format_code {

// Changes A to Z only, whatever the C locale, and so leaves the bytes of multi-byte UTF-8
// characters alone.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string loweredAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Lexing: graphemes with quotes, escapes, "_x", "*x" and bracketed tags resolved.


std::vector<std::string> graphemesOf(std::string_view text) {
  std::vector<std::string> out;
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
  out.reserve(bounds.size());
  // Each neighbouring pair of bounds encloses one grapheme. Testing i + 1 against the size, rather
  // than i against size() - 1, avoids the unsigned wrap on an empty list.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) out.emplace_back(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
  return out;
}

// Works on graphemes and not bytes, so that an escape, "_" or "*" takes a whole visible character
// with it. A section such as 0" kg" gives the syntax lexeme 0 and the literal " kg".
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
      // Ends with i on the closing quote, which the outer loop's step then passes.
      for (++i; i < chars.size() && chars[i] != "\""; ++i) quoted += chars[i];
      if (!quoted.empty()) push(Lexeme::Kind::literal, std::move(quoted));
      continue;
    }
    // At the very end of a section these characters have nothing to act on and fall through to
    // plain syntax.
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
      // A bracket that is not closed falls through and is kept as a syntax character.
      if (close < chars.size()) {
        std::string content;
        for (std::size_t k = i + 1; k < close; ++k) content += chars[k];
        i = close;
        if (!content.empty() && content.front() == '$') {
          // A currency tag shows its symbol where it is written: [$€-407] shows "€".
          std::string symbol = content.substr(1, content.find('-') == std::string::npos ? std::string::npos
                                                                                      : content.find('-') - 1);
          // A tag like [$-409] names only a locale: its dash is at 1, so zero characters are taken
          // and nothing is pushed.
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
  // [mm] gives 'm' and 2. Colour tags are told apart by their later letters: [magenta] starts with
  // m but fails at the first "a".
  if (tag.empty()) return std::nullopt;
  const char letter = lowerAscii(tag.front());
  if (letter != 'h' && letter != 'm' && letter != 's') return std::nullopt;
  for (char c : tag)
    if (lowerAscii(c) != letter) return std::nullopt;
  return std::make_pair(letter, static_cast<int>(tag.size()));
}


// A condition tag: "<", ">", "=", "<=", ">=", "<>" and a decimal number.
std::optional<Condition> conditionTag(std::string_view tag) {
  // The two-character operators must be tried first: "<" would also match "<=5" and leave "=5",
  // which is not a number.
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
    // At least one digit is needed before the point, so ".5" is refused, and so is a tag with
    // anything left over, like the "x" in "5x".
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
  // Only "<>" is left of the operators conditionTag produces. A NaN value fails all the
  // comparisons above and holds here.
  return v != n;
}

// Tags of a section outside quotes (lexing drops quoted text and escapes).
std::vector<std::string> sectionTags(std::string_view section) {
  std::vector<std::string> tags;
  // Currency tags are absent from the result, because lexing has already turned them into their
  // symbol.
  for (Lexeme& lexeme : lexSection(section))
    if (lexeme.kind == Lexeme::Kind::tag) tags.push_back(std::move(lexeme.text));
  return tags;
}

std::optional<Condition> sectionCondition(std::string_view section) {
  // Spares the lexing when there can be no tag. A quoted bracket gets past this test but yields no
  // tag below. Where a section has several conditions, the first one counts.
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
  // The length limits leave one or two characters for the number, and a sign is refused, so
  // "color+5" names no colour.
  if (name.size() > 5 && name.size() <= 7 && name.starts_with("color")) {
    const std::optional<long long> n = number_text::parse_integer(std::string_view(name).substr(5));
    if (n && name[5] != '+' && name[5] != '-') return numberFormatPaletteColor(*n);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Compiled sections.



bool isPlaceholder(const Lexeme& l) {
  return l.kind == Lexeme::Kind::syntax && (l.text == "0" || l.text == "#" || l.text == "?");
}
bool isSyntax(const Lexeme& l, std::string_view text) { return l.kind == Lexeme::Kind::syntax && l.text == text; }
// '0' passes both this test and isPlaceholder, which is why compileNumber asks both before it
// takes a denominator as fixed.
bool isDigitSyntax(const Lexeme& l) {
  return l.kind == Lexeme::Kind::syntax && l.text.size() == 1 && l.text[0] >= '0' && l.text[0] <= '9';
}
// Gives 0 for quoted or escaped text, for tags and for multi-byte characters, so a quoted "day" is
// not mistaken for date letters. Digits and punctuation come back unchanged.
char letterOf(const Lexeme& l) {
  return l.kind == Lexeme::Kind::syntax && l.text.size() == 1 ? lowerAscii(l.text[0]) : 0;
}

// Whether the lexemes from `at` spell `word` (ASCII, any letter case).
bool spells(const std::vector<Lexeme>& lex, std::size_t at, std::string_view word) {
  // A true result also means that all lexemes of the word exist; compileDate depends on this when
  // it reads lex[i + 1].
  if (at + word.size() > lex.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (letterOf(lex[at + k]) != lowerAscii(word[k]) && !isSyntax(lex[at + k], std::string(1, word[k]))) return false;
  return true;
}

// Counts without regard to case, so "Yy" is a run of 2. Meant for a lexeme with a letter: from one
// where letterOf gives 0, it would count the neighbouring zeros.
std::size_t runLength(const std::vector<Lexeme>& lex, std::size_t at) {
  const char letter = letterOf(lex[at]);
  std::size_t n = 0;
  while (at + n < lex.size() && letterOf(lex[at + n]) == letter) ++n;
  return n;
}

// Joins more than lexing can, since syntax characters that end up as plain text come here too: in
// yyyy-"Q" the bare dash and the quoted Q become one element.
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
  // A later fill is dropped but still reported as handled, or its character would be compiled as
  // something else.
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
      // In "ss.00" the first 0 follows the point and the second follows a 0, so neither counts. In
      // "0.00" the leading 0 stands at i = 0 and does count, which keeps the section a number.
      if (!secondFraction) digits = true;
    }
  }
  // Placeholders outweigh date letters: "0 d" has both and is compiled as a number, with the d as
  // literal text.
  return date && !digits;
}

// Only "@" has a meaning in a text section; 0, # and date letters are written as they stand.
void compileText(CompiledSection& s, const std::vector<Lexeme>& lex) {
  for (const Lexeme& l : lex) {
    if (l.kind == Lexeme::Kind::tag) continue;
    if (addTextOrFill(s, l)) continue;
    if (isSyntax(l, "@")) s.elements.push_back(simple(EK::textPlaceholder));
    else addLiteral(s.elements, l.text);
  }
}

// The difficulty is "m", month or minute by its neighbours. After an hour, a second, a colon or an
// elapsed tag, minuteContext makes it a minute at once. Before seconds, a month already placed is
// changed afterwards. So "d/m h:m" gives a month and then a minute, and in "m:s" the month turns
// into a minute when the s is reached.
void compileDate(CompiledSection& s, const std::vector<Lexeme>& lex) {
  s.isDate = true;
  bool minuteContext = false;
  // An "m" or "mm" just before seconds is minutes ("mm:ss"), with only literals between.
  const auto monthBeforeSecondsIsMinutes = [&] {
    // Looks back to the nearest field and stops there whatever it is: in "mm dd ss" that is the
    // day, and the month stays a month.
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
        // Has to run before the new element is added, because the search starts from the last
        // element.
        if (tag->first == 's') monthBeforeSecondsIsMinutes();
        s.elements.push_back(std::move(e));
        minuteContext = true;
      }
      // Colour and condition tags leave no element; colorOfTag and sectionCondition deal with
      // them.
      continue;
    }
    const char letter = letterOf(l);
    // n is 0 for anything but a date letter. Branches for other characters must therefore continue
    // before the i += n - 1 at the end of the loop, which would step back by one and repeat the
    // same lexeme forever.
    const std::size_t n = isDateLetter(letter) ? runLength(lex, i) : 0;
    if (letter == 'y') {
      s.elements.push_back(simple(n <= 2 ? EK::year2 : EK::year4));
    } else if (letter == 'd') {
      s.elements.push_back(simple(n == 1 ? EK::day : n == 2 ? EK::dayPadded : n == 3 ? EK::dayShort : EK::dayName));
    } else if (letter == 'm') {
      // Three or more letters are a month even after a time, and they end the minute context. Five
      // pick monthLetter; four, or six and more, pick monthName.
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
      // All the zeros are consumed though at most three count. In "ss.0000" from i = 0, n is 2 and
      // zeros is 4: i moves by 5 here and by 1 below, and ends on the last zero.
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
      // Set on the section and not on an hour element, as the marker can come after the hour it
      // applies to.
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
      // A bare colon is enough to make a following m a minute, as in ":mm". A quoted or escaped
      // colon was handled above and does not do so.
      if (l.text == ":") minuteContext = true;
      addLiteral(s.elements, l.text);
      continue;
    }
    i += n - 1;
  }
  // Depends on the order of Element::Kind: the time fields must stay together from hour to aP,
  // with the date fields outside. It runs after the loop because a month may have become a minute
  // by then.
  for (const Element& e : s.elements) {
    if (e.kind >= EK::hour && e.kind <= EK::aP) s.timeFields = true;
  }
}

// Makes one pass with `part` as its state: a placeholder is numbered within the current part, and
// a decimal point, an exponent or the bounds of a fraction change the part. "#,##0.00" gives 4
// integer and 2 decimal placeholders, with thousands set.
void compileNumber(CompiledSection& s, const std::vector<Lexeme>& lex) {
  // A fraction: a slash right after a placeholder and before a placeholder or a digit.
  std::size_t slash = lex.size();
  for (std::size_t i = 1; i + 1 < lex.size(); ++i) {
    if (isSyntax(lex[i], "/") && isPlaceholder(lex[i - 1]) && (isPlaceholder(lex[i + 1]) || isDigitSyntax(lex[i + 1]))) {
      slash = i;
      break;
    }
  }
  // Walks back over the placeholders that touch the slash. In "# ?/?" the slash is at 3 and the
  // numerator starts at 2, so the "#" remains the integer part. Without a fraction both stay at
  // lex.size().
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
    // The flag is cleared for every lexeme, so a comma scales only directly after a placeholder or
    // another scaling comma.
    const bool wasAfterDigits = previousPlaceholderOrScale;
    previousPlaceholderOrScale = false;
    if (l.kind == Lexeme::Kind::tag) continue;
    if (addTextOrFill(s, l)) continue;
    if (s.fraction && i == numeratorStart) part = Part::numerator;
    if (s.fraction && i == slash) {
      s.elements.push_back(simple(EK::fractionSlash));
      part = Part::denominator;
      // A denominator starting with 1 to 9 is fixed. Its digits are read as one run, so the zeros
      // of "?/100" belong to the number and are not placeholders. An unreadable run counts as 1,
      // and the clamp keeps the result from being zero.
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
    // Only the first point splits the number. In "0.0.0" the second is literal text, and the last
    // 0 counts as another decimal.
    if (l.text == "." && !decimalPlaced && !s.fraction && part == Part::integer) {
      s.elements.push_back(simple(EK::decimalPoint));
      decimalPlaced = true;
      part = Part::decimals;
      continue;
    }
    if (l.text == ",") {
      // In "#,##0,," the first comma has a placeholder after it and sets thousands, while the last
      // two follow the digits and make scale 2, a division by 1,000,000. Neither kind leaves an
      // element. A comma in any other place is text.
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
      // Counted and not just flagged, so "0%%" gives 2; each sign is still written where it
      // stands.
      ++s.percent;
      addLiteral(s.elements, "%");
      continue;
    }
    if ((l.text == "E" || l.text == "e") && !s.fraction && part != Part::exponent && i + 1 < lex.size()) {
      // The letter is written where it stands and its sign before the exponent's digits
      // ("#|e+|#" shows 1|e|+5), as format_codes::exponent_mark says.
      const bool withSign = isSyntax(lex[i + 1], "+") || isSyntax(lex[i + 1], "-");
      const char32_t next = withSign ? static_cast<char32_t>(lex[i + 1].text[0])
                                    : (isPlaceholder(lex[i + 1]) ? static_cast<char32_t>(lex[i + 1].text[0]) : U'x');
      // Without a placeholder somewhere after it the letter remains text, since there would be no
      // digits to write an exponent with.
      bool digitsFollow = false;
      for (std::size_t k = i + 1; k < lex.size() && !digitsFollow; ++k) digitsFollow = isPlaceholder(lex[k]);
      if (const auto mark = format_codes::exponent_mark(static_cast<char32_t>(l.text[0]), next); mark && digitsFollow) {
        Element e = simple(EK::exponent);
        e.exponentMark = *mark;
        s.elements.push_back(std::move(e));
        s.scientific = true;
        part = Part::exponent;
        // The sign belongs to the mark, so it is passed over; otherwise it would be added again as
        // literal text.
        if (withSign) ++i;
        continue;
      }
    }
    // Taken whole from its first letter, so that the "e" inside the word does not reach the
    // exponent test.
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

// Reads the raw text because lexSection reduces a currency tag to its symbol and drops the id.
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
        // Tested before the multiplication: at most 0xFFFFFFF becomes at most 0xFFFFFFFF, so the
        // id cannot overflow. For "407" the steps are 4, 64 and 1031.
        if (!readable || lcid > 0xFFFFFFF) {
          readable = false;
          break;
        }
        lcid = lcid * 16 + digit;
      }
      // The first tag with something after its last dash decides, readable or not. A tag without
      // an id, like [$€], lets the search go on.
      return readable ? formatLocaleForLCID(lcid) : defaultFormatLocale();
    }
    open = section.find("[$", close);
  }
  return defaultFormatLocale();
}

CompiledSection compileSection(std::string_view section, bool asText) {
  CompiledSection s;
  // The address stays valid because the locales are in static storage, so compiled sections can be
  // copied and kept.
  s.locale = &sectionLocale(section);
  const std::vector<Lexeme> lex = lexSection(section);
  if (asText) compileText(s, lex);
  else if (looksLikeDate(lex)) compileDate(s, lex);
  else compileNumber(s, lex);
  return s;
}

// A quoted or escaped "@" does not count, as lexing has made it a literal.
bool holdsTextPlaceholder(std::string_view section) {
  for (const Lexeme& l : lexSection(section))
    if (isSyntax(l, "@")) return true;
  return false;
}

}  // namespace format_code
}  // namespace tarnell
