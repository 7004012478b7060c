// Calls of functions and names, LAMBDA definitions and argument lists.
#include "expressions/parser/parser.h"
#include "expressions/text.h"
#include "language/language.h"

namespace vantrel {
// Builds the node for anything called with brackets: a built-in function, an unknown one, a
// LAMBDA, or TRUE and FALSE. All callers share one argument reader, which starts just after "("
// and leaves the closing ")" unread, so each caller must consume that bracket itself. An argument
// that fails to parse comes back through `failure` with an empty result, so the result is tested
// before either is used. Empty places in a list are kept as nodes, because an argument's position
// carries meaning.
std::optional<NodeList> Parser::parse_call_arguments(std::string_view function, std::optional<FormulaNode>& failure) {
  const TokenKind separator = argument_separator();
  NodeList args;
  // "F()" has no arguments at all, not one empty argument.
  if (lexer_.peek_token().kind == TokenKind::RightParenthesis) return args;
  std::uint32_t number = 1;
  set_argument_context(function, number);
  // A separator in first place is left unread, so the loop below starts on it: F(,1) gives an
  // empty argument and then 1.
  if (lexer_.peek_token().kind == separator) {
    args.emplace_back(node::EmptyArgument{});
  } else {
    FormulaNode arg = parse_expression();
    if (arg.is<node::ParseError>()) {
      failure = std::move(arg);
      return std::nullopt;
    }
    args.push_back(std::move(arg));
  }
  while (lexer_.peek_token().kind == separator) {
    lexer_.advance_token();
    set_argument_context(function, ++number);
    const TokenKind next = lexer_.peek_token().kind;
    // The second separator stays unread for the next turn: F(1,,2) gives 1, an empty argument and
    // 2.
    if (next == separator) {
      args.emplace_back(node::EmptyArgument{});
    } else if (next == TokenKind::RightParenthesis) {
      // A separator just before ")" still opens an argument, so F(1,) has two, the second empty.
      args.emplace_back(node::EmptyArgument{});
      return args;
    } else {
      FormulaNode arg = parse_expression();
      if (arg.is<node::ParseError>()) {
        failure = std::move(arg);
        return std::nullopt;
      }
      args.push_back(std::move(arg));
    }
  }
  return args;
}

FormulaNode Parser::parse_call(const std::string& name) {
  lexer_.next_token();  // "("
  // Function names read alike in any letter case, with their file prefix or without: the
  // file forms of LAMBDA, SINGLE and ANCHORARRAY too, so that no spelling reaches an ordinary
  // call that prints as a form the parser refuses.
  const std::string_view unprefixed =
      text::strip_leading_prefixes(text::strip_leading_prefixes(name, "_xlfn._xlws."), "_xlfn.");
  // Stripping only shortens the name, so a change of length means a prefix was there. SINGLE and
  // ANCHORARRAY become operators only with it; without it they go on as ordinary calls.
  const bool prefixed = unprefixed.size() != name.size();
  // This comes before any argument is read, as a LAMBDA's "[name]" parameters need their own
  // reader.
  if (text::equal_ignoring_case(unprefixed, "LAMBDA")) return parse_lambda();
  // This name serves only the argument context; the callee that goes into the tree is worked out
  // separately below.
  const std::string_view context_name = text::strip_leading_prefixes(
      text::strip_leading_prefixes(text::strip_leading_prefixes(name, "_xlfn._xlws."), "_xlfn."), "_xlpm.");
  std::optional<FormulaNode> failure;
  auto args = parse_call_arguments(context_name, failure);
  if (!args) return std::move(*failure);
  if (auto e = lexer_.expect(TokenKind::RightParenthesis)) {
    const auto length = static_cast<std::int64_t>(lexer_.length());
    // The text ended inside the list, so the error also says which argument was open: "SUM(1,2"
    // reports argument 2 of SUM. A wrong token before the end gets the plain error.
    if (e->position >= length)
      return error_with_context(
          e->message, e->position,
          {ParseContextItem::function_argument(std::string(context_name), std::max<std::uint32_t>(1, static_cast<std::uint32_t>(args->size())))});
    return error(e->message, e->position);
  }
  if (prefixed && text::equal_ignoring_case(unprefixed, "SINGLE")) {
    if (args->size() != 1)
      return error("Implicit Intersection requires just one argument", static_cast<std::int64_t>(lexer_.position()));
    return node::ImplicitIntersection{std::move(args->front()), false};
  }
  if (prefixed && text::equal_ignoring_case(unprefixed, "ANCHORARRAY")) {
    // The count is checked before front() is taken, which on an empty list would be undefined.
    if (args->size() != 1)
      return error("ANCHORARRAY requires one argument", static_cast<std::int64_t>(lexer_.position()));
    return node::SpillReference{std::move(args->front())};
  }
  const Language& lang = lexer_.language();
  // A name without a prefix is looked up as it stands by the first call; one with only the shorter
  // prefix gets its chance in the second.
  std::optional<FunctionKind> kind = lang.function_kind_by_name(text::strip_leading_prefixes(name, "_xlfn._xlws."));
  if (!kind) kind = lang.function_kind_by_name(text::strip_leading_prefixes(name, "_xlfn."));
  if (kind) return node::Function{*kind, std::move(*args)};
  // Without its file prefix the name must still read as the same call: _xlpm.2 is no name,
  // and _xlpm.INDEX is not the function INDEX.
  std::string callee(text::strip_leading_prefixes(name, "_xlpm."));
  // Only the first character is tested, and a UTF-8 character takes at most four bytes. Cutting a
  // later one in half does no harm.
  const std::u32string first = text::to_code_points(callee.substr(0, 4));
  // Compared in upper case with the language's own words: _xlpm.TRUE keeps its prefix in English,
  // since TRUE before a bracket would read as the boolean call.
  const std::string upper = text::upper(callee);
  if (first.empty() || !(first[0] == U'_' || text::is_alphabetic(first[0])) || upper == text::upper(lang.true_word) ||
      upper == text::upper(lang.false_word) ||
      (callee != name && (callee.rfind("_xlfn.", 0) == 0 || lang.function_kind_by_name(callee))))
    callee = name;
  return node::UnknownFunction{std::move(callee), std::move(*args), std::nullopt};
}

// The arguments are kept whatever their number; no count is checked here. The result is a function
// node, not a boolean constant, so the brackets survive printing.
FormulaNode Parser::parse_boolean_call(bool value) {
  lexer_.next_token();  // "("
  std::optional<FormulaNode> failure;
  auto args = parse_call_arguments(value ? "TRUE" : "FALSE", failure);
  if (!args) return std::move(*failure);
  if (auto e = lexer_.expect(TokenKind::RightParenthesis)) return error(e->message, e->position);
  return node::Function{value ? FunctionKind::TRUE : FunctionKind::FALSE, std::move(*args)};
}

// Entered with "(" already read. Parameters and body are parsed alike as expressions, and the
// token after each tells them apart: in LAMBDA(x,x+1) the separator after x makes it a parameter,
// and the ")" after x+1 makes that the body.
FormulaNode Parser::parse_lambda() {
  const TokenKind separator = argument_separator();
  if (lexer_.peek_token().kind == TokenKind::RightParenthesis) {
    lexer_.advance_token();
    return error("LAMBDA requires at least one argument (the body)", static_cast<std::int64_t>(lexer_.position()));
  }
  std::vector<LambdaParameter> parameters;
  std::optional<FormulaNode> definition;
  for (std::uint32_t i = 1;; ++i) {
    set_argument_context("LAMBDA", i);
    bool bracketed = false;
    if (lexer_.peek_token().kind == TokenKind::LeftBracket) {
      lexer_.advance_token();
      bracketed = true;
    }
    FormulaNode item = parse_expression();
    if (item.is<node::ParseError>()) return item;
    if (bracketed) {
      if (auto e = lexer_.expect(TokenKind::RightBracket))
        return error("Expected ']' after optional parameter name", e->position);
    }
    const TokenKind next = lexer_.peek_token().kind;
    if (next == separator) {
      lexer_.advance_token();
      // Anything that did not parse to a plain variable, such as a number or a cell reference, is
      // refused as a parameter.
      auto* variable = item.get_if<node::Variable>();
      if (!variable) return error("LAMBDA parameter must be a name", static_cast<std::int64_t>(lexer_.position()));
      LambdaParameter parameter{variable->name, variable->binding, bracketed};
      // A file's mark of an optional parameter, written back as "[name]".
      if (const std::optional<std::string_view> marked = optional_parameter_name(parameter.name)) {
        // The text is copied into a new string before the assignment, as the view may point into
        // the very name being replaced.
        parameter.name = std::string(*marked);
        parameter.optional = true;
      }
      parameters.push_back(std::move(parameter));
      continue;
    }
    if (next == TokenKind::RightParenthesis) {
      lexer_.advance_token();
      definition = FormulaNode(node::LambdaDefinition{std::move(parameters), std::move(item)});
      break;
    }
    return error("Expected ',' or ')' in LAMBDA", static_cast<std::int64_t>(lexer_.position()));
  }
  // A bracket straight after the definition calls it at once: LAMBDA(x,x+1)(5) becomes a call with
  // the argument 5. The number of arguments is not compared with the parameters here.
  if (lexer_.peek_token().kind != TokenKind::LeftParenthesis) return std::move(*definition);
  lexer_.advance_token();
  std::optional<FormulaNode> failure;
  auto args = parse_call_arguments("LAMBDA", failure);
  if (!args) return std::move(*failure);
  if (auto e = lexer_.expect(TokenKind::RightParenthesis)) return error(e->message, e->position);
  return node::ExpressionCall{std::move(*definition), std::move(*args)};
}

}  // namespace vantrel
