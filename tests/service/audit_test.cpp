// The formula audit: precedents with evaluation steps, and dependents.
#include <gtest/gtest.h>

#include <string>

#include "formatter/dates.h"
#include "support/command_calls.h"

namespace tarnell::service::testing {
namespace {

// Small in-memory workbooks and JSON commands go into audit, and its JSON answer is compared with
// the rectangles that reference builds. book puts a test's cells on Sheet1 and adds a fixed
// Sheet2. Sheets count from 0 in workbook order, but rows and columns count from 1, so
// reference(1, 1, 1, 3, 2) stands for Sheet2!A1:B3. audit_command takes sheet, row and column in
// the same order, followed by the operation.
nlohmann::json reference(int sheet, int row, int column, int end_row, int end_column) {
  return {{"sheet", sheet}, {"row", row}, {"column", column}, {"end_row", end_row}, {"end_column", end_column}};
}

// Sheet2 is there even when a test ignores it, so sheet index 1 is valid and formulas can read
// across sheets.
TestWorkbook book(std::vector<std::pair<std::string, std::string>> cells) {
  TestWorkbook workbook;
  workbook.sheets = {sheet_of("Sheet1", std::move(cells)), sheet_of("Sheet2", {{"A1", "7"}})};
  return workbook;
}

TEST(Audit, DependentsAreTheFormulaCellsThatReadTheCell) {
  const nlohmann::json answer =
      audit(book({{"A1", "3"}, {"B1", "=A1*2"}, {"C1", "=SUM(A1:A10)"}, {"D1", "=B2"}}), audit_command(0, 1, 1, "dependents"));
  // B1 names A1 and C1 covers it with A1:A10, while D1 reads only B2 and is left out. Each
  // dependent comes back as a one-cell rectangle.
  EXPECT_EQ(answer, nlohmann::json({{"references", {reference(0, 1, 2, 1, 2), reference(0, 1, 3, 1, 3)}},
                                    {"steps", nlohmann::json::array()},
                                    {"truncated", false},
                                    {"unavailable", 0}}));
}

TEST(Audit, DependentsStopAtOneThousand) {
  std::vector<std::pair<std::string, std::string>> cells{{"A1", "1"}};
  // Every one of the 1,500 formulas reads A1, so the list has to be cut at 1,000 and marked as
  // truncated.
  for (int row = 1; row <= 1'500; ++row) cells.emplace_back("B" + std::to_string(row), "=$A$1+1");
  nlohmann::json answer = audit(book(cells), audit_command(0, 1, 1, "dependents"));
  EXPECT_EQ(answer["references"].size(), 1'000u);
  EXPECT_EQ(answer["truncated"], true);
  // Keeps A1 and the formulas in B1 to B1000. That is exactly the limit, so nothing is cut and
  // truncated must be false.
  cells.resize(1'001);
  answer = audit(book(cells), audit_command(0, 1, 1, "dependents"));
  EXPECT_EQ(answer["references"].size(), 1'000u);
  EXPECT_EQ(answer["truncated"], false);
}

TEST(Audit, PrecedentsListEveryRectangleOnce) {
  TestWorkbook workbook = book({{"A1", "=SUM(Sheet2!A1:B3)"}, {"A2", "=A5+A5+$A$5"}, {"A3", "=Total*2"}, {"A4", "5"},
                                {"A6", "=Nowhere!A1"}});
  // Total stands for Sheet1!B2:B9, so the precedents of A3 are the rectangle behind the name.
  workbook.names = {{"Total", "=Sheet1!$B$2:$B$9", format::kWorkbookScope, 0, ""}};
  // A precedents answer has only references and steps; truncated and unavailable belong to the
  // dependents answer.
  EXPECT_EQ(audit(workbook, audit_command(0, 1, 1, "precedents")),
            nlohmann::json({{"references", {reference(1, 1, 1, 3, 2)}}, {"steps", nlohmann::json::array()}}));
  // A5 is written three times, once with dollar signs, but it is the same rectangle and is listed
  // once.
  EXPECT_EQ(audit(workbook, audit_command(0, 2, 1, "precedents"))["references"],
            nlohmann::json::array({reference(0, 5, 1, 5, 1)}));
  EXPECT_EQ(audit(workbook, audit_command(0, 3, 1, "precedents"))["references"],
            nlohmann::json::array({reference(0, 2, 2, 9, 2)}));
  // A4 holds the constant 5, so there is no formula to take precedents from.
  EXPECT_EQ(error_of(audit(workbook, audit_command(0, 4, 1, "precedents"))), "Choose a formula cell");
}

TEST(Audit, UnionsAndRunsOfSheetsListEachArea) {
  TestWorkbook workbook = book({{"A1", "=SUM(Sheet1:Sheet2!C3)"}, {"A2", "=SUM((A5,B6:B7))"}});
  // The run Sheet1:Sheet2!C3 opens into one rectangle per sheet, in sheet order.
  EXPECT_EQ(audit(workbook, audit_command(0, 1, 1, "precedents"))["references"],
            nlohmann::json::array({reference(0, 3, 3, 3, 3), reference(1, 3, 3, 3, 3)}));
  EXPECT_EQ(audit(workbook, audit_command(0, 2, 1, "precedents"))["references"],
            nlohmann::json::array({reference(0, 5, 1, 5, 1), reference(0, 6, 2, 7, 2)}));
  // The same run works in reverse: Sheet2!C3 finds A1, though the formula never writes Sheet2!C3
  // by itself.
  EXPECT_EQ(audit(workbook, audit_command(1, 3, 3, "dependents"))["references"],
            nlohmann::json::array({reference(0, 1, 1, 1, 1)}));
}

// References that only the calculated values decide: a text made by a formula and a height
// counted by one.
TEST(Audit, ReferencesReadThroughCalculatedValues) {
  // A1 calculates to the text B2, which INDIRECT turns into a reference. A2 calculates to 3, which
  // gives OFFSET a height of three rows, E1:E3.
  const TestWorkbook workbook = book({{"A1", "=\"B\"&(1+1)"}, {"A2", "=1+2"}, {"B2", "4"}, {"C1", "=SUM(INDIRECT(A1))"},
                                      {"D1", "=SUM(OFFSET(E1,0,0,A2,1))"}});
  // The cell reached through INDIRECT comes first, then A1, the argument that led to it.
  EXPECT_EQ(audit(workbook, audit_command(0, 1, 3, "precedents"))["references"],
            nlohmann::json::array({reference(0, 2, 2, 2, 2), reference(0, 1, 1, 1, 1)}));
  // E1:E3 is the calculated area; E1 and A2 follow as arguments the formula reads directly. E1 is
  // kept although it lies inside E1:E3, because only equal rectangles are merged.
  EXPECT_EQ(audit(workbook, audit_command(0, 1, 4, "precedents"))["references"],
            nlohmann::json::array({reference(0, 1, 5, 3, 5), reference(0, 1, 5, 1, 5), reference(0, 2, 1, 2, 1)}));
  EXPECT_EQ(audit(workbook, audit_command(0, 2, 2, "dependents"))["references"],
            nlohmann::json::array({reference(0, 1, 3, 1, 3)}));
  // E3 appears in no formula text. D1 is found only because the height calculated in A2 stretches
  // the area down to row 3.
  EXPECT_EQ(audit(workbook, audit_command(0, 3, 5, "dependents"))["references"],
            nlohmann::json::array({reference(0, 1, 4, 1, 4)}));
}

TEST(Audit, EvaluateListsTheStepsChildrenFirst) {
  const nlohmann::json answer = audit(book({{"A1", "1"}, {"B2", "2"}, {"C5", "4"}, {"D1", "=SUM(A1:B3)+C5"},
                                            {"E1", "=SUM(A1:A12)"}, {"F1", "=1/0"}, {"G1", "=\"a\"&\"b\""}}),
                                      audit_command(0, 1, 4, "evaluate"));
  ASSERT_EQ(error_of(answer), "");
  EXPECT_EQ(answer["references"], nlohmann::json({reference(0, 1, 1, 3, 2), reference(0, 5, 3, 5, 3)}));
  // Operands come before the operation that uses them: the range, its sum 1 + 2 = 3, then C5 with
  // 4, and last the whole formula, 3 + 4 = 7. In a range's value, commas part the cells of a row
  // and semicolons part the rows.
  EXPECT_EQ(answer["steps"], nlohmann::json::parse(R"j([
      {"formula":"=A1:B3","kind":"range","value":"3 × 2: 1, (blank); (blank), 2; (blank), (blank)"},
      {"formula":"=SUM(A1:B3)","kind":"number","value":"3"},
      {"formula":"=C5","kind":"number","value":"4"},
      {"formula":"=SUM(A1:B3)+C5","kind":"number","value":"7"}])j"));

  const nlohmann::json long_range = audit(book({{"E1", "=SUM(A1:A12)"}}), audit_command(0, 1, 5, "evaluate"));
  const std::string value = long_range["steps"][0]["value"].get<std::string>();
  // The lengths are bytes, not characters: the multiplication sign takes two, so the size prefix
  // is 9 bytes long. The ellipsis takes three, which makes the ending 12.
  EXPECT_EQ(value.substr(0, 9), "12 \xC3\x97 1: ");
  EXPECT_EQ(value.substr(value.size() - 12), " \xE2\x80\xA6 preview");

  const nlohmann::json error = audit(book({{"F1", "=1/0"}}), audit_command(0, 1, 6, "evaluate"));
  EXPECT_EQ(error["steps"].back()["kind"], "error");
  // Only the error code and the two spaces after it are fixed here; the wording that follows may
  // change freely.
  EXPECT_EQ(error["steps"].back()["value"].get<std::string>().substr(0, 9), "#DIV/0!  ");
}

TEST(Audit, RefusalsAreOneSentence) {
  const TestWorkbook workbook = book({{"A1", "=Nowhere!A1"}, {"A2", "=1"}});
  // Each case breaks one rule: a sheet the workbook lacks, an operation in the wrong letter case,
  // row 0, column 16,385 (one past XFD, the last column), and sheet index 7 in a workbook of two
  // sheets.
  const struct {
    std::string command;
    const char* message;
  } cases[] = {
      {audit_command(0, 1, 1, "precedents"),
       "This formula\xE2\x80\x99s references cannot yet be inspected safely; its original definition is retained."},
      {audit_command(0, 2, 1, "Precedents"), "Unknown audit operation"},
      {audit_command(0, 0, 1, "precedents"), "Invalid audit cell"},
      {audit_command(0, 1, 16'385, "precedents"), "Invalid audit cell"},
      {audit_command(7, 1, 1, "precedents"), "Invalid audit worksheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The whole answer is compared, so a refusal must carry the error alone, with no empty
    // references or steps beside it.
    EXPECT_EQ(audit(workbook, c.command), nlohmann::json({{"error", c.message}}));
  }
  // A formula that cannot be inspected is counted, not fatal, when dependents are looked for.
  const nlohmann::json dependents = audit(workbook, audit_command(0, 3, 1, "dependents"));
  // The one counted is A1, which names the absent sheet; A2 reads no cells and can be inspected.
  EXPECT_EQ(dependents["unavailable"], 1);
}

TEST(Audit, TheCallersDateSystemIsRestored) {
  TestWorkbook workbook = book({{"A1", "=1"}});
  workbook.date_system = format::kDateSystem1904;
  // This setting is read without naming a workbook, so it outlives the call. If audit left the
  // 1904 system of this workbook switched on, later date work by the caller would use it.
  const bool before = vantrel::dates::uses_1904_system();
  (void)audit(workbook, audit_command(0, 1, 1, "precedents"));
  EXPECT_EQ(vantrel::dates::uses_1904_system(), before);
}

}  // namespace
}  // namespace tarnell::service::testing
