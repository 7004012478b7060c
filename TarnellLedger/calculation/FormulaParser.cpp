/*
 * Turns formula text into a tree of expression nodes by precedence climbing, and compares and
 * searches such trees. parseFormula tokenizes, then parseWholeExpression runs one parser over the
 * tokens and insists that all of them are used. Inside the parser, parseExpression folds operators
 * around operands from parsePrimary, which hands words to parseWord and, through it, to the sheet
 * and cell reference steps. These methods share one forward-moving token index and a nesting
 * depth. An error returns straight up without rewinding the index, so a parser is finished once it
 * has failed.
 */
#include "calculation/FormulaParser.h"

#include "calculation/FormulaTextSupport.h"
#include "calculation/FunctionCatalog.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

// The tokenizer keeps a bracketed run ("[...]") whole as one symbol.
bool isBracketedRun(const FormulaToken& token) {
  return token.kind == FormulaToken::Kind::symbol && !token.text.empty() && token.text.front() == '[';
}

// Compares the trees, not just the pointers: two nulls are equal, one null is not equal to a node,
// and a subtree shared by both sides is settled without walking it.
bool samePointer(const ExpressionPointer& a, const ExpressionPointer& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

bool sameArguments(const std::vector<ExpressionPointer>& a, const std::vector<ExpressionPointer>& b) {
  // The sizes must match before the loop, which indexes b with positions taken from a.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!samePointer(a[i], b[i])) return false;
  return true;
}

// Restores the nesting depth on every way out of parseExpression.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

// Walks the whole tree, adding a call's own name before those in its arguments. The parser's depth
// limit does not bound this recursion: a flat chain such as 1+2+3+4 is folded in a loop, yet each
// operator puts the earlier ones a level deeper on the left.
void collectFunctionNames(const Expression& expression, std::set<std::string>& names) {
  // The token limit keeps a tree within about a thousand nodes, so recursion stays shallow.
  std::visit(
      [&](const auto& node) {
        using Node = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<Node, Expression::Function>) {
          names.insert(node.name);
          for (const auto& argument : node.arguments)
            if (argument) collectFunctionNames(*argument, names);
        } else if constexpr (std::is_same_v<Node, Expression::Binary>) {
          if (node.left) collectFunctionNames(*node.left, names);
          if (node.right) collectFunctionNames(*node.right, names);
        } else if constexpr (std::is_same_v<Node, Expression::Unary>) {
          if (node.operand) collectFunctionNames(*node.operand, names);
        } else if constexpr (std::is_same_v<Node, Expression::Union>) {
          for (const auto& area : node.areas)
            if (area) collectFunctionNames(*area, names);
        }
      },
      expression.node());
}

}  // namespace

bool Expression::operator==(const Expression& other) const {
  // Equal indexes mean both sides hold the same node type, so the std::get below cannot throw.
  if (node_.index() != other.node_.index()) return false;
  return std::visit(
      [&](const auto& mine) -> bool {
        using Node = std::decay_t<decltype(mine)>;
        const Node& theirs = std::get<Node>(other.node_);
        if constexpr (std::is_same_v<Node, Unary>) {
          return mine.op == theirs.op && samePointer(mine.operand, theirs.operand);
        } else if constexpr (std::is_same_v<Node, Binary>) {
          return mine.op == theirs.op && samePointer(mine.left, theirs.left) && samePointer(mine.right, theirs.right);
        } else if constexpr (std::is_same_v<Node, Function>) {
          return mine.name == theirs.name && sameArguments(mine.arguments, theirs.arguments);
        } else if constexpr (std::is_same_v<Node, Union>) {
          return sameArguments(mine.areas, theirs.areas);
        } else {
          // Node types without child pointers use their own equality. The branches above exist
          // because a plain comparison of pointers would ask for the same object, not the same
          // content.
          return mine == theirs;
        }
      },
      node_);
}

// A higher number binds tighter. Symbols without a precedence, such as ")" and ",", give nothing,
// which ends the loop in parseExpression and leaves them for the caller to consume.
std::optional<int> operatorPrecedence(std::string_view symbol) {
  if (symbol == "=" || symbol == "<>" || symbol == "<" || symbol == ">" || symbol == "<=" || symbol == ">=") return 1;
  if (symbol == "&") return 2;
  if (symbol == "+" || symbol == "-") return 3;
  if (symbol == "*" || symbol == "/") return 4;
  if (symbol == "^") return 5;
  return std::nullopt;
}

FormulaParser::FormulaParser(std::vector<FormulaToken> tokens) : tokens_(std::move(tokens)) {
  // The list must finish with an end token: ahead() falls back to the last token, so reading past
  // the input keeps giving the end and never an invalid index.
  if (tokens_.empty() || tokens_.back().kind != FormulaToken::Kind::end) tokens_.push_back(FormulaToken::makeEnd());
}

const FormulaToken& FormulaParser::current() const { return ahead(0); }

const FormulaToken& FormulaParser::ahead(std::size_t steps) const {
  return index_ + steps < tokens_.size() ? tokens_[index_ + steps] : tokens_.back();
}

bool FormulaParser::consumeSymbol(std::string_view symbol) {
  if (!current().isSymbol(symbol)) return false;
  ++index_;
  return true;
}

// Parses one operand and then every operator that binds at least as tightly as minimumPrecedence.
// A looser operator is left unread for the call further out.
Outcome<ExpressionPointer> FormulaParser::parseExpression(int minimumPrecedence) {
  DepthGuard guard(depth_);
  // The guard has already counted this call, and it also restores the count on this early return.
  if (depth_ > kMaxExpressionDepth) return FileError("Formula nesting is too deep");
  auto left = parsePrimary();
  if (!left) return left;
  ExpressionPointer result = std::move(left).value();
  while (true) {
    const FormulaToken& token = current();
    if (token.isSymbol("%")) {
      ++index_;
      // A percent sign becomes a division by 100, so 5% gives the same tree as 5/100. It is
      // handled before any precedence test, so the innermost operand takes it: in 2*50% the right
      // side is 50/100.
      result = makeExpression(Expression::Binary{"/", result, makeExpression(Expression::Literal{Value::number(100)})});
      continue;
    }
    // A space between two operands is the intersection operator, which binds tighter than
    // every other: its right operand is one operand.
    if (token.spaceBefore && minimumPrecedence <= kIntersectionPrecedence &&
        (token.kind == FormulaToken::Kind::word || token.isSymbol("(") || isBracketedRun(token))) {
      // One level higher keeps the right operand from taking the next intersection, so three areas
      // in a row group from the left: the first two meet, then that result meets the third.
      auto right = parseExpression(kIntersectionPrecedence + 1);
      if (!right) return right;
      result = makeExpression(Expression::Binary{" ", result, std::move(right).value()});
      continue;
    }
    if (token.kind != FormulaToken::Kind::symbol) break;
    const auto precedence = operatorPrecedence(token.text);
    if (!precedence || *precedence < minimumPrecedence) break;
    std::string op = token.text;
    ++index_;
    // Asking for one level more makes equal operators group from the left. In 10-4-3 the right
    // operand is parsed with minimum 4 and stops at the second "-", giving (10-4)-3. In 1+2*3 the
    // "*" has precedence 4 and is taken into the right operand, giving 1+(2*3).
    auto right = parseExpression(op == "^" ? *precedence : *precedence + 1);
    if (!right) return right;
    result = makeExpression(Expression::Binary{std::move(op), result, std::move(right).value()});
  }
  return result;
}

Outcome<ExpressionPointer> FormulaParser::parsePrimary() {
  const FormulaToken& token = current();
  if (token.isSymbol("+") || token.isSymbol("-")) {
    std::string sign = token.text;
    ++index_;
    auto operand = parseExpression(5);
    if (!operand) return operand;
    return makeExpression(Expression::Unary{std::move(sign), std::move(operand).value()});
  }
  if (token.isSymbol("(")) {
    ++index_;
    auto inner = parseExpression(0);
    if (!inner) return inner;
    // Commas directly inside grouping parentheses join areas, whereas those of a call are consumed
    // in parseWord. SUM((A1,B1),C1) therefore has two arguments, the first a union. Without a
    // comma the parentheses leave no node of their own.
    if (current().isSymbol(",")) {
      Expression::Union joined{{std::move(inner).value()}};
      while (consumeSymbol(",")) {
        auto area = parseExpression(0);
        if (!area) return area;
        joined.areas.push_back(std::move(area).value());
      }
      inner = makeExpression(std::move(joined));
    }
    if (!consumeSymbol(")")) return FileError("Missing parenthesis");
    return inner;
  }
  // A table reference written inside its table: [@Qty], [[#Totals],[Amount]].
  if (isBracketedRun(token)) {
    std::string brackets = token.text;
    ++index_;
    return makeExpression(Expression::Table{std::string(), std::move(brackets)});
  }
  switch (token.kind) {
    case FormulaToken::Kind::number: {
      const double value = token.number;
      ++index_;
      return makeExpression(Expression::Literal{Value::number(value)});
    }
    case FormulaToken::Kind::string: {
      std::string value = token.text;
      ++index_;
      return makeExpression(Expression::Literal{Value::text(std::move(value))});
    }
    case FormulaToken::Kind::word: {
      std::string word = token.text;
      ++index_;
      return parseWord(std::move(word));
    }
    default:
      // Reached when an operand is due but the token cannot start one, as at the end of "1+" or at
      // the ")" of "()".
      return FileError("Invalid expression");
  }
}

Outcome<ExpressionPointer> FormulaParser::parseWord(std::string word) {
  // The order of these tests decides what a word means. The call comes first, so LOG10( is a
  // function although LOG10 also reads as a cell, and TRUE( is a call while a bare TRUE is a
  // literal.
  if (consumeSymbol("(")) {
    // The node stores the looked-up name, so tree equality and the collected function names work
    // on that form and not on the spelling typed.
    Expression::Function call{functionLookupName(word), {}};
    if (!consumeSymbol(")")) {
      while (true) {
        auto argument = parseExpression(0);
        if (!argument) return argument;
        call.arguments.push_back(std::move(argument).value());
        // Checked after the push, so exactly kMaxFunctionArguments are accepted and the next one
        // fails.
        if (call.arguments.size() > kMaxFunctionArguments) return FileError("Too many arguments");
        if (!consumeSymbol(",") && !consumeSymbol(";")) break;
      }
      if (!consumeSymbol(")")) return FileError("Missing parenthesis");
    }
    return makeExpression(std::move(call));
  }
  if (consumeSymbol("!")) return parseSheetReference(std::move(word));
  // Sheet2:Sheet5!A11: a run of sheets (a cell before the ":" begins a range instead).
  if (current().isSymbol(":") && ahead(1).kind == FormulaToken::Kind::word && ahead(2).isSymbol("!") &&
      !formula_text::formulaCellAddress(word)) {
    std::string sheets = word + ":" + ahead(1).text;
    // Skips ":", the second sheet and "!". For Sheet2:Sheet5!A11 the current token is then A11,
    // and the joined "Sheet2:Sheet5" is split again in parseReference.
    index_ += 3;
    return parseSheetReference(std::move(sheets));
  }
  if (isBracketedRun(current())) {
    std::string brackets = current().text;
    ++index_;
    return makeExpression(Expression::Table{std::move(word), std::move(brackets)});
  }
  const std::string upper = unicode::toUpper(word);
  if (upper == "TRUE") return makeExpression(Expression::Literal{Value::boolean(true)});
  if (upper == "FALSE") return makeExpression(Expression::Literal{Value::boolean(false)});
  if (const auto cell = formula_text::formulaCellAddress(word)) return parseReference(std::nullopt, *cell);
  return makeExpression(Expression::Named{std::nullopt, std::move(word)});
}

Outcome<ExpressionPointer> FormulaParser::parseSheetReference(std::string sheet) {
  if (current().kind != FormulaToken::Kind::word) return FileError("Invalid reference");
  std::string name = current().text;
  ++index_;
  if (const auto cell = formula_text::formulaCellAddress(name)) return parseReference(std::move(sheet), *cell);
  // A name keeps its sheet text whole; only cell references have a run of sheets split in two.
  return makeExpression(Expression::Named{std::move(sheet), std::move(name)});
}

Outcome<ExpressionPointer> FormulaParser::parseReference(std::optional<std::string> sheet, Address first) {
  // No sheet name holds a ":": one written with it ('Jan:Mar'!A1 or Jan:Mar!A1) is a run.
  std::optional<std::string> lastSheet;
  if (sheet) {
    if (const std::size_t colon = sheet->find(':'); colon != std::string::npos) {
      // The last sheet must be copied before the resize cuts it off: "Jan:Mar" has its colon at 3,
      // giving lastSheet "Mar" and sheet "Jan".
      lastSheet = sheet->substr(colon + 1);
      sheet->resize(colon);
    }
  }
  if (consumeSymbol(":")) {
    if (current().kind != FormulaToken::Kind::word) return FileError("Invalid range");
    const auto second = formula_text::formulaCellAddress(current().text);
    // After a cell and ":" only another cell will do; a defined name there is an error.
    if (!second) return FileError("Invalid range");
    ++index_;
    // The corners are passed on in the order written, so B2:A1 has B2 as its first.
    return makeExpression(Expression::Range{std::move(sheet), first, *second, std::move(lastSheet)});
  }
  return makeExpression(Expression::Reference{std::move(sheet), first, std::move(lastSheet)});
}

Outcome<ExpressionPointer> parseWholeExpression(std::vector<FormulaToken> tokens) {
  FormulaParser parser(std::move(tokens));
  auto expression = parser.parseExpression(0);
  if (!expression) return expression;
  // parseExpression stops quietly at a token it cannot use, so leftovers such as the ")" in "1+2)"
  // are caught only here.
  if (parser.current().kind != FormulaToken::Kind::end) return FileError("Unexpected token");
  return expression;
}

Outcome<ExpressionPointer> parseFormula(std::string_view formula) {
  auto tokens = tokenizeFormula(formula);
  if (!tokens) return std::move(tokens).error();
  return parseWholeExpression(std::move(tokens).value());
}

std::set<std::string> expressionFunctionNames(const Expression& expression) {
  // A set lists a repeated function once: IF(SUM(A1),SUM(B1)) yields two names.
  std::set<std::string> names;
  collectFunctionNames(expression, names);
  return names;
}

}  // namespace tarnell
