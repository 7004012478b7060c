// The bracket part of structured table references: Sales[Amount], Sales[[#Totals],[Amount]],
// Sales[@Price], Sales[[Jan]:[Mar]].
#include "expressions/lexer/ranges.h"
#include "expressions/text.h"

namespace vantrel {
namespace {

// The position is where the lexer stands at the moment of the call, so what was read before
// decides which place the error names.
LexerError failure(const Lexer& lexer) {
  return LexerError{"Invalid structured reference", static_cast<std::int64_t>(lexer.position())};
}

// Works from left to right and does not look again at what it has put in, so a replacement cannot
// form a new hit. `from` must not be empty, or find would match at the same place for ever.
std::string replace_all(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// The pair of quotes has to come last. "''#" stands for a quote followed by "#"; if the pair were
// handled first it would become "'#", and the step for "'#" would then remove the quote that
// should stay.
std::string unescape(std::string name) {
  name = replace_all(std::move(name), "'[", "[");
  name = replace_all(std::move(name), "']", "]");
  name = replace_all(std::move(name), "'#", "#");
  name = replace_all(std::move(name), "'@", "@");
  return replace_all(std::move(name), "''", "'");
}

// Reads up to (not including) `stop`, or to the end of the input when `stop_at_end`; "'" takes
// the next code point along literally. None when the text ends too early.
std::optional<std::u32string> read_escaped(Lexer& lexer, char32_t stop, bool stop_at_end) {
  // Keeps each "'" together with the code point after it, and unescape removes the marks later. In
  // Qty']] the first "]" belongs to the name and reading stops at the second.
  std::u32string raw;
  while (true) {
    auto c = lexer.peek_char();
    if (!c) {
      if (stop_at_end) return raw;
      return std::nullopt;
    }
    if (*c == stop) return raw;
    lexer.read_next_char();
    raw.push_back(*c);
    if (*c == U'\'') {
      auto escaped = lexer.read_next_char();
      // A "'" with nothing after it fails even when stop_at_end is set.
      if (!escaped) return std::nullopt;
      raw.push_back(*escaped);
    }
  }
}

// The bracketed form takes both of its brackets from the input. The bare form stops in front of a
// ")" or at the end.
LexResult<std::string> read_table_column_name(Lexer& lexer) {
  lexer.skip_whitespace();
  if (lexer.peek_char() == U'[') {
    lexer.read_next_char();
    auto raw = read_escaped(lexer, U']', false);
    if (!raw) return failure(lexer);
    lexer.read_next_char();
    return unescape(text::to_utf8(*raw));
  }
  auto raw = read_escaped(lexer, U')', true);
  if (!raw) return failure(lexer);
  return unescape(text::to_utf8(*raw));
}

// none when no "#" stands here; an error when the "#" starts no known item.
LexResult<std::optional<TableItemSpecifier>> read_table_item_specifier(Lexer& lexer) {
  if (lexer.peek_char() != U'#') return std::optional<TableItemSpecifier>{};
  // Each word includes its closing "]", so a match is a whole item and leaves the lexer behind the
  // bracket; callers must not expect that "]" again. The comparison is exact, upper and lower case
  // included.
  static const std::pair<std::u32string_view, TableItemSpecifier> items[] = {
      {U"#This Row]", TableItemSpecifier::ThisRow}, {U"#All]", TableItemSpecifier::All},
      {U"#Data]", TableItemSpecifier::Data},        {U"#Headers]", TableItemSpecifier::Headers},
      {U"#Totals]", TableItemSpecifier::Totals},
  };
  const std::u32string_view rest = std::u32string_view(lexer.input()).substr(lexer.position());
  for (const auto& [word, item] : items) {
    if (rest.substr(0, word.size()) == word) {
      lexer.set_position(lexer.position() + word.size());
      return std::optional<TableItemSpecifier>{item};
    }
  }
  return failure(lexer);
}

Token structured(const std::string& table, std::optional<TableItemSpecifier> specifier,
                 std::optional<TableReference> reference) {
  Token t = Token::simple(TokenKind::StructuredReference);
  t.text = table;
  t.specifier = specifier;
  t.table_reference = std::move(reference);
  return t;
}

// [first] or [first]:[last] followed by the closing "]".
LexResult<Token> bracketed_columns(Lexer& lexer, const std::string& table, std::optional<TableItemSpecifier> specifier) {
  // For Sales[[Jan]:[Mar]] the lexer stands at the second "[". Each name takes its own brackets,
  // so just the outer "]" is left for the check at the end.
  auto first = read_table_column_name(lexer);
  if (auto* e = std::get_if<LexerError>(&first)) return *e;
  std::optional<TableReference> reference = TableReference::column(std::get<std::string>(first));
  if (lexer.peek_char() == U':') {
    lexer.read_next_char();
    auto last = read_table_column_name(lexer);
    if (auto* e = std::get_if<LexerError>(&last)) return *e;
    reference = TableReference::range(std::get<std::string>(first), std::get<std::string>(last));
  }
  // expect_bracket returns the error, if there is one, so a true condition is the failing case.
  if (lexer.expect_bracket(U']')) return failure(lexer);
  return structured(table, specifier, std::move(reference));
}

}  // namespace

// The character after the first "[" picks the form: "@", "#", a second "[", "]", or else a plain
// column name. Each path that succeeds has also taken the outer "]", so the lexer ends up behind
// the whole reference.
LexResult<Token> consume_structured_reference(Lexer& lexer, const std::string& table_name) {
  if (lexer.expect_bracket(U'[')) return failure(lexer);
  const std::optional<char32_t> c = lexer.peek_char();
  if (c == U'@') {
    lexer.read_next_char();
    std::optional<TableReference> reference;
    std::string first;
    if (lexer.peek_char() == U'[') {
      auto name = read_table_column_name(lexer);
      if (auto* e = std::get_if<LexerError>(&name)) return *e;
      first = std::get<std::string>(name);
    } else {
      auto raw = read_escaped(lexer, U']', true);
      if (!raw) return failure(lexer);
      first = unescape(text::to_utf8(*raw));
    }
    // The name may be empty: Sales[@] gives ThisRow without a column reference.
    if (!first.empty()) {
      reference = TableReference::column(first);
      // A ":" can stand here only after a bracketed name, as in Sales[@[Jan]:[Mar]], since a bare
      // name is read up to the "]" or the end.
      if (lexer.peek_char() == U':') {
        lexer.read_next_char();
        auto last = read_table_column_name(lexer);
        if (auto* e = std::get_if<LexerError>(&last)) return *e;
        reference = TableReference::range(first, std::get<std::string>(last));
      }
    }
    if (lexer.expect_bracket(U']')) return failure(lexer);
    return structured(table_name, TableItemSpecifier::ThisRow, std::move(reference));
  }
  if (c == U'#') {
    auto item = read_table_item_specifier(lexer);
    if (auto* e = std::get_if<LexerError>(&item)) return *e;
    // The "#" was already seen, so the item is set, and reading it has also taken the "]" that
    // ends the reference.
    return structured(table_name, std::get<std::optional<TableItemSpecifier>>(item), std::nullopt);
  }
  if (c == U'[') {
    const std::size_t inner = lexer.position();
    if (lexer.expect_bracket(U'[')) return failure(lexer);
    auto item = read_table_item_specifier(lexer);
    if (auto* e = std::get_if<LexerError>(&item)) return *e;
    const std::optional<TableItemSpecifier> specifier = std::get<std::optional<TableItemSpecifier>>(item);
    if (!specifier) {
      // No item, so the lexer returns to the inner "[", which read_table_column_name must see to
      // choose its bracketed form.
      lexer.set_position(inner);
      return bracketed_columns(lexer, table_name, std::nullopt);
    }
    lexer.skip_whitespace();
    // In Sales[[#Totals],[Amount]] the item has taken its own "]", so the comma comes next.
    if (lexer.peek_char() == U',') {
      lexer.read_next_char();
      lexer.skip_whitespace();
      if (lexer.peek_char() == U'[') return bracketed_columns(lexer, table_name, specifier);
      // A bare column after the item, as in Sales[[#Totals], Amount ]. The text runs up to the
      // outer "]" and loses the blanks at both ends before it is unescaped, which gives Amount;
      // nothing but blanks is an error.
      auto raw = read_escaped(lexer, U']', false);
      if (!raw) return failure(lexer);
      std::u32string trimmed = *raw;
      while (!trimmed.empty() && text::is_whitespace(trimmed.back())) trimmed.pop_back();
      std::size_t lead = 0;
      while (lead < trimmed.size() && text::is_whitespace(trimmed[lead])) ++lead;
      trimmed.erase(0, lead);
      if (trimmed.empty()) return failure(lexer);
      if (lexer.expect_bracket(U']')) return failure(lexer);
      return structured(table_name, specifier, TableReference::column(unescape(text::to_utf8(trimmed))));
    }
    if (lexer.peek_char() == U']') {
      lexer.read_next_char();
      return structured(table_name, specifier, std::nullopt);
    }
    return failure(lexer);
  }
  if (c == U']') {
    // Sales[] is the table's data, as the bare name Sales is; kept as a table reference so
    // that it prints back as written.
    lexer.read_next_char();
    return structured(table_name, std::nullopt, std::nullopt);
  }
  // For Sales[Amount], stepping back onto the "[" makes read_table_column_name use its bracketed
  // form, which also takes the closing "]". Otherwise the name would run on to a ")" or the end of
  // the input.
  lexer.set_position(lexer.position() - 1);
  auto name = read_table_column_name(lexer);
  if (auto* e = std::get_if<LexerError>(&name)) return *e;
  return structured(table_name, std::nullopt, TableReference::column(std::get<std::string>(name)));
}

}  // namespace vantrel
