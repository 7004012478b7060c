// The answer of a whole calculation: every formula cell, spilled value and array member of the
// workbook, once each, in sheet, row and column order, each as the cell alone reports it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "build/model_build.h"

namespace tarnell::service {
namespace {

RequestCell gatheredCell(std::uint32_t row, std::uint32_t column, std::string text,
                         RequestCellKind kind = RequestCellKind::Input) {
  RequestCell cell;
  cell.row = row;
  cell.column = column;
  cell.kind = kind;
  cell.text = std::move(text);
  return cell;
}

// Three sheets of mixed rows: numbers beside formulas of every result kind, spills, legacy
// arrays, rows of constants only, and a sheet between them without formulas. Over 20,000
// results, as a large workbook gives.
CalcRequest gatheredRequest() {
  CalcRequest request;
  request.time_zone = "UTC";
  RequestSheet first;
  first.name = "Data";
  for (std::uint32_t row = 1; row <= 6'000; ++row) {
    const std::string r = std::to_string(row);
    first.cells.push_back(gatheredCell(row, 1, std::to_string(row % 97), RequestCellKind::Number));
    if (row % 5 == 0) continue;  // a row of constants only
    first.cells.push_back(gatheredCell(row, 2, "=A" + r + "*1.1"));
    first.cells.push_back(gatheredCell(row, 3, "=IF(A" + r + ">50,\"big \"\"" + r + "\"\"\",A" + r + "/(A" + r + "-3))"));
    first.cells.push_back(gatheredCell(row, 4, "=A" + r + ">40"));
    if (row % 7 == 0) first.cells.push_back(gatheredCell(row, 5, "=SEQUENCE(1,3)"));
    if (row % 11 == 0) first.cells.push_back(gatheredCell(row, 9, "=1/0"));
  }
  RequestSheet constants;
  constants.name = "Constants";
  for (std::uint32_t row = 1; row <= 50; ++row)
    constants.cells.push_back(gatheredCell(row, 1, "text " + std::to_string(row), RequestCellKind::Text));
  RequestSheet last;
  last.name = "Summary";
  for (std::uint32_t row = 1; row <= 5'000; ++row) {
    const std::string r = std::to_string(row);
    last.cells.push_back(gatheredCell(row, 2, "=Data!B" + r + "+Data!A" + r));
    if (row % 9 == 0) {
      RequestCell array = gatheredCell(row, 4, "=Data!A" + r + ":A" + std::to_string(row + 1),
                                       RequestCellKind::LegacyArrayFormula);
      array.width = 1;
      array.height = 2;
      last.cells.push_back(array);
    }
    if (row % 13 == 0) last.cells.push_back(gatheredCell(row, 6, "=NA()"));
  }
  request.sheets = {std::move(first), std::move(constants), std::move(last)};
  return request;
}

TEST(GatheredAnswer, EveryResultOnceInOrderAsTheCellReportsIt) {
  const vantrel::Result<bridge::CalculatedModel> calculated = bridge::calculate_request_model(gatheredRequest());
  ASSERT_TRUE(calculated);
  const vantrel::Model& model = *calculated->built.model;
  std::vector<OutputCell> expected;
  for (std::uint32_t sheet = 0; sheet < 3; ++sheet)
    for (std::int32_t row = 1; row <= 6'002; ++row)
      for (std::int32_t column = 1; column <= 10; ++column) {
        vantrel::Result<std::optional<OutputCell>> one = bridge::formula_cell_output(model, sheet, row, column);
        ASSERT_TRUE(one);
        if (*one) expected.push_back(std::move(**one));
      }
  ASSERT_GT(expected.size(), 20'000u);  // large enough to be gathered in shares
  const std::vector<OutputCell>& cells = calculated->output.cells;
  ASSERT_EQ(cells.size(), expected.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    ASSERT_EQ(cells[i], expected[i]) << "result " << i << " at sheet " << expected[i].sheet << " row "
                                     << expected[i].row << " column " << expected[i].column;
  // The kinds the request was made to give are all there.
  const auto count = [&](auto&& holds) {
    std::size_t n = 0;
    for (const OutputCell& cell : cells) n += holds(cell) ? 1 : 0;
    return n;
  };
  EXPECT_GT(count([](const OutputCell& c) { return c.kind == OutputKind::Text; }), 0u);
  EXPECT_GT(count([](const OutputCell& c) { return c.kind == OutputKind::Bool; }), 0u);
  EXPECT_GT(count([](const OutputCell& c) { return c.kind == OutputKind::Error; }), 0u);
  EXPECT_GT(count([](const OutputCell& c) { return c.anchor && c.dynamic && c.width == 0; }), 0u);  // spilled members
  EXPECT_GT(count([](const OutputCell& c) { return c.anchor && !c.dynamic && c.height == 2; }), 0u);  // legacy arrays
}

}  // namespace
}  // namespace tarnell::service
