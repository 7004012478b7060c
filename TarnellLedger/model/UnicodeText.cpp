/*
 * Gives the model its Unicode operations on UTF-8 text. Case mapping, composition and boundaries
 * handle pure ASCII without ICU, and other text through it. graphemeBoundaries carries
 * characterCount and dropLeadingCharacters, while capitalizeWords works on codePoints. The break
 * iterator is shared by all calls in a thread, so each call must detach it from its text before
 * closing that text.
 */
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"

#include "base/AsciiText.h"
#include "common/utf8.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <memory>

namespace tarnell::unicode {
namespace {

icu::UnicodeString fromUtf8(std::string_view text) { return utf16Units(text); }
std::string toUtf8(const icu::UnicodeString& text) { return utf8Text(text); }

bool isAscii(std::string_view text) {
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass for
  // ASCII.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// One character-break iterator per thread; creating one is costly.
icu::BreakIterator* characterBreaks() {
  // Made at a thread's first call and kept until the thread ends. A failed creation stays null for
  // that thread, and graphemeBoundaries then works by code points.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

}  // namespace

std::string toUpper(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      c = ascii::toUpper(c);
    }
    return out;
  }
  icu::UnicodeString u = fromUtf8(text);
  // The root locale keeps the result the same whatever the user's language, for instance without
  // the Turkish rule for the dotted i.
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string toLower(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      c = ascii::toLower(c);
    }
    return out;
  }
  icu::UnicodeString u = fromUtf8(text);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string foldCase(std::string_view text) {
  // For ASCII, folding is the same as lower-casing. Beyond it folding goes further: "ß" becomes
  // "ss", which toLower leaves alone.
  if (isAscii(text)) return toLower(text);
  icu::UnicodeString u = fromUtf8(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return toUtf8(u);
}

std::string capitalizeWords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool wordStart = true;
  for (char32_t c : codePoints(text)) {
    if (isWhitespace(c)) {
      appendUtf8(out, c);
      wordStart = true;
      continue;
    }
    std::string one;
    appendUtf8(one, c);
    // Each code point is mapped by itself, without its neighbours: a capital sigma ending a word
    // becomes "σ", not "ς". Only whitespace starts a new word, so "well-known" gives "Well-known".
    out += wordStart ? toUpper(one) : toLower(one);
    wordStart = false;
  }
  return out;
}

std::string nfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  // On failure the text comes back as it was, uncomposed.
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString result = normalizer->normalize(fromUtf8(text), status);
  if (U_FAILURE(status)) return std::string(text);
  return toUtf8(result);
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
  std::vector<std::size_t> bounds;
  bounds.push_back(0);
  if (text.empty()) return bounds;
  if (isAscii(text)) {
    // Every ASCII byte is its own character, except that CR LF is one.
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Stepping over the LF leaves no boundary inside the pair: "a", CR, LF, "b" gives 0, 1, 3,
      // 4.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      bounds.push_back(i + 1);
    }
    return bounds;
  }
  icu::BreakIterator* breaks = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  // Over a UTF-8 UText the iterator reports byte offsets, so its results need no conversion from
  // UTF-16 positions.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (breaks == nullptr || U_FAILURE(status)) {
    if (ut) utext_close(ut);
    // Without a break iterator, fall back to code points.
    std::size_t i = 0;
    while (i < text.size()) {
      int32_t index = static_cast<int32_t>(i);
      UChar32 c;
      U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
      (void)c;
      i = static_cast<std::size_t>(index);
      bounds.push_back(i);
    }
    return bounds;
  }
  breaks->setText(ut, status);
  // Starts with next() because the boundary at 0 is already in the list.
  for (int32_t at = breaks->next(); at != icu::BreakIterator::DONE; at = breaks->next()) {
    bounds.push_back(static_cast<std::size_t>(at));
  }
  // Detach the iterator from the text before the text goes away.
  breaks->setText(icu::UnicodeString());
  utext_close(ut);
  // Keeps the rule that the last boundary is the size, on which splitting and counting rely.
  if (bounds.back() != text.size()) bounds.push_back(text.size());
  return bounds;
}

// There is one boundary more than there are characters; empty text has the single boundary 0 and
// counts 0.
std::size_t characterCount(std::string_view text) { return graphemeBoundaries(text).size() - 1; }

std::string_view dropLeadingCharacters(std::string_view text, std::size_t n) {
  if (n == 0) return text;
  std::vector<std::size_t> bounds = graphemeBoundaries(text);
  if (n + 1 >= bounds.size()) return text.substr(text.size());
  // A view into the caller's text, not a copy, so it must not outlive that text.
  return text.substr(bounds[n]);
}

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  int32_t i = 0;
  const int32_t length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    // U8_NEXT gives a negative value for ill-formed bytes but still moves i forward, so the loop
    // ends on damaged text too.
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) { utf8::append(out, c); }

bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isNumber(char32_t c) {
  // Wider than the decimal digits: "Ⅷ" and "½" are numbers here as well.
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace tarnell::unicode
