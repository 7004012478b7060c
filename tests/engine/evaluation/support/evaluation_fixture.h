#pragma once
// A one-sheet (or more) engine model whose cells tests fill directly: values through
// Worksheet::update_cell, formulas parsed and registered on the sheet as typed input would.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "expressions/lexer/ranges.h"
#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "model/model.h"

namespace vantrel::testing_support {

inline CellReferenceIndex at(std::string_view a1, std::uint32_t sheet = 0) {
  const std::optional<ParsedReference> reference = parse_reference_a1(a1);
  EXPECT_TRUE(reference.has_value()) << a1;
  return reference ? CellReferenceIndex{sheet, reference->column, reference->row} : CellReferenceIndex{};
}

// An array value from its rows.
inline CalcValue rows(ArrayRows r) { return CalcValue::array(std::move(r)); }

// Rows of the table tests: a formula and the number it gives, the formula (usually built
// from DATE) that gives the same value, or the error kind and message it fails with.
struct NumberCase {
  const char* formula;
  double expected;
};

struct DateCase {
  const char* formula;
  const char* expected;
};

struct ErrorCase {
  const char* formula;
  ErrorKind kind;
  const char* message;
};

class EvaluationFixture : public ::testing::Test {
 protected:
  EvaluationFixture() { model.worksheets.emplace_back("Sheet1", 1); }

  void add_sheet(std::string name) {
    model.worksheets.emplace_back(std::move(name), model.next_sheet_id());
  }

  void number(std::string_view a1, double value, std::uint32_t sheet = 0) {
    const CellReferenceIndex c = at(a1, sheet);
    ASSERT_TRUE(model.worksheet_at(sheet).update_cell(c.row, c.column, StoredCell::number(value)).ok());
  }

  void text(std::string_view a1, std::string value, std::uint32_t sheet = 0) {
    const CellReferenceIndex c = at(a1, sheet);
    model.shared_strings.push_back(std::move(value));
    const auto index = static_cast<std::int32_t>(model.shared_strings.size() - 1);
    ASSERT_TRUE(model.worksheet_at(sheet).update_cell(c.row, c.column, StoredCell::shared_text(index)).ok());
  }

  // Parses the formula (without "=") for the cell, registers it on the sheet under its
  // canonical text and stores a pending formula cell; dynamic stores a spilling anchor.
  void formula(std::string_view a1, std::string_view text, bool dynamic = false, std::uint32_t sheet = 0) {
    const CellReferenceIndex c = at(a1, sheet);
    store_formula(c, text, dynamic);
  }

  void store_formula(CellReferenceIndex c, std::string_view text, bool dynamic = false) {
    Worksheet& ws = model.worksheet_at(c.sheet);
    FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{ws.name, c.column, c.row});
    const Result<std::uint32_t> registered = model.register_formula(c.sheet, std::move(tree));
    ASSERT_TRUE(registered.ok());
    const std::uint32_t index = *registered;
    const StoredCell cell = dynamic ? StoredCell::array_formula(FormulaResult::pending(), 1, 1, index, 0, true)
                                    : StoredCell::formula(FormulaResult::pending(), index);
    ASSERT_TRUE(ws.update_cell(c.row, c.column, cell).ok());
  }

  // A legacy array formula over a fixed area.
  void array_formula(std::string_view a1, std::string_view text, std::uint32_t rows, std::uint32_t columns) {
    const CellReferenceIndex c = at(a1);
    store_formula(c, text, true);
    StoredCell* cell = model.worksheet_at(0).cells.cell_mut(c.row, c.column);
    ASSERT_NE(cell, nullptr);
    auto* array = cell->get_if<StoredCell::ArrayFormula>();
    array->dynamic = 0;
    array->rows = rows;
    array->columns = columns;
  }

  // The value the cell holds now, as evaluation reads a cell it does not evaluate.
  CalcValue value(std::string_view a1, std::uint32_t sheet = 0) const {
    const CellReferenceIndex c = at(a1, sheet);
    std::optional<CellView> view = model.cell_at(sheet, c.row, c.column);
    if (!view) return CalcValue::empty_cell();
    return model.value_of_stored_cell(**view, c);
  }

  // Evaluates a formula text at a cell without storing it.
  CalcValue eval(std::string_view text, std::string_view a1 = "Z100") {
    const CellReferenceIndex c = at(a1);
    FormulaNode tree = model.formula_parser().parse(text, FormulaCellContext{model.worksheet_at(0).name, c.column, c.row});
    return model.evaluate_node(tree, c);
  }

  Model model;
};

inline CalcValue num(double x) { return CalcValue::number(x); }
inline CalcValue str(std::string s) { return CalcValue::string(std::move(s)); }
inline CalcValue boolean(bool b) { return CalcValue::boolean(b); }

inline ArrayElement n(double x) { return ArrayElement::number(x); }
inline ArrayElement s(std::string x) { return ArrayElement::string(std::move(x)); }
inline ArrayElement b(bool x) { return ArrayElement::boolean(x); }
inline ArrayElement e(ErrorKind k) { return ArrayElement::error(k); }

// The error's kind and message, or a failure naming what the value was.
inline ::testing::AssertionResult is_error(const CalcValue& value, ErrorKind kind, std::string_view message) {
  const auto* error = value.get_if<CalcValue::Error>();
  if (!error) return ::testing::AssertionFailure() << "not an error (variant " << value.data.index() << ")";
  if (error->kind != kind || error->message != message)
    return ::testing::AssertionFailure() << "error " << english_error_text(error->kind) << " \"" << error->message << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace vantrel::testing_support
