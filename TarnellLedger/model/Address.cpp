/*
 * Translates between reference text and cell positions: text counts rows from 1, Address counts
 * rows and columns from 0. parseAddress reads a single cell, and the range readers split at colons
 * and build on it, differing in how strict they are about extra colons and the order of corners.
 * The writers go the other way through columnLetters. Sheet names are quoted and split off
 * separately, leaving the rest for the range readers. Nothing is shared between calls, and text
 * that cannot be read gives nullopt.
 */
#include "model/Address.h"

#include <algorithm>

#include "model/UnicodeText.h"

namespace tarnell {
namespace {

// Swift-style whole-text integer reading: one optional sign, ASCII digits, no overflow.
std::optional<std::int64_t> parseWholeInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Refuses both an empty text and a lone sign.
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Accumulate towards the sign so that the most negative value still fits.
    if (negative) {
      // Tested before multiplying, because signed overflow is undefined. For digit 8 the bound is
      // -922337203685477580, which still leads to the lowest value, -9223372036854775808; for
      // digit 9 it is one nearer zero, so the same prefix is refused.
      if (value < (INT64_MIN + digit) / 10) return std::nullopt;
      value = value * 10 - digit;
    } else {
      if (value > (INT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace

// Takes lower case and dollar signs too: B3, b3 and $B$3 all give row 2, column 1. Gives nullopt
// for a missing letter or number, for row 0 and for cells beyond kMaxRows or kMaxColumns.
std::optional<Address> parseAddress(std::string_view text) {
  // The usual form, upper-case letters and a row number without a leading zero ("AB12"), is read
  // as it stands; anything else goes the long way below, which gives the same for this form.
  std::size_t letters = 0;
  while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z') ++letters;
  const std::size_t digits = text.size() - letters;
  // The count of digits is tested before text[letters] is read, which keeps that index inside the
  // text. Three letters and seven digits also bound the sums below to 18278 and 9999999.
  if (letters >= 1 && letters <= 3 && digits >= 1 && digits <= 7 && text[letters] != '0' &&
      std::all_of(text.begin() + static_cast<std::ptrdiff_t>(letters), text.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t column = 0;
    // A counts as 1, so AB is 1 * 26 + 2 = 28, and AB12 becomes row 11, column 27.
    for (std::size_t i = 0; i < letters; ++i) column = column * 26 + (text[i] - 'A' + 1);
    std::int64_t row = 0;
    for (std::size_t i = letters; i < text.size(); ++i) row = row * 10 + (text[i] - '0');
    // The row is at least 1 here, as its first digit is not 0.
    if (row > kMaxRows || column > kMaxColumns) return std::nullopt;
    return Address{row - 1, column - 1};
  }
  std::string stripped;
  stripped.reserve(text.size());
  for (char c : text) {
    if (c != '$') stripped.push_back(c);
  }
  const std::string upper = unicode::toUpper(stripped);
  std::size_t run = 0;
  while (run < upper.size() && upper[run] >= 'A' && upper[run] <= 'Z') ++run;
  if (run == 0) return std::nullopt;
  const std::string_view rest = std::string_view(upper).substr(run);
  if (rest.empty()) return std::nullopt;
  const std::optional<std::int64_t> rowNumber = parseWholeInteger(rest);
  // B0 ends here, while B007 is read as row 7.
  if (!rowNumber || *rowNumber < 1 || *rowNumber > kMaxRows) return std::nullopt;
  std::int64_t column = 0;
  for (std::size_t i = 0; i < run; ++i) {
    column = column * 26 + (upper[i] - 'A' + 1);
    // Tested after each letter, since the number of letters is not limited on this path and the
    // sum could otherwise overflow.
    if (column > kMaxColumns) return std::nullopt;
  }
  return Address{*rowNumber - 1, column - 1};
}

// The reverse of the column part of parseAddress; a negative column gives an empty text.
std::string columnLetters(std::int64_t column) {
  std::string letters;
  if (column < 0) return letters;
  // Bijective base 26, computed on unsigned values so the largest column cannot overflow.
  std::uint64_t n = static_cast<std::uint64_t>(column) + 1;
  while (n > 0) {
    // The letters have no zero, hence n - 1. Column 27 starts with n = 28: 27 % 26 = 1 gives B, n
    // becomes 1 and gives A, so the result is AB.
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return letters;
}

std::string cellKey(std::int64_t row, std::int64_t column) {
  return columnLetters(column) + std::to_string(row + 1);
}

// The lenient reader: empty pieces are skipped and only the first and last piece count, so A1: is
// the single cell A1, and A1:B2:C3 runs from A1 to C3. An end above or left of the start is
// refused.
std::optional<std::pair<Address, Address>> parseRange(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t colon = text.find(':', from);
    if (colon == std::string_view::npos) colon = text.size();
    if (colon > from) pieces.push_back(text.substr(from, colon - from));
    from = colon + 1;
  }
  // Without pieces the empty text fails in parseAddress, so pieces.back() below is reached only
  // when there is one.
  const std::optional<Address> start = parseAddress(pieces.empty() ? std::string_view() : pieces.front());
  if (!start) return std::nullopt;
  const std::optional<Address> end = parseAddress(pieces.back());
  if (!end) return std::nullopt;
  if (end->row < start->row || end->col < start->col) return std::nullopt;
  return std::make_pair(*start, *end);
}

// Keeps the corners as written: C3:A1 has its anchor at C3 and its head at A1. A second colon or
// an empty half is refused.
std::optional<Selection> parseWrittenSelection(std::string_view text) {
  const std::size_t colon = text.find(':');
  // Without a colon, substr with npos takes the whole text.
  const std::optional<Address> first = parseAddress(text.substr(0, colon));
  if (!first) return std::nullopt;
  if (colon == std::string_view::npos) return Selection{*first, *first};
  const std::string_view rest = text.substr(colon + 1);
  if (rest.find(':') != std::string_view::npos) return std::nullopt;
  const std::optional<Address> second = parseAddress(rest);
  if (!second) return std::nullopt;
  return Selection{*first, *second};
}

// As strict as parseWrittenSelection, and the anchor must also be the top left corner: C3:A1 and
// A3:C1 are both refused.
std::optional<std::pair<Address, Address>> parseTypedRange(std::string_view text) {
  const std::optional<Selection> written = parseWrittenSelection(text);
  if (!written || written->head.row < written->anchor.row || written->head.col < written->anchor.col) return std::nullopt;
  return std::make_pair(written->anchor, written->head);
}

// Quotes the name whether it needs it or not and doubles its apostrophes. Rows 1 to 3 and columns
// 0 to 1 of Data give 'Data'!$A$2:$B$4; a single cell has no colon part.
std::string absoluteReferenceText(std::string_view sheetName, std::int64_t startRow, std::int64_t startCol,
                                  std::int64_t endRow, std::int64_t endCol) {
  std::string text = "'";
  for (char c : sheetName) {
    text.push_back(c);
    if (c == '\'') text.push_back('\'');
  }
  text += "'!$" + columnLetters(startCol) + "$" + std::to_string(startRow + 1);
  if (startRow != endRow || startCol != endCol) {
    text += ":$" + columnLetters(endCol) + "$" + std::to_string(endRow + 1);
  }
  return text;
}

// Compares text exactly, so the list must hold keys as cellKey writes them: upper case, without
// dollar signs. Of duplicates the first is found.
std::optional<std::size_t> watchedCellIndex(const std::vector<std::string>& list, std::int64_t row,
                                            std::int64_t column) {
  const std::string key = cellKey(row, column);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == key) return i;
  }
  return std::nullopt;
}

std::string_view dropLeadingCharacters(std::string_view text, std::size_t n) {
  return unicode::dropLeadingCharacters(text, n);
}

namespace {

// "R", "C", "RC", "R1C1", "R[1]"-free forms: names that a formula would read as R1C1 text.
bool looksLikeR1C1(std::string_view upper) {
  std::size_t i = 0;
  bool any = false;
  if (i < upper.size() && upper[i] == 'R') {
    ++i;
    any = true;
    while (i < upper.size() && upper[i] >= '0' && upper[i] <= '9') ++i;
  }
  if (i < upper.size() && upper[i] == 'C') {
    ++i;
    any = true;
    while (i < upper.size() && upper[i] >= '0' && upper[i] <= '9') ++i;
  }
  // The whole name must be used up: R2C passes, RATE stops after R. An empty name fails through
  // any.
  return any && i == upper.size();
}

}  // namespace

bool sheetNameNeedsQuotes(std::string_view name) {
  if (name.empty()) return true;
  const std::u32string points = unicode::codePoints(name);
  if (unicode::isNumber(points.front()) || points.front() == U'.') return true;
  for (char32_t c : points) {
    if (!(unicode::isLetter(c) || unicode::isNumber(c) || c == U'_' || c == U'.')) return true;
  }
  // Upper case first, so that ab12, r1c1 and true are caught as well.
  const std::string upper = unicode::toUpper(name);
  if (parseAddress(upper) || looksLikeR1C1(upper)) return true;
  // A name made of column letters and digits beyond the limits (ABCD1234567) still reads
  // as a reference to other programs.
  std::size_t letters = 0;
  while (letters < upper.size() && upper[letters] >= 'A' && upper[letters] <= 'Z') ++letters;
  // One to three letters followed by digits alone need quotes whatever the row number, as in
  // ABC12345678.
  if (letters > 0 && letters <= 3 && letters < upper.size()) {
    bool digits = true;
    for (std::size_t i = letters; i < upper.size(); ++i) digits = digits && upper[i] >= '0' && upper[i] <= '9';
    if (digits) return true;
  }
  return upper == "TRUE" || upper == "FALSE";
}

// Data gives Data!, but Q1 reads as a cell and gives 'Q1'!.
std::string sheetReferencePrefix(std::string_view name) {
  if (!sheetNameNeedsQuotes(name)) return std::string(name) + "!";
  std::string text = "'";
  for (char c : name) {
    text.push_back(c);
    if (c == '\'') text.push_back('\'');
  }
  return text + "'!";
}

// Text without a sheet is no failure: it comes back whole as rest. nullopt means a malformed sheet
// part; rest itself is not checked and may be empty.
std::optional<SheetQualifiedText> splitSheetQualifiedReference(std::string_view text) {
  SheetQualifiedText result;
  if (!text.empty() && text.front() == '\'') {
    std::size_t i = 1;
    for (;;) {
      if (i >= text.size()) return std::nullopt;  // unclosed quote
      // A doubled apostrophe stands for one in the name, a single one ends it: 'Q1''s'!A1 gives
      // the sheet Q1's and the rest A1.
      if (text[i] == '\'') {
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          result.sheet.push_back('\'');
          i += 2;
          continue;
        }
        break;
      }
      result.sheet.push_back(text[i]);
      ++i;
    }
    // i stands on the closing quote; the exclamation mark must follow directly, and the name may
    // not be empty.
    if (i + 1 >= text.size() || text[i + 1] != '!' || result.sheet.empty()) return std::nullopt;
    result.rest = text.substr(i + 2);
    result.hasSheet = true;
    return result;
  }
  const std::size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) {
    result.rest = text;
    return result;
  }
  if (bang == 0) return std::nullopt;
  result.sheet = std::string(text.substr(0, bang));
  result.rest = text.substr(bang + 1);
  result.hasSheet = true;
  return result;
}

}  // namespace tarnell
