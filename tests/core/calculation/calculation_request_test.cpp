/*
 * Checks how a workbook becomes the binary request the calculation engine reads. Most tests build
 * a small workbook, write it through writeAll and read the bytes back with parseRequest, so they
 * compare decoded sheets, cells, names and tables; one compares the raw bytes, and others ask
 * requestCellRecord for a single cell's record. The workbook's addresses count from zero and the
 * request's from one, so expected numbers are shifted between the two. Limits on texts and on the
 * whole request, refused merges, cancellation and the host's time zone are covered as well, the
 * last two through encodeCalculationRequest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/local_calendar.h"
#include "calculation/CalculationRequest.h"
#include "calculation/CalculationRequestFormat.h"
#include "base/OperationCancellation.h"
#include "calculation_test_support.h"
#include "base/InteractionMetrics.h"

namespace tarnell {
namespace {

using namespace testing_support;

// Writes the low byte first, so 6 becomes 06 00 00 00. The expected bytes are built here by hand,
// apart from the writer, so a change of its byte order shows as a difference.
void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// The length comes first and counts bytes, not characters, and no terminator follows. An empty
// text is therefore four zero bytes.
void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
  appendU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The sheets are chosen first and the same list goes to both the names and the writer, because a
// name's scope is an index into that list. The fixed time zone keeps the bytes the same on every
// machine.
Outcome<RequestBytes> writeAll(const Workbook& workbook, std::string_view timeZone = "Europe/Berlin") {
  const auto sheets = calculationSheets(workbook);
  return writeCalculationRequest(workbook, sheets, calculationNames(workbook, sheets), timeZone);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller gets an empty request, so tests check the number of sheets before they index into
// them.
ParsedRequest writeAndParse(const Workbook& workbook) {
  Outcome<RequestBytes> bytes = writeAll(workbook);
  EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error().message);
  if (!bytes.ok()) return {};
  std::optional<ParsedRequest> parsed = parseRequest(*bytes);
  EXPECT_TRUE(parsed.has_value());
  return parsed.value_or(ParsedRequest{});
}

TEST(CalculationRequest, OneSheetWorkbookIsWrittenByteForByte) {
  Sheet sheet = sheetNamed("Sheet 1", "S1");
  putInputs(sheet, {{"A1", "=1+1"}, {"B1", " 42 "}, {"C1", "'007"}, {"D1", "true"}});
  sheet.merges = std::vector<MergeRange>{{{1, 1}, {2, 3}}};  // B2:D3

  std::vector<std::uint8_t> expected;
  appendU32(expected, 6);
  appendText(expected, "Europe/Berlin");
  appendU32(expected, 0);  // 1900 date system
  appendU32(expected, 1);  // one sheet
  appendText(expected, "Sheet 1");
  appendU32(expected, 4);
  // Columns count from one. The kinds are 0 for a formula, 1 for text, 2 for a number and 3 for a
  // logical. The number keeps its spaces, while the apostrophe that marks text is dropped.
  const struct { std::uint32_t column, kind; const char* text; } cells[] = {
      {1, 0, "=1+1"}, {2, 2, " 42 "}, {3, 1, "007"}, {4, 3, "true"}};
  for (const auto& cell : cells) {
    // All four cells are in row 1. A cell is its row, column, kind and text; a width and height
    // come in between only for a legacy array, which this sheet does not have.
    appendU32(expected, 1);
    appendU32(expected, cell.column);
    appendU32(expected, cell.kind);
    appendText(expected, cell.text);
  }
  appendU32(expected, 1);  // one merge: first row, first column, width, height
  // The corners {1, 1} and {2, 3} become row 2 and column 2, then a width of 3 - 1 + 1 = 3 and a
  // height of 2 - 1 + 1 = 2.
  for (std::uint32_t v : {2u, 2u, 3u, 2u}) appendU32(expected, v);
  appendU32(expected, 0);  // hidden rows
  appendU32(expected, 0);  // names
  // The tables come last, as one JSON text, so a workbook without tables still sends an empty
  // list.
  appendText(expected, "[]");

  Outcome<RequestBytes> bytes = writeAll(workbookOf({sheet}));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, expected);
}

TEST(CalculationRequest, CellKindsFollowTheInputInTheirOrder) {
  struct Case {
    const char* name;
    Cell cell;
    std::uint32_t kind;
    std::string text;
  };
  // The two cells with an error code fix the order of the checks: a formula is recognised before
  // the code is looked at, and the code before the typed input.
  Cell errorCell = inputCell("whatever");
  errorCell.setErrorCode("#N/A");
  Cell formulaWithError = inputCell("=1/0");
  formulaWithError.setErrorCode("#DIV/0!");
  // A number may have spaces, tabs or no-break spaces around it, but no line break, and its text
  // is sent untrimmed. A logical may have any letter case but no space around it. A number too
  // large for a double and the word nan are text, so no infinity or NaN is sent as a number.
  const std::vector<Case> cases = {
      {"formula", inputCell("=A1"), calc_request::kFormula, "=A1"},
      {"apostrophe keeps text", inputCell("'007"), calc_request::kText, "007"},
      {"apostrophe alone", inputCell("'"), calc_request::kText, ""},
      {"number with spaces is sent as typed", inputCell(" 42 "), calc_request::kNumber, " 42 "},
      {"number with tabs and no-break spaces", inputCell("\t1.5\xC2\xA0"), calc_request::kNumber, "\t1.5\xC2\xA0"},
      {"exponent", inputCell("-2.5e3"), calc_request::kNumber, "-2.5e3"},
      {"overflowing number is text", inputCell("1e999"), calc_request::kText, "1e999"},
      {"spaces only are text", inputCell("   "), calc_request::kText, "   "},
      {"line break is not trimmed", inputCell("42\n"), calc_request::kText, "42\n"},
      {"nan is text", inputCell("nan"), calc_request::kText, "nan"},
      {"logical in lower case", inputCell("true"), calc_request::kLogical, "true"},
      {"logical mixed case", inputCell("FaLsE"), calc_request::kLogical, "FaLsE"},
      {"logical with a space is text", inputCell("TRUE "), calc_request::kText, "TRUE "},
      {"error code wins over the input", errorCell, calc_request::kError, "#N/A"},
      {"formula wins over its error code", formulaWithError, calc_request::kFormula, "=1/0"},
      {"plain text", inputCell("hello"), calc_request::kText, "hello"},
  };
  for (const Case& c : cases) {
    // Row and column are zero and there are no tables, so the record depends on the cell alone;
    // with a table around it, a formula's text could be rewritten.
    const RequestCellRecord record = requestCellRecord(c.cell, 0, 0, {});
    EXPECT_EQ(record.kind, c.kind) << c.name;
    EXPECT_EQ(record.text, c.text) << c.name;
  }
}

TEST(CalculationRequest, LegacyArraysCarryTheirSizeAndOthersGoAsFormulas) {
  Cell array = inputCell("={1,2}");
  array.setFormulaKind("array");
  array.setArrayRef("C3:D5");
  RequestCellRecord record = requestCellRecord(array, 2, 2, {});
  // C3:D5 spans columns C to D and rows 3 to 5, so the width is 2 and the height 3, in that order.
  EXPECT_EQ(record, (RequestCellRecord{calc_request::kLegacyArray, 2, 3, "={1,2}"}));

  Cell dynamic = array;
  // The flag alone decides here: the cell still has its array kind and a readable reference, yet
  // it goes as an ordinary formula.
  dynamic.dynamicArray = true;
  EXPECT_EQ(requestCellRecord(dynamic, 2, 2, {}).kind, calc_request::kFormula);

  Cell unreadable = array;
  unreadable.setArrayRef("D5:C3");  // reversed: no size to send
  // An unusable reference does not fail the request. The formula is still sent, with width and
  // height zero, as an ordinary one.
  EXPECT_EQ(requestCellRecord(unreadable, 2, 2, {}), (RequestCellRecord{calc_request::kFormula, 0, 0, "={1,2}"}));
  unreadable.setArrayRef("not a range");
  EXPECT_EQ(requestCellRecord(unreadable, 2, 2, {}).kind, calc_request::kFormula);

  // In the whole request, the size sits between the kind and the text.
  Sheet sheet = sheetNamed("S", "S");
  sheet.cells.set({2, 2}, array);
  sheet.cells.set({9, 0}, unreadable);
  const ParsedRequest parsed = writeAndParse(workbookOf({sheet}));
  ASSERT_EQ(parsed.sheets.size(), 1u);
  // The array was stored at {2, 2} and is looked up at row 3, column 3. The 5 is the legacy array
  // kind, followed by width 2 and height 3.
  EXPECT_EQ(*parsed.cell(0, 3, 3), (ParsedCell{3, 3, 5, 2, 3, "={1,2}"}));
  EXPECT_EQ(parsed.cell(0, 10, 1)->kind, 0u);
}

TEST(CalculationRequest, ReadOnlySheetsAndTheirNamesAreLeftOut) {
  Sheet editable = sheetNamed("Data", "D");
  putInputs(editable, {{"A1", "=B1"}, {"B1", ""}});
  Sheet preserved = sheetNamed("Pivot", "P");
  preserved.readOnlyReason = "Kept as it was.";
  putInputs(preserved, {{"A1", "=1"}});
  Sheet second = sheetNamed("Second", "S2");

  // The read-only sheet stands first, so Data is sheet 1 of the workbook but sheet 0 of the
  // request. A scope taken from the workbook's order would be off by one here.
  Workbook workbook = workbookOf({preserved, editable, second});
  std::vector<DefinedName> names;
  names.push_back({"1", "Rate", "0.2", std::nullopt, true, "the rate", std::nullopt});
  names.push_back({"2", "Local", "Data!$A$1", "D", std::nullopt, std::nullopt, std::nullopt});
  names.push_back({"3", "OnPivot", "Pivot!$A$1", "P", std::nullopt, std::nullopt, std::nullopt});
  names.push_back({"4", "SecondLocal", "Second!$A$1", "S2", false, std::nullopt, std::nullopt});
  // A name whose sheet id matches no sheet is dropped; it does not become a name of the workbook.
  names.push_back({"5", "Gone", "1", "no such sheet", std::nullopt, std::nullopt, std::nullopt});
  workbook.names = names;

  const ParsedRequest parsed = writeAndParse(workbook);
  ASSERT_EQ(parsed.sheets.size(), 2u);
  EXPECT_EQ(parsed.sheets[0].name, "Data");
  EXPECT_EQ(parsed.sheets[1].name, "Second");
  ASSERT_EQ(parsed.sheets[0].cells.size(), 1u);  // the empty input is not sent
  ASSERT_EQ(parsed.names.size(), 3u);
  EXPECT_EQ(parsed.names[0].name, "Rate");
  EXPECT_EQ(parsed.names[0].scope, calc_request::kWorkbookScope);
  EXPECT_EQ(parsed.names[0].hidden, 1u);
  EXPECT_EQ(parsed.names[0].comment, "the rate");
  EXPECT_EQ(parsed.names[1].name, "Local");
  EXPECT_EQ(parsed.names[1].scope, 0u);  // index among the written sheets
  EXPECT_EQ(parsed.names[2].name, "SecondLocal");
  EXPECT_EQ(parsed.names[2].scope, 1u);
  // An explicit false and a missing hidden flag both mean visible, and a missing comment is sent
  // as an empty text.
  EXPECT_EQ(parsed.names[2].hidden, 0u);
  EXPECT_EQ(parsed.names[2].comment, "");

  // Every sheet read-only: no sheets, and no sheet-scoped names.
  workbook.sheets[1].readOnlyReason = "x";
  workbook.sheets[2].readOnlyReason = "x";
  // Rate survives because it belongs to the workbook and not to a sheet.
  const ParsedRequest none = writeAndParse(workbook);
  EXPECT_TRUE(none.sheets.empty());
  ASSERT_EQ(none.names.size(), 1u);
  EXPECT_EQ(none.names[0].name, "Rate");
  // Formulas are still stored on these sheets, but those on read-only sheets do not count as
  // calculable.
  EXPECT_FALSE(hasCalculableFormulas(workbook));
}

TEST(CalculationRequest, PrintAreasWithSeveralAreasAreNotSent) {
  Sheet sheet = sheetNamed("My Sheet", "M");
  Workbook workbook = workbookOf({sheet});
  // The first name joins two areas with a comma outside the quotes and is left out. The second has
  // its comma inside a quoted sheet name and the third has none, so both are sent, in their stored
  // order.
  workbook.names = std::vector<DefinedName>{
      {"1", "_xlnm.Print_Area", "'My Sheet'!$A$1:$B$2,'My Sheet'!$D$1:$E$2", "M", std::nullopt, std::nullopt, std::nullopt},
      {"2", "_xlnm.Print_Titles", "'My, Sheet'!$1:$1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"3", "_xlnm.Print_Area", "'My Sheet'!$A$1:$B$2", "M", std::nullopt, std::nullopt, std::nullopt},
  };
  const ParsedRequest parsed = writeAndParse(workbook);
  ASSERT_EQ(parsed.names.size(), 2u);
  EXPECT_EQ(parsed.names[0].formula, "'My, Sheet'!$1:$1");  // the comma sits inside quotes
  EXPECT_EQ(parsed.names[1].formula, "'My Sheet'!$A$1:$B$2");
}

TEST(CalculationRequest, HiddenRowsJoinFiltersOnceAndStayOnTheSheet) {
  Sheet sheet = sheetNamed("S", "S");
  // Holds a duplicate, a negative row and row 100,000, which is one past the last row counted from
  // zero. The request drops the last two and sends the duplicate once.
  sheet.hiddenRows = std::vector<std::int64_t>{4, 2, 9, 2, -1, 100'000};
  sheet.recordFilter = RecordFilter(nlohmann::json{{"excluded", {2, 7}}, {"columns", nlohmann::json::array()}});
  sheet.tables = std::vector<SpreadsheetTable>{
      tableRecord("T", {20, 0}, {30, 1}, {"A", "B"}, {{"filter", {{"columns", {{{"column", 0}}}}, {"excluded", {9, 25}}}}})};
  // The sheet's own filter gives 2 and 7 and the table's filter gives 9 and 25; the result is one
  // sorted list. Rows hidden by hand, such as 4, are not part of it.
  EXPECT_EQ(filterExcludedRows(sheet), (std::vector<std::int64_t>{2, 7, 9, 25}));
  const ParsedRequest parsed = writeAndParse(workbookOf({sheet}));
  ASSERT_EQ(parsed.sheets.size(), 1u);
  // Rows hidden by hand and rows excluded by filters join to 2, 4, 7, 9 and 25, each sent once and
  // counted from one.
  EXPECT_EQ(parsed.sheets[0].hiddenRows, (std::vector<std::uint32_t>{3, 5, 8, 10, 26}));
}

// A table whose filter the reader keeps only as written (an icon or colour filter) is filtered
// all the same: the rows it hides are left out by SUBTOTAL, not counted as hidden by hand.
TEST(CalculationRequest, ATableFilteredByACriterionKeptAsWrittenIsFiltered) {
  Sheet sheet = sheetNamed("S", "S");
  sheet.tables = std::vector<SpreadsheetTable>{
      tableRecord("Icons", {0, 0}, {5, 0}, {"A"},
                  {{"filter", {{"columns", nlohmann::json::array()}, {"hasUnsupportedCriteria", true}}}}),
      tableRecord("Plain", {0, 2}, {5, 2}, {"C"},
                  {{"filter", {{"columns", nlohmann::json::array()}, {"hasUnsupportedCriteria", false}}}})};
  // Neither filter lists a column, so the two tables differ only in the flag for unsupported
  // criteria, and that flag alone makes the first one filtered.
  const std::vector<CalculationTable> tables = calculationTables({&sheet});
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_TRUE(tables[0].filtered);
  EXPECT_FALSE(tables[1].filtered);
}

TEST(CalculationRequest, TablesAreDescribedAndQualifyFormulasInside) {
  Sheet sales = sheetNamed("Sales", "S");
  // Orders covers B2:D10 and counts as filtered because its filter lists a column, even though no
  // row is excluded. Solo has no header row. The table with reversed corners is left out of the
  // request without failing it.
  sales.tables = std::vector<SpreadsheetTable>{
      tableRecord("Orders", {1, 1}, {9, 3}, {"Item", "Qty", "Price"},
                  {{"totals", true}, {"filter", {{"columns", {{{"column", 2}}}}}}}),
      tableRecord("Solo", {0, 7}, {0, 7}, {"Only"}, {{"headerRows", 0}}),
      tableRecord("Broken", {5, 5}, {1, 1}, {"X"}),  // reversed corners: unusable
  };
  // D3 lies within B2:D10 and F3 lies to the right of it. The engine gets [@Qty] with the table's
  // name added where the formula's own cell is inside the table.
  putInputs(sales, {{"D3", "=[@Qty]*[@Price]"}, {"F3", "=[@Qty]"}});
  Sheet readOnly = sheetNamed("Old", "O");
  readOnly.readOnlyReason = "x";
  // A table on a read-only sheet must not be described, because its sheet is not in the request
  // either.
  readOnly.tables = std::vector<SpreadsheetTable>{tableRecord("Hidden", {0, 0}, {3, 3}, {"A"})};

  const ParsedRequest parsed = writeAndParse(workbookOf({sales, readOnly}));
  EXPECT_EQ(parsed.tables,
            "[{\"name\":\"Orders\",\"sheet\":\"Sales\",\"reference\":\"B2:D10\",\"headers\":1,\"totals\":1,"
            "\"columns\":[\"Item\",\"Qty\",\"Price\"],\"filtered\":true},"
            "{\"name\":\"Solo\",\"sheet\":\"Sales\",\"reference\":\"H1:H1\",\"headers\":0,\"totals\":0,"
            "\"columns\":[\"Only\"],\"filtered\":false}]");
  EXPECT_EQ(parsed.cell(0, 3, 4)->text, "=Orders[@Qty]*Orders[@Price]");
  // The formula goes unchanged: with no table around the cell there is no name to add.
  EXPECT_EQ(parsed.cell(0, 3, 6)->text, "=[@Qty]");  // outside every table
}

TEST(CalculationRequest, TextsAreLimitedToAMillionBytes) {
  const std::string exact(1'000'000, 'x');
  RequestBytes buffer;
  EXPECT_TRUE(appendRequestText(exact, buffer).ok());
  // Four bytes of length stand before the text; they do not count towards the limit of 1,000,000.
  EXPECT_EQ(buffer.size(), 4u + 1'000'000u);

  RequestBytes untouched;
  const Outcome<void> tooLong = appendRequestText(exact + "x", untouched);
  ASSERT_FALSE(tooLong.ok());
  EXPECT_EQ(tooLong.error().message, "Cell text exceeds 1 MB.");
  // The length is checked before anything is appended, so a refused text leaves no stray bytes in
  // the buffer.
  EXPECT_TRUE(untouched.empty());

  // Every text of the request counts: a name's comment too.
  Workbook named = workbookOf({sheetNamed("", "E")});  // an empty sheet name is fine
  named.names = std::vector<DefinedName>{{"1", "N", "", std::nullopt, std::nullopt, exact + "y", std::nullopt}};
  // Unlike a cell's value, which is replaced by an error, a name's comment that is too long fails
  // the whole request.
  Outcome<RequestBytes> request = writeAll(named);
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error().message, "Cell text exceeds 1 MB.");
}

// A value longer than a request text (a text a file held, or the result a file cached for a
// formula that keeps it) goes as #VALUE!, the error of a text too long for a cell, so that the
// workbook still calculates; measured in UTF-8 bytes. Formulas and shorter texts go as they are.
TEST(CalculationRequest, AValuePastTheRequestTextLimitGoesAsAnError) {
  std::string wide;  // 333,334 three-byte characters are 1,000,002 bytes
  for (int i = 0; i < 333'334; ++i) wide += "\xE2\x82\xAC";
  // This formula keeps the result its file cached, so the cached text is what would be sent. At
  // 1,000,001 bytes it is one too long, and the cell becomes an error.
  Cell kept = inputCell("=_xll.LONGTEXT(1)");
  kept.cachedValue = std::string(1'000'001, 'k');
  kept.setCachedType("str");
  Sheet sheet = sheetNamed("S", "S");
  // A2 is exactly at the limit and goes as text. A3 loses its apostrophe first, and the 1,000,001
  // bytes that remain are still one too many.
  putInputs(sheet, {{"A1", wide}, {"A2", std::string(1'000'000, 'x')}, {"A3", "'" + std::string(1'000'001, 'y')},
                    {"B1", "=LEN(A1)"}});
  sheet.cells.set({3, 0}, kept);
  const ParsedRequest parsed = writeAndParse(workbookOf({sheet}));
  ASSERT_EQ(parsed.sheets.size(), 1u);
  // Records run row by row and, within a row, by column, so B1 comes before A2 although it was put
  // in last.
  const std::vector<ParsedCell> expected = {{1, 1, calc_request::kError, 0, 0, "#VALUE!"},
                                            {1, 2, calc_request::kFormula, 0, 0, "=LEN(A1)"},
                                            {2, 1, calc_request::kText, 0, 0, std::string(1'000'000, 'x')},
                                            {3, 1, calc_request::kError, 0, 0, "#VALUE!"},
                                            {4, 1, calc_request::kError, 0, 0, "#VALUE!"}};
  // Comparing inside EXPECT_TRUE keeps a failure from printing texts of a million bytes.
  EXPECT_TRUE(parsed.sheets[0].cells == expected);
  EXPECT_EQ(requestCellRecord(sheet.cellAt(3, 0), 3, 0, {}), (RequestCellRecord{calc_request::kError, 0, 0, "#VALUE!"}));
}

TEST(CalculationRequest, WritingStopsOnceTheRequestPassesOneHundredMegabytes) {
  Sheet sheet = sheetNamed("S", "S");
  const std::string big(1'000'000, 'a');
  // No single text breaks its own limit; the sum does. The 101 texts make 101,000,000 bytes, which
  // is more than 100 million but less than 100 times 1,048,576, so the limit counts decimal
  // megabytes.
  for (int row = 0; row < 101; ++row) sheet.cells.set({row, 0}, inputCell(big));
  const Workbook workbook = workbookOf({sheet});
  Outcome<RequestBytes> request = encodeCalculationRequest(workbook);
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error().message, "Calculation request exceeds 100 MB.");
}

// A sheet large enough to have its records written in shares of rows is still each stored
// cell's own record, in address order, across shares of uneven size and empty bands; a fault in
// one of them is reported as when the records are written in one pass.
TEST(CalculationRequest, ALargeSheetIsEachCellsOwnRecordInAddressOrder) {
  Cell legacy = inputCell("=SUM(A1:A3)+B1:B3");
  legacy.setFormulaKind("");
  Cell array = inputCell("={1,2}");
  array.setFormulaKind("array");
  array.setArrayRef("A1:B3");
  Cell errorCell = inputCell("x");
  errorCell.setErrorCode("#N/A");
  // Sent as its cached number, 12.5, because the formula calls a function that does not exist and
  // keeps the file's result.
  Cell kept = inputCell("=NOSUCHFUNCTION(1)");
  kept.cachedValue = "12.5";
  kept.setCachedType("n");
  const std::vector<Cell> kinds = {inputCell("=A1*B1"), inputCell("'text"), inputCell("42.5"), inputCell("TRUE"),
                                   errorCell, legacy, array, inputCell(""), kept, inputCell("plain")};
  Sheet sheet = sheetNamed("S", "S");
  std::size_t index = 0;
  for (std::int64_t row = 0; row < 19'001; ++row) {
    // Leaves out 16 rows in every 800: rows 112 to 127, then 912 to 927, and so on.
    if (row / 16 % 50 == 7) continue;  // whole bands without cells
    for (std::int64_t col = 0; col < 4; ++col) {
      if ((row + col) % 11 == 0) continue;
      // The cells fall in columns A, D, G and J. The kinds take turns over the cells actually
      // stored, so skipped cells do not disturb the cycle, and one stored cell in ten has an empty
      // input.
      sheet.cells.set({row, col * 3}, kinds[index++ % kinds.size()]);
    }
  }
  // Guards the test itself: with fewer cells the sheet might be written in one pass, and the
  // shares would go untested.
  ASSERT_GT(sheet.cells.size(), 50'000u);
  const ParsedRequest parsed = writeAndParse(workbookOf({sheet}));
  ASSERT_EQ(parsed.sheets.size(), 1u);
  std::vector<ParsedCell> expected;
  for (const auto& [address, cell] : sheet.cells) {
    // Empty inputs are stored cells but have no record, so the expected list has to skip them as
    // the writer does.
    if (cell.input.empty()) continue;
    const RequestCellRecord record = requestCellRecord(cell, address.row, address.col, {});
    expected.push_back({static_cast<std::uint32_t>(address.row + 1), static_cast<std::uint32_t>(address.col + 1),
                        record.kind, record.width, record.height, record.text});
  }
  EXPECT_TRUE(parsed.sheets[0].cells == expected);
  EXPECT_EQ(parsed.sheets[0].cells.size(), expected.size());

  // A text too long for the request is that cell's error in whichever share holds it.
  Sheet longer = sheet;
  // This is B12346, in a column none of the other cells uses, so it adds a record and replaces
  // none. That is why the count below rises by exactly one.
  longer.cells.set({12'345, 1}, inputCell(std::string(1'000'001, 'x')));
  const ParsedRequest parsedLonger = writeAndParse(workbookOf({longer}));
  ASSERT_EQ(parsedLonger.sheets.size(), 1u);
  const auto record = std::find_if(parsedLonger.sheets[0].cells.begin(), parsedLonger.sheets[0].cells.end(),
                                   [](const ParsedCell& cell) { return cell.row == 12'346 && cell.column == 2; });
  ASSERT_NE(record, parsedLonger.sheets[0].cells.end());
  EXPECT_EQ(*record, (ParsedCell{12'346, 2, calc_request::kError, 0, 0, "#VALUE!"}));
  EXPECT_EQ(parsedLonger.sheets[0].cells.size(), expected.size() + 1);
}

TEST(CalculationRequest, BadMergesAreRefused) {
  Sheet sheet = sheetNamed("S", "S");
  // The reversed corners and, further down, column 16,384, one past the last column index 16,383,
  // fail the whole request. Bad hidden rows and unusable tables are merely left out.
  sheet.merges = std::vector<MergeRange>{{{3, 3}, {1, 1}}};
  Outcome<RequestBytes> request = writeAll(workbookOf({sheet}));
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error().message, "Invalid calculation address.");
  sheet.merges = std::vector<MergeRange>{{{0, 0}, {0, 16'384}}};
  request = writeAll(workbookOf({sheet}));
  ASSERT_FALSE(request.ok());
  EXPECT_EQ(request.error().message, "Invalid calculation address.");
}

TEST(CalculationRequest, DateSystemFollowsTheSource) {
  // A workbook with no source and one whose source says false both use the 1900 system, sent as 0;
  // only a source with the 1904 flag gives 1.
  Workbook workbook = workbookOf({sheetNamed("S", "S")});
  EXPECT_EQ(writeAndParse(workbook).dateSystem, 0u);
  ExcelSource source;
  source.date1904 = false;
  workbook.source = source;
  EXPECT_EQ(writeAndParse(workbook).dateSystem, 0u);
  source.date1904 = true;
  workbook.source = source;
  EXPECT_EQ(writeAndParse(workbook).dateSystem, 1u);
}

TEST(CalculationRequest, AStoppedTokenStopsTheWriterAndTheTimeIsStillRecorded) {
  Sheet sheet = sheetNamed("S", "S");
  putInputs(sheet, {{"A1", "=1"}});
  const Workbook workbook = workbookOf({sheet});
  // The metrics are shared by the whole process, so earlier tests may have left samples; the test
  // compares with this count and does not expect a fixed number.
  const std::size_t before = InteractionMetrics::shared().samples(kRequestEncodingMetric).size();
  auto token = std::make_shared<OperationCancellation>();
  // The token is stopped before the writer starts, so the writer meets the stop at one of its own
  // checks and leaves by an exception, not by a failed Outcome.
  token->stop();
  EXPECT_THROW(runWithCancellationToken(token, [&] { (void)encodeCalculationRequest(workbook); }),
               UserCancelledError);
  const std::size_t after = InteractionMetrics::shared().samples(kRequestEncodingMetric).size();
  // The sample is recorded even though the exception passes through. Once the metric holds its
  // full number of samples the count can no longer grow, so a full store passes as well.
  EXPECT_TRUE(after == before + 1 || after == InteractionMetrics::kSamplesPerMetric);
}

TEST(CalculationRequest, TimeZoneIsADatabaseName) {
  // The zone must be one that can be looked up by name; Etc/Unknown is the identifier used when
  // the host's zone cannot be determined.
  const std::string zone = local_calendar::host_zone();
  EXPECT_FALSE(zone.empty());
  EXPECT_NE(zone, "Etc/Unknown");
  const ParsedRequest parsed = [&] {
    Workbook workbook = workbookOf({sheetNamed("S", "S")});
    // Goes through encodeCalculationRequest, which takes the zone from the host, whereas writeAll
    // above would put in its fixed Europe/Berlin.
    Outcome<RequestBytes> bytes = encodeCalculationRequest(workbook);
    EXPECT_TRUE(bytes.ok());
    return parseRequest(*bytes).value_or(ParsedRequest{});
  }();
  EXPECT_EQ(parsed.timeZone, zone);
  EXPECT_EQ(parsed.protocol, 6u);
}

}  // namespace
}  // namespace tarnell
