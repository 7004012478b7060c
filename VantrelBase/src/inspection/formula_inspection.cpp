#include "inspection/formula_inspection.h"

#include <algorithm>
#include <cmath>

#include "expressions/parser/displace.h"
#include "expressions/parser/stringify.h"
#include "language/language.h"
#include "model/model.h"
#include "common/number_text.h"

namespace vantrel {
namespace {

constexpr std::size_t kMaxReferences = 2048;
constexpr std::size_t kMaxSteps = 256;
constexpr int kMaxInspectionDepth = 128;
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

std::string error_kind_text(ErrorKind kind) { return english_error_text(kind); }

std::string element_text(const ArrayElement& element) {
  switch (element.data.index()) {
    case 0: return std::get<0>(element.data) ? "TRUE" : "FALSE";
    case 1: return plain_number_text(std::get<1>(element.data));
    case 2: {
      std::string out(1, '"');
      out += cut_text(std::get<2>(element.data), 128);
      out += '"';
      return out;
    }
    case 3: return error_kind_text(std::get<3>(element.data));
    default: return "(blank)";
  }
}

std::string size_text(std::size_t rows, std::size_t columns) {
  std::string out = std::to_string(rows);
  out += " \xC3\x97 ";  // " × "
  out += std::to_string(columns);
  return out;
}

const char* preview_suffix(std::size_t rows, std::size_t columns) {
  return rows > 10 || columns > 10 ? " \xE2\x80\xA6 preview" : "";
}

bool is_inspected_call(const Model& model, const node::Function& call) {
  const std::string name = function_name(call.kind, *model.language);
  return name == "INDIRECT" || name == "OFFSET" || name == "INDEX";
}

bool skips_child_steps(const Model& model, const FormulaNode& node) {
  if (node.is<node::LambdaDefinition>() || node.is<node::ExpressionCall>()) return true;
  if (const auto* call = node.get_if<node::Function>()) {
    const std::string name = function_name(call->kind, *model.language);
    return name == "LET" || name == "LAMBDA";
  }
  return false;
}

void add_rectangle(std::vector<InspectedReference>& list, std::uint32_t sheet, std::int64_t r1, std::int64_t c1,
                   std::int64_t r2, std::int64_t c2) {
  if (!is_valid_row(r1) || !is_valid_row(r2) || !is_valid_column(c1) || !is_valid_column(c2)) return;
  const InspectedReference reference{sheet, static_cast<std::int32_t>(std::min(r1, r2)),
                                     static_cast<std::int32_t>(std::min(c1, c2)),
                                     static_cast<std::int32_t>(std::max(r1, r2)),
                                     static_cast<std::int32_t>(std::max(c1, c2))};
  if (std::find(list.begin(), list.end(), reference) == list.end()) list.push_back(reference);
}

}  // namespace

std::string plain_number_text(double value) {
  if (value == 0) return "0";
  if (!std::isfinite(value)) return number_text::shortest(value);
  const std::string text = number_text::shortest(value);
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  const bool negative = text[0] == '-';
  std::string digits;
  std::int64_t point = 0;  // digits before the point in the mantissa
  bool seen_point = false;
  for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
    if (text[i] == '.') {
      seen_point = true;
      continue;
    }
    digits += text[i];
    if (!seen_point) ++point;
  }
  const std::optional<long long> exponent = number_text::parse_integer(std::string_view(text).substr(
      e + 1 + (text[e + 1] == '+' ? 1 : 0)));
  point += exponent.value_or(0);
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<std::int64_t>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string cut_text(std::string_view text, std::size_t limit) {
  std::size_t count = 0, at = 0;
  while (at < text.size()) {
    if (count == limit) {
      std::string out(text.substr(0, at));
      out += kEllipsis;
      return out;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    ++count;
  }
  return std::string(text);
}

Result<CellValue> Model::get_cell_value(std::uint32_t sheet, std::int32_t row, std::int32_t column) const {
  Result<const Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  std::optional<CellView> view = cell_at(sheet, row, column);
  if (!view) return CellValue{};
  const StoredCell& cell = **view;
  auto from_result = [&](const FormulaResult& result) -> CellValue {
    switch (result.data.index()) {
      case 0: return CellValue{std::string("#ERROR!")};
      case 1: return CellValue{std::get<FormulaResult::Boolean>(result.data).value != 0};
      case 2: return CellValue{std::get<FormulaResult::Number>(result.data).value};
      case 3: return CellValue{std::get<FormulaResult::Text>(result.data).text};
      default: return CellValue{error_text(std::get<FormulaResult::Error>(result.data).kind)};
    }
  };
  switch (cell.kind()) {
    case StoredCellKind::Empty: return CellValue{};
    case StoredCellKind::Boolean: return CellValue{cell.get_if<StoredCell::Boolean>()->value != 0};
    case StoredCellKind::Number: return CellValue{cell.get_if<StoredCell::Number>()->value};
    case StoredCellKind::Error: return CellValue{error_text(cell.get_if<StoredCell::Error>()->kind)};
    case StoredCellKind::SharedText: {
      const std::int32_t index = cell.get_if<StoredCell::SharedText>()->index;
      if (index < 0 || static_cast<std::size_t>(index) >= shared_strings.size()) return CellValue{std::string()};
      return CellValue{shared_strings[static_cast<std::size_t>(index)]};
    }
    case StoredCellKind::Formula: return from_result(cell.get_if<StoredCell::Formula>()->result);
    case StoredCellKind::ArrayFormula: return from_result(cell.get_if<StoredCell::ArrayFormula>()->result);
    case StoredCellKind::SpilledValue: {
      const CachedValue& value = cell.get_if<StoredCell::SpilledValue>()->value;
      switch (value.data.index()) {
        case 0: return CellValue{std::get<CachedValue::Boolean>(value.data).value != 0};
        case 1: return CellValue{std::get<CachedValue::Number>(value.data).value};
        case 2: return CellValue{std::get<CachedValue::Text>(value.data).text};
        default: return CellValue{error_text(std::get<CachedValue::Error>(value.data).kind)};
      }
    }
  }
  return CellValue{};
}

std::uint8_t cell_type_code(const StoredCell& cell) {
  auto from_result = [](const FormulaResult& result) -> std::uint8_t {
    switch (result.data.index()) {
      case 1: return kCellTypeBoolean;
      case 3: return kCellTypeText;
      case 4: return kCellTypeError;
      default: return kCellTypeNumber;
    }
  };
  switch (cell.kind()) {
    case StoredCellKind::Boolean: return kCellTypeBoolean;
    case StoredCellKind::Error: return kCellTypeError;
    case StoredCellKind::SharedText: return kCellTypeText;
    case StoredCellKind::Formula: return from_result(cell.get_if<StoredCell::Formula>()->result);
    case StoredCellKind::ArrayFormula: return from_result(cell.get_if<StoredCell::ArrayFormula>()->result);
    case StoredCellKind::SpilledValue: {
      const CachedValue& value = cell.get_if<StoredCell::SpilledValue>()->value;
      static constexpr std::uint8_t codes[] = {kCellTypeBoolean, kCellTypeNumber, kCellTypeText, kCellTypeError};
      return codes[value.data.index()];
    }
    default: return kCellTypeNumber;
  }
}

Result<std::uint8_t> Model::get_cell_type(std::uint32_t sheet, std::int32_t row, std::int32_t column) const {
  Result<const Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  std::optional<CellView> view = cell_at(sheet, row, column);
  if (!view) return kCellTypeNumber;
  return cell_type_code(**view);
}

Result<FormulaInspection> Model::inspect_formula(std::uint32_t sheet, std::int32_t row, std::int32_t column,
                                                 bool with_steps) {
  Result<std::optional<std::string>> text = get_cell_formula_text(sheet, row, column);
  if (!text) return text.error();
  if (!*text) return fail("Choose a formula cell");
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  std::string_view body = **text;
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  const FormulaCellContext context{(*found)->name, column, row};
  const FormulaNode tree = formula_parser().parse(body, context);
  if (!formula_is_rewritable(tree))
    return fail("This formula\xE2\x80\x99s references cannot yet be inspected safely; its original definition is retained.");
  FormulaInspection inspection;
  const CellReferenceIndex cell{sheet, column, row};
  inspection::collect_references(*this, tree, cell, inspection.references, 0);
  if (with_steps) inspection::collect_steps(*this, tree, cell, context, inspection.steps, 0);
  inspection.truncated = inspection.references.size() >= kMaxReferences || inspection.steps.size() > kMaxSteps - 1;
  return inspection;
}

namespace inspection {

std::vector<const FormulaNode*> node_children(const FormulaNode& node) {
  std::vector<const FormulaNode*> children;
  if (node.is<node::DefinedName>() || node.is<node::Array>()) return children;
  for_each_child(node, [&](const FormulaNode& child) { children.push_back(&child); });
  return children;
}

void collect_references(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                        std::vector<InspectedReference>& list, int depth) {
  if (depth > kMaxInspectionDepth || list.size() > kMaxReferences - 1) return;
  auto real = [](std::int32_t stored, bool absolute, std::int32_t base) -> std::int64_t {
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  };
  auto add_evaluated = [&] {
    const CalcValue value = model.evaluate_reference_node(node, cell);
    if (const auto* range = value.get_if<CalcValue::Range>())
      add_rectangle(list, range->left.sheet, range->left.row, range->left.column, range->right.row,
                    range->right.column);
  };
  if (const auto* r = node.get_if<node::Reference>()) {
    const std::int64_t row = real(r->row, r->absolute_row, cell.row);
    const std::int64_t column = real(r->column, r->absolute_column, cell.column);
    add_rectangle(list, r->sheet_index, row, column, row, column);
  } else if (const auto* g = node.get_if<node::Range>()) {
    add_rectangle(list, g->sheet_index, real(g->row1, g->absolute_row1, cell.row),
                  real(g->column1, g->absolute_column1, cell.column), real(g->row2, g->absolute_row2, cell.row),
                  real(g->column2, g->absolute_column2, cell.column));
  } else if (node.is<node::DefinedName>() || node.is<node::TableName>()) {
    add_evaluated();
  } else if (const auto* call = node.get_if<node::Function>(); call && is_inspected_call(model, *call)) {
    add_evaluated();
  }
  for (const FormulaNode* child : node_children(node)) collect_references(model, *child, cell, list, depth + 1);
}

InspectionStep describe_value(Model& model, const CalcValue& value) {
  InspectionStep step;
  if (const auto* s = value.get_if<CalcValue::String>()) {
    step.kind = "text";
    step.value = cut_text(s->text, 2048);
  } else if (const auto* n = value.get_if<CalcValue::Number>()) {
    step.kind = "number";
    step.value = plain_number_text(n->value);
  } else if (const auto* b = value.get_if<CalcValue::Boolean>()) {
    step.kind = "bool";
    step.value = b->value ? "TRUE" : "FALSE";
  } else if (const auto* e = value.get_if<CalcValue::Error>()) {
    step.kind = "error";
    step.value = error_kind_text(e->kind);
    step.value += "  ";
    step.value += cut_text(e->message, 1024);
  } else if (const auto* range = value.get_if<CalcValue::Range>()) {
    step.kind = "range";
    const std::size_t rows = static_cast<std::size_t>(std::max(0, range->right.row - range->left.row + 1));
    const std::size_t columns = static_cast<std::size_t>(std::max(0, range->right.column - range->left.column + 1));
    step.value = size_text(rows, columns);
    step.value += ": ";
    for (std::size_t r = 0; r < std::min<std::size_t>(rows, 10); ++r) {
      if (r) step.value += "; ";
      for (std::size_t c = 0; c < std::min<std::size_t>(columns, 10); ++c) {
        if (c) step.value += ", ";
        Result<CellValue> cell = model.get_cell_value(range->left.sheet, range->left.row + static_cast<std::int32_t>(r),
                                                      range->left.column + static_cast<std::int32_t>(c));
        if (!cell) {
          step.value += "#REF!";
          continue;
        }
        switch (cell->data.index()) {
          case 0: step.value += "(blank)"; break;
          case 1: step.value += plain_number_text(std::get<1>(cell->data)); break;
          case 2: step.value += std::get<2>(cell->data) ? "TRUE" : "FALSE"; break;
          default: step.value += cut_text(std::get<3>(cell->data), 128); break;
        }
      }
    }
    step.value += preview_suffix(rows, columns);
  } else if (const auto* array = value.get_if<CalcValue::Array>()) {
    step.kind = "array";
    const std::size_t rows = array->rows.size();
    const std::size_t columns = rows ? array->rows.front().size() : 0;
    step.value = size_text(rows, columns);
    step.value += ": {";
    for (std::size_t r = 0; r < std::min<std::size_t>(rows, 10); ++r) {
      if (r) step.value += "; ";
      for (std::size_t c = 0; c < std::min<std::size_t>(array->rows[r].size(), 10); ++c) {
        if (c) step.value += ", ";
        step.value += element_text(array->rows[r][c]);
      }
    }
    step.value += "}";
    step.value += preview_suffix(rows, columns);
  } else if (value.is<CalcValue::Lambda>()) {
    step.kind = "lambda";
    step.value = "LAMBDA function";
  } else {
    step.kind = "blank";
    step.value = "(blank)";
  }
  step.value = cut_text(step.value, 4096);
  return step;
}

void collect_steps(Model& model, const FormulaNode& node, CellReferenceIndex cell, const FormulaCellContext& context,
                   std::vector<InspectionStep>& list, int depth) {
  if (list.size() >= kMaxSteps || depth > kMaxInspectionDepth) return;
  if (!skips_child_steps(model, node))
    for (const FormulaNode* child : node_children(node)) collect_steps(model, *child, cell, context, list, depth + 1);
  const CalcValue value = model.evaluate_node(node, cell);
  InspectionStep step = describe_value(model, value);
  step.formula = formula_to_text_english_in_context(node, context);
  step.formula.insert(step.formula.begin(), '=');
  if (list.size() >= kMaxSteps) list.pop_back();
  list.push_back(std::move(step));
}

}  // namespace inspection
}  // namespace vantrel
