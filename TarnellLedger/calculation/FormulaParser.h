#pragma once
// The application's formula parser: tokens become an expression tree of literals, cell
// references and ranges (also through a run of sheets), defined names, table references,
// unions, intersections, signs, binary operators and function calls.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/FileError.h"
#include "calculation/FormulaTokenizer.h"
#include "model/Address.h"
#include "model/Cell.h"

namespace tarnell {

class Expression;
using ExpressionPointer = std::shared_ptr<const Expression>;

class Expression {
 public:
  // A constant written in the formula: always a number, a text or a boolean.
  struct Literal {
    Value value;
    bool operator==(const Literal&) const = default;
  };
  // One cell; no sheet means the formula's own sheet. `lastSheet` ends a run of sheets that
  // begins at `sheet` (Sheet2:Sheet5!A11).
  struct Reference {
    std::optional<std::string> sheet;
    Address cell;
    std::optional<std::string> lastSheet;
    bool operator==(const Reference&) const = default;
  };
  // Two corners in the order written; only the first may carry a sheet (or a run of sheets).
  struct Range {
    std::optional<std::string> sheet;
    Address first;
    Address second;
    std::optional<std::string> lastSheet;
    bool operator==(const Range&) const = default;
  };
  // A table reference: the table's name as written (empty inside the table, [@Qty]) and its
  // bracket part as written, empty for the bare name.
  struct Table {
    std::string table;
    std::string brackets;
    bool operator==(const Table&) const = default;
  };
  // Areas joined by "," inside brackets: (A1:B2,C3).
  struct Union {
    std::vector<ExpressionPointer> areas;
  };
  // A defined name as written (case kept).
  struct Named {
    std::optional<std::string> sheet;
    std::string name;
    bool operator==(const Named&) const = default;
  };
  struct Unary {
    std::string op;  // "+" or "-"
    ExpressionPointer operand;
  };
  struct Binary {
    std::string op;  // the operator's symbol; " " for the intersection of two references
    ExpressionPointer left;
    ExpressionPointer right;
  };
  // Name in upper case without the "_XLFN." and "_XLWS." prefixes.
  struct Function {
    std::string name;
    std::vector<ExpressionPointer> arguments;
  };
  using Node = std::variant<Literal, Reference, Range, Named, Unary, Binary, Function, Table, Union>;

  explicit Expression(Node node) : node_(std::move(node)) {}
  const Node& node() const { return node_; }
  template <typename T>
  const T* as() const { return std::get_if<T>(&node_); }

  // Deep comparison of two trees.
  bool operator==(const Expression& other) const;

 private:
  Node node_;
};

template <typename T>
ExpressionPointer makeExpression(T node) {
  return std::make_shared<const Expression>(Expression::Node(std::move(node)));
}

// The state of one parse over a token list that ends with `end`.
class FormulaParser {
 public:
  explicit FormulaParser(std::vector<FormulaToken> tokens);

  // Moves past the current token when it is exactly this symbol.
  bool consumeSymbol(std::string_view symbol);
  // The longest expression whose binary operators have at least this precedence.
  Outcome<ExpressionPointer> parseExpression(int minimumPrecedence);
  // One operand with its prefix signs.
  Outcome<ExpressionPointer> parsePrimary();

  const FormulaToken& current() const;
  std::size_t index() const { return index_; }
  int depth() const { return depth_; }

 private:
  Outcome<ExpressionPointer> parseWord(std::string word);
  Outcome<ExpressionPointer> parseSheetReference(std::string sheet);
  Outcome<ExpressionPointer> parseReference(std::optional<std::string> sheet, Address first);
  const FormulaToken& ahead(std::size_t steps) const;

  std::vector<FormulaToken> tokens_;
  std::size_t index_ = 0;
  int depth_ = 0;
};

inline constexpr int kMaxExpressionDepth = 128;
// Above every binary operator's precedence: the space between two references (A1:B2 B1:C2).
inline constexpr int kIntersectionPrecedence = 6;
inline constexpr std::size_t kMaxFunctionArguments = 255;

// Precedence of a binary operator symbol, or nothing for any other text.
std::optional<int> operatorPrecedence(std::string_view symbol);

// A whole formula: one expression, then nothing but the end ("Unexpected token" otherwise).
Outcome<ExpressionPointer> parseWholeExpression(std::vector<FormulaToken> tokens);
// tokenizeFormula followed by parseWholeExpression.
Outcome<ExpressionPointer> parseFormula(std::string_view formula);

// The names of all functions an expression calls, at any depth, as the parser spells them.
std::set<std::string> expressionFunctionNames(const Expression& expression);

}  // namespace tarnell
