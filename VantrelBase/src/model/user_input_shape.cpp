// The static result shape of a formula tree: whether typing it makes a spilling formula.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "model/model.h"

namespace vantrel {

namespace {

using Kind = FunctionKind;

// Functions whose result size is known only when they run.
bool is_dynamic_function(Kind kind) {
  switch (kind) {
    case Kind::LAMBDA: case Kind::LET: case Kind::BYCOL: case Kind::BYROW: case Kind::MAP: case Kind::REDUCE:
    case Kind::SCAN: case Kind::MAKEARRAY: case Kind::MINVERSE: case Kind::MUNIT: case Kind::CELL: case Kind::INFO:
    case Kind::CHOOSECOLS: case Kind::CHOOSEROWS: case Kind::EXPAND: case Kind::FILTER: case Kind::HSTACK:
    case Kind::INDEX: case Kind::INDIRECT: case Kind::SORT: case Kind::SORTBY: case Kind::UNIQUE: case Kind::VSTACK:
    case Kind::WRAPCOLS: case Kind::WRAPROWS: case Kind::TRIMRANGE: case Kind::TAKE: case Kind::DROP: case Kind::TOCOL:
    case Kind::TOROW: case Kind::TRANSPOSE: case Kind::MMULT: case Kind::SEQUENCE: case Kind::RANDARRAY:
    case Kind::TEXTSPLIT: case Kind::FREQUENCY: case Kind::GROWTH: case Kind::LINEST: case Kind::LOGEST:
    case Kind::MODE_MULT: case Kind::TREND:
      return true;
    default:
      return false;
  }
}

// Functions applied to each element of array arguments: their shape is that of the arguments.
bool is_element_wise_function(Kind kind) {
  switch (kind) {
    case Kind::IF: case Kind::IFERROR: case Kind::IFNA: case Kind::NOT: case Kind::ABS: case Kind::ACOS:
    case Kind::ACOSH: case Kind::ASIN: case Kind::ASINH: case Kind::ATAN: case Kind::ATAN2: case Kind::ATANH:
    case Kind::COS: case Kind::COSH: case Kind::LOG: case Kind::LOG10: case Kind::LN: case Kind::POWER:
    case Kind::RANDBETWEEN: case Kind::ROUND: case Kind::ROUNDDOWN: case Kind::ROUNDUP: case Kind::SIN:
    case Kind::SINH: case Kind::SQRT: case Kind::TAN: case Kind::TANH: case Kind::ACOT: case Kind::ACOTH:
    case Kind::COT: case Kind::COTH: case Kind::CSC: case Kind::CSCH: case Kind::SEC: case Kind::SECH:
    case Kind::EXP: case Kind::FACT: case Kind::FACTDOUBLE: case Kind::SIGN: case Kind::RADIANS: case Kind::DEGREES:
    case Kind::INT: case Kind::EVEN: case Kind::ODD: case Kind::CEILING: case Kind::CEILING_MATH:
    case Kind::CEILING_PRECISE: case Kind::FLOOR: case Kind::FLOOR_MATH: case Kind::FLOOR_PRECISE:
    case Kind::ISO_CEILING: case Kind::MOD: case Kind::QUOTIENT: case Kind::MROUND: case Kind::TRUNC:
    case Kind::BASE: case Kind::DECIMAL: case Kind::ROMAN: case Kind::ARABIC: case Kind::COMBIN: case Kind::COMBINA:
    case Kind::SHEETS: case Kind::N: case Kind::EXACT: case Kind::FIND: case Kind::LEFT: case Kind::LEN:
    case Kind::LOWER: case Kind::MID: case Kind::REPT: case Kind::RIGHT: case Kind::SEARCH: case Kind::SUBSTITUTE:
    case Kind::TEXT: case Kind::TRIM: case Kind::UNICODE: case Kind::UNICHAR: case Kind::CHAR: case Kind::CLEAN:
    case Kind::CODE: case Kind::ENCODEURL: case Kind::ECMA_CEILING: case Kind::PROPER: case Kind::REPLACE:
    case Kind::UPPER: case Kind::DATE: case Kind::DAY: case Kind::EOMONTH: case Kind::MONTH: case Kind::YEAR:
    case Kind::WEEKDAY: case Kind::ISOWEEKNUM: case Kind::ACCRINT: case Kind::ACCRINTM: case Kind::BESSELI:
    case Kind::BESSELJ: case Kind::BESSELK: case Kind::BESSELY: case Kind::ERF: case Kind::ERFC:
    case Kind::ERFC_PRECISE: case Kind::ERF_PRECISE: case Kind::BIN2DEC: case Kind::BIN2HEX: case Kind::BIN2OCT:
    case Kind::DEC2BIN: case Kind::DEC2HEX: case Kind::DEC2OCT: case Kind::HEX2BIN: case Kind::HEX2DEC:
    case Kind::HEX2OCT: case Kind::OCT2BIN: case Kind::OCT2DEC: case Kind::OCT2HEX: case Kind::BITAND:
    case Kind::BITLSHIFT: case Kind::BITOR: case Kind::BITRSHIFT: case Kind::BITXOR: case Kind::COMPLEX:
    case Kind::IMABS: case Kind::IMAGINARY: case Kind::IMARGUMENT: case Kind::IMCONJUGATE: case Kind::IMCOS:
    case Kind::IMCOSH: case Kind::IMCOT: case Kind::IMCSC: case Kind::IMCSCH: case Kind::IMDIV: case Kind::IMEXP:
    case Kind::IMLN: case Kind::IMLOG10: case Kind::IMLOG2: case Kind::IMPOWER: case Kind::IMPRODUCT:
    case Kind::IMREAL: case Kind::IMSEC: case Kind::IMSECH: case Kind::IMSIN: case Kind::IMSINH: case Kind::IMSQRT:
    case Kind::IMSUB: case Kind::IMSUM: case Kind::IMTAN:
      return true;
    default:
      return false;
  }
}

// The two extents an Array or Range shape contributes; nothing for Scalar and Dynamic.
std::optional<std::pair<std::int64_t, std::int64_t>> extents(const NodeShape& shape) {
  if (const auto* array = std::get_if<NodeShape::Array>(&shape.data)) return std::pair<std::int64_t, std::int64_t>{array->rows, array->columns};
  if (const auto* range = std::get_if<NodeShape::Range>(&shape.data)) return std::pair<std::int64_t, std::int64_t>{range->rows, range->columns};
  return std::nullopt;
}

std::uint32_t to_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

class ShapeInference {
 public:
  explicit ShapeInference(const CellReferenceIndex* cell) : cell_(cell) {}

  NodeShape shape(const FormulaNode& node) const {
    switch (node.kind()) {
      case NodeKind::Range: {
        const auto& range = node.as<node::Range>();
        return NodeShape::range(
            clamp_i32(position(range.row2, range.absolute_row2, true) - position(range.row1, range.absolute_row1, true)),
            clamp_i32(position(range.column2, range.absolute_column2, false) -
                      position(range.column1, range.absolute_column1, false)));
      }
      case NodeKind::Array: {
        const ArrayRows& rows = node.as<node::Array>().rows;
        if (rows.empty()) return NodeShape::array(0, 0);
        return NodeShape::array(static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(rows.front().size()));
      }
      case NodeKind::RangeOperator: case NodeKind::LambdaDefinition: case NodeKind::ExpressionCall:
      case NodeKind::UnknownFunction: case NodeKind::DefinedName: case NodeKind::TableName:
      case NodeKind::SpillReference:
        return NodeShape::dynamic();
      case NodeKind::Unary:
        return shape(*node.as<node::Unary>().child);
      case NodeKind::Concatenate: return combine(node.as<node::Concatenate>().left, node.as<node::Concatenate>().right);
      case NodeKind::Sum: return combine(node.as<node::Sum>().left, node.as<node::Sum>().right);
      case NodeKind::Product: return combine(node.as<node::Product>().left, node.as<node::Product>().right);
      case NodeKind::Power: return combine(node.as<node::Power>().left, node.as<node::Power>().right);
      case NodeKind::Compare: return combine(node.as<node::Compare>().left, node.as<node::Compare>().right);
      case NodeKind::Function: return function(node.as<node::Function>());
      default:
        return NodeShape::scalar();
    }
  }

 private:
  // A coordinate where it lies: relative ones are offsets from the formula's cell when there is
  // one, and stay offsets otherwise.
  std::int64_t position(std::int32_t value, bool absolute, bool is_row) const {
    if (absolute || !cell_) return value;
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
    if (rows > 0 || columns > 0) return NodeShape::array(to_u32(rows), to_u32(columns));
    return NodeShape::scalar();
  }

  static bool is_literal_one(const FormulaNode& node) {
    const auto* number = node.get_if<node::Number>();
    return number && number->value == 1.0;
  }

  NodeShape row_or_column(const NodeList& args, bool rows) const {
    if (args.empty()) return NodeShape::scalar();
    if (const auto* range = args.front().get_if<node::Range>()) {
      const bool same = rows ? (range->absolute_row1 == range->absolute_row2 && range->row1 == range->row2)
                             : (range->absolute_column1 == range->absolute_column2 && range->column1 == range->column2);
      return same ? NodeShape::scalar() : NodeShape::dynamic();
    }
    return shape(args.front()).is_scalar() ? NodeShape::scalar() : NodeShape::dynamic();
  }

  NodeShape function(const node::Function& call) const {
    const NodeList& args = call.args;
    if (is_dynamic_function(call.kind)) return NodeShape::dynamic();
    if (is_element_wise_function(call.kind)) return element_wise(args);
    switch (call.kind) {
      case Kind::OFFSET: {
        if (args.size() < 3) return NodeShape::scalar();
        const bool single = args[0].is<node::Reference>() && (args.size() < 4 || is_literal_one(args[3])) &&
                            (args.size() < 5 || is_literal_one(args[4]));
        return single ? NodeShape::scalar() : NodeShape::dynamic();
      }
      case Kind::ROW: return row_or_column(args, true);
      case Kind::COLUMN: return row_or_column(args, false);
      case Kind::CHOOSE: {
        NodeShape combined = element_wise(args);
        if (const auto* array = std::get_if<NodeShape::Array>(&combined.data))
          return NodeShape::range(clamp_i32(array->rows), clamp_i32(array->columns));
        return combined;
      }
      case Kind::SUMIF:
        return args.size() < 2 ? NodeShape::scalar() : shape(args[1]);
      case Kind::REGEXEXTRACT:
        return args.size() == 3 ? NodeShape::dynamic() : NodeShape::scalar();
      default:
        return NodeShape::scalar();
    }
  }

  const CellReferenceIndex* cell_;
};

}  // namespace

NodeShape Model::infer_node_shape(const FormulaNode& node) { return ShapeInference(nullptr).shape(node); }

NodeShape Model::infer_node_shape(const FormulaNode& node, CellReferenceIndex cell) {
  return ShapeInference(&cell).shape(node);
}

}  // namespace vantrel
