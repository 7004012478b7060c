// Formula inspection: the rectangles a formula reads and the steps of its evaluation; the
// value and type queries of a cell.
#include <algorithm>
#include <cmath>
#include <functional>

#include "expressions/parser/displace.h"
#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "formatter/decimal_digits.h"
#include "model/model.h"
#include "model/stored_reading.h"
#include "common/utf8.h"

namespace vantrel {
namespace {

// Limits of one inspection. The reference walk enters no further node once 2048 rectangles are
// listed, the step list never exceeds 256 entries, and both walks turn back below depth 128, which
// bounds their recursion.
constexpr std::size_t kMaxReferences = 2048;
constexpr std::size_t kMaxSteps = 256;
constexpr int kMaxInspectionDepth = 128;
constexpr const char* kEllipsis = "\xE2\x80\xA6";  // U+2026

// The shortest decimal that reads back as the same number, without an exponent ("0.5",
// "100000000000000000000", "0.000001"); "nan" for a value that is not a number.
std::string plain_number_text(double value) {
  return std::isnan(value) ? std::string("nan") : number_format::shortest_plain(value);
}

// The first `limit` characters (Unicode scalar values) of a text, followed by "…" when it had
// more.
std::string cut_text(std::string_view text, std::size_t limit) {
  // `at` is a byte offset and `count` the characters before it. The limit is tested only while
  // text remains, so with limit 2 "ab" comes back whole and "abc" becomes "ab…". A cut text is
  // therefore one character longer than the limit.
  std::size_t count = 0, at = 0;
  while (at < text.size()) {
    if (count == limit) {
      std::string out(text.substr(0, at));
      out += kEllipsis;
      return out;
    }
    // Texts here are well-formed UTF-8; a stray byte counts as one character.
    at += std::max<std::size_t>(
        1, utf8::sequence_length(reinterpret_cast<const unsigned char*>(text.data() + at), text.size() - at));
    ++count;
  }
  return std::string(text);
}

// Text is quoted so that the text "TRUE" differs from the Boolean TRUE. The case numbers follow
// the order of the alternatives in ArrayElement, which is not the order describe_value uses for
// CellValue.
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
    case 3: return english_error_text(std::get<3>(element.data));
    default: return "(blank)";
  }
}

std::string size_text(std::size_t rows, std::size_t columns) {
  std::string out = std::to_string(rows);
  out += " \xC3\x97 ";  // " × "
  out += std::to_string(columns);
  return out;
}

// The 10 matches the loop bounds in describe_value and has to change with them: 10 × 10 is shown
// whole, 11 × 1 gets the suffix.
const char* preview_suffix(std::size_t rows, std::size_t columns) {
  return rows > 10 || columns > 10 ? " \xE2\x80\xA6 preview" : "";
}

// Calls whose result is itself a reference: the rectangle they read is known only by evaluating them.
bool is_inspected_call(const node::Function& call) {
  return call.kind == FunctionKind::INDIRECT || call.kind == FunctionKind::OFFSET || call.kind == FunctionKind::INDEX;
}

// Nodes whose children bind names or are evaluated per call: their steps alone are shown.
bool skips_child_steps(const FormulaNode& node) {
  // collect_steps evaluates each child by itself from the cell. A body such as x+1 would then have
  // no value for x, because only the surrounding call binds it.
  if (node.is<node::LambdaDefinition>() || node.is<node::ExpressionCall>()) return true;
  if (const auto* call = node.get_if<node::Function>())
    return call->kind == FunctionKind::LET || call->kind == FunctionKind::LAMBDA;
  return false;
}

void add_rectangle(std::vector<InspectedReference>& list, std::uint32_t sheet, std::int64_t r1, std::int64_t c1,
                   std::int64_t r2, std::int64_t c2) {
  // The coordinates arrive as 64-bit values because a relative offset plus its base may fall
  // outside the sheet. They are checked before being narrowed, and a rectangle with a corner off
  // the grid is dropped whole.
  if (!is_valid_row(r1) || !is_valid_row(r2) || !is_valid_column(c1) || !is_valid_column(c2)) return;
  // Corners may come in either order: rows 5 to 2 are stored as 2 to 5, so the same area written
  // both ways compares equal below.
  const InspectedReference reference{sheet, static_cast<std::int32_t>(std::min(r1, r2)),
                                     static_cast<std::int32_t>(std::min(c1, c2)),
                                     static_cast<std::int32_t>(std::max(r1, r2)),
                                     static_cast<std::int32_t>(std::max(c1, c2))};
  // A rectangle read several times is listed once, at the place where it was first met.
  if (std::find(list.begin(), list.end(), reference) == list.end()) list.push_back(reference);
}

}  // namespace

Result<CellValue> Model::get_cell_value(std::uint32_t sheet, std::int32_t row, std::int32_t column) const {
  Result<const Worksheet*> found = worksheet(sheet);
  // An unknown sheet is an error, while a missing cell on a known sheet is an empty value.
  if (!found) return found.error();
  std::optional<CellView> view = cell_at(sheet, row, column);
  if (!view) return CellValue{};
  const StoredReading reading = read_stored_cell(**view, shared_strings);
  switch (reading.kind) {
    case StoredReading::Kind::Empty: return CellValue{};
    case StoredReading::Kind::Boolean: return CellValue{reading.number != 0};
    case StoredReading::Kind::Number: return CellValue{reading.number};
    case StoredReading::Kind::Text: return CellValue{std::string(reading.text)};
    // Errors leave as plain text, so the value alone does not tell an error from a text with the
    // same characters; get_cell_type does.
    case StoredReading::Kind::Error: return CellValue{error_text(reading.error)};
    case StoredReading::Kind::Pending: return CellValue{std::string("#ERROR!")};
    // Answers with an empty text rather than an empty value, in line with the text code that
    // cell_type_code gives this kind.
    case StoredReading::Kind::MissingText: return CellValue{std::string()};
  }
  return CellValue{};
}

namespace {

// The type code of a stored cell: 1 number or empty, 2 text, 4 boolean, 16 error; a formula
// cell by its cached result.
std::uint8_t cell_type_code(const StoredReading& reading) {
  switch (reading.kind) {
    case StoredReading::Kind::Boolean: return kCellTypeBoolean;
    case StoredReading::Kind::Text:
    case StoredReading::Kind::MissingText: return kCellTypeText;
    case StoredReading::Kind::Error: return kCellTypeError;
    default: return kCellTypeNumber;  // a number, an empty cell or a formula not evaluated yet
  }
}

}  // namespace

Result<std::uint8_t> Model::get_cell_type(std::uint32_t sheet, std::int32_t row, std::int32_t column) const {
  Result<const Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  std::optional<CellView> view = cell_at(sheet, row, column);
  if (!view) return kCellTypeNumber;
  return cell_type_code(read_stored_cell(**view, shared_strings));
}

namespace {

// The pointers lead into the tree itself and are valid only while it lives. Defined names and
// array literals count as leaves; collect_references gets a name's rectangle by evaluating it.
std::vector<const FormulaNode*> node_children(const FormulaNode& node) {
  std::vector<const FormulaNode*> children;
  if (node.is<node::DefinedName>() || node.is<node::Array>()) return children;
  for_each_child(node, [&](const FormulaNode& child) { children.push_back(&child); });
  return children;
}

// Walks the tree from the top down, adding a node's own rectangle before those of its children.
// Written references are resolved by arithmetic alone; names, tables, sheet runs and the calls
// picked by is_inspected_call have to be evaluated.
void collect_references(Model& model, const FormulaNode& node, CellReferenceIndex cell,
                        std::vector<InspectedReference>& list, int depth, const std::function<void()>& before_values) {
  if (depth > kMaxInspectionDepth || list.size() > kMaxReferences - 1) return;
  auto real = [](std::int32_t stored, bool absolute, std::int32_t base) -> std::int64_t {
    // A relative coordinate is stored as an offset from the formula's cell: offset -2 in row 5
    // gives row 3. Widening before the addition keeps the sum from overflowing 32 bits.
    return absolute ? stored : static_cast<std::int64_t>(stored) + base;
  };
  auto add_evaluated = [&] {
    // The callback may be empty. It runs ahead of every evaluation in this walk, so possibly
    // several times, and not at all for a formula of plain references.
    if (before_values) before_values();
    const CalcValue value = model.evaluate_reference_node(node, cell);
    // A result that is not a range, such as an error, adds nothing.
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
  } else if (const auto* span = node.get_if<node::SheetSpan>(); span && span->first_index && span->last_index) {
    // The same area on every sheet of the run.
    if (before_values) before_values();
    // The area is evaluated once and only its corners are used; the sheet comes from the loop
    // below.
    const CalcValue area = model.evaluate_reference_node(*span->area, cell);
    if (const auto* range = area.get_if<CalcValue::Range>()) {
      // The run may be written backwards: first 3 and last 1 still covers sheets 1 to 3.
      const std::uint32_t low = std::min(*span->first_index, *span->last_index);
      const std::uint32_t high = std::max(*span->first_index, *span->last_index);
      for (std::uint32_t sheet = low; sheet <= high; ++sheet)
        add_rectangle(list, sheet, range->left.row, range->left.column, range->right.row, range->right.column);
    }
  } else if (node.is<node::DefinedName>() || node.is<node::TableName>()) {
    add_evaluated();
  } else if (const auto* call = node.get_if<node::Function>(); call && is_inspected_call(*call)) {
    add_evaluated();
  }
  // Children are visited even after the node itself was evaluated, so the arguments of an OFFSET
  // are listed beside the rectangle it returns.
  for (const FormulaNode* child : node_children(node)) collect_references(model, *child, cell, list, depth + 1, before_values);
}

// Turns a value into the kind and text of a step, leaving the formula for collect_steps to fill
// in. Ranges and arrays show their full size followed by at most 10 rows of 10 entries, with "; "
// between rows and ", " between columns.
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
    step.value = english_error_text(e->kind);
    step.value += "  ";
    step.value += cut_text(e->message, 1024);
  } else if (const auto* range = value.get_if<CalcValue::Range>()) {
    step.kind = "range";
    // Corners in reverse order give a size of 0 instead of wrapping round to a huge unsigned
    // number.
    const std::size_t rows = static_cast<std::size_t>(std::max(0, range->right.row - range->left.row + 1));
    const std::size_t columns = static_cast<std::size_t>(std::max(0, range->right.column - range->left.column + 1));
    step.value = size_text(rows, columns);
    step.value += ": ";
    for (std::size_t r = 0; r < std::min<std::size_t>(rows, 10); ++r) {
      if (r) step.value += "; ";
      for (std::size_t c = 0; c < std::min<std::size_t>(columns, 10); ++c) {
        if (c) step.value += ", ";
        // Reads stored values and evaluates nothing, so the preview shows each cell's last result.
        Result<CellValue> cell = model.get_cell_value(range->left.sheet, range->left.row + static_cast<std::int32_t>(r),
                                                      range->left.column + static_cast<std::int32_t>(c));
        if (!cell) {
          step.value += "#REF!";
          continue;
        }
        // Errors reach the default branch along with texts, since get_cell_value returns them as
        // text. Neither is quoted here, unlike the texts of an array.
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
    // An empty array has no front row to ask. The width shown is that of the first row, while the
    // loop below goes by each row's own length.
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
  // The cuts on single entries do not bound the whole: 100 cells of 128 characters would come to
  // 12800. The size stands first and so survives this cut.
  step.value = cut_text(step.value, 4096);
  return step;
}

// Lists children before their parent, so the steps read from the innermost parts outwards and the
// whole formula comes last.
void collect_steps(Model& model, const FormulaNode& node, CellReferenceIndex cell, const FormulaCellContext& context,
                   std::vector<InspectionStep>& list, int depth) {
  if (list.size() >= kMaxSteps || depth > kMaxInspectionDepth) return;
  if (!skips_child_steps(node))
    for (const FormulaNode* child : node_children(node)) collect_steps(model, *child, cell, context, list, depth + 1);
  // Each node is evaluated on its own, whether or not its parent would use the result.
  const CalcValue value = model.evaluate_node(node, cell);
  InspectionStep step = describe_value(model, value);
  step.formula = formula_to_text_english_in_context(node, context);
  step.formula.insert(step.formula.begin(), '=');
  // The children may have filled the list. The parent then replaces the last entry, and so does
  // each ancestor in turn, so a full list holds 255 earlier steps and ends with the whole formula.
  if (list.size() >= kMaxSteps) list.pop_back();
  list.push_back(std::move(step));
}

}  // namespace

Result<FormulaInspection> Model::inspect_formula(std::uint32_t sheet, std::int32_t row, std::int32_t column,
                                                 bool with_steps, const std::function<void()>& before_values) {
  Result<std::shared_ptr<const FormulaNode>> stored = formula_tree_at(sheet, row, column);
  if (!stored) return stored.error();
  // A successful lookup may still hold a null tree, so this test must precede the dereference.
  if (!*stored) return fail("Choose a formula cell");
  const FormulaNode& tree = **stored;
  const FormulaCellContext context{worksheets[sheet].name, column, row};
  // Refused before anything is evaluated or before_values is called.
  if (!formula_is_rewritable(tree))
    return fail("This formula\xE2\x80\x99s references cannot yet be inspected safely; its original definition is retained.");
  FormulaInspection inspection;
  // Column comes before row here and in the context above, the reverse of this method's
  // parameters.
  const CellReferenceIndex cell{sheet, column, row};
  collect_references(*this, tree, cell, inspection.references, 0, before_values);
  // The steps together are one evaluation: once their operators have done the work one formula
  // may do, the remaining steps show the limit's sentence.
  const ElementWorkScope work(element_work);
  // The reference walk has already finished, so its evaluations fall outside the work scope opened
  // above.
  if (with_steps) collect_steps(*this, tree, cell, context, inspection.steps, 0);
  // A list that has reached its cap is reported as truncated. References can pass theirs, because
  // the cap is tested per node and one sheet run adds a rectangle for each sheet.
  inspection.truncated = inspection.references.size() >= kMaxReferences || inspection.steps.size() > kMaxSteps - 1;
  return inspection;
}

}  // namespace vantrel
