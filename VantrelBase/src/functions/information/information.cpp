// The information functions: the IS tests, ERROR.TYPE, NA, N, TYPE, SHEET, SHEETS, CELL, INFO,
// ISFORMULA and FORMULATEXT.
#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "base/text_case.h"
#include "expressions/text.h"
#include "functions/arguments.h"
#include "functions/bodies.h"
#include "functions/context.h"
#include "sheet_data/grid.h"

namespace vantrel::functions {
namespace {

using Range = CalcValue::Range;

// A reference to one cell stands for that cell's value (INDEX, OFFSET and INDIRECT give one).
CalcValue examined_value(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  // A range of several cells stays a range, so each caller must decide what to do with it.
  CalcValue value = evaluate(model, node, cell);
  if (const auto* r = value.get_if<Range>(); r && r->left == r->right) return cell_value(model, r->left);
  return value;
}

// The type tests. A range or an array is tested element by element and gives an array of the
// same shape, so that SUMPRODUCT(--ISNUMBER(A1:A9)) counts.
template <typename Test>
CalcValue type_test(Model& model, const NodeList& args, CellReferenceIndex cell, Test test) {
  // Reads the first argument without checking that there is one, so the argument count must have
  // been verified before. An error is not passed on but tested like any other value; ISERROR
  // depends on that.
  CalcValue value = examined_value(model, args[0], cell);
  ArrayRows rows;
  if (const auto* r = value.get_if<Range>()) {
    // A range across sheets gives a single FALSE whatever the test, even for ISNONTEXT.
    if (r->left.sheet != r->right.sheet) return CalcValue::boolean(false);
    Arg<ArrayRows> read = range_values(model, r->left, r->right, cell);
    if (!read) return std::move(read.error());
    rows = std::move(*read);
  } else if (auto* array = std::get_if<CalcValue::Array>(&value.data)) {
    // The rows are taken over, not copied, and overwritten in place below, which keeps the shape.
    rows = std::move(array->rows);
  } else {
    return CalcValue::boolean(test(value));
  }
  for (auto& row : rows)
    for (ArrayElement& element : row) element = ArrayElement::boolean(test(CalcValue::from_array_element(element, cell)));
  return CalcValue::array(std::move(rows));
}

// With na true only NA matches; with na false every other error does. A value that is no error
// fails both ways, so ISERR and ISNA are never true together.
bool is_error_of(const CalcValue& v, bool na) {
  const auto* e = v.get_if<CalcValue::Error>();
  return e && ((e->kind == ErrorKind::NA) == na);
}

// Unlike the type tests, this converts its argument to a number and passes a failed conversion on
// as the result.
CalcValue even_or_odd(Model& model, const NodeList& args, CellReferenceIndex cell, bool even) {
  Arg<double> n = numeric_argument(model, args[0], cell);
  if (!n) return n.error();
  // Sign and fraction are dropped before the test: -3.7 becomes 3 and is odd, 2.9 becomes 2 and is
  // even.
  const double whole = std::trunc(std::fabs(*n));
  const bool is_even = std::fmod(whole, 2) == 0;
  return CalcValue::boolean(is_even == even);
}

// These numbers are visible to formulas that compare the result of ERROR.TYPE, so changing one
// changes what existing sheets compute.
int error_type_number(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::REF: return 4;
    case ErrorKind::NAME: return 5;
    case ErrorKind::VALUE: return 3;
    case ErrorKind::DIV: return 2;
    case ErrorKind::NA: return 7;
    case ErrorKind::NUM: return 6;
    case ErrorKind::ERROR: return 101;
    case ErrorKind::NIMPL: return 102;
    case ErrorKind::SPILL: return 9;
    case ErrorKind::CALC: return 14;
    case ErrorKind::CIRC: return 104;
    case ErrorKind::NULL_: return 1;
  }
  // A kind without a case above ends here and cannot be told apart from ERROR.
  return 101;
}

// The single cell of a reference argument of ISFORMULA and FORMULATEXT.
Arg<CellReferenceIndex> single_cell(Model& model, const FormulaNode& node, ErrorKind several_kind,
                                    CellReferenceIndex cell) {
  // several_kind does double duty: it is the error for a reference to more than one cell, and it
  // also tells the callers apart, since NIMPL comes from FORMULATEXT and picks ERROR instead of
  // VALUE for an argument that is no reference.
  CalcValue value = evaluate_reference(model, node, cell);
  if (value.is<CalcValue::Error>()) return value;
  const auto* r = value.get_if<Range>();
  if (!r) {
    if (several_kind == ErrorKind::NIMPL) return CalcValue::error(ErrorKind::ERROR, "Argument must be a reference", cell);
    return CalcValue::error(ErrorKind::VALUE, "Expected reference", cell);
  }
  // Must come before the corner comparison: corners on different sheets are unequal too and would
  // get the other message.
  if (r->left.sheet != r->right.sheet) return CalcValue::error(ErrorKind::ERROR, "3D ranges not supported", cell);
  if (r->left != r->right)
    return CalcValue::error(several_kind, "argument must be a reference to a single cell", cell);
  return r->left;
}

// The system's zone names, sorted; enumerated once, at the first call.
const std::vector<std::string>& time_zone_names() {
  // A function-local static is initialized once even with several threads. Whatever the first call
  // finds is kept for the life of the process, including an empty list when the enumeration fails.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    UErrorCode status = U_ZERO_ERROR;
    // ICU hands ownership of the enumeration to the caller, so the smart pointer frees it on each
    // return.
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
    if (U_FAILURE(status) || !ids) return found;
    // A null pointer marks the end; an error on the way keeps the names found so far.
    while (const char* id = ids->next(nullptr, status)) {
      if (U_FAILURE(status)) break;
      found.emplace_back(id);
    }
    std::sort(found.begin(), found.end());
    return found;
  }();
  return names;
}

}  // namespace

// Only a truly empty cell counts. An empty text, such as the result of a formula, is a String and
// gives FALSE.
CalcValue fn_isblank(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return v.is<CalcValue::EmptyCell>(); });
}
CalcValue fn_iserr(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return is_error_of(v, false); });
}
CalcValue fn_iserror(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return v.is<CalcValue::Error>(); });
}
CalcValue fn_islogical(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return v.is<CalcValue::Boolean>(); });
}
CalcValue fn_isna(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return is_error_of(v, true); });
}
// The plain negation of ISTEXT for a single value, so empty cells, errors and booleans give TRUE.
CalcValue fn_isnontext(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return !v.is<CalcValue::String>(); });
}
CalcValue fn_isnumber(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return v.is<CalcValue::Number>(); });
}
CalcValue fn_istext(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return type_test(model, args, cell, [](const CalcValue& v) { return v.is<CalcValue::String>(); });
}

// An argument left out and a reference to an empty cell are distinct values, EmptyArg and
// EmptyCell; only the first gives TRUE.
CalcValue fn_isomitted(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return CalcValue::boolean(evaluate(model, args[0], cell).is<CalcValue::EmptyArg>());
}

CalcValue fn_iseven(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return even_or_odd(model, args, cell, true);
}
CalcValue fn_isodd(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return even_or_odd(model, args, cell, false);
}

// Works on the node and not on examined_value, which would already have replaced a one-cell
// reference by its content.
CalcValue fn_isref(Model& model, const NodeList& args, CellReferenceIndex cell) {
  return CalcValue::boolean(is_reference(model, args[0], cell));
}

CalcValue fn_na(Model&, const NodeList&, CellReferenceIndex cell) {
  return CalcValue::error(ErrorKind::NA, std::string(), cell);
}

// Here an error is the expected input and NA the answer for everything else, including a range of
// several cells or an array, whose elements are not looked at.
CalcValue fn_error_type(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = examined_value(model, args[0], cell);
  if (const auto* e = value.get_if<CalcValue::Error>()) return CalcValue::number(error_type_number(e->kind));
  return CalcValue::error(ErrorKind::NA, "Not an error", cell);
}

// A reference to one cell reports the type of its content, a wider one reports 64: with text in
// A1, TYPE(A1) is 2 and TYPE(A1:A2) is 64. Empty cells and omitted arguments count as numbers.
CalcValue fn_type(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = examined_value(model, args[0], cell);
  if (value.is<CalcValue::Number>() || value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>())
    return CalcValue::number(1);
  if (value.is<CalcValue::String>()) return CalcValue::number(2);
  if (value.is<CalcValue::Boolean>()) return CalcValue::number(4);
  if (value.is<CalcValue::Error>()) return CalcValue::number(16);
  if (value.is<Range>() || value.is<CalcValue::Array>()) return CalcValue::number(64);
  return CalcValue::error(ErrorKind::NIMPL, "Lambdas not supported yet", cell);
}

// Text is never parsed, so "7" gives 0, not 7. Errors come back unchanged, and a range of several
// cells is refused.
CalcValue fn_n(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CalcValue value = examined_value(model, args[0], cell);
  if (value.is<CalcValue::Number>() || value.is<CalcValue::Error>()) return value;
  if (const auto* b = value.get_if<CalcValue::Boolean>()) return CalcValue::number(b->value ? 1 : 0);
  if (value.is<CalcValue::String>() || value.is<CalcValue::EmptyCell>() || value.is<CalcValue::EmptyArg>())
    return CalcValue::number(0);
  return CalcValue::error(ErrorKind::NIMPL, "Arrays not supported yet", cell);
}

CalcValue fn_sheets(Model& model, const NodeList& args, CellReferenceIndex cell) {
  // An argument that is written but left empty is treated like none at all: the whole workbook is
  // counted.
  if (args.empty() || args[0].kind() == NodeKind::EmptyArgument)
    return CalcValue::number(static_cast<double>(sheet_count(model)));
  // The number of sheets a reference spans: 1 for a reference on one sheet.
  CalcValue value = evaluate_reference(model, args[0], cell);
  if (value.is<CalcValue::Error>()) return value;
  const auto* range = value.get_if<CalcValue::Range>();
  if (!range) return CalcValue::error(ErrorKind::REF, "SHEETS needs a reference", cell);
  // Widened to signed 64 bits so that the difference can be taken with either corner first: sheets
  // 4 and 2 give 2 + 1 = 3.
  const std::int64_t first = range->left.sheet, last = range->right.sheet;
  return CalcValue::number(static_cast<double>((last > first ? last - first : first - last) + 1));
}

// Sheet indexes count from 0 inside the model and from 1 in formulas, hence the + 1.0 on each
// result.
CalcValue fn_sheet(Model& model, const NodeList& args, CellReferenceIndex cell) {
  if (args.empty()) return CalcValue::number(cell.sheet + 1.0);
  const FormulaNode& node = referenced_node(args[0]);
  const auto invalid_name = [&](ErrorKind kind) { return CalcValue::error(kind, "Invalid name", cell); };
  // The syntactic kind decides, before any evaluation, because a reference or a name must answer
  // with its sheet and not with the content it points to.
  switch (node.kind()) {
    case NodeKind::Reference:
    case NodeKind::Range:
    case NodeKind::RangeOperator:
    case NodeKind::Intersection: {
      // A reference names its own sheet.
      CalcValue value = evaluate_reference(model, node, cell);
      // For a reference across sheets the sheet of the left corner is the answer. A value that is
      // not a range, such as an error, is returned as it is.
      if (const auto* r = value.get_if<Range>()) return CalcValue::number(r->left.sheet + 1.0);
      return value;
    }
    case NodeKind::DefinedName: {
      const auto& name = node.as<node::DefinedName>();
      // The lookup gets the name in lower case together with its scope, so the spelling in the
      // formula does not matter.
      if (std::optional<std::uint32_t> sheet = defined_name_sheet(model, text::lower(name.name), name.scope))
        return CalcValue::number(*sheet + 1.0);
      return invalid_name(ErrorKind::ERROR);
    }
    case NodeKind::TableName: {
      if (std::optional<std::uint32_t> sheet = table_sheet(model, node.as<node::TableName>().name))
        return CalcValue::number(*sheet + 1.0);
      return invalid_name(ErrorKind::NA);
    }
    // An unresolved name is reported as NAME here; falling through would treat it as text and look
    // for a sheet.
    case NodeKind::Variable:
      return CalcValue::error(ErrorKind::NAME, "Name not found: " + node.as<node::Variable>().name, cell);
    default: break;
  }
  // Any other expression is evaluated to text and looked up as a sheet name, so SHEET("Data") and
  // a concatenation giving the same text agree.
  Arg<std::string> text = string_argument(model, node, cell);
  if (!text) return text.error();
  if (std::optional<std::uint32_t> sheet = sheet_index(model, *text)) return CalcValue::number(*sheet + 1.0);
  return invalid_name(ErrorKind::NA);
}

// Without a second argument the formula's own cell is described. The second argument is read
// before the first, so its error is the one reported when both fail.
CalcValue fn_cell(Model& model, const NodeList& args, CellReferenceIndex cell) {
  CellReferenceIndex target = cell;
  if (args.size() == 2) {
    auto corners = reference_argument(model, args[1], cell);
    if (!corners) return corners.error();
    // Of a range, only the first corner is described.
    target = corners->first;
  }
  Arg<std::string> info = string_argument(model, args[0], cell);
  if (!info) return info.error();
  // Makes the comparison below independent of case: "address" and "ADDRESS" are the same request.
  const std::string type = upper_case(*info);
  if (type == "ADDRESS") {
    // The text built here has no sheet part, so an address on another sheet would be misleading;
    // the other info types have no such limit.
    if (target.sheet != cell.sheet)
      return CalcValue::error(ErrorKind::NIMPL, "References to other sheets not implemented", cell);
    std::optional<std::string> letters = column_number_to_letters(target.column);
    if (!letters) return CalcValue::error(ErrorKind::VALUE, "Invalid column", cell);
    // Both parts are absolute: column 3, row 5 gives "$C$5".
    return CalcValue::string("$" + *letters + "$" + std::to_string(target.row));
  }
  if (type == "COL") return CalcValue::number(target.column);
  if (type == "ROW") return CalcValue::number(target.row);
  // Returned without conversion, so an error in the target becomes the result of CELL.
  if (type == "CONTENTS") return cell_value(model, target);
  if (type == "FILENAME") {
    std::optional<std::string_view> sheet = sheet_name(model, target.sheet);
    if (!sheet) return CalcValue::error(ErrorKind::VALUE, "Invalid sheet", cell);
    // The book name is a fixed text, and only the sheet part comes from the model:
    // "[Book1.xlsx]Sheet1".
    std::string text = "[Book1.xlsx]";
    text += *sheet;
    return CalcValue::string(std::move(text));
  }
  if (type == "TYPE") {
    CalcValue value = cell_value(model, target);
    // Text gives "l" and an empty cell "b"; everything else, booleans and errors included, gives
    // "v".
    if (value.is<CalcValue::String>()) return CalcValue::string("l");
    if (value.is<CalcValue::EmptyCell>()) return CalcValue::string("b");
    return CalcValue::string("v");
  }
  // Names that are recognized but not supported get VALUE like an unknown name; only the message
  // tells them apart.
  if (type == "COLOR" || type == "FORMAT" || type == "PARENTHESES" || type == "PREFIX" || type == "PROTECT" ||
      type == "WIDTH")
    return CalcValue::error(ErrorKind::VALUE, "info_type not implemented", cell);
  return CalcValue::error(ErrorKind::VALUE, "Invalid info_type", cell);
}

CalcValue fn_info(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<std::string> text = string_argument(model, args[0], cell);
  if (!text) return text.error();
  const std::string type = upper_case(*text);
  if (type == "DIRECTORY" || type == "ORIGIN" || type == "OSVERSION")
    return CalcValue::error(ErrorKind::NIMPL, "type_text not implemented", cell);
  // Counts the sheets of this model, not those of other open workbooks.
  if (type == "NUMFILE") return CalcValue::number(static_cast<double>(sheet_count(model)));
  // This and the next two answers are constants, independent of the model and of the machine it
  // runs on.
  if (type == "RECALC") return CalcValue::string("Automatic");
  if (type == "RELEASE") return CalcValue::string("1.0.0");
  if (type == "SYSTEM") return CalcValue::string("linux");
  if (type == "TIMEZONE") return CalcValue::string(std::string(timezone_of(model)));
  if (type == "TIMEZONES") {
    ArrayRows rows;
    // One name per row, so the result is an array of a single column.
    for (const std::string& name : time_zone_names()) rows.push_back({ArrayElement::string(name)});
    // An array without rows is never returned; a failed enumeration shows up as this error
    // instead.
    if (rows.empty()) return CalcValue::error(ErrorKind::NIMPL, "type_text not implemented", cell);
    return CalcValue::array(std::move(rows));
  }
  return CalcValue::error(ErrorKind::VALUE, "Invalid type_text", cell);
}

// A reference to several cells gives VALUE rather than an array of answers.
CalcValue fn_isformula(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<CellReferenceIndex> target = single_cell(model, args[0], ErrorKind::VALUE, cell);
  if (!target) return target.error();
  return CalcValue::boolean(holds_formula(model, *target));
}

// Needs a single cell that holds a formula: several cells give NIMPL, and a cell with a plain
// value gives NA.
CalcValue fn_formulatext(Model& model, const NodeList& args, CellReferenceIndex cell) {
  Arg<CellReferenceIndex> target = single_cell(model, args[0], ErrorKind::NIMPL, cell);
  if (!target) return target.error();
  std::optional<std::string> text = english_formula_text(model, *target);
  if (!text) return CalcValue::error(ErrorKind::NA, "Reference does not have a formula", cell);
  return CalcValue::string(std::move(*text));
}

}  // namespace vantrel::functions
