#pragma once
// The tokens of formula text and the small value types that references are read into.
#include <cstdint>
#include <optional>
#include <string>

#include "base/values.h"

namespace vantrel {

// CompareOperator comes with the values (evaluation/values.h).
enum class SumOperator : std::uint8_t { Add, Minus };
enum class ProductOperator : std::uint8_t { Times, Divide };
enum class LexerMode : std::uint8_t { A1, R1C1 };

struct LexerError {
  std::string message;
  std::int64_t position = 0;  // code-point index into the formula text
  bool operator==(const LexerError&) const = default;
};

// One corner of a reference as written: 1-based coordinates for A1 text; for R1C1 text the
// numbers after R and C (absolute, or the bracketed offsets).
struct ParsedReference {
  std::int32_t column = 0;
  std::int32_t row = 0;
  bool absolute_column = false;
  bool absolute_row = false;
  bool operator==(const ParsedReference&) const = default;
};

enum class TableItemSpecifier : std::uint8_t { All, Data, Headers, ThisRow, Totals };

struct TableReference {
  bool is_range = false;  // ColumnReference when false, RangeReference when true
  std::string first;
  std::string last;  // RangeReference only
  static TableReference column(std::string name) { return {false, std::move(name), {}}; }
  static TableReference range(std::string a, std::string b) { return {true, std::move(a), std::move(b)}; }
  bool operator==(const TableReference&) const = default;
};

enum class TokenKind : std::uint8_t {
  Illegal, EOF_, Ident, QualifiedIdent, String, Number, Boolean, Error, Compare, Addition, Product, Power,
  LeftParenthesis, RightParenthesis, Colon, Semicolon, LeftBracket, RightBracket, LeftBrace, RightBrace, Comma,
  Bang, Percent, And, At, Spill, Backslash, Reference, Range, StructuredReference,
};

// The name under which a kind is printed in messages ("RightParenthesis", "EOF").
const char* token_kind_name(TokenKind kind);

// One token. Only the fields of its kind are set; the others keep their defaults, so two
// tokens are equal when their kinds and payloads are.
struct Token {
  TokenKind kind = TokenKind::EOF_;
  LexerError error;                  // Illegal
  std::optional<std::string> sheet;  // QualifiedIdent, Reference, Range
  // Reference and Range through a run of sheets (Sheet2:Sheet5!A1): the last sheet; `sheet`
  // holds the first.
  std::optional<std::string> last_sheet;
  std::string text;                  // Ident and QualifiedIdent name, String text, table name
  double number = 0;
  bool boolean = false;
  ErrorKind error_kind = ErrorKind::REF;
  CompareOperator compare = CompareOperator::LessThan;
  SumOperator sum = SumOperator::Add;
  ProductOperator product = ProductOperator::Times;
  ParsedReference left;   // Reference, and the first corner of a Range
  ParsedReference right;  // Range
  std::optional<TableItemSpecifier> specifier;
  std::optional<TableReference> table_reference;
  std::string brackets;  // StructuredReference: its bracket part as written

  bool operator==(const Token&) const = default;

  static Token simple(TokenKind k) { Token t; t.kind = k; return t; }
  static Token illegal(LexerError e) { Token t; t.kind = TokenKind::Illegal; t.error = std::move(e); return t; }
  static Token ident(std::string name) { Token t; t.kind = TokenKind::Ident; t.text = std::move(name); return t; }
  static Token reference(std::optional<std::string> sheet, ParsedReference r) {
    Token t; t.kind = TokenKind::Reference; t.sheet = std::move(sheet); t.left = r; return t;
  }
  static Token range(std::optional<std::string> sheet, ParsedReference l, ParsedReference r) {
    Token t; t.kind = TokenKind::Range; t.sheet = std::move(sheet); t.left = l; t.right = r; return t;
  }
};

// The printed form used in messages: the kind name, with the payload in brackets where there is one.
std::string to_string(const Token& token);

}  // namespace vantrel
