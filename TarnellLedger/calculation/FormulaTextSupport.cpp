#include "calculation/FormulaTextSupport.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>

namespace tarnell::formula_text {

Utf16Text::Utf16Text(std::string_view text) : source_(text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (!fitsUnits(text)) source_ = {};  // never reached: every caller checks fitsUnits first
  const int32_t length = static_cast<int32_t>(source_.size());
  offsets_.reserve(static_cast<std::size_t>(length) + 1);
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    units_.append(c);
    offsets_.push_back(static_cast<std::size_t>(start));
    if (U_IS_SUPPLEMENTARY(c)) offsets_.push_back(static_cast<std::size_t>(start));
  }
  offsets_.push_back(static_cast<std::size_t>(length));
}

std::string_view Utf16Text::bytes(int32_t begin, int32_t end) const {
  const std::size_t from = offsets_[static_cast<std::size_t>(begin)];
  const std::size_t to = offsets_[static_cast<std::size_t>(end)];
  return source_.substr(from, to - from);
}

namespace {

// The character ends of plain ASCII text of `length` units: every unit is a character, except
// that CR LF is one.
template <typename At>
void formulaTextAsciiBoundaries(int32_t length, const At& at, std::vector<int32_t>& bounds) {
  for (int32_t i = 0; i < length; ++i) {
    if (at(i) == u'\r' && i + 1 < length && at(i + 1) == u'\n') ++i;
    bounds.push_back(i + 1);
  }
}

}  // namespace

std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text) {
  std::vector<int32_t> bounds;
  const int32_t length = text.length();
  bounds.reserve(static_cast<std::size_t>(length) + 1);
  bounds.push_back(0);
  bool ascii = true;
  for (int32_t i = 0; i < length && ascii; ++i) ascii = text.charAt(i) < 0x80;
  if (ascii) {
    formulaTextAsciiBoundaries(length, [&](int32_t i) { return text.charAt(i); }, bounds);
    return bounds;
  }
  thread_local std::unique_ptr<icu::BreakIterator> characters;
  if (!characters) {
    UErrorCode status = U_ZERO_ERROR;
    characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characters.reset();
  }
  if (!characters) {
    // Without break rules, code points stand in for characters.
    for (int32_t i = 0; i < length;) {
      i = text.moveIndex32(i, 1);
      bounds.push_back(i);
    }
    return bounds;
  }
  characters->setText(text);
  for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next())
    bounds.push_back(end);
  if (bounds.back() != length) bounds.push_back(length);
  // The iterator refers to the text it is given: leave it on a text that outlives every call.
  static const icu::UnicodeString nothing;
  characters->setText(nothing);
  return bounds;
}

namespace {

// The walk of rewriteOutsideQuotes over any text: `bounds` are its characters' ends (0 first),
// `at` the unit at an index and `bytes` the original bytes of units [begin, end).
template <typename At, typename Bytes>
std::string formulaTextRewriteOutsideQuotes(std::size_t size, const std::vector<int32_t>& bounds, const At& at,
                                            const Bytes& bytes,
                                            const std::function<std::string(std::string_view)>& plain) {
  const std::size_t count = bounds.size() - 1;
  auto is = [&](std::size_t i, char16_t c) {
    return i < count && bounds[i + 1] - bounds[i] == 1 && at(bounds[i]) == c;
  };

  std::string out;
  out.reserve(size);
  std::size_t plainStart = 0;   // first character of the pending plain piece
  std::size_t quotedStart = 0;  // first character of the open quoted or bracketed run
  char16_t quote = 0;
  int depth = 0;
  auto flushPlain = [&](std::size_t end) {
    if (end > plainStart) out += plain(bytes(bounds[plainStart], bounds[end]));
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (quote != 0) {
      if (is(i, quote)) {
        if (is(i + 1, quote)) {
          ++i;
          continue;
        }
        out += bytes(bounds[quotedStart], bounds[i + 1]);
        quote = 0;
        plainStart = i + 1;
      }
    } else if (depth > 0) {
      if (is(i, u'\'')) {
        ++i;  // inside brackets an apostrophe escapes the next character ("[a']b]")
      } else if (is(i, u'[')) {
        ++depth;
      } else if (is(i, u']')) {
        if (--depth == 0) {
          out += bytes(bounds[quotedStart], bounds[i + 1]);
          plainStart = i + 1;
        }
      }
    } else if (is(i, u'"') || is(i, u'\'')) {
      flushPlain(i);
      quote = at(bounds[i]);
      quotedStart = i;
    } else if (is(i, u'[')) {
      flushPlain(i);
      depth = 1;
      quotedStart = i;
    }
  }
  if (quote != 0 || depth > 0) {
    out += bytes(bounds[quotedStart], bounds[count]);
  } else {
    flushPlain(count);
  }
  return out;
}

}  // namespace

std::string rewriteOutsideQuotes(std::string_view formula,
                                 const std::function<std::string(std::string_view)>& plain) {
  if (!fitsUnits(formula)) return std::string(formula);
  if (isAsciiText(formula)) {
    // Plain ASCII, the usual formula: units are bytes, and every byte a character but CR LF.
    const auto unit = [&](int32_t index) { return static_cast<char16_t>(formula[static_cast<std::size_t>(index)]); };
    std::vector<int32_t> bounds;
    bounds.reserve(formula.size() + 1);
    bounds.push_back(0);
    formulaTextAsciiBoundaries(static_cast<int32_t>(formula.size()), unit, bounds);
    return formulaTextRewriteOutsideQuotes(
        formula.size(), bounds, unit,
        [&](int32_t begin, int32_t end) {
          return formula.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        },
        plain);
  }
  const Utf16Text text(formula);
  const std::vector<int32_t> bounds = characterBoundaries(text.units());
  return formulaTextRewriteOutsideQuotes(
      formula.size(), bounds, [&](int32_t index) { return text.at(index); },
      [&](int32_t begin, int32_t end) { return text.bytes(begin, end); }, plain);
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string toUtf8(const icu::UnicodeString& text, int32_t begin, int32_t end) {
  std::string out;
  icu::UnicodeString piece(text, begin, end - begin);
  piece.toUTF8String(out);
  return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

bool isAsciiText(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::optional<Address> formulaCellAddress(std::string_view text) {
  if (!isAsciiText(text)) return std::nullopt;
  return parseAddress(text);
}

std::optional<std::pair<Address, Address>> formulaCellRange(std::string_view text) {
  if (!isAsciiText(text)) return std::nullopt;
  return parseTypedRange(text);
}

std::string replaceAll(std::string text, std::string_view needle, std::string_view replacement) {
  // One pass from left to right: pieces joined by a replacement are not searched again.
  if (needle.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
    out.append(text, from, at - from);
    out.append(replacement);
    from = at + needle.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace tarnell::formula_text
