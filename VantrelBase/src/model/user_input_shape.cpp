// The static result shape of a formula tree: whether typing it makes a spilling formula.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/function_facts.h"
#include "model/model.h"

namespace vantrel {

namespace {

using Kind = FunctionKind;

// Spilling functions count as dynamic here as well, so function() reports both without looking at
// their arguments.
bool is_dynamic_function(Kind kind) {
  const FunctionShape shape = function_facts(kind).shape;
  return shape == FunctionShape::dynamic || shape == FunctionShape::spilling;
}

// Functions applied to each element of array arguments: their shape is that of the arguments.
bool is_element_wise_function(Kind kind) { return function_facts(kind).shape == FunctionShape::element_wise; }

// The two extents an Array or Range shape contributes; nothing for Scalar and Dynamic.
std::optional<std::pair<std::int64_t, std::int64_t>> extents(const NodeShape& shape) {
  // The two kinds measure differently. An Array gives counts, so {1,2,3} is (1, 3), while a Range
  // gives last minus first, so A1:A3 is (2, 0) and a one-cell range is (0, 0).
  if (const auto* array = std::get_if<NodeShape::Array>(&shape.data)) return std::pair<std::int64_t, std::int64_t>{array->rows, array->columns};
  if (const auto* range = std::get_if<NodeShape::Range>(&shape.data)) return std::pair<std::int64_t, std::int64_t>{range->rows, range->columns};
  return std::nullopt;
}

// A range whose second corner lies before its first has negative extents; they become 0 here,
// where a bare cast would wrap them to huge counts.
std::uint32_t to_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Walks a formula tree without evaluating it: shape() judges one node and recurses through
// combine(), element_wise() and function() into the operands that matter. It keeps no state
// between calls apart from the optional cell, which it borrows, so that cell must outlive the
// object.
class ShapeInference {
 public:
  explicit ShapeInference(const CellReferenceIndex* cell) : cell_(cell) {}

  NodeShape shape(const FormulaNode& written) const {
    // The kind is taken from what referenced_node returns, not from the node as written;
    // row_or_column() and the OFFSET case do the same, so they agree with this switch on what an
    // argument is.
    const FormulaNode& node = referenced_node(written);
    switch (node.kind()) {
      case NodeKind::Range: {
        const auto& range = node.as<node::Range>();
        // When both ends are relative or both absolute, the cell cancels out of the difference. It
        // matters for mixed ends: with row1 absolute 1 and row2 relative 0, a formula in row 5
        // gives 5 - 1 = 4, but without a cell the result is 0 - 1 = -1.
        return NodeShape::range(
            clamp_i32(position(range.row2, range.absolute_row2, true) - position(range.row1, range.absolute_row1, true)),
            clamp_i32(position(range.column2, range.absolute_column2, false) -
                      position(range.column1, range.absolute_column1, false)));
      }
      case NodeKind::Array: {
        const ArrayRows& rows = node.as<node::Array>().rows;
        // The column count comes from the first row, so an array without rows must return before
        // front() is called.
        if (rows.empty()) return NodeShape::array(0, 0);
        return NodeShape::array(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(rows.front().size()));
      }
      // The tree alone does not tell how large these results are, so they count as dynamic, and
      // one such operand makes a whole operator expression dynamic.
      case NodeKind::RangeOperator: case NodeKind::LambdaDefinition: case NodeKind::ExpressionCall:
      case NodeKind::UnknownFunction: case NodeKind::DefinedName: case NodeKind::TableName:
      case NodeKind::SpillReference: case NodeKind::Intersection:
        return NodeShape::dynamic();
      case NodeKind::Unary:
        // The child's shape passes through unchanged, so a negated range stays a Range, whereas
        // the binary operators below turn it into an Array.
        return shape(*node.as<node::Unary>().child);
      case NodeKind::Concatenate: return combine(node.as<node::Concatenate>().left, node.as<node::Concatenate>().right);
      case NodeKind::Sum: return combine(node.as<node::Sum>().left, node.as<node::Sum>().right);
      case NodeKind::Product: return combine(node.as<node::Product>().left, node.as<node::Product>().right);
      case NodeKind::Power: return combine(node.as<node::Power>().left, node.as<node::Power>().right);
      case NodeKind::Compare: return combine(node.as<node::Compare>().left, node.as<node::Compare>().right);
      case NodeKind::Function: return function(node.as<node::Function>());
      // Kinds not listed above count as one value. A new node kind that can yield several cells
      // needs its own case, or formulas using it are taken for scalar.
      default:
        return NodeShape::scalar();
    }
  }

 private:
  // A coordinate where it lies: relative ones are offsets from the formula's cell when there is
  // one, and stay offsets otherwise.
  std::int64_t position(std::int32_t value, bool absolute, bool is_row) const {
    if (absolute || !cell_) return value;
    // Widened before the addition, so a large offset cannot overflow 32 bits; clamp_i32 narrows
    // the difference afterwards.
    return static_cast<std::int64_t>(is_row ? cell_->row : cell_->column) + value;
  }

  static std::int32_t clamp_i32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  }

  // Operators: scalars stay scalar, anything dynamic is dynamic, otherwise an array as large as
  // the larger side in each direction.
  NodeShape combine(const NodeBox& left_node, const NodeBox& right_node) const {
    const NodeShape left = shape(*left_node);
    const NodeShape right = shape(*right_node);
    // Past these two returns at least one side has extents. A scalar side adds none, so A1:A3 + 1
    // takes the range's (2, 0) and becomes array(2, 0).
    if (left.is_scalar() && right.is_scalar()) return NodeShape::scalar();
    if (left.is_dynamic() || right.is_dynamic()) return NodeShape::dynamic();
    std::optional<std::int64_t> rows, columns;
    for (const NodeShape* side : {&left, &right}) {
      if (auto e = extents(*side)) {
        rows = rows ? std::max(*rows, e->first) : e->first;
        columns = columns ? std::max(*columns, e->second) : e->second;
      }
    }
    return NodeShape::array(to_u32(rows.value_or(0)), to_u32(columns.value_or(0)));
  }

  // Element-wise arguments: dynamic if any is; else an array when an Array or Range argument
  // reaches beyond one cell.
  NodeShape element_wise(const NodeList& args) const {
    std::int64_t rows = 0, columns = 0;
    bool dynamic = false;
    for (const FormulaNode& arg : args) {
      const NodeShape s = shape(arg);
      if (s.is_dynamic()) dynamic = true;
      if (auto e = extents(s)) {
        rows = std::max(rows, e->first);
        columns = std::max(columns, e->second);
      }
    }
    if (dynamic) return NodeShape::dynamic();
    // Starting from 0 means that one-cell ranges, with extents (0, 0), leave the result scalar.
    // combine() differs: there a one-cell range plus a number gives array(0, 0).
    if (rows > 0 || columns > 0) return NodeShape::array(to_u32(rows), to_u32(columns));
    return NodeShape::scalar();
  }

  // Accepts just the written number 1. An expression that works out to 1, such as 2-1, is not
  // evaluated and does not count.
  static bool is_literal_one(const FormulaNode& node) {
    const auto* number = node.get_if<node::Number>();
    return number && number->value == 1.0;
  }

  // Looks in one direction: A1:C1 is scalar for ROW, as it lies in one row, but dynamic for
  // COLUMN.
  NodeShape row_or_column(const NodeList& args, bool rows) const {
    if (args.empty()) return NodeShape::scalar();
    if (const auto* range = referenced_node(args.front()).get_if<node::Range>()) {
      // Coordinates are compared as written, without position(). An absolute and a relative end
      // therefore count as different even if they meet in the same row for some formula cell.
      const bool same = rows ? (range->absolute_row1 == range->absolute_row2 && range->row1 == range->row2)
                             : (range->absolute_column1 == range->absolute_column2 && range->column1 == range->column2);
      return same ? NodeShape::scalar() : NodeShape::dynamic();
    }
    return shape(args.front()).is_scalar() ? NodeShape::scalar() : NodeShape::dynamic();
  }

  NodeShape function(const node::Function& call) const {
    const NodeList& args = call.args;
    // The shape recorded in the function's facts decides first. The switch below is reached just
    // by functions recorded as neither dynamic, spilling nor element-wise, so a case added there
    // for one of those would have no effect.
    if (is_dynamic_function(call.kind)) return NodeShape::dynamic();
    if (is_element_wise_function(call.kind)) return element_wise(args);
    switch (call.kind) {
      case Kind::OFFSET: {
        if (args.size() < 3) return NodeShape::scalar();
        // The fourth and fifth arguments are the height and width of the result. OFFSET(A1,1,1)
        // and OFFSET(A1,1,1,1,1) stay scalar; OFFSET(A1,1,1,2), or a height read from a cell, is
        // dynamic.
        const bool single = referenced_node(args[0]).is<node::Reference>() && (args.size() < 4 || is_literal_one(args[3])) &&
                            (args.size() < 5 || is_literal_one(args[4]));
        return single ? NodeShape::scalar() : NodeShape::dynamic();
      }
      case Kind::ROW: return row_or_column(args, true);
      case Kind::COLUMN: return row_or_column(args, false);
      case Kind::CHOOSE: {
        NodeShape combined = element_wise(args);
        // The extents are kept and just the kind changes from Array to Range; scalar and dynamic
        // results pass through as they are.
        if (const auto* array = std::get_if<NodeShape::Array>(&combined.data))
          return NodeShape::range(clamp_i32(array->rows), clamp_i32(array->columns));
        return combined;
      }
      case Kind::SUMIF:
        // The criteria argument sets the shape, since SUMIF gives one sum per criterion; the range
        // being tested plays no part.
        return args.size() < 2 ? NodeShape::scalar() : shape(args[1]);
      case Kind::REGEXEXTRACT:
        return args.size() == 3 ? NodeShape::dynamic() : NodeShape::scalar();
      default:
        return NodeShape::scalar();
    }
  }

  // Null when the formula's cell is not known; position() then leaves relative coordinates as
  // offsets.
  const CellReferenceIndex* cell_;
};

}  // namespace

NodeShape Model::infer_node_shape(const FormulaNode& node) { return ShapeInference(nullptr).shape(node); }

// The cell is a by-value parameter, so its address stays valid for the whole call.
NodeShape Model::infer_node_shape(const FormulaNode& node, CellReferenceIndex cell) {
  return ShapeInference(&cell).shape(node);
}

}  // namespace vantrel
