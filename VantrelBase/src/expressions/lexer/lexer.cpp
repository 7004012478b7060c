/*
 * Turns formula text into tokens, one for each call, by moving a single cursor over a buffer of
 * code points. Peeking and taking both go through read_token to lex, which reads one character,
 * settles the simple tokens itself and hands names, quotes, numbers and error words to their own
 * readers. Those readers often move the cursor back to the start of a word and try another
 * reading, so the position is the state they share. A failure puts the cursor at the end of the
 * input, which makes the following token EOF. The peeked token is kept by its start position
 * alone, so a change of text, mode, locale or language must drop it.
 */
#include "expressions/lexer/lexer.h"

#include "expressions/lexer/ranges.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "common/number_text.h"

namespace vantrel {

// The locale and the language are kept as pointers, so both must outlive the lexer. The two
// setters run here because they also derive the decimal separator and the prepared words.
Lexer::Lexer(std::string_view text, LexerMode mode, const Locale& locale, const Language& language)
    : input_(text::to_code_points(text)), locale_(&locale), language_(&language), mode_(mode) {
  set_locale(locale);
  set_language(language);
}

// Error literals and booleans are recognised by the language's words, so a token peeked under the
// old language is dropped.
void Lexer::set_language(const Language& language) {
  language_ = &language;
  peeked_ = false;
  // The numeric value of an ErrorKind is its index here, and error_literal and consume_reference
  // look words up the same way. The enum's values must therefore stay within the array.
  for (std::size_t k = 0; k < error_words_.size(); ++k)
    error_words_[k] = text::to_code_points(language.error_name(static_cast<ErrorKind>(k)));
  true_word_ = text::upper(language.true_word);
  false_word_ = text::upper(language.false_word);
}

void Lexer::set_input(std::string_view text) {
  // The parser reads one formula after another: the buffer keeps its capacity.
  text::assign_code_points(input_, text);
  // Clearing the peeked flag below matters as much as this reset: a token peeked at position 0 of
  // the old text would otherwise pass for the first token of the new one.
  position_ = 0;
  peeked_ = false;
}

void Lexer::set_locale(const Locale& locale) {
  locale_ = &locale;
  peeked_ = false;
  const std::u32string separator = text::to_code_points(locale.decimal_separator);
  // Just the first code point of the separator counts, and an empty separator falls back to a
  // point.
  decimal_separator_ = separator.empty() ? U'.' : separator.front();
}

void Lexer::skip_whitespace() {
  while (position_ < input_.size() && text::is_whitespace(input_[position_])) ++position_;
}

// The position is passed by value, so a caller that passes position_ reports the place it had
// reached, not the end of the input that the cursor jumps to here.
LexerError Lexer::set_error(std::string message, std::int64_t position) {
  position_ = input_.size();
  return LexerError{std::move(message), position};
}

Token Lexer::read_token() {
  Token token = lex();
  // Some paths pass on a range reader's error without calling set_error, so the move to the end is
  // made here for every Illegal token.
  if (token.kind == TokenKind::Illegal) position_ = input_.size();
  return token;
}

Token Lexer::next_token() {
  // set_position leaves the peeked token in place, so the start is compared as well: a token read
  // elsewhere must not be handed out here.
  if (peeked_ && peeked_start_ == position_) {
    peeked_ = false;
    position_ = peeked_end_;
    // The token is moved out, so a reference obtained earlier from peek_token no longer holds it.
    return std::move(peeked_token_);
  }
  peeked_ = false;
  return read_token();
}

// Reads ahead and then puts the cursor back, keeping both ends. For "  12+" the start is 0 and the
// end is 4, so taking the token later also passes the white space before it.
void Lexer::peek_new_token() {
  peeked_start_ = position_;
  peeked_token_ = read_token();
  peeked_end_ = position_;
  position_ = peeked_start_;
  peeked_ = true;
}

// Does nothing unless a token has been peeked. It goes to that token's end without comparing the
// start, so call it before moving the cursor by other means.
void Lexer::advance_token() {
  if (!peeked_) return;
  position_ = peeked_end_;
  peeked_ = false;
}

// The token is taken whether or not it has the wanted kind, and the position reported is the one
// after it.
std::optional<LexerError> Lexer::expect(TokenKind kind) {
  const bool found = peek_token().kind == kind;
  advance_token();
  if (found) return std::nullopt;
  return LexerError{std::string("Error, expected ") + token_kind_name(kind), static_cast<std::int64_t>(position_)};
}

std::optional<LexerError> Lexer::expect_bracket(char32_t bracket) {
  skip_whitespace();
  if (position_ < input_.size() && input_[position_] == bracket) {
    ++position_;
    return std::nullopt;
  }
  // A wrong character is passed over before the error is made, so the position reported is one
  // past it; at the end of the input nothing is left to pass.
  if (position_ < input_.size()) ++position_;
  return LexerError{std::string("Error, expected ") + (bracket == U']' ? "RightBracket" : "LeftBracket"),
                    static_cast<std::int64_t>(position_)};
}

// Unlike expect_bracket, this skips no white space, and a mismatch ends the input through
// set_error.
std::optional<LexerError> Lexer::expect_char(char32_t c) {
  const auto before = static_cast<std::int64_t>(position_);
  auto d = peek_char();
  if (!d) return set_error("Error, expected " + text::to_utf8(c) + " found EOF", before);
  if (*d != c) return set_error("Error, expected " + text::to_utf8(c) + " found " + text::to_utf8(*d), before);
  ++position_;
  return std::nullopt;
}

bool Lexer::is_name_character(char32_t c) const {
  if (c == U'.' || c == U'_') return true;
  if (c == U'\\') return decimal_separator_ == U'.';
  return text::is_alphanumeric(c);
}

// The first character is not checked, and the result is empty when no name character stands at the
// cursor. Callers that need a proper name must test it themselves.
std::string Lexer::consume_identifier() {
  const std::size_t start = position_;
  while (position_ < input_.size() && is_name_character(input_[position_])) ++position_;
  return text::to_utf8(std::u32string_view(input_).substr(start, position_ - start));
}

// The first character is already read and is passed in. The text is rebuilt with a point whatever
// the locale: with a decimal comma, "1,5e-3" becomes "1.5e-3" before it is parsed.
LexResult<double> Lexer::consume_number(char32_t first) {
  std::string number;
  number += first == decimal_separator_ ? '.' : static_cast<char>(first);
  auto digits = [&] {
    while (position_ < input_.size() && text::is_ascii_digit(input_[position_]))
      number += static_cast<char>(input_[position_++]);
  };
  digits();
  if (position_ < input_.size() && input_[position_] == decimal_separator_) {
    ++position_;
    number += '.';
    digits();
  }
  // An "e" belongs to the number only when a sign or a digit follows. In "2em" the number ends
  // after the 2 and "em" is left for the next token.
  if (position_ + 1 < input_.size() && (input_[position_] == U'e' || input_[position_] == U'E')) {
    const char32_t next = input_[position_ + 1];
    if (next == U'+' || next == U'-' || text::is_ascii_digit(next)) {
      number += 'e';
      number += static_cast<char>(next);
      position_ += 2;
      digits();
    }
  }
  // Whole numbers of up to 15 digits are exact doubles, the value any decimal reading gives.
  if (number.size() <= 15 && number.find_first_not_of("0123456789") == std::string::npos) {
    double whole = 0;
    // "120" goes 1, 12, 120. No step exceeds 15 digits, which is below 2^53, so nothing is rounded
    // on the way.
    for (char digit : number) whole = whole * 10 + (digit - '0');
    return whole;
  }
  // The sign is never part of the token, so a leading sign here means a malformed text.
  std::optional<double> value;
  if (!number.empty() && number[0] != '+' && number[0] != '-') value = number_text::parse_decimal(number);
  if (!value) return set_error("Failed to parse to double: " + number, static_cast<std::int64_t>(position_));
  return *value;
}

Token Lexer::error_literal() {
  // The "#" is already read.
  const std::size_t start = position_ - 1;
  // The first word that matches wins, so a word that begins with the whole of another must stand
  // before it. The comparison is exact, letter case included.
  static constexpr ErrorKind order[] = {ErrorKind::REF, ErrorKind::NAME, ErrorKind::VALUE, ErrorKind::DIV,
                                        ErrorKind::NA,  ErrorKind::NUM,  ErrorKind::ERROR, ErrorKind::NIMPL,
                                        ErrorKind::SPILL, ErrorKind::CALC, ErrorKind::NULL_, ErrorKind::CIRC};
  for (ErrorKind kind : order) {
    const std::u32string& word = error_words_[static_cast<std::size_t>(kind)];
    // An empty word would match at any "#", so it has to be passed over.
    if (word.empty() || start + word.size() > input_.size()) continue;
    if (std::u32string_view(input_).substr(start, word.size()) == word) {
      position_ = start + word.size();
      Token t;
      t.kind = TokenKind::Error;
      t.error_kind = kind;
      return t;
    }
  }
  // No error word matched: the cursor still stands just after the "#", which becomes a token by
  // itself.
  return Token::simple(TokenKind::Spill);
}

// The opening quote is already read. A doubled quote inside stands for one, so 'It''s'!A1 gives
// the sheet name It's, and a single quote closes the name.
Token Lexer::quoted_sheet() {
  std::u32string sheet;
  while (true) {
    if (position_ >= input_.size())
      return Token::illegal(
          set_error("Expected closing \"'\" but found end of input", static_cast<std::int64_t>(input_.size())));
    const char32_t c = input_[position_++];
    if (c == U'\'') {
      if (position_ < input_.size() && input_[position_] == U'\'') {
        sheet.push_back(U'\'');
        ++position_;
        continue;
      }
      break;
    }
    sheet.push_back(c);
  }
  // 'Jan 1':Mar!A1 and 'Jan 1':'Mar 2'!A1 are the run of sheets 'Jan 1:Mar'!A1 is.
  if (position_ < input_.size() && input_[position_] == U':') {
    // span_end does not move the cursor, so when it finds no run the ":" is still there and fails
    // the test for "!" below.
    if (std::optional<std::pair<std::string, std::size_t>> last = span_end(position_)) {
      position_ = last->second + 1;
      // The two names travel joined by a colon, and from_range splits them again.
      return consume_reference(text::to_utf8(sheet) + ":" + last->first);
    }
  }
  // White space may stand before the "!". (Only the "!" is looked for: reading a whole token
  // here would recurse through every following quoted name.)
  skip_whitespace();
  if (position_ >= input_.size() || input_[position_] != U'!') {
    if (position_ < input_.size()) ++position_;
    return Token::illegal(set_error("Expected '!'", static_cast<std::int64_t>(position_)));
  }
  ++position_;
  return consume_reference(text::to_utf8(sheet));
}

// The first character is consumed before the choice is made. Branches that pass to identifier or
// to a range reader step back first, because those read their text from its beginning.
Token Lexer::lex() {
  skip_whitespace();
  if (position_ >= input_.size()) return Token::simple(TokenKind::EOF_);
  const char32_t c = input_[position_++];
  switch (c) {
    case U'!': return Token::simple(TokenKind::Bang);
    case U'%': return Token::simple(TokenKind::Percent);
    case U'&': return Token::simple(TokenKind::And);
    case U'(': return Token::simple(TokenKind::LeftParenthesis);
    case U')': return Token::simple(TokenKind::RightParenthesis);
    case U':': return Token::simple(TokenKind::Colon);
    case U';': return Token::simple(TokenKind::Semicolon);
    case U'@': return Token::simple(TokenKind::At);
    case U'[': return Token::simple(TokenKind::LeftBracket);
    case U']': return Token::simple(TokenKind::RightBracket);
    case U'{': return Token::simple(TokenKind::LeftBrace);
    case U'}': return Token::simple(TokenKind::RightBrace);
    case U'\\':
      // Where it separates no rows, a backslash begins a name, as it may in a workbook.
      if (!is_name_character(c)) return Token::simple(TokenKind::Backslash);
      // The backslash is part of the name, so identifier has to see it.
      --position_;
      return identifier();
    case U'^': return Token::simple(TokenKind::Power);
    case U'*':
    case U'/': {
      Token t = Token::simple(TokenKind::Product);
      t.product = c == U'*' ? ProductOperator::Times : ProductOperator::Divide;
      return t;
    }
    case U'+':
    case U'-': {
      Token t = Token::simple(TokenKind::Addition);
      t.sum = c == U'+' ? SumOperator::Add : SumOperator::Minus;
      return t;
    }
    case U'=':
    case U'<':
    case U'>': {
      Token t = Token::simple(TokenKind::Compare);
      // Only the character directly after counts: "<=" is one token, while "< =" is two. An "="
      // joins with nothing after it, so "=<" gives Equal and then LessThan.
      const std::optional<char32_t> n = peek_char();
      if (c == U'=') {
        t.compare = CompareOperator::Equal;
      } else if (c == U'<') {
        t.compare = CompareOperator::LessThan;
        if (n == U'=') t.compare = CompareOperator::LessOrEqualThan, ++position_;
        else if (n == U'>') t.compare = CompareOperator::NonEqual, ++position_;
      } else {
        t.compare = CompareOperator::GreaterThan;
        if (n == U'=') t.compare = CompareOperator::GreaterOrEqualThan, ++position_;
      }
      return t;
    }
    case U'"': {
      std::u32string value;
      while (true) {
        if (position_ >= input_.size())
          return Token::illegal(set_error("Expected closing '\"' but found end of input",
                                          static_cast<std::int64_t>(input_.size())));
        const char32_t ch = input_[position_++];
        if (ch == U'"') {
          // A doubled quote is one quote in the value, so "a""b" reads as a"b. A quote followed by
          // anything else, or by the end of the input, closes the string.
          if (position_ < input_.size() && input_[position_] == U'"') {
            value.push_back(U'"');
            ++position_;
            continue;
          }
          break;
        }
        value.push_back(ch);
      }
      Token t = Token::simple(TokenKind::String);
      t.text = text::to_utf8(value);
      return t;
    }
    case U'#':
      return error_literal();
    case U'$':
      if (mode_ == LexerMode::R1C1)
        return Token::illegal(
            set_error("Cannot parse A1 reference in R1C1 mode", static_cast<std::int64_t>(position_)));
      --position_;
      return consume_reference(std::nullopt);
    case U'\'':
      return quoted_sheet();
    default:
      break;
  }
  // The comma separates arguments unless the locale uses it as the decimal separator; then it
  // falls through and begins a number, as in ",5".
  if (c == U',' && decimal_separator_ != U',') return Token::simple(TokenKind::Comma);
  if (c == decimal_separator_ && (c == U',' || c == U'.')) {
    auto number = consume_number(c);
    if (auto* e = std::get_if<LexerError>(&number)) return Token::illegal(*e);
    Token t = Token::simple(TokenKind::Number);
    t.number = std::get<double>(number);
    return t;
  }
  // A point gets here only when it is not the decimal separator, so it cannot begin a number.
  if (c == U'.') return Token::illegal(set_error("Expecting a number", static_cast<std::int64_t>(position_)));
  if (text::is_ascii_digit(c)) {
    // In A1 mode digits may turn out to be a row range such as 2:5. The start is kept so that the
    // whole range can be read again from its first digit once a ":" is seen.
    const std::size_t start = position_ - 1;
    auto number = consume_number(c);
    if (auto* e = std::get_if<LexerError>(&number)) return Token::illegal(*e);
    if (mode_ == LexerMode::A1) {
      // Is the next token a ":"? (Looked up directly: lexing the next token here would recurse
      // through a long run of numbers.)
      std::size_t next = position_;
      while (next < input_.size() && text::is_whitespace(input_[next])) ++next;
      if (next < input_.size() && input_[next] == U':') {
        position_ = start;
        auto range = consume_range_a1(*this);
        if (auto* e = std::get_if<LexerError>(&range)) return Token::illegal(*e);
        const ReferenceRange& r = std::get<ReferenceRange>(range);
        // Digits name a row only as one side of a range, so a reading without a right side is
        // refused.
        if (!r.right)
          return Token::illegal(set_error("Expecting row range", static_cast<std::int64_t>(start)));
        return Token::range(std::nullopt, r.left, *r.right);
      }
    }
    Token t = Token::simple(TokenKind::Number);
    t.number = std::get<double>(number);
    return t;
  }
  if (c == U'_' || text::is_alphabetic(c)) {
    --position_;
    return identifier();
  }
  return Token::illegal(set_error("Unknown error", static_cast<std::int64_t>(position_)));
}

namespace {
// Splits a joined sheet name: "Jan:Mar" has its colon at 3 and gives the sheet "Jan" and the last
// sheet "Mar". ":Mar", "Jan:" and "a:b:c" fail the tests and stay whole.
Token from_range(std::optional<std::string> sheet, const ReferenceRange& r) {
  // No sheet name holds a ":", so a quoted 'Jan:Mar' (or the joined Jan:Mar) before "!" names
  // a run of sheets: two names, neither empty. Any other text is one (unknown) sheet's name.
  std::optional<std::string> last;
  if (sheet) {
    const std::size_t colon = sheet->find(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < sheet->size() &&
        sheet->find(':', colon + 1) == std::string::npos) {
      // The last name has to be copied before the resize below cuts it off.
      last = sheet->substr(colon + 1);
      sheet->resize(colon);
    }
  }
  Token t = r.right ? Token::range(std::move(sheet), r.left, *r.right) : Token::reference(std::move(sheet), r.left);
  t.last_sheet = std::move(last);
  return t;
}

// Both notations are tried whatever the lexer's mode, so the same names are refused as the ends of
// a sheet run in either mode.
bool names_a_cell(std::string_view name) { return parse_reference_a1(name) || parse_reference_r1c1(name); }
}  // namespace

// Works on its own index and leaves position_ alone, so a caller can go on with another reading
// when this returns none. The index returned is that of the "!", and callers continue one past it.
std::optional<std::pair<std::string, std::size_t>> Lexer::span_end(std::size_t colon) {
  std::size_t at = colon + 1;
  if (at >= input_.size()) return std::nullopt;
  std::u32string last;
  if (input_[at] == U'\'') {
    // A quoted name: a doubled quote stands for one.
    for (++at;; ++at) {
      if (at >= input_.size()) return std::nullopt;
      if (input_[at] != U'\'') {
        last.push_back(input_[at]);
        continue;
      }
      if (at + 1 < input_.size() && input_[at + 1] == U'\'') {
        last.push_back(U'\'');
        ++at;
        continue;
      }
      ++at;
      break;
    }
  } else {
    // A name written plainly: never a cell (Sheet1:A1!B2 is no run).
    if (!(input_[at] == U'_' || text::is_alphabetic(input_[at]))) return std::nullopt;
    const std::size_t start = at;
    while (at < input_.size() && is_name_character(input_[at])) ++at;
    last = input_.substr(start, at - start);
    if (names_a_cell(text::to_utf8(last))) return std::nullopt;
  }
  // The "!" must follow the name directly; white space is not skipped here.
  if (at >= input_.size() || input_[at] != U'!') return std::nullopt;
  return std::pair{text::to_utf8(last), at};
}

std::optional<Token> Lexer::sheet_span(const std::string& first, std::size_t name_end) {
  // A cell before the ":" (A1:Sheet2!B1) begins a range between two references instead.
  if (names_a_cell(first)) return std::nullopt;
  // For "Sheet2:Sheet5!A1" name_end is 6 and the "!" is found at 13, so the reference is read from
  // 14 with the sheet "Sheet2:Sheet5".
  std::optional<std::pair<std::string, std::size_t>> last = span_end(name_end);
  if (!last) return std::nullopt;
  position_ = last->second + 1;
  return consume_reference(first + ":" + last->first);
}

std::optional<bool> Lexer::boolean_word(std::string_view name) const {
  // An ASCII name upper-cases to ASCII, so it is compared letter by letter with the upper-case
  // words rather than through its own upper-case form.
  if (text::is_ascii(name)) {
    if (text::equal_ignoring_ascii_case(name, true_word_)) return true;
    if (text::equal_ignoring_ascii_case(name, false_word_)) return false;
    return std::nullopt;
  }
  const std::string upper_name = text::upper(name);
  if (upper_name == true_word_) return true;
  if (upper_name == false_word_) return false;
  return std::nullopt;
}

// The order of the tests decides the meaning of a word: sheet prefixes come first, then booleans,
// runs of sheets, function names, and last the cells and names of the current mode. Since "!" is
// tested before the boolean words, TRUE!A1 still names a sheet.
Token Lexer::identifier() {
  const std::size_t start = position_;
  std::string name = consume_identifier();
  const std::size_t name_end = position_;
  const std::optional<char32_t> n = peek_char();
  if (n && *n > 0x7F && !text::is_whitespace(*n)) {
    // Some programs write a sheet name that holds characters other than letters and digits
    // (Sheet・1) without its quotes before the "!": it reads as the quoted name would.
    std::size_t end = name_end;
    while (end < input_.size() &&
           (is_name_character(input_[end]) || (input_[end] > 0x7F && !text::is_whitespace(input_[end]))))
      ++end;
    // Only a "!" at the end of the scan commits to this reading; otherwise the cursor has not
    // moved and the plain name is judged below.
    if (end < input_.size() && input_[end] == U'!') {
      position_ = end + 1;
      return consume_reference(text::to_utf8(std::u32string_view(input_).substr(start, end - start)));
    }
  }
  // "$" is no name character, so of A$1 only "A" has been read. The whole reference is read again
  // from its start.
  if (n == U'$') {
    position_ = start;
    return consume_reference(std::nullopt);
  }
  if (n == U'!') {
    ++position_;
    return consume_reference(std::move(name));
  }
  if (const std::optional<bool> value = boolean_word(name)) {
    Token t = Token::simple(TokenKind::Boolean);
    t.boolean = *value;
    return t;
  }
  if (n == U':') {
    if (std::optional<Token> span = sheet_span(name, name_end)) return std::move(*span);
  }
  // Tested before the cell readings, so that LOG10( is a function name although LOG10 has the form
  // of a cell.
  if (n == U'(') return Token::ident(std::move(name));

  if (mode_ == LexerMode::R1C1) {
    position_ = start;
    auto range = consume_range_r1c1(*this);
    if (auto* r = std::get_if<ReferenceRange>(&range)) {
      // A range that ends before name_end took only the first part of the word, so it is not
      // accepted and the whole word is tried as a name.
      if (position_ >= name_end) return from_range(std::nullopt, *r);
      position_ = name_end;
      if (is_valid_r1c1_identifier(name, peek_char())) return Token::ident(std::move(name));
      return Token::illegal(set_error("Invalid identifier (R1C1)", static_cast<std::int64_t>(name_end)));
    }
    // Kept now because the attempts below move the cursor, and the final error should point to
    // where the range reading stopped.
    const std::int64_t failed_at = std::get<LexerError>(range).position;
    position_ = start;
    auto single = consume_reference_r1c1(*this);
    if (auto* r = std::get_if<ParsedReference>(&single)) {
      // The range failed but its left side is a reference: it is returned alone, and the ":" stays
      // for the next token so that the right side can be read by itself.
      if (peek_char() == U':') return Token::reference(std::nullopt, *r);
    }
    position_ = name_end;
    if (is_valid_r1c1_identifier(name, peek_char())) {
      // A table reference reads the same in both notations.
      if (peek_char() == U'[') return structured_reference(name);
      return Token::ident(std::move(name));
    }
    return Token::illegal(set_error("Invalid identifier (R1C1): " + name, failed_at));
  }

  const std::optional<ParsedReference> r = parse_reference_a1(name);
  // A lone cell name is the whole reference: reading it again as a range would find the same.
  if (r && n != U':') return Token::reference(std::nullopt, *r);
  // A column name such as A counts as a reference only before a ":", as in A:C. Standing alone it
  // is an ordinary name.
  const bool reference_case = r.has_value() || (is_column_name(name) && n == U':');
  if (reference_case) {
    position_ = start;
    auto range = consume_range_a1(*this);
    if (auto* rr = std::get_if<ReferenceRange>(&range)) return from_range(std::nullopt, *rr);
    // When what follows the ":" is no plain reference, the cell before it is returned alone and
    // the cursor goes back to the ":". A bare column has no such second reading, so its error is
    // passed on.
    if (r && n == U':') {
      position_ = name_end;
      return Token::reference(std::nullopt, *r);
    }
    return Token::illegal(std::get<LexerError>(range));
  }
  if (!is_valid_identifier(name))
    return Token::illegal(set_error("Invalid identifier (A1)", static_cast<std::int64_t>(position_)));
  if (n == U'[') return structured_reference(name);
  return Token::ident(std::move(name));
}

Token Lexer::structured_reference(const std::string& table) {
  const std::size_t brackets_start = position_;
  auto structured = consume_structured_reference(*this, table);
  if (auto* t = std::get_if<Token>(&structured)) {
    // Keeps the source text from the "[" to where the reader stopped. Any other kind of token goes
    // back as it came.
    if (t->kind == TokenKind::StructuredReference)
      t->brackets = text::to_utf8(std::u32string_view(input_).substr(brackets_start, position_ - brackets_start));
    return std::move(*t);
  }
  // The reader's own message is replaced, but its position is kept.
  return Token::illegal(set_error("Invalid structured reference", std::get<LexerError>(structured).position));
}

// The cursor must stand where the reference begins: after the "!" when a sheet is given, or at the
// first character of the reference when not.
Token Lexer::consume_reference(std::optional<std::string> sheet) {
  const std::size_t start = position_;
  // Sheet1!#REF!: a reference its program lost, on a named sheet; it is the error itself.
  const std::u32string& lost = error_words_[static_cast<std::size_t>(ErrorKind::REF)];
  // An empty word would match everywhere and turn each reference with a sheet into an error. The
  // start may equal the input's length, as after a final "!", which substr accepts.
  if (sheet && !lost.empty() && std::u32string_view(input_).substr(start, lost.size()) == lost) {
    position_ = start + lost.size();
    Token t = Token::simple(TokenKind::Error);
    t.error_kind = ErrorKind::REF;
    return t;
  }
  auto range = mode_ == LexerMode::R1C1 ? consume_range_r1c1(*this) : consume_range_a1(*this);
  if (auto* r = std::get_if<ReferenceRange>(&range)) {
    if (sheet) {
      const std::optional<char32_t> n = peek_char();
      // A name character directly after the range means that only the beginning of a longer name
      // was read. If A1 was taken from Sheet1!A1_total, the text is read again from the start as
      // the name A1_total.
      if (n && is_name_character(*n)) return consume_qualified_identifier(std::move(*sheet), start, std::nullopt);
    }
    return from_range(std::move(sheet), *r);
  }
  if (!sheet) return Token::illegal(std::get<LexerError>(range));
  // With a sheet given, text that is no range may still be a name, as in Sheet1!Rate. The range's
  // error goes along, to be reported if the name fails too.
  return consume_qualified_identifier(std::move(*sheet), start, std::get<LexerError>(range));
}

Token Lexer::consume_qualified_identifier(std::string sheet, std::size_t start, std::optional<LexerError> failure) {
  position_ = start;
  std::string name = consume_identifier();
  // Runs after the name is consumed, so peek_char gives the character that follows the name, which
  // the R1C1 test needs.
  const bool valid = mode_ == LexerMode::R1C1 ? is_valid_r1c1_identifier(name, peek_char()) : is_valid_identifier(name);
  if (!name.empty() && valid) {
    Token t = Token::simple(TokenKind::QualifiedIdent);
    t.sheet = std::move(sheet);
    t.text = std::move(name);
    return t;
  }
  if (failure) return Token::illegal(set_error(failure->message, failure->position));
  return Token::illegal(set_error("Invalid reference or identifier", static_cast<std::int64_t>(start)));
}

// The limit of 255 counts code points, not bytes, and an empty name is refused.
bool is_valid_identifier(std::string_view name) {
  const std::u32string cps = text::to_code_points(name);
  if (cps.empty() || cps.size() > 255) return false;
  // A name begins with a letter of any script, as the workbook's own names may.
  const char32_t first = cps.front();
  if (!(text::is_alphabetic(first) || first == U'_' || first == U'\\')) return false;
  const std::string upper_name = text::upper(name);
  // Only the English words are refused here, in any letter case; the words of the lexer's language
  // are dealt with earlier by boolean_word.
  if (upper_name == "TRUE" || upper_name == "FALSE") return false;
  // Cells of both notations are refused in either mode, so a name accepted in one cannot be read
  // as a cell in the other.
  if (parse_reference_a1(name) || parse_reference_r1c1(name)) return false;
  for (std::size_t i = 1; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (!(c == U'.' || c == U'_' || c == U'\\' || text::is_alphanumeric(c))) return false;
  }
  return true;
}

// The result is a view into the caller's text and lives no longer than that text. "_xlop.y" has 7
// characters and the mark 6, so "y" is left; the mark alone gives none.
std::optional<std::string_view> optional_parameter_name(std::string_view name) {
  constexpr std::string_view kOptionalMark = "_xlop.";
  if (name.size() <= kOptionalMark.size() || name.substr(0, kOptionalMark.size()) != kOptionalMark) return std::nullopt;
  const std::string_view rest = name.substr(kOptionalMark.size());
  // Both marks are made of characters a name may hold, so is_valid_identifier alone would let a
  // second mark through.
  if (rest.rfind("_xlop.", 0) == 0 || rest.rfind("_xlpm.", 0) == 0 || !is_valid_identifier(rest)) return std::nullopt;
  return rest;
}

// In R1C1 notation R[ and C[ begin a relative reference such as R[1]C[2], so neither letter may
// pass as a table name before a bracket.
bool is_valid_r1c1_identifier(std::string_view name, std::optional<char32_t> next) {
  if (!is_valid_identifier(name)) return false;
  if (next == U'[') {
    const std::string upper_name = text::upper(name);
    if (upper_name == "R" || upper_name == "C") return false;
  }
  return true;
}

}  // namespace vantrel
