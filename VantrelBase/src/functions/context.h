#pragma once
// What a worksheet function body may ask of the workbook being calculated. Bodies include this
// and functions/arguments.h, not the whole model: a body file stays cheap to compile, and what
// a function can reach is written down here.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/values.h"
#include "expressions/formula_node.h"
#include "model/column_cells.h"

namespace vantrel {

class Model;
struct Locale;

namespace functions {

// Evaluating arguments ---------------------------------------------------------------------------
// An argument's value in the context of the current cell (references become Range values only
// where the node is a range; a single cell reference gives the cell's value).
CalcValue evaluate(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// As evaluate, but every reference stays a Range value.
CalcValue evaluate_reference(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The operand of NOT and the comparisons: a Range becomes the Array of its values.
CalcValue evaluate_operand(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// A number, or the Array of a range or array argument's elements for element-wise work, or an error.
CalcValue numbers_of(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The value of one cell as a formula reads it (evaluating it first when it is a formula).
CalcValue cell_value(Model& model, CellReferenceIndex at);
// The values of a rectangle of one sheet, `top_left` to `bottom_right`, or the error of an array
// larger than values::kMaxArrayElements (checked before anything is read).
Expected<ArrayRows, CalcValue> range_values(Model& model, CellReferenceIndex top_left, CellReferenceIndex bottom_right,
                       CellReferenceIndex cell);
// The rectangle's cells as a product reads them (Model::get_range_numbers): into `numbers`,
// row by row, a number's value or 0; the answer is the first error, as its index and kind.
// The caller has checked the rectangle against the array limits.
std::optional<std::pair<std::size_t, ErrorKind>> range_numbers(Model& model, CellReferenceIndex top_left,
                                                               CellReferenceIndex bottom_right, std::vector<double>& numbers);
// Whether the calculation was stopped at a safe point: what was read since holds no meaningful
// cells (a range read then has fewer rows than asked for).
bool calculation_stopped(const Model& model);
// The same as an Array value, or that error.
CalcValue range_array(Model& model, CellReferenceIndex top_left, CellReferenceIndex bottom_right,
                      CellReferenceIndex cell);
// Calls a LAMBDA value with evaluated arguments.
CalcValue call_lambda(Model& model, const CalcValue& callee, std::vector<CalcValue> arguments,
                      CellReferenceIndex cell);

// A number uniformly distributed in [0, 1) (RAND and its relatives). The generator belongs to the
// model, so every calculation call draws its own sequence and calls on other threads never share
// it; it is seeded from the system's entropy at its first draw, never from the workbook.
double random_number(Model& model);

// The workbook ------------------------------------------------------------------------------------
const Locale& locale_of(const Model& model);
// The time zone NOW and TODAY use when the call names none.
std::string_view timezone_of(const Model& model);
// The number of sheets, and a sheet's index by name (compared as sheet names are).
std::uint32_t sheet_count(const Model& model);
std::optional<std::uint32_t> sheet_index(const Model& model, std::string_view name);
// The kind's text in the model's language ("#DIV/0!").
std::string error_text(const Model& model, ErrorKind kind);

// Reading ranges ----------------------------------------------------------------------------------
// (last row, last column) to walk: a whole-column or whole-row range is cut to the sheet's used
// extent. The walk must also be recorded with record_range_read.
Result<std::pair<std::int32_t, std::int32_t>> clip_range_to_used_area(Model& model, std::uint32_t sheet,
                                                                      std::int32_t first_row,
                                                                      std::int32_t first_column,
                                                                      std::int32_t last_row,
                                                                      std::int32_t last_column);
// Rows that are not plainly shown, among first_row..last_row of a sheet, in no particular order:
// `filtered` when a filtered table holds the row at `column`, `hidden` when it is hidden in any
// other way. Rows not listed are visible.
enum class RowVisibility : std::uint8_t { visible, hidden, filtered };
std::vector<std::pair<std::int32_t, RowVisibility>> hidden_rows_between(const Model& model, std::uint32_t sheet,
                                                                        std::int32_t first_row, std::int32_t last_row,
                                                                        std::int32_t column);
// Whether the stored cell holds a formula whose outermost node is a call of `kind` (a formula
// that only contains such a call further down does not count).
bool cell_formula_calls(const Model& model, CellReferenceIndex at, FunctionKind kind);

// Tells recalculation that the formula read these cells, so it is ordered after them.
void record_range_read(Model& model, std::uint32_t sheet, std::int32_t first_column, std::int32_t first_row,
                       std::int32_t last_column, std::int32_t last_row);

// References, sheets and formulas (lookup and information functions) ------------------------------
// The last used row and column of a sheet (1, 1 for a sheet without cells), or "Invalid
// worksheet index: '<n>'".
Result<std::pair<std::int32_t, std::int32_t>> used_extent(const Model& model, std::uint32_t sheet);
// A sheet's name, or nothing for an index that names no sheet.
std::optional<std::string_view> sheet_name(const Model& model, std::uint32_t sheet);
// Whether an argument is written as one cell: a cell reference, a table reference, or a defined
// name that stands for one cell. Aggregates pass over a text read this way (SUM(Label) of a
// text cell is 0), while a text written into the call is a value to convert.
bool names_one_cell(const Model& model, const FormulaNode& node);
// Whether the node denotes a reference (ISREF), without evaluating more than it must.
bool is_reference(Model& model, const FormulaNode& node, CellReferenceIndex cell);
// The sheet of a defined name that holds a cell or a range, or nothing.
std::optional<std::uint32_t> defined_name_sheet(const Model& model, std::string_view name,
                                                std::optional<std::uint32_t> scope);
// The sheet of the table of exactly this name, or nothing.
std::optional<std::uint32_t> table_sheet(const Model& model, std::string_view name);
// Whether the cell holds a formula (one english_formula_text would print).
bool holds_formula(const Model& model, CellReferenceIndex at);
// "=" and the formula of a cell, printed in English for that cell; nothing without a formula.
std::optional<std::string> english_formula_text(const Model& model, CellReferenceIndex at);
// Records the link of a HYPERLINK call for its cell (a place in the workbook, or an address).
void record_formula_hyperlink(Model& model, CellReferenceIndex cell, std::string target, bool in_workbook);
// What a function keeps for the rest of one recalculation pass, read from one area of a sheet
// (nothing is kept outside a pass, and nothing survives the pass, so nothing survives an edit).
enum class PassCacheUse : std::uint8_t { lookup_vector, sorted_numbers };
struct PassCacheArea {
  std::uint32_t sheet;
  std::int32_t first_column, first_row, last_column, last_row;
};
// The value kept for this use of the area in this pass, or null. A value found counts as a read
// of the area: it is recorded again, so that recalculation orders this formula after the area
// just as it orders the formula that first read it.
std::shared_ptr<const void> pass_cached(Model& model, PassCacheUse use, const PassCacheArea& area);
// Keeps the value for the rest of the pass; nothing outside a pass, nor when the evaluation was
// interrupted (its reads gave placeholders).
void keep_for_pass(Model& model, PassCacheUse use, const PassCacheArea& area, std::shared_ptr<const void> value);
// The one rule of the pass cache: reuse what this pass kept (recording the read), else `read`
// it and keep it.
template <typename T, typename Read>
std::shared_ptr<const T> reuse_or_read(Model& model, PassCacheUse use, const PassCacheArea& area, Read&& read) {
  if (std::shared_ptr<const void> kept = pass_cached(model, use, area)) return std::static_pointer_cast<const T>(kept);
  std::shared_ptr<const T> value = read();
  keep_for_pass(model, use, area, value);
  return value;
}
// Whether the evaluation under way was cut short (too deep, or a spill asks for another pass):
// cells read since then gave placeholders, and what was made of them must not be kept.
bool evaluation_interrupted(const Model& model);

// The shared walk of aggregate arguments --------------------------------------------------------
// Every value an aggregate (SUM, COUNT, AVERAGE, MAX and the many functions of that shape) meets:
// an argument's own value, a cell of a range argument, or an element of an array argument.
enum class ItemSource : std::uint8_t {
  argument,  // the value of an argument that is neither a range nor an array
  cell,      // a cell of a range (or of a single-cell reference, when read as a range)
  element,   // an element of an array
};

struct WalkItem {
  ItemSource source = ItemSource::argument;
  // The value, for arguments and cells (an empty cell is EmptyCell).
  const CalcValue* value = nullptr;
  // The element, for arrays.
  const ArrayElement* element = nullptr;
  // The cell read, for cells.
  CellReferenceIndex at{};
  // The index of the argument the item came from.
  std::size_t argument = 0;
  // How many equal elements the item stands for: above 1 only for the element that fills the
  // part of a whole-sheet element-wise argument beyond the used area, and only for visitors
  // that asked for it (WalkOptions::repeated_elements).
  std::uint64_t repeat = 1;

  // Inline: an aggregate over a long range asks these of every cell.
  bool is_number() const { return element ? element->is_number() : value->is<CalcValue::Number>(); }
  bool is_text() const { return element ? element->is_string() : value->is<CalcValue::String>(); }
  bool is_boolean() const { return element ? element->is_boolean() : value->is<CalcValue::Boolean>(); }
  bool is_error() const { return element ? element->is_error() : value->is<CalcValue::Error>(); }
  // An empty cell, an omitted argument, or an empty element.
  bool is_empty() const {
    if (element) return element->is_empty();
    return value->is<CalcValue::EmptyCell>() || value->is<CalcValue::EmptyArg>();
  }
  // A number item's value (a boolean's 1 or 0).
  double number() const {
    if (element) {
      if (element->is_boolean()) return std::get<bool>(element->data) ? 1.0 : 0.0;
      return element->is_number() ? std::get<double>(element->data) : 0.0;
    }
    if (const auto* n = value->get_if<CalcValue::Number>()) return n->value;
    if (const auto* b = value->get_if<CalcValue::Boolean>()) return b->value ? 1.0 : 0.0;
    return 0.0;
  }
  bool boolean() const;
  std::string_view text() const;
  // An error item as a value: a cell's or argument's error unchanged; an element's error with
  // the given origin.
  CalcValue error_value(CellReferenceIndex cell) const;
};

struct WalkOptions {
  // A single-cell reference argument is read as a cell of a range (SUM(A1) skips a text in A1)
  // rather than as a typed argument.
  bool references_as_ranges = true;
  // Empty cells of ranges are passed to the visitor (COUNTBLANK-like callers); by default they
  // are skipped.
  bool include_empty_cells = false;
  // The visitor weighs an element by its repeat count. An argument of element-wise operators over
  // ranges larger than an array may be (SUM(-A:XFD)) is then read as its part within the used
  // area and one element, repeated, for the rest; other visitors get the error of the limit.
  bool repeated_elements = false;
};

// What the visitor says after each item: go on, or end the call with a result.
using WalkResult = std::optional<CalcValue>;

// A visitor without allocation: a function pointer and its context.
class WalkVisitor {
 public:
  template <typename F>
  WalkVisitor(F& f)  // NOLINT: implicit from any callable taking const WalkItem&
      : context_(&f), call_([](void* context, const WalkItem& item) -> WalkResult {
          return (*static_cast<F*>(context))(item);
        }) {}
  WalkResult operator()(const WalkItem& item) const { return call_(context_, item); }

 private:
  void* context_;
  WalkResult (*call_)(void*, const WalkItem&);
};

// Walks the arguments in order: ranges cell by cell (row by row, clipped to the used area and
// recorded as read), arrays element by element, anything else as one argument item. A range
// across sheets ends the walk with #VALUE! "Ranges are in different sheets"; an error value of
// an argument itself (not of a cell or element) is passed to the visitor like any item. The
// result is the visitor's first result, or nothing when it went through every item.
WalkResult walk_arguments(Model& model, const NodeList& arguments, CellReferenceIndex cell,
                          const WalkOptions& options, WalkVisitor visitor);
// The same walk over one already evaluated value.
WalkResult walk_value(Model& model, const CalcValue& value, std::size_t argument, CellReferenceIndex cell,
                      const WalkOptions& options, WalkVisitor visitor);

}  // namespace functions
}  // namespace vantrel
