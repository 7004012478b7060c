#include "calculation/FormulaTokenizer.h"

#include <algorithm>
#include <optional>

#include "calculation/FormulaTextSupport.h"
#include "common/number_text.h"

namespace tarnell {

bool FormulaToken::operator==(const FormulaToken& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::number:
      return number == other.number;
    case Kind::end:
      return true;
    default:
      return text == other.text;
  }
}

namespace {

using formula_text::Utf16Text;

// Walks the user-perceived characters of a formula.
class CharacterCursor {
 public:
  explicit CharacterCursor(const Utf16Text& text)
      : text_(text), bounds_(formula_text::characterBoundaries(text.units())) {}

  std::size_t count() const { return bounds_.size() - 1; }
  // The first code point of character i.
  UChar32 first(std::size_t i) const { return text_.units().char32At(bounds_[i]); }
  // True when character i is exactly the single ASCII character c.
  bool is(std::size_t i, char c) const {
    return i < count() && bounds_[i + 1] - bounds_[i] == 1 && text_.at(bounds_[i]) == static_cast<char16_t>(c);
  }
  std::string utf8(std::size_t from, std::size_t to) const {
    return formula_text::toUtf8(text_.units(), bounds_[from], bounds_[to]);
  }
  // The byte offset in the source text where character i begins (the length for i == count()).
  std::size_t byteOffset(std::size_t i) const { return text_.bytes(0, bounds_[i]).size(); }

 private:
  const Utf16Text& text_;
  std::vector<int32_t> bounds_;
};

// A numeric character that is not also a letter: CJK numerals such as 一 and Roman numeral
// letters begin and continue names ("一月"), not numbers.
bool isNumberCharacter(UChar32 c) { return formula_text::isNumeric(c) && !formula_text::isLetter(c); }

bool isWordCharacter(const CharacterCursor& chars, std::size_t i) {
  const UChar32 c = chars.first(i);
  return formula_text::isLetter(c) || formula_text::isNumeric(c) || chars.is(i, '$') || chars.is(i, '_') ||
         chars.is(i, '.') || chars.is(i, '\\');
}

// One pass over the characters of a formula: emit(token, first character, end character) for
// every token. With `bracketedRuns`, "[" opens a run up to its matching "]" (nested brackets
// counted, an apostrophe escaping the next character; an unterminated run lasts to the end),
// which becomes one symbol holding the whole run. Returns the failure, if any.
template <typename Emit>
std::optional<FileError> scanTokens(const CharacterCursor& chars, bool bracketedRuns, Emit&& emitToken) {
  const std::size_t n = chars.count();
  auto emit = [&](FormulaToken token, std::size_t from, std::size_t to) {
    token.spaceBefore = from > 0 && formula_text::isWhiteSpace(chars.first(from - 1));
    emitToken(std::move(token), from, to);
  };
  std::size_t i = 0;
  while (i < n) {
    const UChar32 c = chars.first(i);
    if (formula_text::isWhiteSpace(c)) {
      ++i;
      continue;
    }
    if (chars.is(i, '"') || chars.is(i, '\'')) {
      const char quote = chars.is(i, '"') ? '"' : '\'';
      std::string payload;
      std::size_t j = i + 1;
      std::size_t pieceStart = j;
      bool closed = false;
      while (j < n) {
        if (chars.is(j, quote)) {
          payload += chars.utf8(pieceStart, j);
          if (chars.is(j + 1, quote)) {
            payload += quote;
            j += 2;
            pieceStart = j;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        ++j;
      }
      if (!closed) return FileError("Unclosed quote");
      emit(quote == '"' ? FormulaToken::makeString(std::move(payload)) : FormulaToken::makeWord(std::move(payload)), i,
           j);
      i = j;
      continue;
    }
    if (bracketedRuns && chars.is(i, '[')) {
      std::size_t j = i + 1;
      int depth = 1;
      while (j < n && depth > 0) {
        if (chars.is(j, '\'')) {
          j += 2;
          continue;
        }
        if (chars.is(j, '[')) ++depth;
        if (chars.is(j, ']')) --depth;
        ++j;
      }
      j = std::min(j, n);
      emit(FormulaToken::makeSymbol(chars.utf8(i, j)), i, j);
      i = j;
      continue;
    }
    if (isNumberCharacter(c) || (chars.is(i, '.') && i + 1 < n && isNumberCharacter(chars.first(i + 1)))) {
      std::size_t j = i;
      while (j < n && (isNumberCharacter(chars.first(j)) || chars.is(j, '.'))) ++j;
      if (chars.is(j, 'e') || chars.is(j, 'E')) {
        ++j;
        if (chars.is(j, '+') || chars.is(j, '-')) ++j;
        while (j < n && isNumberCharacter(chars.first(j))) ++j;
      }
      const auto value = number_text::parse_decimal(chars.utf8(i, j));
      if (!value) return FileError("Invalid number");
      emit(FormulaToken::makeNumber(*value), i, j);
      i = j;
      continue;
    }
    // A defined name may also begin with a backslash and hold more of them.
    if (formula_text::isLetter(c) || chars.is(i, '$') || chars.is(i, '_') || chars.is(i, '\\')) {
      std::size_t j = i + 1;
      while (j < n && isWordCharacter(chars, j)) ++j;
      emit(FormulaToken::makeWord(chars.utf8(i, j)), i, j);
      i = j;
      continue;
    }
    if (i + 1 < n && ((chars.is(i, '<') && (chars.is(i + 1, '=') || chars.is(i + 1, '>'))) ||
                      (chars.is(i, '>') && chars.is(i + 1, '=')))) {
      emit(FormulaToken::makeSymbol(chars.utf8(i, i + 2)), i, i + 2);
      i += 2;
      continue;
    }
    emit(FormulaToken::makeSymbol(chars.utf8(i, i + 1)), i, i + 1);
    ++i;
  }
  return std::nullopt;
}

}  // namespace

Outcome<std::vector<FormulaToken>> tokenizeFormula(std::string_view formula) {
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  // Far more text than a cell holds; it could not stay within the token limit in any useful way.
  if (!formula_text::fitsUnits(formula)) return FileError("Formula has too many tokens");
  const Utf16Text text(formula);
  const CharacterCursor chars(text);

  std::vector<FormulaToken> tokens;
  std::size_t produced = 0;
  // Tokens beyond the limit are counted but not kept: the limit is decided after the pass,
  // so a later quote or number fault still wins, and memory stays bounded.
  auto emit = [&](FormulaToken token, std::size_t, std::size_t) {
    if (++produced <= kMaxFormulaTokens + 1) tokens.push_back(std::move(token));
  };
  if (std::optional<FileError> failure = scanTokens(chars, true, emit)) return *failure;
  if (produced > kMaxFormulaTokens) return FileError("Formula has too many tokens");
  tokens.push_back(FormulaToken::makeEnd());
  return tokens;
}

Outcome<std::vector<FormulaTokenSpan>> tokenizeFormulaSpans(std::string_view formula) {
  if (!formula_text::fitsUnits(formula)) return FileError("Formula has too many tokens");
  const Utf16Text text(formula);
  const CharacterCursor chars(text);
  std::vector<FormulaTokenSpan> tokens;
  auto emit = [&](FormulaToken token, std::size_t from, std::size_t to) {
    tokens.push_back({std::move(token), chars.byteOffset(from), chars.byteOffset(to)});
  };
  if (std::optional<FileError> failure = scanTokens(chars, true, emit)) return *failure;
  return tokens;
}

}  // namespace tarnell
