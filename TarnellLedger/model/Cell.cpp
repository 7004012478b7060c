/*
 * Packs a cell's source position into one number, holds its usual type and kind texts as one-byte
 * codes, and decides what a typed constant means. setCoded keeps each code byte in step with the
 * extras record, which the getters rely on. literalInputValue, keptNumberInputText and
 * inputForText all ask numberInputText, so they agree on what counts as a number.
 */
#include "model/Cell.h"

#include "base/AsciiText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/number_text.h"

namespace tarnell {

// Column takes bits 0-13, row 14-30, sheet position 31-37 and the flag bit 38; the caller must
// keep each field within its bits. Row 2, column 3, position 1 gives 3 + 32,768 + 2,147,483,648 +
// 1 = 2,147,516,420. The added 1 keeps A1 of position 0 apart from "no source".
std::uint64_t SourceCellLocation::pack(const SourceCellLocation& l) {
  return 1 + (static_cast<std::uint64_t>(l.col) + static_cast<std::uint64_t>(l.row) * (1ull << 14) +
              static_cast<std::uint64_t>(l.sheetPosition) * (1ull << 31) + (l.unmodeledContent ? (1ull << 38) : 0));
}

std::optional<SourceCellLocation> SourceCellLocation::unpack(std::uint64_t stored) {
  if (stored == 0) return std::nullopt;
  const std::uint64_t packed = stored - 1;
  SourceCellLocation l;
  l.col = static_cast<std::int64_t>(packed & ((1ull << 14) - 1));
  l.row = static_cast<std::int64_t>((packed >> 14) & ((1ull << 17) - 1));
  l.sheetPosition = static_cast<std::int64_t>((packed >> 31) & ((1ull << 7) - 1));
  l.unmodeledContent = ((packed >> 38) & 1) != 0;
  return l;
}

// unpack drops bits above 38, and its masks let through rows up to 131,071 and positions up to
// 127, so those limits are tested here. The column needs no test: 14 bits end at 16,383, the last
// column.
bool SourceCellLocation::isValid(std::uint64_t stored) {
  if (stored == 0) return false;
  const std::uint64_t packed = stored - 1;
  if ((packed >> 39) != 0) return false;
  const std::optional<SourceCellLocation> l = unpack(stored);
  return l->row < 100'000 && l->sheetPosition < 100;
}

namespace {

bool isBlankCharacter(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string_view trimBlanks(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c = 0;
    // next is a copy, so start moves only past an accepted blank; ill-formed UTF-8 gives a
    // negative c and ends the trim.
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !isBlankCharacter(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !isBlankCharacter(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Only text is folded, so upper must already be in capitals.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii::toUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

namespace {

// The cached types of a package's cells and the kinds of its formulas: nearly every cell that
// has either holds one of these.
constexpr std::string_view kCodedTexts[] = {"n", "s", "str", "b", "e", "d", "inlineStr",
                                            "normal", "shared", "array", "dataTable"};

}  // namespace

// code must be 0 to 11. kCodeInExtras lies outside the table, so the getters test for it before
// calling.
const OptionalText& Cell::codedText(std::uint8_t code) {
  static const auto texts = [] {
    std::array<OptionalText, std::size(kCodedTexts) + 1> made;  // [0] stays absent
    for (std::size_t i = 0; i < std::size(kCodedTexts); ++i) made[i + 1] = kCodedTexts[i];
    return made;
  }();
  return texts[code];
}

std::uint8_t Cell::codeOf(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kCodedTexts); ++i) {
    if (kCodedTexts[i] == text) return static_cast<std::uint8_t>(i + 1);
  }
  return kCodeInExtras;
}

void Cell::setCoded(std::uint8_t& code, OptionalText CellExtras::*held, OptionalText text) {
  const std::uint8_t coded = text ? codeOf(*text) : 0;
  // A text without a code goes to the extras record; otherwise that slot is cleared, so equal
  // texts are held alike and memberwise equality works. The code is set last: if creating the
  // record throws, the code does not yet point the getter to it.
  if (coded == kCodeInExtras) {
    setExtra(held, std::move(text));
  } else {
    setExtra(held, OptionalText());
  }
  code = coded;
}

void Cell::retype(std::string typed) {
  input = std::move(typed);
  cachedValue.reset();
  // The record and both codes go together: a code left at kCodeInExtras would make its getter read
  // a record that is gone.
  extras_.reset();
  cachedTypeCode_ = 0;
  formulaKindCode_ = 0;
  dynamicArray.reset();
}

// Members are cleared one by one because the error code and rich runs share the extras record and
// must stay; setExtra frees the record once it is empty.
void Cell::clearCalculated() {
  cachedValue.reset();
  setCachedType(std::nullopt);
  setFormulaKind(std::nullopt);
  setArrayRef(std::nullopt);
  setSpillParent(std::nullopt);
  dynamicArray.reset();
}

// The result is a view into input, so it lasts no longer than the caller's text.
std::optional<std::string_view> numberInputText(std::string_view input) {
  const std::string_view trimmed = trimBlanks(input);
  const std::optional<double> number = number_text::parse_decimal(trimmed);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return trimmed;
}

namespace {

// Digits with an optional "-", a fraction with digits on both sides of the point and an
// exponent: the notation every reader of the package format takes for a number.
bool cellPlainNumberNotation(std::string_view text) {
  // i moves through the parts in order, and digits() fails if it consumes none. "-1.5e+3" passes:
  // "-", "1", ".5", "e+3". "5." fails after the point, and anything left over fails the final size
  // test.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

}  // namespace

std::optional<std::string_view> keptNumberInputText(std::string_view input) {
  // A typed number longer than any sensible one is kept in its shortest form instead.
  constexpr std::size_t kLongestKeptNumber = 100;
  const std::optional<std::string_view> typed = numberInputText(input);
  if (!typed || typed->size() > kLongestKeptNumber || !cellPlainNumberNotation(*typed)) return std::nullopt;
  return typed;
}

// Blanks are not trimmed here, unlike for numbers: " TRUE" stays text.
bool isLogicalInput(std::string_view input) {
  return equalsIgnoringASCIICase(input, "TRUE") || equalsIgnoringASCIICase(input, "FALSE");
}

// The order matters: the empty test guards front(), and the apostrophe is handled before numbers,
// so "'12" gives the text "12". The caller must sort out formulas first, as "=A1" would come back
// as text.
Value literalInputValue(std::string_view input) {
  if (input.empty()) return Value::blank();
  if (input.front() == '\'') return Value::text(std::string(input.substr(1)));
  if (const std::optional<std::string_view> number = numberInputText(input))
    return Value::number(*number_text::parse_decimal(*number));
  if (equalsIgnoringASCIICase(input, "TRUE")) return Value::boolean(true);
  if (equalsIgnoringASCIICase(input, "FALSE")) return Value::boolean(false);
  return Value::text(std::string(input));
}

std::string inputForText(std::string_view text) {
  // These tests mirror literalInputValue, plus the "=" that marks a formula, so a new rule there
  // needs one here. "12" becomes "'12", and "'a" becomes "''a", which loses one apostrophe when
  // read back.
  const bool readsAsItself = !text.empty() && text.front() != '=' && text.front() != '\'' &&
                             !numberInputText(text) && !isLogicalInput(text);
  std::string input;
  input.reserve(text.size() + 1);
  if (!readsAsItself) input.push_back('\'');
  input.append(text);
  return input;
}

}  // namespace tarnell
