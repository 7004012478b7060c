/*
 * Turns formula text into a FormulaNode tree by recursive descent over the lexer's tokens. parse
 * loads the text and the cell, then parse_expression goes down through one method per binding
 * strength, from comparisons to signs, reference operators and single operands, and a bracket
 * leads back to parse_expression. A failure travels up as a ParseError node in place of the
 * partial tree, so a result is tested before it is wrapped in another node. The depth_ and
 * nesting_ counters are shared by these methods and given back as each level ends. Sheet and name
 * lookups compare case-folded keys built once in the constructor.
 */
#include "expressions/parser/parser.h"

#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"

namespace vantrel {
namespace {

// Gives a counter back the value it had on entry, however the parse of a level ends.
struct RestoreOnExit {
  // A reference, so the destructor writes the parser's own counter. Putting back the saved value,
  // instead of subtracting, lets a level raise the counter any number of times and return from
  // anywhere.
  int& depth;
  int saved;
  explicit RestoreOnExit(int& d) : depth(d), saved(d) {}
  ~RestoreOnExit() { depth = saved; }
};

}  // namespace

std::optional<std::uint32_t> find_sheet_index(const std::vector<std::string>& sheet_names, std::string_view name) {
  // The wanted name is folded once, but each sheet name is folded again on every call;
  // Parser::sheet_index gives the same answer from stored keys.
  const std::string key = text::upper(name);
  for (std::size_t i = 0; i < sheet_names.size(); ++i)
    if (text::upper(sheet_names[i]) == key) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

Parser::Parser(std::vector<std::string> sheet_names, std::vector<DefinedNameEntry> defined_names,
               std::vector<TableInfo> tables, const Locale& locale, const Language& language)
    : lexer_("", LexerMode::A1, locale, language),
      sheet_names_(std::move(sheet_names)),
      defined_names_(std::move(defined_names)),
      tables_(std::move(tables)) {
  // The keys are read from the members because the parameters have been moved from. Each key list
  // runs parallel to its names, so an index found in one is valid in the other.
  for (const std::string& name : sheet_names_) sheet_keys_.push_back(text::upper(name));
  for (const DefinedNameEntry& entry : defined_names_) defined_name_keys_.push_back(text::lower(entry.name));
  // front() needs at least one sheet, so a workbook without sheets starts with an empty sheet
  // name.
  context_ = FormulaCellContext{sheet_names_.empty() ? std::string() : sheet_names_.front(), 1, 1};
}

std::optional<std::uint32_t> Parser::sheet_index(std::string_view name) const {
  const std::string key = text::upper(name);
  for (std::size_t i = 0; i < sheet_keys_.size(); ++i)
    if (sheet_keys_[i] == key) return static_cast<std::uint32_t>(i);
  return std::nullopt;
}

std::optional<std::pair<std::optional<std::uint32_t>, std::string>> Parser::find_defined_name(
    std::string_view name, std::optional<std::uint32_t> sheet) const {
  const std::string key = text::lower(name);
  // A name scoped to the given sheet hides a workbook name of the same spelling, so that scope is
  // searched first. Without a sheet only workbook names are considered, and names scoped to
  // another sheet are never returned.
  if (sheet) {
    for (std::size_t i = 0; i < defined_names_.size(); ++i)
      if (defined_names_[i].scope == sheet && defined_name_keys_[i] == key)
        return std::pair{defined_names_[i].scope, defined_names_[i].formula};
  }
  for (std::size_t i = 0; i < defined_names_.size(); ++i)
    if (!defined_names_[i].scope && defined_name_keys_[i] == key)
      return std::pair{defined_names_[i].scope, defined_names_[i].formula};
  return std::nullopt;
}

TokenKind Parser::argument_separator() const {
  // Where the decimal separator is not a point, as in 1,5, the comma is needed for numbers and
  // arguments are parted by semicolons.
  return lexer_.decimal_separator() == U'.' ? TokenKind::Comma : TokenKind::Semicolon;
}

void Parser::set_argument_context(std::string_view function, std::uint32_t argument) {
  context_stage_ = ContextStage::Argument;
  argument_function_.assign(function);
  argument_number_ = argument;
}

std::vector<ParseContextItem> Parser::parse_context() const {
  switch (context_stage_) {
    case ContextStage::Idle:
      return {ParseContextItem::make_marker(3)};
    case ContextStage::Formula:
      return {ParseContextItem::make_marker(0), ParseContextItem::make_marker(3)};
    case ContextStage::Argument:
      break;
  }
  // Only the Argument stage gets here: the innermost recorded call comes first, then the marker
  // for the formula's top.
  return {ParseContextItem::function_argument(argument_function_, argument_number_), ParseContextItem::make_marker(0)};
}

FormulaNode Parser::error(std::string message, std::int64_t position) const {
  return error_with_context(std::move(message), position, {ParseContextItem::make_marker(3)});
}

FormulaNode Parser::error_with_context(std::string message, std::int64_t position,
                                       std::vector<ParseContextItem> context) const {
  // The node carries a copy of the whole formula text, not only the part that failed.
  return node::ParseError{text_, std::move(message), std::move(context), position};
}

FormulaNode Parser::nesting_error() const {
  return error("The formula is nested too deeply.", static_cast<std::int64_t>(lexer_.position()));
}

FormulaNode Parser::parse(std::string_view text, const FormulaCellContext& context) {
  lexer_.set_input(text);
  text_.assign(text);
  // The index is looked up again only when the sheet name changes, so a run of formulas on one
  // sheet searches once. The flag is needed because the constructor already put the first sheet's
  // name in context_ without looking up its index. The comparison must come before context_ is
  // overwritten below.
  if (!context_sheet_known_ || context.sheet_name != context_.sheet_name) {
    context_sheet_index_ = sheet_index(context.sheet_name);
    context_sheet_known_ = true;
  }
  context_ = context;
  context_stage_ = ContextStage::Formula;
  trailing_name_.reset();
  depth_ = 0;
  nesting_ = 0;
  FormulaNode node = parse_expression();
  if (node.is<node::ParseError>()) return node;
  // The whole text must be used up. In "1 2" the number 2 cannot start an intersection, so it is
  // left over and refused here.
  if (auto e = lexer_.expect(TokenKind::EOF_)) return error(e->message, e->position);
  return node;
}

FormulaNode Parser::parse_expression() {
  RestoreOnExit guard(depth_);
  RestoreOnExit nesting(nesting_);
  // Each bracket adds one to nesting_ here and two to depth_, one here and one in parse_primary.
  // The formula itself counts as the first nesting level, so 99 brackets around a number pass and
  // 100 are refused.
  if (++depth_ > kMaxDepth || ++nesting_ > kMaxNesting) return nesting_error();
  return parse_comparison();
}

// The binary levels return only `left`, failures included, so that it is built in place.
FormulaNode Parser::parse_comparison() {
  RestoreOnExit guard(depth_);
  FormulaNode left = parse_concatenation();
  while (!left.is<node::ParseError>()) {
    const Token& next = lexer_.peek_token();
    if (next.kind != TokenKind::Compare) break;
    // The operator is copied before advancing, since `next` refers to the lexer's lookahead token.
    const auto op = next.compare;
    lexer_.advance_token();
    // Every operator puts the tree so far one level deeper, though the loop does not recurse, so
    // it has to be counted. The count stays raised until the chain ends.
    if (++depth_ > kMaxDepth) {
      left = nesting_error();
      break;
    }
    FormulaNode right = parse_concatenation();
    if (right.is<node::ParseError>()) {
      left = std::move(right);
      break;
    }
    left = node::Compare{op, std::move(left), std::move(right)};
  }
  return left;
}

FormulaNode Parser::parse_concatenation() {
  RestoreOnExit guard(depth_);
  // Operands come from the next tighter level, so "a"&1+2 joins "a" to the sum.
  FormulaNode left = parse_additive();
  while (!left.is<node::ParseError>()) {
    if (lexer_.peek_token().kind != TokenKind::And) break;
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) {
      left = nesting_error();
      break;
    }
    FormulaNode right = parse_additive();
    if (right.is<node::ParseError>()) {
      left = std::move(right);
      break;
    }
    left = node::Concatenate{std::move(left), std::move(right)};
  }
  return left;
}

FormulaNode Parser::parse_additive() {
  RestoreOnExit guard(depth_);
  FormulaNode left = parse_multiplicative();
  while (!left.is<node::ParseError>()) {
    const Token& next = lexer_.peek_token();
    if (next.kind != TokenKind::Addition) break;
    const auto op = next.sum;
    lexer_.advance_token();
    // For plain numbers at the top, the expression takes one level, each operator one and the last
    // operand one: 998 plus signs reach exactly 1000, and one more is refused.
    if (++depth_ > kMaxDepth) {
      left = nesting_error();
      break;
    }
    FormulaNode right = parse_multiplicative();
    if (right.is<node::ParseError>()) {
      left = std::move(right);
      break;
    }
    // Wrapping the old tree as the left operand makes the chain group from the left: 5-2-1 is
    // (5-2)-1.
    left = node::Sum{op, std::move(left), std::move(right)};
  }
  return left;
}

FormulaNode Parser::parse_multiplicative() {
  RestoreOnExit guard(depth_);
  FormulaNode left = parse_power();
  while (!left.is<node::ParseError>()) {
    const Token& next = lexer_.peek_token();
    if (next.kind != TokenKind::Product) break;
    const auto op = next.product;
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) {
      left = nesting_error();
      break;
    }
    FormulaNode right = parse_power();
    if (right.is<node::ParseError>()) {
      left = std::move(right);
      break;
    }
    left = node::Product{op, std::move(left), std::move(right)};
  }
  return left;
}

FormulaNode Parser::parse_power() {
  RestoreOnExit guard(depth_);
  // Signs are read below the power, so -2^2 is (-2)^2, and 2^-1 needs no brackets.
  FormulaNode left = parse_unary();
  while (!left.is<node::ParseError>()) {
    if (lexer_.peek_token().kind != TokenKind::Power) break;
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) {
      left = nesting_error();
      break;
    }
    FormulaNode right = parse_unary();
    if (right.is<node::ParseError>()) {
      left = std::move(right);
      break;
    }
    // Powers group from the left as well: 2^3^2 is (2^3)^2, which is 64.
    left = node::Power{std::move(left), std::move(right)};
  }
  return left;
}

FormulaNode Parser::parse_unary() {
  RestoreOnExit guard(depth_);
  int minus = 0;
  while (true) {
    const Token& sign = lexer_.peek_token();
    if (sign.kind != TokenKind::Addition) break;
    const bool negative = sign.sum == SumOperator::Minus;
    lexer_.advance_token();
    // A plus sign is read and leaves no node; each minus becomes a Unary node further down, so its
    // depth is counted before the operand is parsed.
    if (negative) {
      ++minus;
      if (++depth_ > kMaxDepth) return nesting_error();
    }
  }
  FormulaNode result = parse_range_operand();
  if (result.is<node::ParseError>()) return result;
  // Reference operators bind tighter than signs and every other operator: -A1 B1 negates the
  // intersection, A1 B1% is a percent of it.
  while (intersection_follows()) {
    if (++depth_ > kMaxDepth) return nesting_error();
    FormulaNode right = parse_range_operand();
    if (right.is<node::ParseError>()) return right;
    result = node::Intersection{std::move(result), std::move(right)};
  }
  for (int i = 0; i < minus; ++i) result = node::Unary{UnaryOperator::Minus, std::move(result)};
  // Percent signs wrap what the minus signs have already wrapped: -5% is the percent of -5.
  while (lexer_.peek_token().kind == TokenKind::Percent) {
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) return nesting_error();
    result = node::Unary{UnaryOperator::Percent, std::move(result)};
  }
  return result;
}

// The wrappers counted here go on the caller's depth, which its own guard gives back.
FormulaNode Parser::parse_range_operand() {
  const bool intersection = lexer_.peek_token().kind == TokenKind::At;
  if (intersection) {
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) return nesting_error();
  }
  FormulaNode result = parse_primary();
  if (result.is<node::ParseError>()) return result;
  if (intersection) {
    result = node::ImplicitIntersection{std::move(result), false};
  } else if (lexer_.peek_token().kind == TokenKind::Spill) {
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) return nesting_error();
    result = node::SpillReference{std::move(result)};
  }
  if (lexer_.peek_token().kind == TokenKind::Colon) {
    lexer_.advance_token();
    if (++depth_ > kMaxDepth) return nesting_error();
    FormulaNode right = parse_primary();
    if (right.is<node::ParseError>()) return right;
    result = node::RangeOperator{std::move(result), std::move(right)};
  }
  return result;
}

bool Parser::intersection_follows() {
  // Only white space between two operands is the operator: around any other operator, after
  // "(" and around argument separators it is nothing.
  const std::size_t at = lexer_.position();
  // This needs the lexer's position to be right behind the last operand, before any white space,
  // even though the next token has been peeked. The length test comes first so that the end of the
  // text is not indexed.
  if (at >= lexer_.length() || !text::is_whitespace(lexer_.input()[at])) return false;
  switch (lexer_.peek_token().kind) {
    case TokenKind::Reference:
    case TokenKind::Range:
    case TokenKind::Ident:
    case TokenKind::QualifiedIdent:
    case TokenKind::StructuredReference:
    case TokenKind::LeftParenthesis:
    case TokenKind::At:
    case TokenKind::Error:  // a reference an edit lost reads back as #REF!
      return true;
    default:
      return false;
  }
}

FormulaNode Parser::parse_primary() {
  RestoreOnExit guard(depth_);
  if (++depth_ > kMaxDepth) return nesting_error();
  // The token is kept by value because its text is still used after further peeks.
  Token t = lexer_.next_token();
  switch (t.kind) {
    case TokenKind::Number:
      return node::Number{t.number};
    case TokenKind::String:
      return node::String{std::move(t.text)};
    case TokenKind::Error:
      return node::Error{t.error_kind};
    case TokenKind::Boolean:
      // TRUE followed by a bracket is a call, TRUE alone a value.
      if (lexer_.peek_token().kind == TokenKind::LeftParenthesis) return parse_boolean_call(t.boolean);
      return node::Boolean{t.boolean};
    case TokenKind::LeftParenthesis: {
      // Brackets around a single expression leave no node of their own; the grouping lives only in
      // the tree's shape.
      FormulaNode inner = parse_expression();
      if (inner.is<node::ParseError>()) return inner;
      // Inside brackets the argument separator joins areas into a union: (A1:B2,C3).
      if (lexer_.peek_token().kind == argument_separator()) {
        NodeList areas;
        areas.push_back(std::move(inner));
        while (lexer_.peek_token().kind == argument_separator()) {
          lexer_.advance_token();
          // The areas lie side by side in one Union, yet each one after the first also uses a
          // level of depth_, which limits how many a union can hold.
          if (++depth_ > kMaxDepth) return nesting_error();
          FormulaNode area = parse_expression();
          if (area.is<node::ParseError>()) return area;
          areas.push_back(std::move(area));
        }
        inner = node::Union{std::move(areas)};
      }
      if (auto e = lexer_.expect(TokenKind::RightParenthesis)) return error(e->message, e->position);
      return inner;
    }
    case TokenKind::LeftBrace:
      return parse_array();
    case TokenKind::Reference:
    case TokenKind::Range:
      return resolve_reference(t);
    case TokenKind::StructuredReference:
      return resolve_structured_reference(t);
    case TokenKind::Ident: {
      const TokenKind next = lexer_.peek_token().kind;
      if (next == TokenKind::EOF_) {
        const auto length = static_cast<std::int64_t>(text::to_code_points(t.text).size());
        // The start is the lexer's position less the name's length in code points, not bytes: with
        // the position at 5 behind "A1+é", whatever the byte count, one is taken off for é. It is
        // held at zero or above.
        trailing_name_ = std::pair{t.text, std::max<std::int64_t>(0, static_cast<std::int64_t>(lexer_.position()) - length)};
      }
      if (next == TokenKind::LeftParenthesis) return parse_call(t.text);
      return resolve_name(t.text);
    }
    case TokenKind::QualifiedIdent:
      return resolve_qualified_name(t);
    case TokenKind::Illegal:
      return error(t.error.message, t.error.position);
    case TokenKind::EOF_:
      // Text that ends too early reports where the parser stood, such as the call and argument
      // being filled, where the other failures give a fixed context.
      return error_with_context("Unexpected end of input.", static_cast<std::int64_t>(lexer_.position()),
                                parse_context());
    case TokenKind::Compare:
      return error("Unexpected token: 'COMPARE'", 0);
    // parse_unary takes leading signs, so one arrives here only where an operand is read directly,
    // as after @ or a colon.
    case TokenKind::Addition:
      return error("Unexpected token: 'SUM'", 0);
    case TokenKind::Product:
      return error("Unexpected token: 'PRODUCT'", 0);
    case TokenKind::Power:
      return error("Unexpected token: 'POWER'", 0);
    case TokenKind::LeftBracket:
      return error("Unexpected token: '['", 0);
    case TokenKind::At:
      return error("Unexpected token: '@'", 0);
    default:
      return error("Unexpected token: '" + to_string(t) + "'", 0);
  }
}

}  // namespace vantrel
