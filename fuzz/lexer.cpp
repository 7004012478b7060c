// Lexes arbitrary text in both notations and two locales: every run ends at EOF, an Illegal
// token is always followed by EOF, and positions stay within the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "expressions/lexer/lexer.h"
#include "expressions/lexer/ranges.h"
#include "expressions/reference_shift.h"
#include "language/language.h"
#include "locale/locale.h"

namespace {

void lex(std::string_view text, vantrel::LexerMode mode, const vantrel::Locale& locale) {
  vantrel::Lexer lexer(text, mode, locale, vantrel::language::default_language());
  const std::size_t limit = lexer.length() + 2;
  for (std::size_t i = 0; i <= limit; ++i) {
    const vantrel::Token token = lexer.next_token();
    if (lexer.position() > lexer.length()) std::abort();
    if (token.kind == vantrel::TokenKind::EOF_) return;
    if (token.kind == vantrel::TokenKind::Illegal) {
      if (token.error.position < 0 || static_cast<std::size_t>(token.error.position) > lexer.length()) std::abort();
      if (lexer.next_token().kind != vantrel::TokenKind::EOF_) std::abort();
      return;
    }
  }
  std::abort();  // every token but EOF consumes input
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const vantrel::Locale comma = [] {
    vantrel::Locale l = vantrel::locale::default_locale();
    l.decimal_separator.assign(1, ',');
    return l;
  }();
  lex(text, vantrel::LexerMode::A1, vantrel::locale::default_locale());
  lex(text, vantrel::LexerMode::R1C1, vantrel::locale::default_locale());
  lex(text, vantrel::LexerMode::A1, comma);
  (void)vantrel::parse_range_text(text);
  (void)vantrel::parse_reference_a1(text);
  (void)vantrel::parse_reference_r1c1(text);
  (void)vantrel::shift_reference_text(text, vantrel::ReferenceShift::rows(0, 3, -2), 0);
  return 0;
}
