/*
 * Turns cell references from text into coordinates and back, in two ways. The parsers of a single
 * reference take a complete text and return none unless all of it fits, while the consume
 * functions read from a Lexer, move its position and report failures as a LexerError. The range
 * readers build on the single-reference readers, and in A1 mode the lexer is set back to try whole
 * rows and columns when the first corner is no cell. Moving references splits a text into pieces,
 * parses their corners, lets a ReferenceShift change the coordinates and writes them out again as
 * letters and numbers.
 */
#include "expressions/lexer/ranges.h"

#include "expressions/reference_shift.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "common/number_text.h"

namespace vantrel {
namespace {

std::optional<std::int32_t> to_i32(std::string_view digits) {
  // The range is tested before the cast, so 2147483648 gives none instead of wrapping to a
  // negative number.
  auto v = number_text::parse_integer(digits);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

LexerError error_at(std::string message, std::size_t position) {
  return LexerError{std::move(message), static_cast<std::int64_t>(position)};
}

// The column of one to three ASCII letters in either case, as parse_column_letters reads their
// upper-case form; none for more letters or a column past the last.
template <typename Char>
std::optional<std::int32_t> column_of_letters(std::basic_string_view<Char> letters) {
  // The length test keeps the sum far below overflow, but three letters can still be too many: ZZZ
  // is 18278, which is why the result is compared with kMaxColumns as well.
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  std::int32_t column = 0;
  // Base 26 with digits 1 to 26 and no zero: AB is 1 * 26 + 2 = 28. The characters must already be
  // known to be ASCII letters; both reference readers see to that with their scan.
  for (Char ch : letters) column = column * 26 + static_cast<std::int32_t>(text::ascii_upper(ch) - U'A' + 1);
  if (column > kMaxColumns) return std::nullopt;
  return column;
}

// The value of a run of ASCII digits, as to_i32 reads it: none when empty or past INT32_MAX.
template <typename Char>
std::optional<std::int32_t> value_of_digits(std::basic_string_view<Char> digits) {
  if (digits.empty()) return std::nullopt;
  // The running value has 64 bits and is tested after each digit, so it is at most INT32_MAX
  // before the next multiplication and a long run of digits cannot overflow it. The characters
  // must already be known to be digits.
  std::int64_t value = 0;
  for (Char ch : digits) {
    value = value * 10 + static_cast<std::int64_t>(ch - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Without the cast, a UTF-8 byte from 0x80 up would be a negative number where char is signed.
bool is_ascii_letter_char(char ch) { return text::is_ascii_letter(static_cast<unsigned char>(ch)); }
bool is_ascii_digit_char(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

// Only upper-case letters pass. is_column_name folds the case before calling this, and
// consume_range_a1 does so while it reads. The first check that fails picks the message, so a
// letter outside ASCII is reported as such and not as a wrong length.
Result<std::int32_t> parse_column_letters(std::string_view text) {
  if (text.empty()) return fail("Column identifier cannot be empty.");
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return fail("Column identifier must be ASCII.");
  if (text.size() > 3) return fail("Column is not valid.");
  std::int32_t column = 0;
  for (char ch : text) {
    if (ch < 'A' || ch > 'Z') return fail("Column identifier can use only A-Z characters");
    column = column * 26 + (ch - 'A' + 1);
  }
  if (column < 1 || column > kMaxColumns) return fail("Column is not valid.");
  return column;
}

std::string column_letters(std::int32_t column) {
  if (column < 1 || column > kMaxColumns) return {};
  std::string out;
  // Finds the last letter first and puts each further one in front. As no letter stands for zero,
  // 1 is subtracted before both the remainder and the division: 52 gives remainder 25, Z, then 51
  // / 26 = 1, A, so the result is AZ.
  while (column > 0) {
    const int rem = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + rem));
    column = (column - 1) / 26;
  }
  return out;
}

bool is_column_name(std::string_view text) {
  if (text.size() > 3) return false;
  // Folds a-z because parse_column_letters refuses small letters; other bytes stay as they are and
  // fail there. xfd passes, while xfe would be column 16385 and does not.
  std::string upper(text);
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return parse_column_letters(upper).ok();
}

std::optional<ParsedReference> parse_reference_a1(std::string_view text) {
  // [$...]letters[$]digits and nothing else; every "$" before the letters marks the column.
  ParsedReference r;
  std::size_t i = 0;
  while (i < text.size() && text[i] == '$') {
    r.absolute_column = true;
    ++i;
  }
  const std::size_t letters_start = i;
  while (i < text.size() && is_ascii_letter_char(text[i])) ++i;
  const std::string_view letters = text.substr(letters_start, i - letters_start);
  if (i < text.size() && text[i] == '$') {
    r.absolute_row = true;
    ++i;
  }
  const std::size_t digits_start = i;
  while (i < text.size() && is_ascii_digit_char(text[i])) ++i;
  // Anything left after the digits rules the text out, so A1B and A1:B2 both give none. A caller
  // with a range has to split it at the ":" first, as shift_reference_text does.
  if (i != text.size()) return std::nullopt;
  const std::optional<std::int32_t> column = column_of_letters(letters);
  if (!column) return std::nullopt;
  // Missing digits give none, so a bare column such as $B is refused here, and row 0 is refused by
  // the test that follows.
  const std::optional<std::int32_t> row = value_of_digits(text.substr(digits_start));
  if (!row || *row < 1 || *row > kMaxRows) return std::nullopt;
  r.column = *column;
  r.row = *row;
  return r;
}

std::optional<ParsedReference> parse_reference_r1c1(std::string_view text) {
  // The shortest text that gets through has four characters, such as R1C1, and the R and C must be
  // upper case.
  if (text.size() <= 3 || text[0] != 'R') return std::nullopt;
  std::size_t i = 1;
  ParsedReference r;
  // Reads one coordinate at i and moves i past it, so the row has to be read before the column.
  // R[-2]C3 gives row -2 with absolute_row false, then column 3 with absolute_column true. An
  // unclosed bracket fails.
  auto part = [&](std::int32_t& value, bool& absolute) {
    std::string digits;
    if (i < text.size() && text[i] == '[') {
      ++i;
      if (i < text.size() && text[i] == '-') digits += text[i++];
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
      if (i >= text.size() || text[i] != ']') return false;
      ++i;
      absolute = false;
    } else {
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
      absolute = true;
    }
    value = to_i32(digits).value_or(0);
    return true;
  };
  if (!part(r.row, r.absolute_row)) return std::nullopt;
  if (i >= text.size() || text[i] != 'C') return std::nullopt;
  ++i;
  if (!part(r.column, r.absolute_column)) return std::nullopt;
  if (i != text.size()) return std::nullopt;
  return r;
}

// The caller has already taken `first` from the input, so the lexer stands on the character after
// it. A "-" can arrive this way; after it only digits are read.
LexResult<std::int32_t> consume_integer(Lexer& lexer, char32_t first) {
  std::string digits;
  // A first character outside ASCII does not fit in a char, so "?" stands in for it and the
  // conversion fails. The message then drops the "?" and shows the real character.
  if (first < 0x80) digits += static_cast<char>(first);
  else digits += "?";
  while (auto c = lexer.peek_char()) {
    if (!text::is_ascii_digit(*c)) break;
    digits += static_cast<char>(*c);
    lexer.read_next_char();
  }
  auto v = to_i32(digits);
  if (!v) return error_at("Failed to parse to int: " + (first < 0x80 ? digits : text::to_utf8(first) + digits.substr(1)),
                          lexer.position());
  return *v;
}

// A failure leaves the lexer where the scan stopped, not at the start. A caller that wants to try
// another reading has to save the position first, as consume_range_a1 does.
LexResult<ParsedReference> consume_reference_a1(Lexer& lexer) {
  // Read straight from the input: this runs for every reference of every formula.
  const std::u32string_view input = lexer.input();
  std::size_t p = lexer.position();
  ParsedReference r;
  if (p < input.size() && input[p] == U'$') {
    r.absolute_column = true;
    ++p;
  }
  const std::size_t letters_start = p;
  while (p < input.size() && text::is_ascii_letter(input[p])) ++p;
  const std::u32string_view letters = input.substr(letters_start, p - letters_start);
  if (letters.empty()) {
    lexer.set_position(p);
    return error_at("Failed to parse reference", p);
  }
  if (p < input.size() && input[p] == U'$') {
    r.absolute_row = true;
    ++p;
  }
  const std::size_t digits_start = p;
  while (p < input.size() && text::is_ascii_digit(input[p])) ++p;
  lexer.set_position(p);
  const std::optional<std::int32_t> column = column_of_letters(letters);
  if (!column) return error_at("Column is not valid.", p);
  const std::optional<std::int32_t> row = value_of_digits(input.substr(digits_start, p - digits_start));
  // A column without a row, such as AB, ends here; consume_range_a1 depends on this failure to go
  // on and read A:C as whole columns.
  if (!row) return error_at("Failed to parse integer", p);
  if (*row > kMaxRows) return error_at("Row too large in reference", p);
  r.column = *column;
  r.row = *row;
  return r;
}

LexResult<ReferenceRange> consume_range_a1(Lexer& lexer) {
  const std::size_t start = lexer.position();
  auto left = consume_reference_a1(lexer);
  if (auto* l = std::get_if<ParsedReference>(&left)) {
    // At the end of the input peek_char holds no value, which also differs from ":", so a lone A1
    // becomes a range without a second corner.
    if (lexer.peek_char() != U':') return ReferenceRange{*l, std::nullopt};
    lexer.read_next_char();
    // White space may follow the ":" (A1: B2), after a sheet's name as without one.
    lexer.skip_whitespace();
    auto right = consume_reference_a1(lexer);
    if (auto* r = std::get_if<ParsedReference>(&right)) return ReferenceRange{*l, *r};
    // After a good first corner and a ":" there is no second reading: A1:B is an error, not a
    // column range.
    return error_at("Expecting reference in range", lexer.length());
  }
  // A whole-row (3:5) or whole-column (A:C) range.
  lexer.set_position(start);
  // Gathers letters and digits separately without judging how they are mixed; the checks after
  // both parts are read do that.
  auto read_part = [&](bool& absolute, std::string& letters, std::string& digits) {
    if (lexer.peek_char() == U'$') {
      absolute = true;
      lexer.read_next_char();
    }
    while (auto c = lexer.peek_char()) {
      if (text::is_ascii_letter(*c)) letters += static_cast<char>(text::ascii_upper(*c));
      else if (text::is_ascii_digit(*c)) digits += static_cast<char>(*c);
      else break;
      lexer.read_next_char();
    }
  };
  bool flag1 = false, flag2 = false;
  std::string letters1, digits1, letters2, digits2;
  read_part(flag1, letters1, digits1);
  if (lexer.peek_char() != U':') return error_at("Expecting reference in range", start);
  lexer.read_next_char();
  read_part(flag2, letters2, digits2);
  // Digits before the ":" choose a row range, and then both sides must be digits only: 3:C and
  // 3A:5 are refused.
  if (!digits1.empty()) {
    if (digits2.empty() || !letters1.empty() || !letters2.empty()) return error_at("Error parsing Range", lexer.position());
    auto row1 = to_i32(digits1);
    if (!row1) return error_at("Failed parsing row " + digits1, lexer.position());
    auto row2 = to_i32(digits2);
    if (!row2) return error_at("Failed parsing row " + digits2, lexer.position());
    if (*row1 > kMaxRows || *row2 > kMaxRows) return error_at("Row too large in reference", lexer.position());
    // Whole rows span column 1 to kMaxColumns, and both columns count as absolute. $3:5 gives
    // column 1, row 3 and column 16384, row 5, with only the first row marked absolute.
    return ReferenceRange{ParsedReference{1, *row1, true, flag1}, ParsedReference{kMaxColumns, *row2, true, flag2}};
  }
  // No digits stood before the ":". Empty letters on the left, as in :C, need no test here because
  // parse_column_letters refuses an empty text.
  if (letters2.empty() || !digits2.empty()) return error_at("Error parsing Range", lexer.position());
  auto column1 = parse_column_letters(letters1);
  if (!column1) return error_at(column1.error().message, lexer.position());
  auto column2 = parse_column_letters(letters2);
  if (!column2) return error_at(column2.error().message, lexer.position());
  // A:C becomes A1 to C100000, with both rows absolute.
  return ReferenceRange{ParsedReference{*column1, 1, flag1, true}, ParsedReference{*column2, kMaxRows, flag2, true}};
}

LexResult<ParsedReference> consume_reference_r1c1(Lexer& lexer) {
  // Start of the whole reference. Errors inside a coordinate and the check for trailing text
  // report this place, not the one where reading stopped.
  const std::size_t p = lexer.position();
  if (auto e = lexer.expect_char(U'R')) return *e;
  ParsedReference r;
  // Reads one coordinate after its letter; the messages name the row or the column.
  auto coordinate = [&](std::int32_t& value, bool& absolute, const char* what) -> std::optional<LexerError> {
    const std::string number_msg = std::string("Expected ") + what + " number";
    auto c = lexer.peek_char();
    if (!c) return error_at(number_msg + " or '['", p);
    if (*c == U'[') {
      lexer.read_next_char();
      // Taken whatever it is, because it may be the "-" of an offset such as R[-2];
      // consume_integer fails if no number comes of it.
      auto first = lexer.read_next_char();
      if (!first) return error_at(number_msg, p);
      auto v = consume_integer(lexer, *first);
      if (!std::holds_alternative<std::int32_t>(v)) return error_at(number_msg, p);
      if (auto e = lexer.expect_bracket(U']')) return *e;
      value = std::get<std::int32_t>(v);
      absolute = false;
      return std::nullopt;
    }
    // Only an offset in brackets has a sign: "R2C-1" is R2C minus 1, and reading it as
    // column -1 would print back as text that reads differently.
    if (!text::is_ascii_digit(*c)) return error_at(number_msg, p);
    // The digit was only peeked at, and consume_integer expects its first character to be taken
    // already.
    lexer.read_next_char();
    auto v = consume_integer(lexer, *c);
    if (!std::holds_alternative<std::int32_t>(v)) return error_at(number_msg, p);
    value = std::get<std::int32_t>(v);
    absolute = true;
    return std::nullopt;
  };
  if (auto e = coordinate(r.row, r.absolute_row, "row")) return *e;
  if (auto e = lexer.expect_char(U'C')) return *e;
  if (auto e = coordinate(r.column, r.absolute_column, "column")) return *e;
  // A letter or digit right after the column makes the text something longer, so R1C1x is no
  // reference.
  if (auto c = lexer.peek_char(); c && text::is_alphanumeric(*c)) return error_at("Expected end of reference", p);
  return r;
}

// Both corners need an R and a C; there is no second reading for whole rows or columns as in A1
// mode. The first corner's error is passed on as it is, while one in the second is replaced by a
// general message.
LexResult<ReferenceRange> consume_range_r1c1(Lexer& lexer) {
  auto left = consume_reference_r1c1(lexer);
  if (auto* e = std::get_if<LexerError>(&left)) return *e;
  if (lexer.peek_char() != U':') return ReferenceRange{std::get<ParsedReference>(left), std::nullopt};
  lexer.read_next_char();
  auto right = consume_reference_r1c1(lexer);
  if (std::holds_alternative<LexerError>(right)) return error_at("Expecting reference in range", lexer.position());
  return ReferenceRange{std::get<ParsedReference>(left), std::get<ParsedReference>(right)};
}

// Reads with the default locale and language, so the result does not depend on a caller's
// settings. The array puts each column before its row, the reverse of ReferenceShift::Rect: B2:C5
// gives 2, 2, 3, 5.
Result<std::array<std::int32_t, 4>> parse_range_text(std::string_view text) {
  Lexer lexer(text, LexerMode::A1, locale::default_locale(), language::default_language());
  const Token token = lexer.next_token();
  if (token.kind != TokenKind::Range) return fail("Not a range");
  return std::array<std::int32_t, 4>{token.left.column, token.left.row, token.right.column, token.right.row};
}

std::vector<std::string> shift_reference_text(std::string_view text, const ReferenceShift& shift,
                                              std::uint32_t sheet_index) {
  // Gets one entry for each piece, in the order of the text, so entry n belongs to piece n. Blank
  // text gives an empty list.
  std::vector<std::string> out;
  const std::u32string cps = text::to_code_points(text);
  std::size_t i = 0;
  while (i < cps.size()) {
    while (i < cps.size() && text::is_whitespace(cps[i])) ++i;
    const std::size_t start = i;
    while (i < cps.size() && !text::is_whitespace(cps[i])) ++i;
    // Only white space was left; without this stop, trailing blanks would add an empty piece.
    if (i == start) break;
    const std::string piece = text::to_utf8(std::u32string_view(cps).substr(start, i - start));
    const std::string upper_piece = text::upper(piece);
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
      // "A1:" gives A1 and an empty part, which parse_reference_a1 refuses. A1:B2:C3 gives three
      // parts and fails the count that follows.
      const std::size_t colon = upper_piece.find(':', from);
      parts.push_back(upper_piece.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
    std::vector<ParsedReference> corners;
    bool ok = parts.size() == 1 || parts.size() == 2;
    for (std::size_t k = 0; ok && k < parts.size(); ++k) {
      auto r = parse_reference_a1(parts[k]);
      if (!r) ok = false;
      else corners.push_back(*r);
    }
    std::string moved;
    if (ok && corners.size() == 1) {
      auto cell = shift.apply_to_cell(sheet_index, corners[0].row, corners[0].column, false, false);
      const std::string letters = cell ? column_letters(cell->second) : std::string();
      // Empty letters cover two cases: the shift gave no cell, or its column lies outside 1 to
      // kMaxColumns. Either way the piece stays as written.
      ok = !letters.empty();
      // Built from the coordinates alone, so the moved text is in upper case and has no "$".
      if (ok) moved = letters + std::to_string(cell->first);
    } else if (ok) {
      // A range keeps what survives of it: a deleted band inside it shrinks it.
      auto rect = shift.apply_to_range(sheet_index,
                                       ReferenceShift::Rect{corners[0].row, corners[0].column, corners[1].row,
                                                            corners[1].column},
                                       false, false);
      const std::string first = rect ? column_letters(rect->column1) : std::string();
      const std::string second = rect ? column_letters(rect->column2) : std::string();
      // One corner without valid letters keeps the whole piece as written, so a range is never
      // half moved.
      ok = !first.empty() && !second.empty();
      if (ok) moved = first + std::to_string(rect->row1) + ":" + second + std::to_string(rect->row2);
    }
    out.push_back(ok ? moved : piece);
  }
  return out;
}

}  // namespace vantrel
