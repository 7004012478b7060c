#pragma once
// The formula parser: formula text to a FormulaNode tree for one cell. It never fails as a
// call: a failure is a ParseError node.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/formula_node.h"
#include "expressions/lexer/lexer.h"

namespace vantrel {

// The cell a formula belongs to.
struct FormulaCellContext {
  std::string sheet_name;
  std::int32_t column = 1;
  std::int32_t row = 1;
  bool operator==(const FormulaCellContext&) const = default;
};

struct DefinedNameEntry {
  std::string name;
  std::optional<std::uint32_t> scope;  // none: the workbook
  std::string formula;
};

// A table as the parser needs it: its reference text is an A1 range covering the whole table.
struct TableInfo {
  std::string name;
  std::string sheet_name;
  std::string reference;
  std::vector<std::string> columns;
  std::int32_t header_row_count = 1;
  std::int32_t totals_row_count = 0;
  // A filter hides some of its rows: SUBTOTAL leaves those rows out whatever its function number.
  bool filtered = false;
  bool operator==(const TableInfo&) const = default;
};

class Parser {
 public:
  // Limits that keep every recursive walk of a formula (parsing, printing, rewriting,
  // evaluation) well inside the stack: brackets, calls and arrays nested deeper than
  // kMaxNesting, or trees deeper than kMaxDepth, are refused with a sentence.
  static constexpr int kMaxNesting = 100;
  static constexpr int kMaxDepth = 1000;

  Parser(std::vector<std::string> sheet_names, std::vector<DefinedNameEntry> defined_names,
         std::vector<TableInfo> tables, const Locale& locale, const Language& language);

  FormulaNode parse(std::string_view text, const FormulaCellContext& context);

  void set_mode(LexerMode mode) { lexer_.set_mode(mode); }
  LexerMode mode() const { return lexer_.mode(); }
  void set_locale(const Locale& locale) { lexer_.set_locale(locale); }
  void set_language(const Language& language) { lexer_.set_language(language); }
  const Locale& locale() const { return lexer_.locale(); }
  const Language& language() const { return lexer_.language(); }

  const std::vector<std::string>& sheet_names() const { return sheet_names_; }
  const std::vector<TableInfo>& tables() const { return tables_; }
  // Sheet names compare without regard to case: sheet1!A1 finds the sheet "Sheet1".
  std::optional<std::uint32_t> sheet_index(std::string_view name) const;
  std::optional<std::pair<std::optional<std::uint32_t>, std::string>> find_defined_name(
      std::string_view name, std::optional<std::uint32_t> sheet) const;
  TokenKind argument_separator() const;
  void set_argument_context(std::string_view function, std::uint32_t argument);

  const FormulaCellContext& context() const { return context_; }
  // Where the parser stands, as a formula that ends too early reports it.
  std::vector<ParseContextItem> parse_context() const;
  // The last name of the formula when it ends the text, with its start position.
  const std::optional<std::pair<std::string, std::int64_t>>& trailing_name() const { return trailing_name_; }

 private:
  friend struct ParserAccess;
  FormulaNode parse_expression();
  FormulaNode parse_comparison();
  FormulaNode parse_concatenation();
  FormulaNode parse_additive();
  FormulaNode parse_multiplicative();
  FormulaNode parse_power();
  FormulaNode parse_unary();
  // An operand of the reference operators: [@] primary [#] [: primary].
  FormulaNode parse_range_operand();
  // True when white space and then the start of an operand follow: the intersection operator.
  bool intersection_follows();
  FormulaNode parse_primary();
  FormulaNode parse_array();
  FormulaNode resolve_reference(const Token& token);
  FormulaNode resolve_name(const std::string& name);
  FormulaNode resolve_qualified_name(const Token& token);
  FormulaNode resolve_structured_reference(const Token& token);
  FormulaNode parse_call(const std::string& name);
  FormulaNode parse_boolean_call(bool value);
  // The arguments, or a ParseError node in `error`.
  std::optional<NodeList> parse_call_arguments(std::string_view function, std::optional<FormulaNode>& error);
  FormulaNode parse_lambda();

  FormulaNode error(std::string message, std::int64_t position) const;
  FormulaNode error_with_context(std::string message, std::int64_t position,
                                 std::vector<ParseContextItem> context) const;
  FormulaNode nesting_error() const;

  Lexer lexer_;
  std::vector<std::string> sheet_names_;
  std::vector<std::string> sheet_keys_;  // upper-cased sheet names
  std::vector<DefinedNameEntry> defined_names_;
  std::vector<std::string> defined_name_keys_;  // lower-cased
  FormulaCellContext context_;
  // The index of the context's sheet, looked up when the context names another sheet.
  std::optional<std::uint32_t> context_sheet_index_;
  bool context_sheet_known_ = false;
  // The parse context, kept as plain fields (most formulas never report it): before any
  // formula, at the top of a formula, or in an argument of a call.
  enum class ContextStage : std::uint8_t { Idle, Formula, Argument };
  ContextStage context_stage_ = ContextStage::Idle;
  std::string argument_function_;
  std::uint32_t argument_number_ = 0;
  std::optional<std::pair<std::string, std::int64_t>> trailing_name_;
  std::vector<TableInfo> tables_;
  std::string text_;
  int depth_ = 0;    // bounds the depth of the tree being built
  int nesting_ = 0;  // bounds the parser's own recursion
};

// The position of a sheet with this name, ignoring case (full Unicode upper-casing, so "ß"
// matches "SS"); the first match wins.
std::optional<std::uint32_t> find_sheet_index(const std::vector<std::string>& sheet_names, std::string_view name);

}  // namespace vantrel
