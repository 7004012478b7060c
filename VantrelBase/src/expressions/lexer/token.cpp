/*
 * Turns tokens into the text that stands for them in messages. The printed form begins with the
 * name of the kind, and the payload belonging to that kind follows; two local helpers format a
 * reference corner and an optional sheet name. No state is kept between calls, so they may come in
 * any order.
 */
#include "expressions/lexer/token.h"

#include "common/number_text.h"

namespace vantrel {

const char* token_kind_name(TokenKind kind) {
  // The value of the kind is the index, so the names must stand in the order of TokenKind: EOF_ is
  // 1 and gives "EOF". A new kind needs its name at the same place in this list.
  static const char* const names[] = {
      "Illegal", "EOF", "Ident", "QualifiedIdent", "String", "Number", "Boolean", "Error", "Compare", "Addition",
      "Product", "Power", "LeftParenthesis", "RightParenthesis", "Colon", "Semicolon", "LeftBracket",
      "RightBracket", "LeftBrace", "RightBrace", "Comma", "Bang", "Percent", "And", "At", "Spill", "Backslash",
      "Reference", "Range", "StructuredReference",
  };
  return names[static_cast<int>(kind)];
}

namespace {
std::string reference_text(const ParsedReference& r) {
  return "ParsedReference { column: " + std::to_string(r.column) + ", row: " + std::to_string(r.row) +
         ", absolute_column: " + (r.absolute_column ? "true" : "false") +
         ", absolute_row: " + (r.absolute_row ? "true" : "false") + " }";
}
std::string sheet_text(const std::optional<std::string>& sheet) {
  return sheet ? "Some(\"" + *sheet + "\")" : "None";
}
}  // namespace

std::string to_string(const Token& t) {
  std::string name = token_kind_name(t.kind);
  switch (t.kind) {
    case TokenKind::Illegal:
      return name + "(LexerError { message: \"" + t.error.message + "\", position: " +
             std::to_string(t.error.position) + " })";
    case TokenKind::Ident:
    case TokenKind::String:
      return name + "(\"" + t.text + "\")";
    case TokenKind::QualifiedIdent:
      return name + "(\"" + t.sheet.value_or("") + "\", \"" + t.text + "\")";
    case TokenKind::Number:
      return name + "(" + number_text::shortest(t.number) + ")";
    case TokenKind::Boolean:
      return name + (t.boolean ? "(true)" : "(false)");
    case TokenKind::Error:
      return name + "(" + english_error_text(t.error_kind) + ")";
    case TokenKind::Reference:
      // The row comes before the column here, while reference_text, used for the corners of a
      // Range, prints the column first.
      return name + " { sheet: " + sheet_text(t.sheet) + ", row: " + std::to_string(t.left.row) +
             ", column: " + std::to_string(t.left.column) +
             ", absolute_column: " + (t.left.absolute_column ? "true" : "false") +
             ", absolute_row: " + (t.left.absolute_row ? "true" : "false") + " }";
    case TokenKind::Range:
      return name + " { sheet: " + sheet_text(t.sheet) + ", left: " + reference_text(t.left) +
             ", right: " + reference_text(t.right) + " }";
    case TokenKind::StructuredReference:
      return name + " { table_name: \"" + t.text + "\" }";
    default:
      // Kinds without a payload, such as Comma, print as the bare name. Compare, Addition and
      // Product end here too, so their operator is not shown.
      return name;
  }
}

}  // namespace vantrel
