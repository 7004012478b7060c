// A recalculation of a few formulas reads long columns from the copies the sheet keeps of them
// (ColumnCells); a whole recalculation reads every cell through evaluate_cell. Both must give
// the same answers, bit for bit, over every kind of cell and every shape of range.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/evaluation_fixture.h"

namespace vantrel {
namespace {

using namespace testing_support;

// The cells of one workbook state, written into any model.
class ColumnCopyBook {
 public:
  explicit ColumnCopyBook(Model& model) : model_(model) {}

  void number(std::int32_t column, std::int32_t row, double value) { put(column, row, StoredCell::number(value)); }
  void text(std::int32_t column, std::int32_t row, std::string value) {
    model_.shared_strings.push_back(std::move(value));
    put(column, row, StoredCell::shared_text(static_cast<std::int32_t>(model_.shared_strings.size() - 1)));
  }
  void boolean(std::int32_t column, std::int32_t row, bool value) { put(column, row, StoredCell::boolean(value)); }
  void error(std::int32_t column, std::int32_t row, ErrorKind kind) { put(column, row, StoredCell::error(kind)); }
  void blank(std::int32_t column, std::int32_t row) { put(column, row, StoredCell::empty()); }
  void formula(std::int32_t column, std::int32_t row, std::string_view text) {
    Worksheet& sheet = model_.worksheet_at(0);
    FormulaNode tree = model_.formula_parser().parse(text, FormulaCellContext{sheet.name, column, row});
    const Result<std::uint32_t> registered = model_.register_formula(0, std::move(tree));
    ASSERT_TRUE(registered.ok()) << text;
    put(column, row, StoredCell::formula(FormulaResult::pending(), *registered));
  }

 private:
  void put(std::int32_t column, std::int32_t row, StoredCell cell) {
    ASSERT_TRUE(model_.worksheet_at(0).update_cell(row, column, std::move(cell)).ok());
  }
  Model& model_;
};

constexpr std::int32_t kColumnCopyFirstRow = 990;  // the data cross the store's chunk boundary at row 1024
constexpr std::int32_t kColumnCopyLastRow = 1110;
constexpr std::int32_t kColumnCopyFormulaColumn = 13;  // M: formulas reading column A
constexpr std::int32_t kColumnCopyAnswerColumn = 26;   // Z: the aggregates

// The aggregates read long ranges: one column and several, as far as the data go, past them,
// whole columns, sparse columns, texts, booleans, blanks, errors and formula cells.
const std::vector<std::string>& column_copy_aggregates() {
  static const std::vector<std::string> list = {
      "SUM(A990:A1110)",
      "SUM(A:A)",
      "SUM(A1000:A2000)",
      "AVERAGE(A:A)",
      "MAX(A990:A1110)",
      "MIN(A:A)",
      "COUNT(A:A)",
      "COUNTA(A990:A1110)",
      "COUNTBLANK(A990:A1110)",
      "SUM(B:B)",
      "COUNTA(B990:B1200)",
      "SUM(M:M)",
      "MAX(M990:M1110)",
      "SUM(A990:D1110)",
      "COUNTA(A990:D1110)",
      "SUM(C990:L1110)",
      "COUNTIF(A:A,\">5\")",
      "COUNTIF(A990:A1110,\"t*\")",
      "SUMIF(A:A,\">5\",M:M)",
      "SUMIFS(M:M,A:A,\">1\",C:C,\"<50\")",
      "SUMPRODUCT(A990:A1110,C990:C1110)",
      "SUMPRODUCT(C990:D1110,M990:N1110)",
      "SUM(E990:E1110)",
      "IFERROR(SUM(E:E),-1)",
      "COUNT(E:E)",
      "AND(F990:F1110)",
      "OR(F:F)",
      "CONCAT(G990:G1110)",
  };
  return list;
}

// Values whose sum depends on the order they are added in.
double column_copy_awkward(std::int32_t row) { return (row % 3 == 0 ? 1e15 : 0.1) * (row % 2 == 0 ? 1 : -0.7) + row / 7.0; }

// The workbook before any edit.
void column_copy_fill(Model& model) {
  ColumnCopyBook book(model);
  for (std::int32_t row = kColumnCopyFirstRow; row <= kColumnCopyLastRow; ++row) {
    // A: numbers with blanks, texts, booleans and formulas among them.
    if (row % 11 == 0) book.text(1, row, "t" + std::to_string(row));
    else if (row % 13 == 0) book.boolean(1, row, row % 2 == 0);
    else if (row % 9 == 0) book.formula(1, row, "C" + std::to_string(row) + "*3");
    else if (row % 7 != 0) book.number(1, row, column_copy_awkward(row));
    // B: a sparse column.
    if (row % 31 == 0 || row == 1024 || row == 1023) book.number(2, row, row * 1.5);
    // C to L: a block of numbers ten columns wide, E, F and G mixed with other values below.
    for (std::int32_t column = 3; column <= 12; ++column) book.number(column, row, (row * column) % 97 + 0.25);
    // E: one error among numbers; F: booleans; G: texts.
    if (row == 1050) book.error(5, row, ErrorKind::DIV);
    book.boolean(6, row, row % 5 != 0);
    if (row % 4 == 0) book.text(7, row, std::to_string(row % 10));
    // M and N: formulas reading A, some giving texts or errors.
    book.formula(kColumnCopyFormulaColumn, row, "IF(ISNUMBER(A" + std::to_string(row) + "),A" + std::to_string(row) + "*2,A" +
                                          std::to_string(row) + ")");
    const std::string c = "C" + std::to_string(row);
    book.formula(kColumnCopyFormulaColumn + 1, row, "IF(" + c + ">1,1/" + c + ",\"small\")");
  }
  for (std::size_t i = 0; i < column_copy_aggregates().size(); ++i)
    book.formula(kColumnCopyAnswerColumn, static_cast<std::int32_t>(i + 1), column_copy_aggregates()[i]);
}

// The constants each round changes: numbers to other numbers, texts and blanks and back, on
// both sides of the chunk boundary, and cells added to and taken from the sparse column.
void column_copy_edit(Model& model, int round) {
  ColumnCopyBook book(model);
  if (round >= 1) {
    book.number(1, 1024, 123.456);
    book.text(1, 1023, "text now");
    book.number(1, 1015, 7.75);  // was blank
    book.blank(1, 1030);
    book.number(2, 1100, -4);
    book.blank(2, 1024);
    book.number(4, 1040, 12345.678);
    book.error(8, 1060, ErrorKind::NA);
  }
  if (round >= 2) {
    book.number(1, 1023, 9);  // text back to a number
    book.boolean(1, 1025, true);
    book.number(8, 1060, 2.5);  // the error gone
    book.blank(2, 1100);
    book.number(2, 1111, 8);  // past the data
    book.text(6, 1000, "not a boolean");
    book.number(5, 1050, 4);  // E's error gone
  }
}

// Every formula of the workbook, readers after what they read.
std::vector<CellReferenceIndex> column_copy_formula_cells() {
  std::vector<CellReferenceIndex> cells;
  for (std::int32_t row = kColumnCopyFirstRow; row <= kColumnCopyLastRow; ++row)
    if (row % 11 != 0 && row % 13 != 0 && row % 9 == 0) cells.push_back({0, 1, row});
  for (std::int32_t column : {kColumnCopyFormulaColumn, kColumnCopyFormulaColumn + 1})
    for (std::int32_t row = kColumnCopyFirstRow; row <= kColumnCopyLastRow; ++row) cells.push_back({0, column, row});
  for (std::size_t i = 0; i < column_copy_aggregates().size(); ++i)
    cells.push_back({0, kColumnCopyAnswerColumn, static_cast<std::int32_t>(i + 1)});
  return cells;
}

CalcValue column_copy_stored_value(const Model& model, CellReferenceIndex cell) {
  std::optional<CellView> view = model.cell_at(cell.sheet, cell.row, cell.column);
  return view ? model.value_of_stored_cell(**view, cell) : CalcValue::empty_cell();
}

bool column_copy_same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value as a failure message shows it.
std::string column_copy_describe(const CalcValue& value) {
  if (const auto* number = value.get_if<CalcValue::Number>()) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", number->value);
    return text;
  }
  if (const auto* text = value.get_if<CalcValue::String>()) return "\"" + text->text + "\"";
  if (const auto* boolean = value.get_if<CalcValue::Boolean>()) return boolean->value ? "TRUE" : "FALSE";
  if (const auto* error = value.get_if<CalcValue::Error>()) return "error " + std::to_string(static_cast<int>(error->kind));
  return value.is<CalcValue::EmptyCell>() ? "empty" : "another value";
}

TEST(ColumnCopyReads, ARecalculationThroughColumnCopiesMatchesAWholeRecalculationBitForBit) {
  Model kept;
  kept.worksheets.emplace_back("Sheet1", 1);
  column_copy_fill(kept);
  kept.evaluate_workbook();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    column_copy_edit(kept, round);
    kept.recalculate_cells(column_copy_formula_cells());
    // The long reads went through the copies (kept between rounds, brought up to date).
    for (std::int32_t column : {1, 2, 3, kColumnCopyFormulaColumn})
      EXPECT_NE(kept.worksheets[0].cells.mirror_of(column), nullptr) << "column " << column;

    Model whole;
    whole.worksheets.emplace_back("Sheet1", 1);
    column_copy_fill(whole);
    column_copy_edit(whole, round);
    whole.evaluate_workbook();
    for (std::size_t i = 0; i < column_copy_aggregates().size(); ++i) {
      const CellReferenceIndex cell{0, kColumnCopyAnswerColumn, static_cast<std::int32_t>(i + 1)};
      const CalcValue got = column_copy_stored_value(kept, cell);
      const CalcValue want = column_copy_stored_value(whole, cell);
      EXPECT_TRUE(got == want) << column_copy_aggregates()[i] << ": " << column_copy_describe(got) << " instead of "
                               << column_copy_describe(want);
      const auto* a = got.get_if<CalcValue::Number>();
      const auto* b = want.get_if<CalcValue::Number>();
      if (a && b) {
        EXPECT_TRUE(column_copy_same_bits(a->value, b->value)) << column_copy_aggregates()[i];
      }
    }
  }
}

// A stretch whose every row is being recalculated (a column deleted under the formulas an
// aggregate reads) is evaluated row by row anyway: no copy of the column is made for it, and
// the aggregate still matches a whole recalculation. With one row of it left alone, the copy
// serves the rest again.
TEST(ColumnCopyReads, NoCopyIsMadeOfAStretchWhoseEveryRowIsRecalculated) {
  const auto numbers = [](Model& model, double scale) {
    ColumnCopyBook book(model);
    for (std::int32_t row = kColumnCopyFirstRow; row <= kColumnCopyLastRow; ++row)
      book.number(1, row, column_copy_awkward(row) * scale);
  };
  const auto fill = [&](Model& model, double scale) {
    numbers(model, scale);
    ColumnCopyBook book(model);
    for (std::int32_t row = kColumnCopyFirstRow; row <= kColumnCopyLastRow; ++row)
      book.formula(kColumnCopyFormulaColumn, row, "A" + std::to_string(row) + "*3");
    book.formula(kColumnCopyAnswerColumn, 1, "SUM(M990:M1110)");
    book.formula(kColumnCopyAnswerColumn, 2, "COUNTA(M990:M1110)");
  };
  for (const bool everyRow : {true, false}) {
    SCOPED_TRACE(everyRow ? "every row recalculated" : "one row left alone");
    Model kept;
    kept.worksheets.emplace_back("Sheet1", 1);
    fill(kept, 1);
    kept.evaluate_workbook();
    kept.worksheets[0].cells.drop_mirrors();
    numbers(kept, 2.5);
    std::vector<CellReferenceIndex> cells;
    for (std::int32_t row = kColumnCopyFirstRow; row <= kColumnCopyLastRow; ++row)
      if (everyRow || row != 1050) cells.push_back({0, kColumnCopyFormulaColumn, row});
    cells.push_back({0, kColumnCopyAnswerColumn, 1});
    cells.push_back({0, kColumnCopyAnswerColumn, 2});
    kept.recalculate_cells(cells);
    EXPECT_EQ(kept.worksheets[0].cells.mirror_of(kColumnCopyFormulaColumn) == nullptr, everyRow);

    Model whole;
    whole.worksheets.emplace_back("Sheet1", 1);
    fill(whole, 2.5);
    if (!everyRow) {
      // The row left alone keeps the result it held before the change.
      ColumnCopyBook(whole).number(1, 1050, column_copy_awkward(1050));
    }
    whole.evaluate_workbook();
    for (std::int32_t row : {1, 2}) {
      const CellReferenceIndex cell{0, kColumnCopyAnswerColumn, row};
      const CalcValue got = column_copy_stored_value(kept, cell);
      const CalcValue want = column_copy_stored_value(whole, cell);
      EXPECT_TRUE(got == want) << row << ": " << column_copy_describe(got) << " instead of " << column_copy_describe(want);
      const auto* a = got.get_if<CalcValue::Number>();
      const auto* b = want.get_if<CalcValue::Number>();
      ASSERT_TRUE(a && b);
      EXPECT_TRUE(column_copy_same_bits(a->value, b->value)) << row;
    }
  }
}

}  // namespace
}  // namespace vantrel
