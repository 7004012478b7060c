// Requests written by the application are read by the real engine without complaint.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "calculation/CalculationRequest.h"
#include "calculation/EngineCalls.h"
#include "calculation_test_support.h"
#include "tarnell_engine.h"

namespace tarnell {
namespace {

using namespace testing_support;

// While the engine's calculation is not built, a request that decodes is answered with this
// sentence; every other error text is the decoder's complaint.
constexpr const char* kNotAvailable = "This engine call is not available in this version.";

// The engine's verdict on a request: empty when it decoded, else the complaint.
std::string engineComplaint(const RequestBytes& request) {
  // A failed call comes back as its bare message, while a complaint found in the engine's answer
  // goes through dump() below and keeps its JSON quotes. That is why the complaints expected by
  // the tests carry escaped quotes.
  Outcome<std::string> text = callCalcEngine(request);
  if (!text.ok()) return text.error().message;
  // With exceptions turned off, text that is not JSON gives a discarded value instead of throwing,
  // so the next line can report it together with the text itself.
  const nlohmann::json answer = nlohmann::json::parse(*text, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return "unreadable answer: " + *text;
  const auto error = answer.find("error");
  if (error == answer.end()) return "";
  if (error->is_string() && error->get<std::string>() == kNotAvailable) return "";
  return error->dump();
}

std::string numbered(std::string prefix, int i) {
  prefix += std::to_string(i);
  return prefix;
}

// Builds three sheets with the ids A, K and E. With the default argument the last one has no name,
// which the engine refuses, so a caller that expects a request to decode must pass a name.
Workbook richWorkbook(const std::string& lastSheetName = "") {
  Sheet first = sheetNamed("Données 2024", "A");
  // XFD100000 is row 99,999 and column 16,383 counted from zero, the same corner the second merge
  // below uses. 1e999 overflows a double, so it is sent as text and not as a number.
  putInputs(first, {{"A1", "=SUM(B1:B3)"}, {"B1", " 42 "}, {"B2", "'007"}, {"B3", "TRUE"}, {"C1", "héllo"},
                    {"XFD100000", "=1"}, {"A2", "1e999"}});
  Cell error = inputCell("#N/A");
  error.setErrorCode("#N/A");
  first.cells.set({5, 5}, error);
  Cell array = inputCell("=B1:B3*2");
  array.setFormulaKind("array");
  array.setArrayRef("D1:D3");
  first.cells.set({0, 3}, array);
  // G1 holds the same array formula with a reference that gives no size, so it goes as an ordinary
  // formula, while D1 above is sent with its width of 1 and height of 3.
  Cell badArray = array;
  badArray.setArrayRef("nonsense");
  first.cells.set({0, 6}, badArray);
  first.merges = std::vector<MergeRange>{{{1, 1}, {2, 3}}, {{99'999, 16'383}, {99'999, 16'383}}};
  // Rows count from zero and stand out of order here; the writer sorts them and sends them counted
  // from one.
  first.hiddenRows = std::vector<std::int64_t>{0, 99'999, 5};
  first.tables = std::vector<SpreadsheetTable>{
      tableRecord("Orders", {10, 0}, {20, 2}, {"Item", "Qty", "Price"},
                  {{"totals", true}, {"filter", {{"columns", {{{"column", 1}}}}, {"excluded", {12}}}}})};
  // C12 is row 11 counted from zero, the first data row of Orders, whose header is row 10. Being
  // inside the table is what lets [@Qty] be given the table's name.
  putInputs(first, {{"C12", "=[@Qty]*[@Price]"}});

  Sheet preserved = sheetNamed("Kept", "K");
  preserved.readOnlyReason = "Kept as it was.";
  putInputs(preserved, {{"A1", "=1"}});
  Sheet last = sheetNamed(lastSheetName, "E");  // an empty name is written as an empty text
  // Exactly the longest text a request takes; one more byte would turn the cell into an error.
  putInputs(last, {{"A1", std::string(1'000'000, 'z')}});

  Workbook workbook = workbookOf({first, preserved, last});
  // The fourth field is the id of the sheet a name belongs to, not its title, and nullopt makes it
  // a name of the workbook. OnKept belongs to the read-only sheet and is left out with it.
  workbook.names = std::vector<DefinedName>{
      {"1", "Rate", "0.2", std::nullopt, true, "", std::nullopt},
      {"2", "Local", "'Données 2024'!$A$1", "A", std::nullopt, "comment", std::nullopt},
      {"3", "OnKept", "Kept!$A$1", "K", std::nullopt, std::nullopt, std::nullopt},
      {"4", "_xlnm.Print_Area", "'Données 2024'!$A$1:$B$2", "A", std::nullopt, std::nullopt, std::nullopt},
  };
  ExcelSource source;
  source.date1904 = true;
  workbook.source = source;
  return workbook;
}

TEST(CalculationRequestEngine, TheEngineDecodesWrittenRequests) {
  struct Case {
    const char* name;
    Workbook workbook;
    std::string complaint = "";
  };
  Sheet lone = sheetNamed("Sheet 1", "S");
  putInputs(lone, {{"A1", "=1+1"}, {"B1", " 42 "}, {"C1", "'007"}, {"D1", "true"}});
  lone.merges = std::vector<MergeRange>{{{1, 1}, {2, 3}}};

  std::vector<Sheet> hundred;
  for (int i = 0; i < 100; ++i) {
    Sheet sheet = sheetNamed(numbered("S", i), numbered("id", i));
    putInputs(sheet, {{"A1", numbered("=", i)}});
    hundred.push_back(sheet);
  }

  const std::vector<Case> cases = {
      {"the one-sheet example", workbookOf({lone})},
      {"every kind of content", richWorkbook("Last")},
      // Decoded, then refused by the model build: a sheet needs a name.
      {"every kind of content, a sheet without a name", richWorkbook(), "\"Invalid name for a sheet: ''.\""},
      {"an empty sheet", workbookOf({sheetNamed("Empty", "E")})},
      {"a hundred sheets", workbookOf(hundred)},
  };
  // A workbook that cannot be encoded ends the test, because there is no request to hand over. A
  // wrong complaint is noted and the remaining cases still run.
  for (const Case& c : cases) {
    Outcome<RequestBytes> request = encodeCalculationRequest(c.workbook);
    ASSERT_TRUE(request.ok()) << c.name << ": " << request.error().message;
    EXPECT_EQ(engineComplaint(*request), c.complaint) << c.name;
  }
}

// Damages a good request in two ways to show that engineComplaint does report a refusal; without
// this, the empty complaints expected above would prove little.
TEST(CalculationRequestEngine, TheCheckNoticesARequestTheEngineRefuses) {
  Outcome<RequestBytes> request = encodeCalculationRequest(workbookOf({sheetNamed("S", "S")}));
  ASSERT_TRUE(request.ok());
  RequestBytes wrongProtocol = *request;
  // The request opens with its protocol number, 6, low byte first, so replacing the first byte
  // alone turns it into protocol 5.
  wrongProtocol[0] = 5;
  EXPECT_EQ(engineComplaint(wrongProtocol), "\"Unsupported calculation protocol\"");
  RequestBytes trailing = *request;
  trailing.push_back(0);
  EXPECT_EQ(engineComplaint(trailing), "\"Unexpected trailing input\"");
}

TEST(CalculationRequestEngine, AFullCalculationReachesTheEngine) {
  Sheet sheet = sheetNamed("S", "S");
  putInputs(sheet, {{"A1", "2"}, {"A2", "3"}, {"A3", "=A1*A2"}});
  Outcome<CalculationSnapshot> snapshot = runCalculationEngine(workbookOf({sheet}));
  // Both outcomes pass: a calculated 2 * 3 = 6 in A3 (row 2, column 0), or a failure with exactly
  // the sentence for a call that is not available. Another error text fails the test.
  if (snapshot.ok()) {
    const CalculatedCell* product = snapshot->find({"S", {2, 0}});
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->value, Value::number(6));
  } else {
    EXPECT_EQ(snapshot.error().message, kNotAvailable);
  }
}

TEST(CalculationRequestEngine, OneFormulaPastTheEnginesLimitsFailsOnlyItsOwnCell) {
  // Typed into one cell, these would once have left every formula of the workbook empty.
  const std::string deep = "=" + std::string(200, '(') + "1" + std::string(200, ')');
  const std::string huge = "=\"" + std::string(1'100'000, 'x') + "\"";  // past a request text too
  Sheet sheet = sheetNamed("S", "S");
  // A2 and A4 fail, so A5 adds two true ISERROR results and gives 2. A3 gives 2 * 3 = 6, and the
  // second sheet reads that across sheets for 6 + 1 = 7.
  putInputs(sheet, {{"A1", "2"}, {"A2", deep}, {"A3", "=A1*3"}, {"A4", huge}, {"A5", "=ISERROR(A2)+ISERROR(A4)"}});
  Sheet other = sheetNamed("T", "T");
  putInputs(other, {{"B2", "=S!A3+1"}});
  Workbook workbook = workbookOf({sheet, other});
  // A defined name past the limits is left out with the engine's warning, the rest calculates.
  workbook.names = std::vector<DefinedName>{{"1", "Huge", huge.substr(1), std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt}};
  Outcome<CalculationSnapshot> snapshot = runCalculationEngine(workbook);
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  struct Expected {
    CellKey key;
    Value value;
    const char* message;
  };
  const Expected expected[] = {
      {{"S", {1, 0}}, Value::error("#VALUE!"), "Formula nesting exceeds 128 levels"},
      {{"S", {2, 0}}, Value::number(6), ""},
      {{"S", {3, 0}}, Value::error("#VALUE!"), "Formula exceeds the 16 KB limit"},
      {{"S", {4, 0}}, Value::number(2), ""},
      {{"T", {1, 1}}, Value::number(7), ""},
  };
  for (const Expected& e : expected) {
    const CalculatedCell* found = snapshot->find(e.key);
    ASSERT_NE(found, nullptr) << e.key.sheet << " " << e.key.address.row;
    EXPECT_EQ(found->value, e.value) << e.key.sheet << " " << e.key.address.row;
    EXPECT_EQ(found->message, e.message) << e.key.sheet << " " << e.key.address.row;
  }
  // The whole list is compared, so the oversized name must give this one warning, and the two
  // failing cells must add none; their reasons stand in their own messages.
  EXPECT_EQ(snapshot->warnings,
            std::vector<std::string>{"Some Excel names could not be resolved; their source definitions remain preserved."});
}

TEST(CalculationRequestEngine, TableNamesAndColumnNamesWithTrailingSpacesCalculate) {
  // Orders on A1:D4: a header row and three data rows; "Price " ends with a space, as files
  // from other programs have it.
  Sheet sheet = sheetNamed("S", "S");
  putInputs(sheet, {{"A1", "Item"}, {"B1", "Qty"}, {"C1", "Price "}, {"D1", "Total"}, {"A2", "a"}, {"B2", "2"}, {"C2", "1.5"},
                    {"A3", "b"}, {"B3", "3"}, {"C3", "2"}, {"A4", "c"}, {"B4", "4"}, {"C4", "2.5"},
                    {"D2", "=[@Qty]*[@[Price ]]"}, {"F1", "=SUM(Orders[Price ])"}, {"F2", "=COUNTA(Orders)"},
                    {"F3", "=ROWS(Orders[])"}, {"F4", "=SUMPRODUCT(Orders[Qty],Orders[[#Data],[Price ]])"}});
  // The column is listed with its trailing space, exactly as in the header cell and in the
  // formulas; a trimmed name here would no longer match them.
  sheet.tables = std::vector<SpreadsheetTable>{tableRecord("Orders", {0, 0}, {3, 3}, {"Item", "Qty", "Price ", "Total"})};
  Outcome<CalculationSnapshot> snapshot = runCalculationEngine(workbookOf({sheet}));
  ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
  // D2 is 2 * 1.5 = 3 and F1 is 1.5 + 2 + 2.5 = 6. F2 counts nine typed cells plus D2, as D3 and
  // D4 are empty, which makes 10. F3 counts the 3 data rows without the header, and F4 is 3 + 6 +
  // 10 = 19.
  const std::pair<Address, double> expected[] = {
      {{1, 3}, 3}, {{0, 5}, 6}, {{1, 5}, 10}, {{2, 5}, 3}, {{3, 5}, 19},
  };
  for (const auto& [address, number] : expected) {
    const CalculatedCell* found = snapshot->find({"S", address});
    ASSERT_NE(found, nullptr) << cellKey(address);
    EXPECT_EQ(found->value, Value::number(number)) << cellKey(address) << " " << found->message;
  }
}

}  // namespace
}  // namespace tarnell
