// Calculations end to end through tarnell_calc_bytes of libtarnell_engine.so: the model build,
// the evaluation and the result JSON, as the application sees them.
#include "tarnell_engine.h"

#include "abi_calls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "../service/support/request_encoder.h"

namespace {

using abi_test::take;
using abi_test::calc;
using abi_test::error;

using tarnell::service::testing::encode_cells;
using tarnell::service::testing::encode_request;
using tarnell::service::testing::TestCell;
using tarnell::service::testing::TestMerge;
using tarnell::service::testing::TestName;
using tarnell::service::testing::TestSheet;
using tarnell::service::testing::TestWorkbook;
namespace format = tarnell::service::request_format;

// One result cell without an array, as the writer prints it.
std::string plain(std::uint32_t sheet, std::uint32_t row, std::uint32_t column, const char* kind, const char* value,
                  const char* message = "") {
  // Answers are compared as whole texts, so the keys must stand in exactly this order. Kind, value
  // and message go in unescaped: a caller may pass only texts that JSON writes unchanged. A cell
  // outside any array has null anchors and a width and height of 0.
  return R"({"sheet":)" + std::to_string(sheet) + R"(,"row":)" + std::to_string(row) + R"(,"column":)" +
         std::to_string(column) + R"(,"kind":")" + kind + R"(","value":")" + value +
         R"(","anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,"message":")" + message +
         R"("})";
}

// The list holds finished cell objects already joined by commas, and each warning must bring its
// own JSON quotes. With both empty the result is the answer of a workbook that has nothing to
// calculate.
std::string cells(const std::string& list, const std::string& warnings = "") {
  return R"({"cells":[)" + list + R"(],"warnings":[)" + warnings + "]}";
}

// A constant has no entry in the answer, even a text that begins with "=". Formulas are entered as
// kInput, and only their results are listed.
TEST(CalcBytes, CalculatesFormulaCellsAndOnlyThose) {
  struct Case {
    const char* name;
    std::vector<TestCell> cells;
    std::string expected;
  };
  // Numbers print as the shortest decimal that reads back to the same double, hence
  // 0.30000000000000004 for 0.1+0.2 but a bare 25 for 12.5*2. The spaces around 12.5 do not stop
  // it from being read as a number. 1E308*10 exceeds the largest double, about 1.8E308, and so
  // becomes #NUM!, here without a message, while 1/0 carries one.
  const Case cases[] = {
      {"constants only", {{1, 1, format::kNumber, "2"}, {1, 2, format::kText, "=1+1"}, {2, 1, format::kBoolean, "true"}},
       cells("")},
      {"shortest round trip", {{1, 1, format::kInput, "=0.1+0.2"}},
       cells(plain(0, 1, 1, "number", "0.30000000000000004"))},
      {"a reference to a number cell", {{1, 1, format::kNumber, " 12.5 "}, {1, 2, format::kInput, "=A1*2"}},
       cells(plain(0, 1, 2, "number", "25"))},
      {"text, boolean and error results",
       {{1, 1, format::kInput, "=\"a\"&\"b\""}, {2, 1, format::kInput, "=1<2"}, {3, 1, format::kInput, "=1/0"}},
       cells(plain(0, 1, 1, "text", "ab") + "," + plain(0, 2, 1, "bool", "TRUE") + "," +
             plain(0, 3, 1, "error", "#DIV/0!", "Divide by 0"))},
      {"a text cell that looks like a number stays text",
       {{1, 1, format::kText, "12"}, {1, 2, format::kInput, "=A1=12"}}, cells(plain(0, 1, 2, "bool", "FALSE"))},
      {"an error literal cell", {{1, 1, format::kError, "#N/A"}, {1, 2, format::kInput, "=IFNA(A1,\"na\")"}},
       cells(plain(0, 1, 2, "text", "na"))},
      {"a result that is not finite", {{1, 1, format::kInput, "=1E308*10"}},
       cells(plain(0, 1, 1, "error", "#NUM!"))},
  };
  for (const Case& c : cases) EXPECT_EQ(calc(encode_cells(c.cells)), c.expected) << c.name;
}

TEST(CalcBytes, ADynamicArrayReportsItsAnchorAndFilledCells) {
  TestWorkbook workbook;
  // The empty first sheet makes the formula's sheet number 1, which shows that sheets count from 0
  // while rows and columns count from 1.
  workbook.sheets = {TestSheet{"First", {}, {}, {}}, TestSheet{"Second", {{2, 2, format::kInput, "={1;2;3}"}}, {}, {}}};
  // Three rows from row 2 fill rows 2 to 4. Only the anchor carries the size, 1 by 3; the cells it
  // fills repeat the anchor's position with width and height 0, so a reader can tell the two
  // apart.
  const std::string expected = cells(
      R"({"sheet":1,"row":2,"column":2,"kind":"number","value":"1","anchor_row":2,"anchor_column":2,"width":1,"height":3,"dynamic":true,"message":""},)"
      R"({"sheet":1,"row":3,"column":2,"kind":"number","value":"2","anchor_row":2,"anchor_column":2,"width":0,"height":0,"dynamic":true,"message":""},)"
      R"({"sheet":1,"row":4,"column":2,"kind":"number","value":"3","anchor_row":2,"anchor_column":2,"width":0,"height":0,"dynamic":true,"message":""})");
  EXPECT_EQ(calc(encode_request(workbook)), expected);
}

TEST(CalcBytes, ABlockedSpillIsItsOwnOneCellDynamicAnchor) {
  // The array needs A1:A2, but A2 holds 5, so nothing spills and A1 alone shows the error.
  const std::string result = calc(encode_cells({{1, 1, format::kInput, "={1;2}"}, {2, 1, format::kNumber, "5"}}));
  // Only this stretch of the entry is searched for, which leaves the message text that follows it
  // free to change.
  EXPECT_NE(result.find(R"("row":1,"column":1,"kind":"error","value":"#SPILL!","anchor_row":1,"anchor_column":1,"width":1,"height":1,"dynamic":true)"),
            std::string::npos)
      << result;
}

TEST(CalcBytes, ALegacyArrayFillsItsBlock) {
  // The last two numbers are the block's width and height, here A1:B1. Unlike a dynamic array, the
  // block is given with the request and not found from the result.
  TestCell array{1, 1, format::kLegacyArrayFormula, "={10,20}", 2, 1};
  // The anchor and size are reported as for a spilled array; only "dynamic" being false marks the
  // block as a legacy one.
  const std::string expected = cells(
      R"({"sheet":0,"row":1,"column":1,"kind":"number","value":"10","anchor_row":1,"anchor_column":1,"width":2,"height":1,"dynamic":false,"message":""},)"
      R"({"sheet":0,"row":1,"column":2,"kind":"number","value":"20","anchor_row":1,"anchor_column":1,"width":0,"height":0,"dynamic":false,"message":""})");
  EXPECT_EQ(calc(encode_cells({array})), expected);
}

// The chain runs 4, 5, 6 through the three sheets, so a sheet out of place would change a sheet
// number or break a reference. Data holds only a constant and therefore has no entry.
TEST(CalcBytes, SheetsStandInRequestOrderWhateverTheirNames) {
  TestWorkbook workbook;
  workbook.sheets = {TestSheet{"Data", {{1, 1, format::kNumber, "4"}}, {}, {}},
                     TestSheet{"Sheet1", {{1, 1, format::kInput, "=Data!A1+1"}}, {}, {}},
                     TestSheet{"__TarnellCalc", {{1, 1, format::kInput, "=Sheet1!A1+1"}}, {}, {}}};
  EXPECT_EQ(calc(encode_request(workbook)),
            cells(plain(1, 1, 1, "number", "5") + "," + plain(2, 1, 1, "number", "6")));
}

TEST(CalcBytes, DefinedNamesResolveAndBadOnesGiveOneWarning) {
  TestWorkbook workbook;
  // A default TestWorkbook already has one sheet, which the name below addresses as 'Sheet 1'.
  // Rate reads A1, so the result is 3*2 = 6.
  workbook.sheets.front().cells = {{1, 1, format::kNumber, "3"}, {1, 2, format::kInput, "=Rate*2"}};
  // Besides the good name there is one that begins with a digit and one whose last field is 256
  // characters long. The warning is expected once for the whole request, and Rate must still
  // resolve next to them.
  workbook.names = {{"Rate", "='Sheet 1'!$A$1", format::kWorkbookScope, 0, ""},
                    {"1bad", "=1", format::kWorkbookScope, 0, ""},
                    {"Long", "=1", format::kWorkbookScope, 0, std::string(256, 'c')}};
  // A name's result size is known only when evaluated, so the cell is a one-cell dynamic array.
  EXPECT_EQ(calc(encode_request(workbook)),
            cells(R"({"sheet":0,"row":1,"column":2,"kind":"number","value":"6","anchor_row":1,"anchor_column":2,)"
                  R"("width":1,"height":1,"dynamic":true,"message":""})",
                  R"("Some Excel names could not be resolved; their source definitions remain preserved.")"));
}

// A call of a function the engine does not have answers "#NAME?" as a name that is not defined
// does; its cause tells the two apart, whatever the message says, and travels with the error to
// the cells that read it. Other errors carry no cause.
TEST(CalcBytes, AnUnknownFunctionsErrorCarriesItsCauseToTheCellsThatReadIt) {
  TestWorkbook workbook;
  workbook.sheets.front().cells = {{1, 1, format::kInput, "=NOSUCH(1)"},
                                   {1, 2, format::kInput, "=A1+1"},
                                   {1, 3, format::kInput, "=NoName+1"},
                                   {1, 4, format::kInput, "=1/0"}};
  // The answer is parsed here, not compared as text, so that the messages stay out of the test.
  const nlohmann::json answer = nlohmann::json::parse(calc(encode_request(workbook)));
  ASSERT_EQ(answer.at("cells").size(), 4u) << answer.dump();
  // A null cause means that the key must be absent altogether, not present and empty. The third
  // cell has the same "#NAME?" value as the first two, so only the cause separates them.
  const char* const causes[] = {"unknown_function", "unknown_function", nullptr, nullptr};
  const char* const values[] = {"#NAME?", "#NAME?", "#NAME?", "#DIV/0!"};
  for (std::size_t i = 0; i < 4; ++i) {
    const nlohmann::json& cell = answer.at("cells").at(i);
    SCOPED_TRACE(cell.dump());
    EXPECT_EQ(cell.at("value"), values[i]);
    // The default "" makes a missing cause a failed comparison instead of an exception, and the
    // remaining cells are still checked.
    if (causes[i]) EXPECT_EQ(cell.value("cause", ""), causes[i]);
    else EXPECT_FALSE(cell.contains("cause"));
  }
}

TEST(CalcBytes, ARefusedCellCalculatesAsAnErrorAndTheRestStillCalculates) {
  // Real files keep values under merged ranges; the engine takes input only in a merge's
  // top-left cell.
  TestWorkbook workbook;
  // The merge covers A1:B1, so B1 is the one cell below that may not take input.
  workbook.sheets.front().merges = {TestMerge{1, 1, 2, 1}};
  // B1 holds a plain 7, so it gets no entry of its own even when refused. B2 makes the refusal
  // visible: it reads B1 as an error, and IFERROR turns that into "refused".
  workbook.sheets.front().cells = {{1, 1, format::kNumber, "1"},
                                   {1, 2, format::kInput, "7"},
                                   {2, 1, format::kInput, "=A1+1"},
                                   {2, 2, format::kInput, "=IFERROR(B1,\"refused\")"}};
  EXPECT_EQ(calc(encode_request(workbook)),
            cells(plain(0, 2, 1, "number", "2") + "," + plain(0, 2, 2, "text", "refused"),
                  R"("Some cells could not be entered as they are; they calculate as #VALUE!.")"));
}

// Here the whole answer is the error object, with no cells and no warnings, in contrast to a fault
// in a single formula, which stays with its cell.
TEST(CalcBytes, BuildErrorsEndTheCalculationWithTheirSentence) {
  struct Case {
    const char* name;
    TestWorkbook workbook;
    std::string message;
  };
  TestWorkbook twins;
  twins.sheets = {TestSheet{"Data", {}, {}, {}}, TestSheet{"data", {}, {}, {}}};
  TestWorkbook bad_name;
  bad_name.sheets = {TestSheet{"A", {}, {}, {}}, TestSheet{"B:C", {}, {}, {}}};
  TestWorkbook zone;
  // The zone is checked although this test enters no formula that would need it.
  zone.time_zone = "Nowhere/Special";
  TestWorkbook number;
  number.sheets.front().cells = {{1, 1, format::kNumber, "12,5"}};
  TestWorkbook position;
  position.sheets.front().cells = {{100'001, 1, format::kNumber, "1"}};
  const Case cases[] = {
      {"sheets differing in case", twins, "A worksheet already exists with that name"},
      {"a sheet name with a colon", bad_name, "Invalid name for a sheet: 'B:C'."},
      {"unknown time zone", zone, "Invalid timezone: Nowhere/Special"},
      {"a number with a decimal comma", number, "Invalid number"},
      {"a row past the limit", position, "Cell exceeds Tarnell limits"},
  };
  for (const Case& c : cases) EXPECT_EQ(calc(encode_request(c.workbook)), error(c.message)) << c.name;
}

// Each oversized cell must end as #VALUE! with the limit named in its own message. The warnings
// stay empty, since the message already sits on the cell.
TEST(CalcBytes, AFormulaPastTheLimitsIsThatCellsErrorAndEveryOtherCellCalculates) {
  struct Case {
    const char* name;
    TestCell cell;
    const char* message;
  };
  // One number and 600 pairs of "+" and "1" make 1 + 2*600 = 1,201 tokens, not counting the
  // leading "=".
  std::string many = "=1";
  for (int i = 0; i < 600; ++i) many += "+1";
  // The error cell nests 129 deep, one past the limit, and shows that an error cell's text is held
  // to the formula limits too. The array starts at column 16,000 and is 400 wide, so it would end
  // at column 16,399, beyond Excel's last column, 16,384.
  const Case cases[] = {
      {"200 nested parentheses", {2, 1, format::kInput, "=" + std::string(200, '(') + "1" + std::string(200, ')')},
       "Formula nesting exceeds 128 levels"},
      {"1,201 tokens", {2, 1, format::kInput, many}, "Formula exceeds 1,024 tokens"},
      {"20,000 bytes", {2, 1, format::kInput, "=\"" + std::string(20'000, 'a') + "\""}, "Formula exceeds the 16 KB limit"},
      {"an error cell holding a formula", {2, 1, format::kError, "=" + std::string(129, '(') + "1" + std::string(129, ')')},
       "Formula nesting exceeds 128 levels"},
      {"an array past the last column", {2, 16'000, format::kLegacyArrayFormula, "={1}", 400, 1},
       "Array exceeds supported bounds"},
  };
  // WQJ is column 16,000, where the array case puts its cell; the other cases put theirs in A2.
  // The reading formula has to follow the refused cell, or ISERROR would look at an empty cell and
  // give FALSE.
  for (const Case& c : cases) {
    // The cells around the refused one still calculate; one that reads it sees #VALUE!.
    const std::vector<TestCell> sheet = {{1, 1, format::kInput, "=1+1"},
                                         c.cell,
                                         {3, 1, format::kInput, "=ISERROR(" + std::string(c.cell.column == 1 ? "A2" : "WQJ2") + ")"},
                                         {4, 1, format::kInput, "=A1*3"}};
    const std::string refused = plain(0, 2, c.cell.column, "error", "#VALUE!", c.message);
    EXPECT_EQ(calc(encode_cells(sheet)),
              cells(plain(0, 1, 1, "number", "2") + "," + refused + "," + plain(0, 3, 1, "bool", "TRUE") + "," +
                    plain(0, 4, 1, "number", "6")))
        << c.name;
  }
}

TEST(CalcBytes, TableNamesAndColumnNamesWithTrailingSpacesReadTheirCells) {
  // Sales on A1:B4: a header row, three data rows; its second column is named "Amount ".
  TestWorkbook workbook;
  // The formulas stand in column D, outside the table, so none of them reads itself.
  workbook.sheets.front().cells = {{1, 1, format::kText, "Item"},   {1, 2, format::kText, "Amount "},
                                   {2, 1, format::kText, "a"},      {2, 2, format::kNumber, "10"},
                                   {3, 1, format::kText, "b"},      {3, 2, format::kNumber, "20"},
                                   {4, 1, format::kText, "c"},      {4, 2, format::kNumber, "30"},
                                   {3, 4, format::kInput, "=SUM(Sales)"},
                                   {4, 4, format::kInput, "=COUNTA(Sales[])"},
                                   {5, 4, format::kInput, "=SUM(Sales[Amount ])"},
                                   {6, 4, format::kInput, "=SUM(Sales[[#Data],[Amount ]])"},
                                   {7, 4, format::kInput, "=ROWS(Sales[[#All],[Item]:[Amount ]])"}};
  // The column name must keep its trailing space here as in the header cell and in the formulas.
  workbook.tables = R"([{"name":"Sales","sheet":"Sheet 1","reference":"A1:B4","headers":1,"totals":0,)"
                    R"("columns":["Item","Amount "],"filtered":false}])";
  // SUM(Sales) skips the item texts and gives 60. COUNTA finds 3 rows of 2 filled cells, 6 in all,
  // without the header, while #All adds the header row and makes ROWS 4.
  EXPECT_EQ(calc(encode_request(workbook)),
            cells(plain(0, 3, 4, "number", "60") + "," + plain(0, 4, 4, "number", "6") + "," +
                  plain(0, 5, 4, "number", "60") + "," + plain(0, 6, 4, "number", "60") + "," +
                  plain(0, 7, 4, "number", "4")));
}

TEST(CalcBytes, ATextCellIsNeverHeldToTheFormulaLimits) {
  // A text is stored as it is, never parsed, however it begins.
  const std::string text = "=" + std::string(20'000, '(');
  EXPECT_EQ(calc(encode_cells({{1, 1, format::kText, text}, {1, 2, format::kInput, "=LEN(A1)"}})),
            cells(plain(0, 1, 2, "number", "20001")));
}

}  // namespace
