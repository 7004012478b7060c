/*
 * Runs the Lexer over short formula texts and checks the kinds, values, errors and positions of
 * the tokens it returns. Most tests go through lex_all, which reads a text with a new Lexer, and
 * kinds, which strips the tokens down to something a table can list. The peek tests drive a Lexer
 * directly, because the order of peek_token, advance_token and next_token is what they check. Mode
 * and locale are parameters because the same text can split differently in A1 and R1C1, or where a
 * comma is the decimal separator. Text that cannot be read gives an Illegal token carrying a
 * message and a position.
 */
#include <gtest/gtest.h>

#include <vector>

#include "expressions/lexer/lexer.h"
#include "language/language.h"
#include "locale/locale.h"

namespace vantrel {
namespace {

// Changes only the decimal separator on a copy of the default locale, so a test that uses it
// differs from the others in that one setting.
Locale comma_locale() {
  Locale l = locale::default_locale();
  l.decimal_separator.assign(1, ',');
  return l;
}

// Collects the tokens up to and including EOF_, so a text that is one token gives a vector of two.
// It stops at 100 tokens, and a longer text then comes back without its EOF_.
std::vector<Token> lex_all(std::string_view text, LexerMode mode = LexerMode::A1,
                           const Locale& locale = locale::default_locale()) {
  Lexer lexer(text, mode, locale, language::default_language());
  std::vector<Token> out;
  // The bound keeps a lexer that never reaches EOF_ from hanging the test run.
  for (int i = 0; i < 100; ++i) {
    Token t = lexer.next_token();
    out.push_back(t);
    if (t.kind == TokenKind::EOF_) break;
  }
  return out;
}

// Drops text, numbers and errors, so a comparison of kinds says nothing about a token's value.
std::vector<TokenKind> kinds(const std::vector<Token>& tokens) {
  std::vector<TokenKind> out;
  for (const Token& t : tokens) out.push_back(t.kind);
  return out;
}

using TK = TokenKind;

TEST(Lexer, TokenKindsOfSmallTexts) {
  struct Case {
    const char* text;
    LexerMode mode;
    std::vector<TokenKind> expected;
  };
  // Several rows show what happens when a longer reading fails. Lower-case "#n/a" is no error
  // literal and splits into four tokens, and "1e" is the number 1 and a name. Rows end at 100000:
  // "A100001" falls back to a name, while "1:100001" is Illegal. A space may stand before the "!"
  // of a quoted sheet but not after it. "3:5" is a range of whole rows in A1 mode and three
  // separate tokens in R1C1.
  const std::vector<Case> cases = {
      {"<>", LexerMode::A1, {TK::Compare, TK::EOF_}},
      {"< >", LexerMode::A1, {TK::Compare, TK::Compare, TK::EOF_}},
      {"#n/a", LexerMode::A1, {TK::Spill, TK::Ident, TK::Product, TK::Ident, TK::EOF_}},
      {"A1#", LexerMode::A1, {TK::Reference, TK::Spill, TK::EOF_}},
      {"1e", LexerMode::A1, {TK::Number, TK::Ident, TK::EOF_}},
      {"3:5", LexerMode::A1, {TK::Range, TK::EOF_}},
      {"3", LexerMode::A1, {TK::Number, TK::EOF_}},
      {"3:5", LexerMode::R1C1, {TK::Number, TK::Colon, TK::Number, TK::EOF_}},
      {"Sheet1!Rate", LexerMode::A1, {TK::QualifiedIdent, TK::EOF_}},
      {"Sheet1!A1", LexerMode::A1, {TK::Reference, TK::EOF_}},
      {"'My Sheet' !A1", LexerMode::A1, {TK::Reference, TK::EOF_}},
      // A sheet name with other characters than letters and digits, as some programs write it
      // without quotes.
      {"Sheet\u30fb1!$A$1:$A$9", LexerMode::A1, {TK::Range, TK::EOF_}},
      {"Sheet\u30fb1!Rate+1", LexerMode::A1, {TK::QualifiedIdent, TK::Addition, TK::Number, TK::EOF_}},
      {"'My Sheet'! A1", LexerMode::A1, {TK::Illegal, TK::EOF_}},
      {"SUM(", LexerMode::A1, {TK::Ident, TK::LeftParenthesis, TK::EOF_}},
      {"TRUE(", LexerMode::A1, {TK::Boolean, TK::LeftParenthesis, TK::EOF_}},
      {"R[-1]C2", LexerMode::R1C1, {TK::Reference, TK::EOF_}},
      {"R1C1:R2C2", LexerMode::R1C1, {TK::Range, TK::EOF_}},
      // Only a bracketed offset has a sign: these are a name and a subtraction.
      {"R2C-2", LexerMode::R1C1, {TK::Ident, TK::Addition, TK::Number, TK::EOF_}},
      {"R2C-0.5", LexerMode::R1C1, {TK::Ident, TK::Addition, TK::Number, TK::EOF_}},
      {"$A$1", LexerMode::R1C1, {TK::Illegal, TK::EOF_}},
      {"A:C", LexerMode::A1, {TK::Range, TK::EOF_}},
      {"a:c", LexerMode::A1, {TK::Range, TK::EOF_}},
      {"A1:C", LexerMode::A1, {TK::Reference, TK::Colon, TK::Ident, TK::EOF_}},
      {"1:A", LexerMode::A1, {TK::Illegal, TK::EOF_}},
      {"1:100001", LexerMode::A1, {TK::Illegal, TK::EOF_}},
      {"A100001", LexerMode::A1, {TK::Ident, TK::EOF_}},
      {"Ñame", LexerMode::A1, {TK::Ident, TK::EOF_}},
      {"\"abc", LexerMode::A1, {TK::Illegal, TK::EOF_}},
      {"Table[#Total]", LexerMode::A1, {TK::Illegal, TK::EOF_}},
  };
  for (const Case& c : cases) EXPECT_EQ(kinds(lex_all(c.text, c.mode)), c.expected) << c.text;
}

TEST(Lexer, UnquotedSheetNamesReadWholeToTheirBang) {
  const auto range = lex_all("SUM(Sheet\u30fb1!$A$1:$A$9)");
  // Index 2 follows the tokens for SUM and its parenthesis. The whole of Sheet・1!$A$1:$A$9 must be
  // one token, with the sheet's name kept complete in it.
  ASSERT_EQ(range[2].kind, TK::Range);
  EXPECT_EQ(range[2].sheet, std::optional<std::string>("Sheet\u30fb1"));
  EXPECT_EQ(range[2].right, (ParsedReference{1, 9, true, true}));
}

TEST(Lexer, LowerCaseCellNamesAreReferences) {
  const auto tokens = lex_all("a1+b$2");
  ASSERT_EQ(tokens[0].kind, TK::Reference);
  EXPECT_EQ(tokens[0].left, (ParsedReference{1, 1, false, false}));
  ASSERT_EQ(tokens[2].kind, TK::Reference);
  // The fields run column, row, column absolute, row absolute: b$2 is column 2, row 2, with only
  // the row fixed.
  EXPECT_EQ(tokens[2].left, (ParsedReference{2, 2, false, true}));
  const auto range = lex_all("A1:b2");
  ASSERT_EQ(range[0].kind, TK::Range);
  EXPECT_EQ(range[0].right, (ParsedReference{2, 2, false, false}));
}

TEST(Lexer, Literals) {
  auto s = lex_all("\"a\"\"b\"");
  ASSERT_EQ(s[0].kind, TK::String);
  // A doubled quote inside the literal stands for one quote, and the token's text leaves out the
  // enclosing ones.
  EXPECT_EQ(s[0].text, "a\"b");

  auto unterminated = lex_all("\"abc");
  // Position 4 is the end of the text, where the closing quote was expected, not the place of the
  // opening one.
  EXPECT_EQ(unterminated[0].error, (LexerError{"Expected closing '\"' but found end of input", 4}));

  auto na = lex_all("#N/A");
  ASSERT_EQ(na[0].kind, TK::Error);
  EXPECT_EQ(na[0].error_kind, ErrorKind::NA);

  auto numbers = lex_all("1e5 1.5e-3 .5");
  EXPECT_EQ(numbers[0].number, 100000);
  // Compared for exact equality, so the lexer must arrive at the same double that the compiler
  // reads from 0.0015.
  EXPECT_EQ(numbers[1].number, 0.0015);
  EXPECT_EQ(numbers[2].number, 0.5);

  // The sign commits the lexer to an exponent. Without it "1e" splits into a number and a name;
  // with it, missing digits make the whole text Illegal.
  auto bad = lex_all("1e+");
  ASSERT_EQ(bad[0].kind, TK::Illegal);
  EXPECT_EQ(bad[0].error.message, "Failed to parse to double: 1e+");

  for (const char* word : {"true", "True", "TRUE"}) {
    auto b = lex_all(word);
    ASSERT_EQ(b[0].kind, TK::Boolean) << word;
    EXPECT_TRUE(b[0].boolean);
  }
}

TEST(Lexer, CommaDecimalSeparator) {
  const Locale comma = comma_locale();
  auto a = lex_all("1,5", LexerMode::A1, comma);
  ASSERT_EQ(a[0].kind, TK::Number);
  EXPECT_EQ(a[0].number, 1.5);
  auto b = lex_all(",5", LexerMode::A1, comma);
  EXPECT_EQ(b[0].number, 0.5);
  // The point has no part in a number here: "1" is read alone, and the rest, ".5", fails.
  auto c = lex_all("1.5", LexerMode::A1, comma);
  EXPECT_EQ(kinds(c), (std::vector<TokenKind>{TK::Number, TK::Illegal, TK::EOF_}));
  EXPECT_EQ(c[1].error.message, "Expecting a number");
}

TEST(Lexer, StructuredReferences) {
  struct Case {
    const char* text;
    std::optional<TableItemSpecifier> specifier;
    std::optional<TableReference> reference;
  };
  // The specifier and the column part are independent, and either may be absent. "@" gives
  // ThisRow, with the column that follows it, and a column name may stand with or without its own
  // brackets after an item. An apostrophe takes the next character literally, so the "]" in
  // "Price']x" belongs to the name and does not close the reference.
  const std::vector<Case> cases = {
      {"Table[#This Row]", TableItemSpecifier::ThisRow, std::nullopt},
      {"Table[@Price]", TableItemSpecifier::ThisRow, TableReference::column("Price")},
      {"Table[@[Unit Price]]", TableItemSpecifier::ThisRow, TableReference::column("Unit Price")},
      {"Table[[#Totals],[Amount]]", TableItemSpecifier::Totals, TableReference::column("Amount")},
      {"Table[[#Totals],Amount]", TableItemSpecifier::Totals, TableReference::column("Amount")},
      {"Table[[#Headers]]", TableItemSpecifier::Headers, std::nullopt},
      {"Table[[Jan]:[Mar]]", std::nullopt, TableReference::range("Jan", "Mar")},
      {"Table[Amount]", std::nullopt, TableReference::column("Amount")},
      {"Table[Price']x]", std::nullopt, TableReference::column("Price]x")},
  };
  for (const Case& c : cases) {
    auto tokens = lex_all(c.text);
    ASSERT_EQ(tokens[0].kind, TK::StructuredReference) << c.text << " " << to_string(tokens[0]);
    EXPECT_EQ(tokens[0].text, "Table");
    EXPECT_EQ(tokens[0].specifier, c.specifier) << c.text;
    EXPECT_EQ(tokens[0].table_reference, c.reference) << c.text;
  }
  // Table[] is the table's data, as the bare name is; it keeps its brackets to print as written.
  auto empty = lex_all("Table[]");
  ASSERT_EQ(empty[0].kind, TK::StructuredReference);
  EXPECT_EQ(empty[0].text, "Table");
  EXPECT_EQ(empty[0].brackets, "[]");
  EXPECT_EQ(empty[0].specifier, std::nullopt);
  EXPECT_EQ(empty[0].table_reference, std::nullopt);
  // The first has an unknown item name (the known one is "#Totals"); the second ends right after
  // the apostrophe, with nothing to escape and no closing bracket.
  for (const char* bad : {"Table[#Total]", "Table[Price'"}) {
    auto t = lex_all(bad);
    ASSERT_EQ(t[0].kind, TK::Illegal) << bad;
    EXPECT_EQ(t[0].error.message, "Invalid structured reference") << bad;
  }
}

TEST(Lexer, FailuresEndTheInput) {
  // Some of these have readable text after the failure, such as the "2" in "1e+ 2" or the "+ 1"
  // after the table reference. None of it may come out as tokens, so the second token must already
  // be EOF_.
  for (const char* text : {"\"open", "'Sheet", "1e+ 2", "1:A", "Table[#Total] + 1", "~"}) {
    auto tokens = lex_all(text);
    ASSERT_GE(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].kind, TK::Illegal) << text;
    EXPECT_EQ(tokens[1].kind, TK::EOF_) << text;
  }
}

TEST(Lexer, LongRunsAreReadWithoutNesting) {
  // Each of these once made the lexer read the following tokens recursively (deep stacks, or
  // time exponential in the text).
  std::string quoted, numbers, r1c1;
  // Three thousand repeats give each text a long tail that fits the same pattern again, which is
  // what would drive a recursive reader deep.
  for (int i = 0; i < 3000; ++i) {
    quoted += "'a' ";
    numbers += "1 ";
    r1c1 += "R[0";
  }
  // The first quoted name is followed by a space and another quote instead of "!", so the failure
  // is reported on the very first token.
  EXPECT_EQ(lex_all(quoted)[0].error.message, "Expected '!'");
  EXPECT_EQ(lex_all(numbers).size(), 100u);  // lex_all stops after 100 tokens
  const auto tokens = lex_all(r1c1, LexerMode::R1C1);
  EXPECT_EQ(tokens[0].kind, TK::Illegal);
}

TEST(Lexer, PositionsCountCodePoints) {
  // "é" is two bytes but one code point.
  auto tokens = lex_all("\"é\" & \"x");
  ASSERT_EQ(tokens[2].kind, TK::Illegal);
  // Eight code points precede the end of the text, where the missing quote is reported; counting
  // bytes would give 9.
  EXPECT_EQ(tokens[2].error.position, 8);
}

TEST(Lexer, PeekDoesNotConsume) {
  Lexer lexer("1+2", LexerMode::A1, locale::default_locale(), language::default_language());
  EXPECT_EQ(lexer.peek_token().kind, TK::Number);
  EXPECT_EQ(lexer.peek_token().kind, TK::Number);
  // Takes the token that was peeked, so the next reading starts at the "+".
  lexer.advance_token();
  EXPECT_EQ(lexer.next_token().kind, TK::Addition);
  // The next token is the number 2, so expect hands back an error; a returned value means a
  // mismatch.
  auto e = lexer.expect(TK::RightParenthesis);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->message, "Error, expected RightParenthesis");
}

TEST(Lexer, PeekingAndTakingGiveTheTokensOfPlainReading) {
  // The parser peeks a token several times before it takes it, by advance_token or next_token;
  // every way must give the tokens, and end at the positions, of reading alone.
  struct Case {
    const char* text;
    LexerMode mode;
  };
  const std::vector<Case> cases = {
      {"SUM(A12:J12)*2", LexerMode::A1},
      {"IF(D12>100,E12,F12/2)", LexerMode::A1},
      {"Straße+ÄBC1 & naïve", LexerMode::A1},
      {"'My Sheet'!$A$1:B2+Sheet2!C3+Sheet2!Rate", LexerMode::A1},
      {"A:C+3:5+a1:b$2", LexerMode::A1},
      {"R[-1]C2:R1C1+RC[1]", LexerMode::R1C1},
      {"Sales[[#Totals],[Amount]]+Sales[@[Unit Price]]", LexerMode::A1},
      {"#DIV/0!+#N/A&#REF!", LexerMode::A1},
      {"{1,-2.5;\"a\",TRUE}", LexerMode::A1},
      {"12345678901234567+007+.5e3", LexerMode::A1},
      {"true+FALSE(", LexerMode::A1},
      {"1+\"unterminated", LexerMode::A1},
      {"$A$1", LexerMode::R1C1},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Token, std::size_t>> plain, by_advance, by_next;
    Lexer a(c.text, c.mode, locale::default_locale(), language::default_language());
    Lexer b(c.text, c.mode, locale::default_locale(), language::default_language());
    Lexer n(c.text, c.mode, locale::default_locale(), language::default_language());
    // Each round takes one token from all three lexers, so the lists stay in step. The position is
    // recorded after the token is taken, since peeking alone is not required to leave it at any
    // given place.
    for (int i = 0; i < 50; ++i) {
      Token t = a.next_token();
      plain.emplace_back(t, a.position());

      const Token first = b.peek_token();
      // A second peek must return an equal token, not the one after it.
      EXPECT_EQ(b.peek_token(), first) << c.text;
      b.advance_token();
      by_advance.emplace_back(first, b.position());

      (void)n.peek_token();
      (void)n.peek_token();
      Token taken = n.next_token();
      by_next.emplace_back(taken, n.position());
      if (t.kind == TK::EOF_) break;
    }
    EXPECT_EQ(by_advance, plain) << c.text;
    EXPECT_EQ(by_next, plain) << c.text;
    // The comparisons above would also hold if all three lexers ran to the bound without
    // finishing; this makes sure the text was read to its end.
    EXPECT_EQ(plain.back().first.kind, TK::EOF_) << c.text;
  }
}

TEST(Lexer, WholeNumbersAreExact) {
  // Leading zeros do not change the base or the value. 9007199254740993 lies halfway between two
  // doubles and goes to the even one, 9007199254740992. The last number is too large for a 64-bit
  // integer, so digits cannot simply be gathered in one.
  const std::vector<std::pair<const char*, double>> cases = {
      {"0", 0.0},
      {"007", 7.0},
      {"999999999999999", 999999999999999.0},
      {"9007199254740993", 9007199254740992.0},  // past 2^53: the nearest double
      {"123456789012345678901", 123456789012345678901.0},
  };
  for (const auto& [text, value] : cases) {
    const auto tokens = lex_all(text);
    ASSERT_EQ(tokens[0].kind, TK::Number) << text;
    EXPECT_EQ(tokens[0].number, value) << text;
  }
}

// A workbook's names may begin with a backslash and hold backslashes and points; where a
// backslash separates the rows of an array constant (a comma is the decimal separator) it stays
// that separator, and a cell or a number stays what it is.
TEST(Lexer, NamesHoldBackslashesWhereTheySeparateNothing) {
  // In C++ source each backslash is written twice, so the second name is \Totals. "A1\x" begins
  // like a cell, but the backslash carries it on as a name.
  const char* const names[] = {"HSI\\10_1\\1460_1\\1470_1___val", "\\Totals", "\\x.y", "Net\\", "A1\\x"};
  for (const char* name : names) {
    for (const LexerMode mode : {LexerMode::A1, LexerMode::R1C1}) {
      const auto tokens = lex_all(name, mode);
      ASSERT_EQ(kinds(tokens), (std::vector<TokenKind>{TK::Ident, TK::EOF_})) << name;
      EXPECT_EQ(tokens[0].text, name);
    }
    EXPECT_TRUE(is_valid_identifier(name)) << name;
  }
  const auto qualified = lex_all("Sheet1!PDOC\\10_1\\110___val");
  ASSERT_EQ(qualified[0].kind, TK::QualifiedIdent);
  // The token's text holds only the part after the "!".
  EXPECT_EQ(qualified[0].text, "PDOC\\10_1\\110___val");
  const auto after_cell = lex_all("Sheet1!A1\\b");
  ASSERT_EQ(after_cell[0].kind, TK::QualifiedIdent);
  EXPECT_EQ(after_cell[0].text, "A1\\b");

  struct Case {
    const char* text;
    std::vector<TokenKind> expected;
  };
  // These use the default locale, where a backslash can begin a name: "1\2" is the number 1
  // followed by the name \2. An operator still ends a name, as "<>" does after "a\b".
  const Case plain[] = {
      {"A1", {TK::Reference, TK::EOF_}},
      {"A1:B2", {TK::Range, TK::EOF_}},
      {"1.5", {TK::Number, TK::EOF_}},
      {"1\\2", {TK::Number, TK::Ident, TK::EOF_}},
      {"a\\b<>\"\"", {TK::Ident, TK::Compare, TK::String, TK::EOF_}},
  };
  for (const Case& c : plain) EXPECT_EQ(kinds(lex_all(c.text)), c.expected) << c.text;
  const Locale comma = comma_locale();
  // With the comma locale the same backslash is a token of its own, even between the letters of
  // TRUE and FALSE.
  const Case separated[] = {
      {"{1\\2}", {TK::LeftBrace, TK::Number, TK::Backslash, TK::Number, TK::RightBrace, TK::EOF_}},
      {"{TRUE\\FALSE}", {TK::LeftBrace, TK::Boolean, TK::Backslash, TK::Boolean, TK::RightBrace, TK::EOF_}},
  };
  for (const Case& c : separated) EXPECT_EQ(kinds(lex_all(c.text, LexerMode::A1, comma)), c.expected) << c.text;
}

// A run of sheets with one end quoted, or both each in its own quotes, is the run the wholly
// quoted form names.
TEST(Lexer, RunsOfSheetsWithEndsQuotedApart) {
  for (const char* text : {"Finance:'HR''s Team'!B3", "'Finance':'HR''s Team'!B3", "'Finance':HR!B3:C4",
                           "'Finance:HR''s Team'!B3", "Finance:HR!B3"}) {
    const auto tokens = lex_all(text);
    // Two tokens mean the whole run with its cells is one token, followed by EOF_.
    ASSERT_EQ(tokens.size(), 2u) << text;
    EXPECT_TRUE(tokens[0].kind == TK::Reference || tokens[0].kind == TK::Range) << text;
    EXPECT_EQ(tokens[0].sheet, std::optional<std::string>("Finance")) << text;
    // Both spellings of the last sheet occur in the list; the doubled apostrophe must come out as
    // a single one.
    EXPECT_TRUE(tokens[0].last_sheet == "HR's Team" || tokens[0].last_sheet == "HR") << text;
  }
  // A cell before the ":" begins a range of two references; a quoted name without its "!" is
  // no run.
  EXPECT_EQ(kinds(lex_all("A1:'HR''s Team'!B3")), (std::vector<TokenKind>{TK::Reference, TK::Colon, TK::Reference, TK::EOF_}));
  EXPECT_EQ(kinds(lex_all("'Finance':'HR''s Team'")), (std::vector<TokenKind>{TK::Illegal, TK::EOF_}));
  EXPECT_EQ(kinds(lex_all("'Finance':A1!B3")), (std::vector<TokenKind>{TK::Illegal, TK::EOF_}));
}

TEST(Lexer, IdentifierValidity) {
  EXPECT_TRUE(is_valid_identifier("Rate"));
  EXPECT_TRUE(is_valid_identifier("_x.y"));
  // A name may begin with a letter of any script, as a workbook's defined names do.
  for (const char* name : {"Ñame", "Über", "Имя", "数量"}) EXPECT_TRUE(is_valid_identifier(name)) << name;
  // Refused are texts shaped like a cell in either notation, a boolean in any case, a leading
  // digit or currency sign, and the empty text.
  for (const char* name : {"A1", "a1", "XFD99", "R1C1", "R[2]C[-1]", "true", "1abc", "1Ñame", "€x", ""})
    EXPECT_FALSE(is_valid_identifier(name)) << name;
  // The answer for "R" depends on the character passed with it: "[" would open an offset as in
  // R[-1], so it is no name there, while before "+" it is one.
  EXPECT_FALSE(is_valid_r1c1_identifier("R", U'['));
  EXPECT_TRUE(is_valid_r1c1_identifier("R", U'+'));
}

}  // namespace
}  // namespace vantrel
