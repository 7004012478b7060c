#pragma once
// The formula lexer: formula text (without its "=") to tokens, in A1 or R1C1 notation.
// It never fails as a call: a failure is an Illegal token, after which the next token is EOF.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "expressions/lexer/token.h"

namespace vantrel {

struct Locale;
struct Language;

// A reader's result: a value, or the error it stopped at.
template <typename T>
using LexResult = std::variant<T, LexerError>;

struct ReferenceRange {
  ParsedReference left;
  std::optional<ParsedReference> right;
};

class Lexer {
 public:
  Lexer(std::string_view text, LexerMode mode, const Locale& locale, const Language& language);

  void set_input(std::string_view text);
  void set_mode(LexerMode mode) {
    mode_ = mode;
    peeked_ = false;
  }
  LexerMode mode() const { return mode_; }
  void set_locale(const Locale& locale);
  void set_language(const Language& language);
  const Locale& locale() const { return *locale_; }
  const Language& language() const { return *language_; }

  // The next token, taken: the one peek_token last read here when there is one, else read now.
  Token next_token();
  // The next token, left in place. It stays valid until the lexer moves on (next_token,
  // advance_token, set_input, or a change of mode, locale or language); peeking again at the
  // same place returns the same token without reading it again.
  const Token& peek_token() {
    if (!(peeked_ && peeked_start_ == position_)) peek_new_token();
    return peeked_token_;
  }
  // Takes the token peek_token read: the lexer moves past it.
  void advance_token();
  // next_token, failing unless the token has the given kind.
  std::optional<LexerError> expect(TokenKind kind);
  std::optional<LexerError> expect_char(char32_t c);
  // Expects a bracket after optional white space. Reference readers use it instead of
  // expect(): reading a whole token there could start another reference inside this one, and
  // nested readings would cost time exponential in the text.
  std::optional<LexerError> expect_bracket(char32_t bracket);

  std::optional<char32_t> peek_char() const {
    if (position_ >= input_.size()) return std::nullopt;
    return input_[position_];
  }
  std::optional<char32_t> read_next_char() {
    if (position_ >= input_.size()) return std::nullopt;
    return input_[position_++];
  }
  void skip_whitespace();
  // Moves to the end of the input and returns the error.
  LexerError set_error(std::string message, std::int64_t position);

  std::size_t position() const { return position_; }
  void set_position(std::size_t position) { position_ = position; }
  std::size_t length() const { return input_.size(); }
  const std::u32string& input() const { return input_; }
  char32_t decimal_separator() const { return decimal_separator_; }

  LexResult<double> consume_number(char32_t first);
  // A name's characters: letters and digits of any script, "_", "." and, where a backslash
  // separates no rows of an array constant (a point is the decimal separator), a backslash.
  bool is_name_character(char32_t c) const;
  std::string consume_identifier();
  Token consume_reference(std::optional<std::string> sheet);

 private:
  Token lex();
  Token identifier();
  // TRUE or FALSE when the name is one of the language's words for them, in any letter case.
  std::optional<bool> boolean_word(std::string_view name) const;
  Token consume_qualified_identifier(std::string sheet, std::size_t start, std::optional<LexerError> failure);
  // The table reference that starts at the "[" after the table's name.
  Token structured_reference(const std::string& table);
  // Sheet2:Sheet5!A1 when the name just read (ending at name_end, before a ":") starts one.
  std::optional<Token> sheet_span(const std::string& first, std::size_t name_end);
  // The last sheet of a run after the ":" at `colon` (a name, or a quoted name: Jan:'Mar 1'),
  // and where the "!" after it stands; none when no such name and "!" follow.
  std::optional<std::pair<std::string, std::size_t>> span_end(std::size_t colon);
  Token quoted_sheet();
  Token error_literal();

  // Reads the token at the position and moves past it.
  Token read_token();
  // Reads the token at the position into peeked_token_, staying in place.
  void peek_new_token();

  // The parser peeks the same token several times before it takes it; a token depends only on
  // where it starts, so the token peek_token read is kept with its start and end until taken.
  bool peeked_ = false;
  std::size_t peeked_start_ = 0;
  std::size_t peeked_end_ = 0;
  Token peeked_token_;
  std::u32string input_;
  const Locale* locale_;
  const Language* language_;
  std::size_t position_ = 0;
  LexerMode mode_;
  char32_t decimal_separator_ = U'.';
  // The language's words, prepared once: error texts as code points, TRUE and FALSE upper-cased.
  std::array<std::u32string, 12> error_words_;
  std::string true_word_;
  std::string false_word_;
};

bool is_valid_identifier(std::string_view name);
// The name a LAMBDA parameter marked optional in a file ("_xlop.y") stands for: none unless the
// mark is followed by a name that reads back as itself in brackets ("[y]"), so not by a number
// ("_xlop.22") or by another file mark ("_xlop._xlop.y", "_xlop._xlpm.y").
std::optional<std::string_view> optional_parameter_name(std::string_view name);
bool is_valid_r1c1_identifier(std::string_view name, std::optional<char32_t> next);

}  // namespace vantrel
