#pragma once
// A parsed formula: a tree of FormulaNode values. Plain data: nodes own their children and
// texts, copying is a deep copy, and nothing refers to the model.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <string>
#include <variant>
#include <vector>

#include "base/values.h"
#include "expressions/lexer/token.h"
#include "base/function_kind.h"

namespace vantrel {

// An owned child with value semantics (deep copy, deep comparison).
template <typename T>
class Box {
 public:
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

 private:
  std::unique_ptr<T> ptr_;
};

struct FormulaNode;
using NodeBox = Box<FormulaNode>;
using NodeList = std::vector<FormulaNode>;

enum class UnaryOperator : std::uint8_t { Minus, Percent };

struct LambdaParameter {
  std::string name;
  std::optional<std::uint32_t> binding;
  bool optional = false;
  bool operator==(const LambdaParameter&) const = default;
};

struct ParseContextItem {
  // A function argument when `function` is set; otherwise one of the markers 0 to 3.
  std::optional<std::string> function;
  std::uint32_t argument = 0;
  std::uint8_t marker = 0;
  static ParseContextItem function_argument(std::string name, std::uint32_t argument) {
    return {std::move(name), argument, 0};
  }
  static ParseContextItem make_marker(std::uint8_t m) { return {std::nullopt, 0, m}; }
  bool operator==(const ParseContextItem&) const = default;
};

namespace node {

struct Boolean { bool value; bool operator==(const Boolean&) const = default; };
struct Number { double value; bool operator==(const Number&) const = default; };
struct String { std::string value; bool operator==(const String&) const = default; };
struct Reference {
  std::optional<std::string> sheet_name;
  std::uint32_t sheet_index = 0;
  std::int32_t row = 0, column = 0;
  bool absolute_row = false, absolute_column = false;
  bool operator==(const Reference&) const = default;
};
struct Range {
  std::optional<std::string> sheet_name;
  std::uint32_t sheet_index = 0;
  std::int32_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
  bool absolute_row1 = false, absolute_column1 = false, absolute_row2 = false, absolute_column2 = false;
  bool operator==(const Range&) const = default;
};
struct MissingSheetReference {
  std::optional<std::string> sheet_name;
  std::int32_t row = 0, column = 0;
  bool absolute_row = false, absolute_column = false;
  bool operator==(const MissingSheetReference&) const = default;
};
struct MissingSheetRange {
  std::optional<std::string> sheet_name;
  std::int32_t row1 = 0, column1 = 0, row2 = 0, column2 = 0;
  bool absolute_row1 = false, absolute_column1 = false, absolute_row2 = false, absolute_column2 = false;
  bool operator==(const MissingSheetRange&) const = default;
};
struct RangeOperator { NodeBox left, right; bool operator==(const RangeOperator&) const = default; };
struct Concatenate { NodeBox left, right; bool operator==(const Concatenate&) const = default; };
struct Sum { SumOperator kind; NodeBox left, right; bool operator==(const Sum&) const = default; };
struct Product { ProductOperator kind; NodeBox left, right; bool operator==(const Product&) const = default; };
struct Power { NodeBox left, right; bool operator==(const Power&) const = default; };
struct Function { FunctionKind kind; NodeList args; bool operator==(const Function&) const = default; };
struct LambdaDefinition {
  std::vector<LambdaParameter> parameters;
  NodeBox body;
  bool operator==(const LambdaDefinition&) const = default;
};
struct ExpressionCall { NodeBox callee; NodeList args; bool operator==(const ExpressionCall&) const = default; };
struct UnknownFunction {
  std::string name;
  NodeList args;
  std::optional<std::uint32_t> binding;
  bool operator==(const UnknownFunction&) const = default;
};
struct Array { ArrayRows rows; bool operator==(const Array&) const = default; };
struct DefinedNameQualifier {
  // The index of a qualifier naming a sheet the workbook does not have: no name is defined
  // there, and no sheet edit names it.
  static constexpr std::uint32_t kNoSheet = 0xFFFFFFFFu;
  std::string sheet_name;  // as written
  std::uint32_t sheet_index = 0;
  bool operator==(const DefinedNameQualifier&) const = default;
};
struct DefinedName {
  std::string name;
  std::string formula;
  std::optional<DefinedNameQualifier> qualifier;
  std::optional<std::uint32_t> scope;
  bool operator==(const DefinedName&) const = default;
};
struct TableName { std::string name; bool operator==(const TableName&) const = default; };
struct Variable {
  std::string name;
  std::optional<std::uint32_t> binding;
  bool operator==(const Variable&) const = default;
};
struct ImplicitIntersection { NodeBox child; bool automatic = false; bool operator==(const ImplicitIntersection&) const = default; };
struct SpillReference { NodeBox child; bool operator==(const SpillReference&) const = default; };
struct Compare { CompareOperator kind; NodeBox left, right; bool operator==(const Compare&) const = default; };
struct Unary { UnaryOperator kind; NodeBox child; bool operator==(const Unary&) const = default; };
struct Error { ErrorKind kind; bool operator==(const Error&) const = default; };
struct ParseError {
  std::string formula;
  std::string message;
  std::vector<ParseContextItem> context;
  std::int64_t position = 0;
  bool operator==(const ParseError&) const = default;
};
struct EmptyArgument { bool operator==(const EmptyArgument&) const = default; };
// A reference into a table (Sales[Amount], Sales[[#All],[Qty]], Sales[@Price]). It prints as it
// was written and reads the cells `target` stands for: the rectangle of the table's current
// extent, looked up again whenever the table moves or shrinks, with a #This Row row relative
// to the formula's own row.
struct StructuredReference {
  std::string table;     // the table's name as written
  std::string brackets;  // the bracket part exactly as written, from its first "[" to its last "]"
  std::optional<TableItemSpecifier> specifier;
  std::optional<TableReference> columns;
  NodeBox target;  // a Range, a Reference or a #REF! error
  bool operator==(const StructuredReference&) const = default;
};

// Areas joined with the union operator inside brackets: (A1:B2,C3). Functions that read several
// areas (SUM, COUNT, RANK, AREAS, INDEX and their kin) take it as one argument; anywhere else
// it is #VALUE!.
struct Union { NodeList areas; bool operator==(const Union&) const = default; };
// A reference through a run of sheets, Sheet2:Sheet5!A11: the same cell or rectangle on every
// sheet from the first to the last in workbook order. `area` is a Reference or a Range without
// a sheet name, its coordinates read as any reference's; a sheet the workbook lacks leaves its
// index empty and the reference reads as #REF!.
struct SheetSpan {
  std::string first_sheet;  // as written
  std::string last_sheet;
  std::optional<std::uint32_t> first_index;
  std::optional<std::uint32_t> last_index;
  NodeBox area;
  bool operator==(const SheetSpan&) const = default;
};

// The intersection operator, a space between two references: (C2:D3 D3:E4) is the cells both
// share, D3; where they share none it is #NULL!. It binds tighter than every operator but ":".
struct Intersection { NodeBox left, right; bool operator==(const Intersection&) const = default; };

}  // namespace node

// The 31 kinds, in their fixed order (the variant index is the kind number).
enum class NodeKind : std::uint8_t {
  Boolean, Number, String, Reference, Range, MissingSheetReference, MissingSheetRange, RangeOperator, Concatenate,
  Sum, Product, Power, Function, LambdaDefinition, ExpressionCall, UnknownFunction, Array, DefinedName, TableName,
  Variable, ImplicitIntersection, SpillReference, Compare, Unary, Error, ParseError, EmptyArgument,
  StructuredReference, Union, SheetSpan, Intersection,
};

template <typename T, typename V>
struct is_alternative : std::false_type {};
template <typename T, typename... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

struct FormulaNode {
  using Data = std::variant<node::Boolean, node::Number, node::String, node::Reference, node::Range,
                            node::MissingSheetReference, node::MissingSheetRange, node::RangeOperator,
                            node::Concatenate, node::Sum, node::Product, node::Power, node::Function,
                            node::LambdaDefinition, node::ExpressionCall, node::UnknownFunction, node::Array,
                            node::DefinedName, node::TableName, node::Variable, node::ImplicitIntersection,
                            node::SpillReference, node::Compare, node::Unary, node::Error, node::ParseError,
                            node::EmptyArgument, node::StructuredReference, node::Union, node::SheetSpan,
                            node::Intersection>;
  Data data;

  // Any one of the node kinds converts to a node.
  template <typename T>
    requires(is_alternative<std::decay_t<T>, Data>::value)
  FormulaNode(T value) : data(std::move(value)) {}

  NodeKind kind() const { return static_cast<NodeKind>(data.index()); }
  template <typename T> bool is() const { return std::holds_alternative<T>(data); }
  template <typename T> const T& as() const { return std::get<T>(data); }
  template <typename T> T& as() { return std::get<T>(data); }
  template <typename T> const T* get_if() const { return std::get_if<T>(&data); }
  template <typename T> T* get_if() { return std::get_if<T>(&data); }

  // Deep copies (a copy of a node is always deep).
  FormulaNode clone() const { return *this; }
  static NodeList clone_list(const NodeList& nodes) { return nodes; }

  bool operator==(const FormulaNode&) const = default;
};

// Calls f on each direct child of the node, in order: operands, arguments (a call's callee
// first), a LAMBDA's body, the operand of a unary form, the areas of a union. Literals,
// references (a reference through sheets included: its area means nothing alone) and array
// constants have none. Works on const and mutable nodes alike.
template <typename Node, typename F>
  requires std::is_same_v<std::remove_const_t<Node>, FormulaNode>
void for_each_child(Node& n, F&& f) {
  std::visit(
      [&](auto& v) {
        using T = std::remove_const_t<std::remove_reference_t<decltype(v)>>;
        using namespace node;
        if constexpr (std::is_same_v<T, RangeOperator> || std::is_same_v<T, Concatenate> || std::is_same_v<T, Sum> ||
                      std::is_same_v<T, Product> || std::is_same_v<T, Power> || std::is_same_v<T, Compare> ||
                      std::is_same_v<T, Intersection>) {
          f(*v.left);
          f(*v.right);
        } else if constexpr (std::is_same_v<T, Function> || std::is_same_v<T, UnknownFunction>) {
          for (auto& a : v.args) f(a);
        } else if constexpr (std::is_same_v<T, Union>) {
          for (auto& a : v.areas) f(a);
        } else if constexpr (std::is_same_v<T, ExpressionCall>) {
          f(*v.callee);
          for (auto& a : v.args) f(a);
        } else if constexpr (std::is_same_v<T, LambdaDefinition>) {
          f(*v.body);
        } else if constexpr (std::is_same_v<T, ImplicitIntersection> || std::is_same_v<T, SpillReference> ||
                             std::is_same_v<T, Unary>) {
          f(*v.child);
        } else if constexpr (std::is_same_v<T, StructuredReference>) {
          f(*v.target);
        }
      },
      n.data);
}

// The node a reference stands for: a table reference's cells, any other node itself. Functions
// that treat a written cell reference apart from other arguments ask this.
inline const FormulaNode& referenced_node(const FormulaNode& n) {
  if (const auto* s = std::get_if<node::StructuredReference>(&n.data)) return *s->target;
  return n;
}

// True when the tree holds a reference to a sheet the workbook lacks, or a reference that
// names no sheet.
bool has_unqualified_or_missing_sheet_reference(const FormulaNode& node);

// LET and LAMBDA names are matched without regard to case (full Unicode case mapping), so
// LET(x, 1, X + 1) reads its own x.
bool variable_names_match(std::string_view a, std::string_view b);

}  // namespace vantrel
