// Worksheet cells through the whole import: values, styles, shared and array formulas, cell
// locations, limits and the formula warnings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "package_builder.h"
#include "import_helpers.h"
#include "base/OperationCancellation.h"
#include "common/number_text.h"
#include "calculation/LegacyFormula.h"
#include "package/ExcelArchive.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ImportState.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/SheetCells.h"
#include "package-reader/WorkbookPart.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using packagetest::minimalPackage;
using packagetest::Package;

Package withSheets(const std::vector<std::string>& sheets) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < sheets.size(); ++i) names.push_back(std::string("S").append(std::to_string(i + 1)));
  Package package = minimalPackage(names);
  for (std::size_t i = 0; i < sheets.size(); ++i)
    package.set("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i]);
  return package;
}

using packagetest::imported;
using packagetest::refusal;

const Cell& cellAt(const Sheet& sheet, const char* key) {
  const std::optional<Address> address = parseAddress(key);
  const Cell* cell = address ? sheet.cells.find(*address) : nullptr;
  if (cell == nullptr) throw std::runtime_error(std::string("no cell at ") + key);
  return *cell;
}

bool hasWarning(const Workbook& workbook, const char* warning) {
  const std::vector<std::string>& warnings = workbook.source->warnings;
  return std::find(warnings.begin(), warnings.end(), warning) != warnings.end();
}

std::string sharedStrings(int count) {
  std::string xml = std::string("<sst xmlns=\"") + packagetest::kMainNamespace + "\">";
  for (int i = 0; i < count; ++i) xml += "<si><t>item" + std::to_string(i) + "</t></si>";
  return xml + "</sst>";
}

TEST(SheetCells, ValuesBecomeInputsByTheirType) {
  struct Case {
    const char* cell;  // the c element's attributes and children after r
    std::string input;
    std::optional<std::string> errorCode;
  };
  const std::vector<Case> cases = {
      // Texts come back as typed: an apostrophe only where the text alone would read as
      // something else.
      {"t=\"s\"><v>3</v>", "item3", std::nullopt},
      {"t=\"s\"><v>4</v>", "4", std::nullopt},  // past the four items: the value text
      {"t=\"s\"><v>-1</v>", "-1", std::nullopt},
      {"t=\"s\"><v>x</v>", "x", std::nullopt},
      {"t=\"b\"><v>1</v>", "TRUE", std::nullopt},
      {"t=\"b\"><v>true</v>", "FALSE", std::nullopt},
      {"t=\"e\"><v>#N/A</v>", "#N/A", std::string("#N/A")},
      {"t=\"str\"><v>12</v>", "'12", std::nullopt},
      {"t=\"str\"><v>a_x000D_b</v>", "a\rb", std::nullopt},
      {"t=\"str\"><v>true</v>", "'true", std::nullopt},
      {"><v>1.5E-3</v>", "1.5E-3", std::nullopt},
      {"t=\"zz\"><v>abc</v>", "abc", std::nullopt},
      {"t=\"inlineStr\"><is><t>inline</t></is>", "inline", std::nullopt},
      {"t=\"inlineStr\"><is><t>FALSE</t></is>", "'FALSE", std::nullopt},
      {"t=\"inlineStr\"><is><t xml:space=\"preserve\"> 1E5 </t></is>", "' 1E5 ", std::nullopt},
      {"t=\"inlineStr\"><is><t>=A1</t></is>", "'=A1", std::nullopt},
      {"t=\"inlineStr\"><is><t>'tis</t></is>", "''tis", std::nullopt},
      {"t=\"inlineStr\"><is><t></t></is>", "'", std::nullopt},
      {"t=\"inlineStr\"><is><t>#N/A</t></is>", "#N/A", std::nullopt},
      {"t=\"inlineStr\"><v>7</v>", "7", std::nullopt},
      {"/", "", std::nullopt},
  };
  std::string rows;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string body = cases[i].cell;
    rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" " + body +
            (body == "/" ? ">" : "</c>") + "</row>";
  }
  Package package = withSheets({packagetest::sheetDataXml(rows)});
  package.set("xl/sharedStrings.xml", sharedStrings(4));
  const Workbook workbook = imported(package);
  const Sheet& sheet = workbook.sheets[0];
  ASSERT_EQ(sheet.cells.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Cell& cell = cellAt(sheet, ("A" + std::to_string(i + 1)).c_str());
    EXPECT_EQ(cell.input, cases[i].input) << cases[i].cell;
    EXPECT_EQ(cell.errorCode(), cases[i].errorCode) << cases[i].cell;
    EXPECT_FALSE(cell.formulaKind().has_value()) << cases[i].cell;
    EXPECT_FALSE(cell.cachedValue.has_value()) << cases[i].cell;
  }
  EXPECT_EQ(workbook.storedCellCount(), cases.size());
}

// A cell of date type holds an ISO 8601 text: it is read as the serial of the workbook's date
// system, in whichever form it is written, and keeps its style; a formula's date result too.
TEST(SheetCells, DateCellsAreTheSerialsOfTheirDates) {
  constexpr double kSecond = 1.0 / 86'400;
  struct Case {
    const char* text;
    double in1900;
    double in1904;
  };
  const std::vector<Case> cases = {
      {"1990-01-01", 32'874, 31'412},
      {"1990-01-01T12:30:00", 32'874 + 45'000 * kSecond, 31'412 + 45'000 * kSecond},
      {"1990-01-01T12:30:00.5", 32'874 + 45'000.5 * kSecond, 31'412 + 45'000.5 * kSecond},
      {"1990-01-01T12:30:00,25", 32'874 + 45'000.25 * kSecond, 31'412 + 45'000.25 * kSecond},
      {"1990-01-01t12:30", 32'874 + 45'000 * kSecond, 31'412 + 45'000 * kSecond},
      {"1990-01-01 12:30:00", 32'874 + 45'000 * kSecond, 31'412 + 45'000 * kSecond},
      // A zone takes the time to UTC, across midnight where it must.
      {"1990-01-01T12:30:00Z", 32'874 + 45'000 * kSecond, 31'412 + 45'000 * kSecond},
      {"1990-01-01T12:30:00+02:00", 32'874 + 37'800 * kSecond, 31'412 + 37'800 * kSecond},
      {"1990-01-01T12:30:00-0530", 32'874 + 64'800 * kSecond, 31'412 + 64'800 * kSecond},
      {"1990-01-01T00:00:00+01", 32'873 + 82'800 * kSecond, 31'411 + 82'800 * kSecond},
      {"1990-01-01Z", 32'874, 31'412},
      {"1990-01-01T24:00:00", 32'875, 31'413},
      // A time of day alone is the same fraction in either system.
      {"T12:30:00", 45'000 * kSecond, 45'000 * kSecond},
      {"12:30:00", 45'000 * kSecond, 45'000 * kSecond},
      {"00:30:00+01:00", 84'600 * kSecond, 84'600 * kSecond},
      // The first days of each system, and the 1900 system's 29 February 1900.
      {"1904-01-01", 1'462, 0},
      {"1900-03-01", 61, -1},
      {"1900-02-29", 60, -1},
      {"1900-02-28T06:00:00", 59.25, -1},
      {"1900-01-01", 1, -1},
      {"9999-12-31T23:59:59", 2'958'465 + 86'399 * kSecond, 2'957'003 + 86'399 * kSecond},
  };
  const std::string xfs =
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"22\" fontId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs>";
  for (const bool date1904 : {false, true}) {
    std::string rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      if ((date1904 ? cases[i].in1904 : cases[i].in1900) < 0) continue;  // before the system's first day
      const std::string n = std::to_string(i + 1);
      rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"1\" t=\"d\"><v>" + cases[i].text + "</v></c><c r=\"B" + n +
              "\" s=\"1\"><v>1</v></c><c r=\"C" + n + "\" t=\"d\"><f>A" + n + "</f><v>" + cases[i].text + "</v></c></row>";
    }
    // An empty date cell is a blank cell that keeps its style.
    rows += "<row r=\"100\"><c r=\"A100\" s=\"1\" t=\"d\"/></row>";
    Package package = packagetest::minimalPackage();
    package.set("xl/workbook.xml", packagetest::workbookXml({"name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\""},
                                                             date1904 ? "<workbookPr date1904=\"1\"/>" : ""));
    package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml(rows));
    package.set("xl/styles.xml", packagetest::stylesXml("<fonts count=\"1\"><font/></fonts>" + xfs));
    const Sheet sheet = imported(package).sheets[0];
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const double expected = date1904 ? cases[i].in1904 : cases[i].in1900;
      const std::string n = std::to_string(i + 1);
      const std::string label = std::string(cases[i].text) + (date1904 ? " (1904)" : " (1900)");
      if (expected < 0) continue;
      const Cell& date = cellAt(sheet, ("A" + n).c_str());
      const std::optional<double> read = number_text::parse_decimal(date.input);
      ASSERT_TRUE(read.has_value()) << label << ": " << date.input;
      EXPECT_NEAR(*read, expected, 1e-9) << label;
      EXPECT_TRUE(date.style() == cellAt(sheet, ("B" + n).c_str()).style()) << label;
      EXPECT_FALSE(date.richRuns().has_value()) << label;
      const Cell& formula = cellAt(sheet, ("C" + n).c_str());
      EXPECT_EQ(formula.input, "=A" + n) << label;
      EXPECT_EQ(formula.cachedValue, date.input) << label;
      EXPECT_EQ(formula.cachedType(), std::optional<std::string>("n")) << label;
    }
    EXPECT_EQ(cellAt(sheet, "A100").input, "");
    EXPECT_TRUE(cellAt(sheet, "A100").style() == cellAt(sheet, "B1").style());
  }
}

// A date cell that cannot be read shows its text, as another program shows it, in the sheet's
// value or in a formula's result alike, and one notice names it.
TEST(SheetCells, AnUnreadableDateCellShowsItsTextWithANotice) {
  struct Case {
    const char* text;
    bool date1904;
    bool formula;
    const char* ending;  // how the notice names the fault
  };
  const char* unreadable = "cannot be read as an ISO 8601 date or time";
  const char* outside1900 = "lies outside the dates the workbook\u2019s date system holds, 1900-01-01 to 9999-12-31";
  const char* outside1904 = "lies outside the dates the workbook\u2019s date system holds, 1904-01-01 to 9999-12-31";
  const std::vector<Case> cases = {
      {"12", false, false, unreadable},
      {"1990-13-01", false, false, unreadable},
      {"1990-02-29", false, false, unreadable},
      {"1900-02-29", true, false, unreadable},  // the 1904 system has no such day
      {"1990-1-1", false, false, unreadable},
      {"19900101", false, false, unreadable},
      {"1990-01-01T25:00:00", false, false, unreadable},
      {"1990-01-01T24:00:01", false, false, unreadable},
      {"1990-01-01T12:60", false, false, unreadable},
      {"1990-01-01T12", false, false, unreadable},
      {"1990-01-01T12:30:00.", false, false, unreadable},
      {"1990-01-01T12:30:00+2", false, false, unreadable},
      {"1990-01-01X", false, false, unreadable},
      {" 1990-01-01", false, false, unreadable},
      {"abc", false, true, unreadable},
      {"1899-12-31", false, false, outside1900},
      {"1900-01-01T00:00:00+01:00", false, false, outside1900},
      {"1903-12-31", true, true, outside1904},
  };
  for (const Case& c : cases) {
    const std::string element = c.formula ? std::string("<c r=\"B7\" t=\"d\"><f>1</f><v>") + c.text + "</v></c>"
                                          : std::string("<c r=\"B7\" t=\"d\"><v>") + c.text + "</v></c>";
    Package package = packagetest::minimalPackage({"Dates"});
    package.set("xl/workbook.xml", packagetest::workbookXml({"name=\"Dates\" sheetId=\"1\" r:id=\"rId1\""},
                                                             c.date1904 ? "<workbookPr date1904=\"true\"/>" : ""));
    package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml("<row r=\"7\">" + element + "</row>"));
    const Workbook workbook = imported(package);
    const Cell& cell = cellAt(workbook.sheets[0], "B7");
    if (c.formula) {
      EXPECT_EQ(cell.cachedValue, std::optional<std::string>(c.text)) << c.text;
      EXPECT_EQ(cell.cachedType(), std::optional<std::string>("str")) << c.text;
    } else {
      const Value shown = literalInputValue(cell.input);
      const auto* text = std::get_if<Value::Text>(&shown.kind);
      ASSERT_NE(text, nullptr) << c.text << ": " << cell.input;
      EXPECT_EQ(text->value, c.text);
    }
    EXPECT_TRUE(hasWarning(workbook, (std::string("The date \u201C") + c.text +
                                      "\u201D in cell B7 of the sheet \u201CDates\u201D " + c.ending +
                                      "; the cell shows it as text.")
                                         .c_str()))
        << c.text;
  }
}

TEST(SheetCells, RichStringsKeepTheirRuns) {
  Package package = withSheets({packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")});
  package.set("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + packagetest::kMainNamespace +
                                          "\"><si><r><rPr><b/></rPr><t xml:space=\"preserve\">Bold </t></r>"
                                          "<r><t>plain</t></r></si></sst>");
  const Workbook workbook = imported(package);
  const Cell& cell = cellAt(workbook.sheets[0], "A1");
  EXPECT_EQ(cell.input, "Bold plain");
  ASSERT_TRUE(cell.richRuns().has_value());
  ASSERT_EQ(cell.richRuns()->size(), 2u);
  EXPECT_TRUE((*cell.richRuns())[0].styleBox->bold);
}

// A format with the quote prefix marks texts typed after an apostrophe; numbers keep theirs.
TEST(SheetCells, QuotePrefixFormatKeepsTheTypedApostrophe) {
  const std::string xfs =
      "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"0\" fontId=\"0\" quotePrefix=\"1\"/></cellXfs>";
  Package package = withSheets({packagetest::sheetDataXml(
      "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
      "<c r=\"C1\" s=\"1\" t=\"inlineStr\"><is><t>42</t></is></c><c r=\"D1\" s=\"1\"><v>42</v></c></row>")});
  package.set("xl/styles.xml", packagetest::stylesXml("<fonts count=\"1\"><font/></fonts>" + xfs));
  package.set("xl/sharedStrings.xml", sharedStrings(1));
  const Sheet sheet = imported(package).sheets[0];
  EXPECT_EQ(cellAt(sheet, "A1").input, "'item0");
  EXPECT_EQ(cellAt(sheet, "B1").input, "item0");
  EXPECT_EQ(cellAt(sheet, "C1").input, "'42");
  EXPECT_EQ(cellAt(sheet, "D1").input, "42");
}

TEST(SheetCells, StyleComesFromTheCellThenTheRowThenTheColumn) {
  std::string xfs = "<cellXfs count=\"9\">";
  for (int i = 0; i < 9; ++i) xfs += "<xf numFmtId=\"0\" fontId=\"0\"/>";
  xfs += "</cellXfs>";
  Package package = withSheets({packagetest::sheetDataXml(
      "<row r=\"1\" s=\"2\" ht=\"20\"><c r=\"A1\" s=\"7\"/><c r=\"B1\"/><c r=\"C1\" s=\"x\"/><c r=\"D1\" s=\"99\"/></row>"
      "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\"/><c r=\"C2\" s=\"-3\"/></row>",
      "<cols><col min=\"1\" max=\"1\" style=\"5\"/></cols>")});
  package.set("xl/styles.xml", packagetest::stylesXml("<fonts count=\"1\"><font/></fonts>" + xfs));
  const Sheet sheet = imported(package).sheets[0];
  const auto styleOf = [&](const char* key) { return cellAt(sheet, key).style().sourceStyleID; };
  EXPECT_EQ(styleOf("A1"), 7);
  EXPECT_EQ(styleOf("B1"), 2);  // the row's style, whatever else the row has
  EXPECT_EQ(styleOf("C1"), 0);  // malformed: the first style
  EXPECT_EQ(styleOf("D1"), 0);  // past the list: the first style
  EXPECT_EQ(styleOf("A2"), 5);  // the column's style
  EXPECT_EQ(styleOf("B2"), 0);
  EXPECT_EQ(styleOf("C2"), 0);
  // Equal styles share one box.
  EXPECT_TRUE(cellAt(sheet, "B2").styleBox.isSameBox(cellAt(sheet, "C2").styleBox));
  ASSERT_TRUE(sheet.rowStyles.has_value());
  EXPECT_EQ(sheet.rowStyles->at("0").sourceStyleID, 2);
  EXPECT_EQ(sheet.columnStyles->at("0").sourceStyleID, 5);
}

TEST(SheetCells, SharedFormulasAreExpandedPerCell) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B5\" si=\"0\">A1*2</f><v>4</v></c></row>"
      "<row r=\"3\"><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
      "<c r=\"C3\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"0\"/><v>8</v></c>"
      "<c r=\"D5\"><f t=\"shared\" si=\"9\"/></c>"
      "<c r=\"E5\"><f t=\"shared\" si=\"1\">$A$1+'My Sheet'!A1+\"A1\"</f></c></row>"
      "<row r=\"6\"><c r=\"E6\"><f t=\"shared\" si=\"1\"/></c></row>")}));
  const Sheet& sheet = workbook.sheets[0];
  EXPECT_EQ(cellAt(sheet, "B2").input, "=A1*2");  // the master keeps its own text
  EXPECT_EQ(cellAt(sheet, "B3").input, "=A2*2");
  EXPECT_EQ(cellAt(sheet, "C3").input, "=B2*2");
  EXPECT_EQ(cellAt(sheet, "B5").input, "=A4*2");
  EXPECT_EQ(cellAt(sheet, "D5").input, "=");  // a group without a master keeps its own text
  EXPECT_EQ(cellAt(sheet, "E6").input, "=$A$1+'My Sheet'!A2+\"A1\"");
  const Cell& b5 = cellAt(sheet, "B5");
  EXPECT_EQ(b5.formulaKind(), "shared");
  EXPECT_EQ(b5.cachedValue, "8");
  EXPECT_EQ(b5.cachedType(), "n");
  EXPECT_EQ(cellAt(sheet, "C3").cachedValue, "");
  EXPECT_TRUE(hasWarning(workbook, import_warnings::kSharedFormulas));
}

// Whole columns and whole rows of a shared formula move to each cell like its cell references.
TEST(SheetCells, SharedFormulasMoveWholeColumnsAndRows) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:D3\" si=\"0\">CELL(\"width\",B:B )+SUM($A:B,2:$3,\"C:C\")"
      "</f></c><c r=\"C2\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"3\"><c r=\"D3\"><f t=\"shared\" si=\"0\"/></c></row>")}));
  const Sheet& sheet = workbook.sheets[0];
  EXPECT_EQ(cellAt(sheet, "B2").input, "=CELL(\"width\",B:B )+SUM($A:B,2:$3,\"C:C\")");
  EXPECT_EQ(cellAt(sheet, "C2").input, "=CELL(\"width\",C:C )+SUM($A:C,2:$3,\"C:C\")");
  EXPECT_EQ(cellAt(sheet, "D3").input, "=CELL(\"width\",D:D )+SUM($A:D,3:$3,\"C:C\")");
}

// The sheet is read in one pass: a group's master may come after its members, a later master
// of the same group wins for every member, and a cell that replaces a member at the same
// address is not rewritten afterwards.
TEST(SheetCells, SharedFormulasFollowTheLastMasterWhereverItStands) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row r=\"5\"><c r=\"B5\"><f t=\"shared\" si=\"0\"/></c><c r=\"C5\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" ref=\"B2:B9\" si=\"0\">A1*2</f></c></row>"
      "<row r=\"3\"><c r=\"C5\"><v>7</v></c><c r=\"D3\"><f t=\"shared\" si=\"0\"/></c></row>"
      "<row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"0\">A1+1</f></c></row>")}));
  const Sheet& sheet = workbook.sheets[0];
  EXPECT_EQ(cellAt(sheet, "B1").input, "=A1+1");
  EXPECT_EQ(cellAt(sheet, "B2").input, "=A2+1");  // an earlier master reads as the last one too
  EXPECT_EQ(cellAt(sheet, "B5").input, "=A5+1");
  EXPECT_EQ(cellAt(sheet, "D3").input, "=C3+1");
  EXPECT_EQ(cellAt(sheet, "C5").input, "7");  // the later plain cell replaced the member
  EXPECT_EQ(cellAt(sheet, "C5").formulaKind(), std::nullopt);
}

TEST(SheetCells, FormulaCellsKeepTheirSavedResults) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "<c r=\"B1\"><f>_xlfn.CONCAT(1)</f><v>1</v></c><c r=\"C1\"><f>1+2</f></c></row>")}));
  const Sheet& sheet = workbook.sheets[0];
  const Cell& a1 = cellAt(sheet, "A1");
  EXPECT_EQ(a1.input, "=\"a\"&\"b\"");
  EXPECT_EQ(a1.cachedValue, "ab");
  EXPECT_EQ(a1.cachedType(), "str");
  EXPECT_EQ(a1.formulaKind(), std::optional<std::string>(kOrdinaryFormulaKind));  // calculated as its program did
  EXPECT_EQ(cellAt(sheet, "B1").input, "=CONCAT(1)");  // as typed: the file's prefix dropped
  EXPECT_EQ(cellAt(sheet, "C1").cachedValue, "");
  EXPECT_FALSE(hasWarning(workbook, import_warnings::kSharedFormulas));
}

// Formulas read as typed: known functions lose the prefix the file stores them with, escaped
// characters are decoded; everything else stays as written.
TEST(SheetCells, FormulasReadAsTyped) {
  const struct {
    const char* stored;
    const char* input;
  } cases[] = {
      {"_xlfn._xlws.SORT(A1:A3)", "=SORT(A1:A3)"},
      {"_XLFN.concat(1)+sum(2)", "=CONCAT(1)+sum(2)"},
      {"_xlfn.FOO(1)", "=_xlfn.FOO(1)"},
      {"_xlfn.SINGLE(A1:A3)", "=_xlfn.SINGLE(A1:A3)"},
      {"\"_xlfn.CONCAT(\"&amp;_xlfn.CONCAT(1)", "=\"_xlfn.CONCAT(\"&CONCAT(1)"},
      {"'_xlfn.CONCAT(x'!A1", "='_xlfn.CONCAT(x'!A1"},
      {"_xlfn.LAMBDA(_xlpm.x,_xlpm.x+1)(2)", "=LAMBDA(x,x+1)(2)"},
      // LET and LAMBDA names lose the prefix where bound; an unbound one keeps it.
      {"_xlfn.LET(_xlpm.t,SUM(A1:A3),_xlpm.t/_xlpm.n)", "=LET(t,SUM(A1:A3),t/_xlpm.n)"},
      {"_xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.v,_xlpm.v*2),_xlpm.f(3)&amp;\"_xlpm.f\")",
       "=LET(f,LAMBDA(v,v*2),f(3)&\"_xlpm.f\")"},
      {"_xlfn.LET(_xlpm.x,\"a_x000A_\",_xlpm.x&amp;_xlpm.x)", "=LET(x,\"a\n\",x&x)"},
      {"\"a_x0009_b_x000A_\"&amp;\"_x005F_x0041_\"", "=\"a\tb\n\"&\"_x0041_\""},
      // Plain formulas, the great majority, are taken as they stand.
      {"IF(C1&gt;5000,ROUND(C1/7,2),C1-1)", "=IF(C1>5000,ROUND(C1/7,2),C1-1)"},
      {"SUM(my_total, \"x\")", "=SUM(my_total, \"x\")"},
      {"\"caf\xC3\xA9\"&amp;A1", "=\"caf\xC3\xA9\"&A1"},
  };
  // Cell keys are appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "A" + text.
  std::vector<std::string> keys;
  std::string rows;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string key("A");
    key += std::to_string(i + 1);
    rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"" + key + "\"><f>" + cases[i].stored + "</f></c></row>";
    keys.push_back(std::move(key));
  }
  const Sheet sheet = imported(withSheets({packagetest::sheetDataXml(rows)})).sheets[0];
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cellAt(sheet, keys[i].c_str()).input, cases[i].input) << cases[i].stored;
}

// The cell input made in one piece is the formula as read after its mark, for stored texts that
// need no reading and for every kind that does (escapes, prefixes, parameters, other bytes).
TEST(SheetCells, MarkedFormulaIsTheReadFormulaAfterItsMark) {
  const std::string stored[] = {
      "",
      "A1*B1",
      "IF(C1>5000,ROUND(C1/7,2),C1-1)",
      "SUM( A1:A3 , \"x y\" )",
      "=A1",
      "my_name+1",
      "_xlfn.CONCAT(1)",
      "_XLFN.concat(1)+sum(2)",
      "_xlfn.LAMBDA(_xlpm.x,_xlpm.x+1)(2)",
      "\"a_x000A_b\"",
      "\"caf\xC3\xA9\"&A1",
      "1+\t2",
      "\"a\x7F\"",
      "\"\xFF\"",
  };
  for (const std::string& text : stored)
    EXPECT_EQ(markedFormulaFromPackage(text), "=" + formulaFromPackage(text)) << text;
}

// Every formula the reader takes from a package reads as typed: cells (shared ones too),
// defined names and conditional formats decode escapes and drop the file's prefixes; a text
// result saved with a formula decodes its escapes like any other text.
TEST(SheetCells, FormulasFromEveryPartOfThePackageReadAsTyped) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>_xlfn.LET(_xlpm.x,\"a_x0009_b\",_xlpm.x)</f>"
      "<v>a_x0009_b_x000D__x005F_x0041_</v></c>"
      "<c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"0\">_xlfn.LET(_xlpm.y,A1,_xlpm.y&amp;\"_x000A_\")</f></c></row>"
      "<row r=\"2\"><c r=\"B2\"><f t=\"shared\" si=\"0\"/></c></row>";
  const std::string formats =
      "<conditionalFormatting sqref=\"A1:A3\"><cfRule type=\"expression\" priority=\"1\">"
      "<formula>_xlfn.LET(_xlpm.v,A1,_xlpm.v=\"x_x0009_\")</formula></cfRule></conditionalFormatting>"
      "<conditionalFormatting sqref=\"B1:B3\"><cfRule type=\"colorScale\" priority=\"2\"><colorScale>"
      "<cfvo type=\"formula\" val=\"_xlfn.MINIFS(A1:A3,A1:A3,&quot;&gt;0&quot;)\"/><cfvo type=\"max\"/>"
      "<color rgb=\"FFFFFFFF\"/><color rgb=\"FF000000\"/></colorScale></cfRule></conditionalFormatting>";
  Package package = withSheets({packagetest::sheetDataXml(rows, "", formats)});
  std::string workbook = packagetest::workbookXml({"name=\"S1\" r:id=\"rId1\""});
  workbook.insert(workbook.rfind("</workbook>"),
                  "<definedNames>"
                  "<definedName name=\"Twice\">_xlfn.LAMBDA(_xlpm.n,_xlpm.n*2)</definedName>"
                  "<definedName name=\"Label\">\"line_x000A_break\"&amp;_xlfn.CONCAT(\"_x005F_x0041_\")</definedName>"
                  "<definedName name=\"Area\">S1!$A$1:$B$2</definedName>"
                  "</definedNames>");
  package.set("xl/workbook.xml", workbook);
  const Workbook book = imported(package);
  const Sheet& sheet = book.sheets[0];

  const Cell& a1 = cellAt(sheet, "A1");
  EXPECT_EQ(a1.input, "=LET(x,\"a\tb\",x)");
  EXPECT_EQ(a1.cachedType(), "str");
  EXPECT_EQ(a1.cachedValue, "a\tb\r_x0041_");
  EXPECT_EQ(cellAt(sheet, "B1").input, "=LET(y,A1,y&\"\n\")");
  EXPECT_EQ(cellAt(sheet, "B2").input, "=LET(y,A2,y&\"\n\")");

  ASSERT_TRUE(book.names.has_value());
  ASSERT_EQ(book.names->size(), 3u);
  EXPECT_EQ((*book.names)[0].formula, "LAMBDA(n,n*2)");
  EXPECT_EQ((*book.names)[1].formula, "\"line\nbreak\"&CONCAT(\"_x0041_\")");
  EXPECT_EQ((*book.names)[2].formula, "S1!$A$1:$B$2");

  ASSERT_TRUE(sheet.conditionalFormats.has_value());
  ASSERT_EQ(sheet.conditionalFormats->size(), 2u);
  const ConditionalStyleRule& expression = (*sheet.conditionalFormats)[0];
  ASSERT_TRUE(expression.formulas.has_value());
  EXPECT_EQ(*expression.formulas, std::vector<std::string>{"LET(v,A1,v=\"x\t\")"});
  const ConditionalStyleRule& scale = (*sheet.conditionalFormats)[1];
  ASSERT_TRUE(scale.thresholds.has_value());
  EXPECT_EQ(scale.thresholds->front().value, "MINIFS(A1:A3,A1:A3,\">0\")");
  EXPECT_FALSE(scale.thresholds->back().value.has_value());
}

TEST(SheetCells, LocationsPackSheetRowColumnAndUnmodeledContent) {
  const std::string first = packagetest::sheetDataXml(
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" cm=\"1\"><v>1</v></c>"
      "<c r=\"C1\" xmlns:x=\"urn:x\" x:foo=\"1\"><v>1</v></c><c r=\"D1\"><v>1</v><extLst/></c>"
      "<c r=\"E1\" xmlns:y=\"urn:y\" s=\"0\" t=\"n\"><f>1</f><v>1</v></c></row>");
  const std::string second = packagetest::sheetDataXml("<row r=\"3\"><c r=\"B3\"><v>2</v></c></row>");
  const Workbook workbook = imported(withSheets({first, second}));
  constexpr std::uint64_t kFlag = 1ull << 38;
  EXPECT_EQ(cellAt(workbook.sheets[0], "A1").sourceCellLocation, 1u);
  EXPECT_EQ(cellAt(workbook.sheets[1], "B3").sourceCellLocation, 1u + 1u + 2u * (1u << 14) + (1ull << 31));
  EXPECT_EQ(cellAt(workbook.sheets[0], "B1").sourceCellLocation, 1u + 1u + kFlag);
  EXPECT_EQ(cellAt(workbook.sheets[0], "C1").sourceCellLocation, 1u + 2u + kFlag);
  EXPECT_EQ(cellAt(workbook.sheets[0], "D1").sourceCellLocation, 1u + 3u + kFlag);
  EXPECT_EQ(cellAt(workbook.sheets[0], "E1").sourceCellLocation, 1u + 4u);  // a namespace declaration is no attribute
  const auto unpacked = SourceCellLocation::unpack(cellAt(workbook.sheets[1], "B3").sourceCellLocation);
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ(unpacked->row, 2);
  EXPECT_EQ(unpacked->col, 1);
  EXPECT_EQ(unpacked->sheetPosition, 1);
}

TEST(SheetCells, CellsOutsideTheGridEndTheImport) {
  // A cell past the last row or column is named, with its sheet and the limit it passes.
  const std::string rowsPassed = " is beyond the 100,000 rows this program holds.";
  const std::string columnsPassed = " is beyond the 16,384 columns this program holds.";
  struct Case {
    std::string rows;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"<row><c r=\"A100001\"><v>1</v></c></row>", "'S1'!A100001" + rowsPassed},
      {"<row><c r=\"XFE1\"><v>1</v></c></row>", "'S1'!XFE1" + columnsPassed},
      {"<row><c r=\"$b$250000\"><v>1</v></c></row>", "'S1'!B250000" + rowsPassed},
      {"<row><c r=\"XFE100001\"><v>1</v></c></row>", "'S1'!XFE100001" + rowsPassed},
      {"<row><c r=\"AAAAAAAAAAAAA1\"><v>1</v></c></row>", "'S1'!AAAAAAAAAAAAA1" + columnsPassed},
      // A cell without a place of its own takes the next column of its row, or its row's number.
      {"<row r=\"1\"><c r=\"XFD1\"/><c/></row>", "'S1'!XFE1" + columnsPassed},
      {"<row r=\"100001\"><c/></row>", "'S1'!A100001" + rowsPassed},
      {"<row r=\"99999\"/><row/><row><c/></row>", "'S1'!A100001" + rowsPassed},
      // A reference that names no cell has no place to name.
      {"<row><c r=\"A0\"><v>1</v></c></row>", kCellCoordinateMessage},
      {"<row><c r=\"1A\"><v>1</v></c></row>", kCellCoordinateMessage},
      {"<row><c r=\"\"><v>1</v></c></row>", kCellCoordinateMessage},
      {"<row><c r=\"A1:B2\"><v>1</v></c></row>", kCellCoordinateMessage},
      {"<row><c r=\"A-5\"><v>1</v></c></row>", kCellCoordinateMessage},
      {"<row><c r=\"AAAAAAAAAAAAAA1\"><v>1</v></c></row>", kCellCoordinateMessage},
      {"<row r=\"0\"><c/></row>", kCellCoordinateMessage},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(withSheets({packagetest::sheetDataXml(c.rows)})), c.sentence) << c.rows;
  // The sheet named is the one holding the cell.
  EXPECT_EQ(refusal(withSheets({packagetest::sheetDataXml(""), packagetest::sheetDataXml(cases[0].rows)})),
            "'S2'!A100001" + rowsPassed);
  // The extreme corners are inside.
  const Workbook corners = imported(withSheets({packagetest::sheetDataXml("<row r=\"100000\"><c r=\"XFD100000\"><v>1</v></c></row>")}));
  EXPECT_EQ(cellAt(corners.sheets[0], "XFD100000").input, "1");
}

TEST(SheetCells, RowsAndCellsWithoutReferencesTakeTheNextPlace) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row><c><v>1</v></c><c><v>2</v></c></row>"          // row 1: A1, B1
      "<row r=\"4\" ht=\"30\"><c r=\"C4\"><v>3</v></c><c><v>4</v></c></row>"  // D4 follows C4
      "<row ht=\"15\" hidden=\"1\"><c><v>5</v></c></row>"  // row 5, implied
      "<row r=\"bad\"><c><v>6</v></c></row>")}));          // row 6, implied after a malformed r
  const Sheet& sheet = workbook.sheets[0];
  EXPECT_EQ(cellAt(sheet, "A1").input, "1");
  EXPECT_EQ(cellAt(sheet, "B1").input, "2");
  EXPECT_EQ(cellAt(sheet, "D4").input, "4");
  EXPECT_EQ(cellAt(sheet, "A5").input, "5");
  EXPECT_EQ(cellAt(sheet, "A6").input, "6");
  EXPECT_EQ(sheet.cells.size(), 6u);
  EXPECT_EQ(sheet.heights->at("4"), 20.0);
  EXPECT_EQ(*sheet.hiddenRows, std::vector<std::int64_t>{4});
}

TEST(SheetCells, ALaterCellAtTheSameAddressReplacesTheEarlierAndBothCount) {
  const Workbook workbook =
      imported(withSheets({packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>")}));
  EXPECT_EQ(cellAt(workbook.sheets[0], "A1").input, "2");
  EXPECT_EQ(workbook.sheets[0].cells.size(), 1u);
}

TARNELL_HEAVY_TEST(SheetCells, TheStoredCellLimitCountsTheWholeWorkbook) {
  // 100,000 cells on each of two sheets import; one more cell anywhere is refused.
  std::string rows;
  rows.reserve(4'000'000);
  for (int row = 1; row <= 50'000; ++row) {
    const std::string r = std::to_string(row);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"/><c r=\"B" + r + "\"/></row>";
  }
  const std::string full = packagetest::sheetDataXml(rows);
  const Workbook workbook = imported(withSheets({full, full}));
  EXPECT_EQ(workbook.storedCellCount(), 200'000u);
  EXPECT_EQ(refusal(withSheets({full, full, packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"/></row>")})), kStoredCellLimitMessage);
  // A duplicate address counts twice.
  EXPECT_EQ(refusal(withSheets({full, packagetest::sheetDataXml(rows + "<row r=\"1\"><c r=\"A1\"/></row>")})), kStoredCellLimitMessage);
}

// Dynamic-array metadata: cell metadata index 1 marks a dynamic array.
Package withDynamicArrayMetadata(Package package) {
  package.set("xl/_rels/workbook.xml.rels",
              packagetest::relationshipsXml(
                  1, std::string("<Relationship Id=\"rIdM\" Type=\"") + packagetest::kRelationshipsNamespace +
                         "/sheetMetadata\" Target=\"metadata.xml\"/>"));
  package.set("xl/metadata.xml",
              std::string("<metadata xmlns=\"") + packagetest::kMainNamespace +
                  "\" xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
                  "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\"/></metadataTypes>"
                  "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext>"
                  "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
                  "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>");
  return package;
}

TEST(SheetCells, ArrayFormulasTurnTheirCellsIntoMembers) {
  const std::string rows =
      "<row r=\"1\"><c r=\"C1\"><f t=\"array\" ref=\"C1:C3\">A1:A3*2</f><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"C2\" s=\"0\"><v>4</v></c></row>"
      "<row r=\"3\"><c r=\"C3\" t=\"e\"><v>#N/A</v></c></row>"
      "<row r=\"5\"><c r=\"E5\" cm=\"1\"><f t=\"array\" ref=\"E5:F5\">SEQUENCE(1,2)</f><v>1</v></c>"
      "<c r=\"F5\" t=\"str\"><v>x</v></c></row>";
  const Workbook workbook = imported(withDynamicArrayMetadata(withSheets({packagetest::sheetDataXml(rows)})));
  const Sheet& sheet = workbook.sheets[0];

  const Cell& anchor = cellAt(sheet, "C1");
  EXPECT_EQ(anchor.input, "=A1:A3*2");
  EXPECT_EQ(anchor.formulaKind(), "array");
  EXPECT_EQ(anchor.arrayRef(), "C1:C3");
  EXPECT_EQ(anchor.dynamicArray, false);
  const Cell& c2 = cellAt(sheet, "C2");
  EXPECT_EQ(c2.input, "");
  EXPECT_EQ(c2.formulaKind(), "array");
  EXPECT_EQ(c2.spillParent(), "C1");
  EXPECT_EQ(c2.cachedValue, "4");
  EXPECT_EQ(c2.cachedType(), "n");
  EXPECT_EQ(c2.dynamicArray, false);
  EXPECT_EQ(c2.sourceCellLocation, 1u + 2u + (1u << 14));  // the member keeps its location
  const Cell& c3 = cellAt(sheet, "C3");
  EXPECT_EQ(c3.cachedValue, "#N/A");
  EXPECT_EQ(c3.cachedType(), "e");
  EXPECT_FALSE(c3.errorCode().has_value());

  const Cell& dynamicAnchor = cellAt(sheet, "E5");
  EXPECT_EQ(dynamicAnchor.dynamicArray, true);
  const Cell& f5 = cellAt(sheet, "F5");
  EXPECT_EQ(f5.formulaKind(), "spill");
  EXPECT_EQ(f5.spillParent(), "E5");
  EXPECT_EQ(f5.cachedValue, "x");
  EXPECT_EQ(f5.cachedType(), "str");
  EXPECT_EQ(f5.dynamicArray, true);

  ASSERT_TRUE(sheet.arrayRanges.has_value());
  EXPECT_EQ(*sheet.arrayRanges, (std::map<std::string, std::string>{{"C1", "C1:C3"}, {"E5", "E5:F5"}}));
  EXPECT_FALSE(hasWarning(workbook, import_warnings::kArrayRanges));
  EXPECT_TRUE(hasWarning(workbook, import_warnings::kSharedFormulas));  // C1 is a legacy array

  // Dynamic-array anchors alone stay editable: no shared-formula warning.
  const Workbook dynamicOnly = imported(withDynamicArrayMetadata(withSheets({packagetest::sheetDataXml(
      "<row r=\"5\"><c r=\"E5\" cm=\"1\"><f t=\"array\" ref=\"E5:F5\">SEQUENCE(1,2)</f><v>1</v></c></row>")})));
  EXPECT_FALSE(hasWarning(dynamicOnly, import_warnings::kSharedFormulas));
  EXPECT_FALSE(dynamicOnly.sheets[0].cells.contains(Address{4, 5}));  // no member is made where none is stored
}

TEST(SheetCells, ArrayRangesBeyondTheLimitsStayReadOnlyWithAWarning) {
  struct Case {
    const char* formula;
    std::optional<std::string> recorded;
  };
  const Case cases[] = {
      {"<f t=\"array\" ref=\"D1:E2\">1</f>", "D1:E2"},       // does not start at its cell
      {"<f t=\"array\" ref=\"C1:Z5000\">1</f>", "C1:Z5000"},  // 120,000 cells
      {"<f t=\"array\" ref=\"nonsense\">1</f>", "nonsense"},
      {"<f t=\"array\">1</f>", std::nullopt},  // no range
  };
  for (const Case& c : cases) {
    const std::string rows = std::string("<row r=\"1\"><c r=\"C1\">") + c.formula + "</c><c r=\"D1\"><v>5</v></c></row>";
    const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(rows)}));
    const Sheet& sheet = workbook.sheets[0];
    EXPECT_TRUE(hasWarning(workbook, import_warnings::kArrayRanges)) << c.formula;
    EXPECT_EQ(cellAt(sheet, "D1").input, "5") << c.formula;  // no member made
    if (c.recorded) {
      ASSERT_TRUE(sheet.arrayRanges.has_value()) << c.formula;
      EXPECT_EQ(sheet.arrayRanges->at("C1"), *c.recorded);
    } else {
      EXPECT_FALSE(sheet.arrayRanges.has_value()) << c.formula;
    }
  }
}

TARNELL_HEAVY_TEST(SheetCells, HostileArrayRangesStayBounded) {
  // One anchor with 100,000 member addresses, every one of them stored.
  std::string rows = "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A100000\">1</f><v>1</v></c></row>";
  for (int row = 2; row <= 100'000; ++row) {
    const std::string r = std::to_string(row);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>1</v></c></row>";
  }
  const Workbook big = imported(withSheets({packagetest::sheetDataXml(rows)}));
  EXPECT_EQ(cellAt(big.sheets[0], "A100000").spillParent(), "A1");
  EXPECT_FALSE(hasWarning(big, import_warnings::kArrayRanges));

  // Thousands of anchors whose ranges of 100,000 cells overlap: the visits are bounded, the
  // anchors past the budget keep their ranges and get the warning.
  std::string many;
  for (int row = 1; row <= 100; ++row) {
    const std::string r = std::to_string(row);
    many += "<row r=\"" + r + "\">";
    for (int col = 0; col < 100; ++col) {
      const std::string key = columnLetters(col) + r;
      many += "<c r=\"" + key + "\"><f t=\"array\" ref=\"" + key + ":" + columnLetters(col + 99) +
              std::to_string(row + 999) + "\">1</f></c>";
    }
    many += "</row>";
  }
  const Workbook hostile = imported(withSheets({packagetest::sheetDataXml(many)}));
  EXPECT_TRUE(hasWarning(hostile, import_warnings::kArrayRanges));
  EXPECT_EQ(hostile.sheets[0].arrayRanges->size(), 10'000u);
}

TEST(SheetCells, FormulasTheApplicationCannotReadAddTheSavedResultsWarning) {
  const auto warned = [](const char* formula) {
    const std::string rows = std::string("<row r=\"1\"><c r=\"A1\"><f>") + formula + "</f><v>0</v></c></row>";
    const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(rows)}));
    EXPECT_EQ(cellAt(workbook.sheets[0], "A1").input, std::string("=") + formula);
    return hasWarning(workbook, import_warnings::kSavedResults);
  };
  EXPECT_FALSE(warned("A2+1"));
  EXPECT_FALSE(warned("(B1*2)-C3"));
  EXPECT_TRUE(warned("NOSUCHFUNCTIONATALL(1)"));
  EXPECT_TRUE(warned("\"unclosed"));
  EXPECT_TRUE(warned("1+"));
}

// The check reads each formula shape once: a formula that follows many of a readable shape is
// still read on its own terms wherever its words differ from plain references.
TEST(SheetCells, TheSavedResultsWarningReadsEveryShapeOnItsOwnTerms) {
  const struct {
    const char* formula;
    bool warned;
  } cases[] = {
      {"A7*B7", false},
      {"$A$9*b9", false},
      {"LOG10(A2)", false},             // a function named like a cell
      {"LOG10 (A2)", false},            // a function call across a space
      {"ABC1(A2)", true},               // named like a cell, but no such function
      {"XFE1*B1", false},               // past the last column: a name, which reads
      {"A1*B1(2)", true},
      {"'A1*B1'!C1*B1", false},
      {"\"A1*B1\"&A1", false},
      {"A1*B1+", true},
      {"A1:B", true},                    // a range needs two cells
      {"A1:B2*1", false},
      {"SUM(Data!C1:C49000)", false},
      {"SUM(Q1!C1:C4)", false},
      {"1E+A1", true},                   // an unfinished exponent
  };
  for (const auto& item : cases) {
    std::string rows;
    for (int row = 1; row <= 3; ++row) {
      const std::string r = std::to_string(row);
      rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><f>A" + r + "*B" + r + "</f></c></row>";
    }
    std::string escaped;
    for (const char c : std::string(item.formula)) {
      if (c == '&') escaped += "&amp;";
      else if (c == '"') escaped += "&quot;";
      else escaped += c;
    }
    rows += "<row r=\"4\"><c r=\"A4\"><f>" + escaped + "</f></c></row>";
    const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(rows)}));
    EXPECT_EQ(hasWarning(workbook, import_warnings::kSavedResults), item.warned) << item.formula;
  }
}

// A large sheet's formulas are read in shares of rows on several threads: a formula that needs
// the warning is found in any share, the first row's and the last row's included.
TARNELL_HEAVY_TEST(SheetCells, TheSavedResultsWarningOfALargeSheetFindsAFormulaInAnyShare) {
  constexpr std::int64_t kRows = 30'001;  // two cells a row: past the size read in shares
  const auto sheetWithOddFormulaAt = [](std::optional<std::int64_t> oddRow) {
    Sheet sheet = defaultSheet();
    for (std::int64_t row = 0; row < kRows; ++row) {
      Cell constant;
      constant.input = std::to_string(row);
      sheet.cells.set(Address{row, 0}, constant);
      Cell formula;
      formula.input = oddRow == row ? "=NOSUCHFUNCTIONATALL(A" + std::to_string(row + 1) + ")"
                                    : "=A" + std::to_string(row + 1) + "*2";
      sheet.cells.set(Address{row, 1}, formula);
    }
    return sheet;
  };
  const struct {
    std::optional<std::int64_t> oddRow;
    bool warned;
  } cases[] = {{std::nullopt, false}, {0, true}, {kRows / 4, true}, {kRows / 2 + 1, true}, {kRows - 1, true}};
  for (const auto& item : cases) {
    const Sheet sheet = sheetWithOddFormulaAt(item.oddRow);
    EXPECT_EQ(needsSavedResultsWarning(sheet), item.warned) << item.oddRow.value_or(-1);
  }

  // A stopped operation stops the read, every share of it, and nothing is left running.
  const Sheet sheet = sheetWithOddFormulaAt(std::nullopt);
  auto token = std::make_shared<OperationCancellation>();
  token->stop();
  EXPECT_THROW((void)runWithCancellationToken(token, [&] { return needsSavedResultsWarning(sheet); }),
               UserCancelledError);
}

TEST(SheetCells, TheCellLoopsStopAtAStoppedToken) {
  std::string rows;
  for (int row = 1; row <= 5'000; ++row) rows += "<row><c><v>1</v></c></row>";
  const std::string xml = packagetest::sheetDataXml(rows);
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(minimalPackage().bytes());
  ASSERT_TRUE(archive);
  WorkbookImport import(*archive);
  import.styles.styles = {CellStyle{}};
  Outcome<OpenedSheetPart> part = readSheetPart(*archive, "xl/worksheets/sheet1.xml",
                                                std::make_shared<const ByteBuffer>(xml.begin(), xml.end()));
  ASSERT_TRUE(part);
  SheetImport sheet{pugi::xml_node(), 0, std::move(part).value(), defaultSheet(), {}, {}};

  auto token = std::make_shared<OperationCancellation>();
  token->stop();
  EXPECT_THROW((void)runWithCancellationToken(token, [&] { return readSheetCells(import, sheet); }), UserCancelledError);
  // Without a token the same sheet reads whole.
  SheetImport again{pugi::xml_node(), 0, std::move(sheet.part), defaultSheet(), {}, {}};
  ASSERT_TRUE(readSheetCells(import, again));
  EXPECT_EQ(again.sheet.cells.size(), 5'000u);
}

// The end of sheetData is taken from the last end tag of its name, and the reading of the rows
// confirms it. Where that tag stands elsewhere (in a comment or an element after sheetData),
// the sheet is read again the checked way: the same cells and the same elements around them,
// counted once.
TEST(SheetCells, AnEndTagOfSheetDataElsewhereIsNotTakenForItsEnd) {
  const std::string rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>";
  const std::string merge = "<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells>";
  struct Case {
    std::string part;
    bool guessedWrong;  // the guess differs from the checked bounds (else it is right, or refused)
  };
  const std::vector<Case> cases = {
      {packagetest::sheetDataXml(rows, "", merge + "<!-- </sheetData> -->"), true},
      {packagetest::sheetDataXml(rows, "", merge + "<!-- </sheetData \t> -->"), true},
      {packagetest::sheetDataXml(rows, "", merge + "<extLst><ext uri=\"u\"><sheetData></sheetData></ext></extLst>"), false},
      {packagetest::sheetDataXml(rows + "<!-- </sheetData> -->", "", merge), false},
      {std::string("<x:worksheet xmlns:x=\"") + packagetest::kMainNamespace + "\"><x:sheetData><x:row r=\"1\">"
           "<x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"B1\"><x:v>2</x:v></x:c></x:row></x:sheetData>"
           "<x:mergeCells count=\"1\"><x:mergeCell ref=\"A1:B1\"/></x:mergeCells><!--</x:sheetData>--></x:worksheet>",
       true},
  };
  for (const Case& c : cases) {
    const Workbook workbook = imported(withSheets({c.part}));
    const Sheet& sheet = workbook.sheets[0];
    EXPECT_EQ(cellAt(sheet, "A1").input, "1") << c.part;
    EXPECT_EQ(cellAt(sheet, "B1").input, "2") << c.part;
    EXPECT_EQ(sheet.cells.size(), 2u) << c.part;
    ASSERT_TRUE(sheet.merges && sheet.merges->size() == 1) << c.part;
    EXPECT_EQ((*sheet.merges)[0].end, (Address{0, 1})) << c.part;

    Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(withSheets({c.part}).bytes());
    ASSERT_TRUE(archive);
    Outcome<SharedBytes> bytes = archive->partData("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(bytes);
    Outcome<OpenedSheetPart> guessed = readSheetPart(*archive, "xl/worksheets/sheet1.xml", *bytes, true);
    Outcome<OpenedSheetPart> checked = readSheetPart(*archive, "xl/worksheets/sheet1.xml", *bytes, false);
    ASSERT_TRUE(guessed && checked && guessed->sheetData && checked->sheetData) << c.part;
    EXPECT_FALSE(checked->sheetDataEndGuessed);
    EXPECT_EQ(guessed->sheetDataEndGuessed && guessed->sheetData->endTag != checked->sheetData->endTag, c.guessedWrong)
        << c.part;
  }

  // A sheet read twice is counted once: 100,000 cells here and 100,000 on the next sheet import.
  std::string many;
  many.reserve(4'000'000);
  for (int row = 1; row <= 50'000; ++row) {
    const std::string r = std::to_string(row);
    many += "<row r=\"" + r + "\"><c r=\"A" + r + "\"/><c r=\"B" + r + "\"/></row>";
  }
  const Workbook full = imported(
      withSheets({packagetest::sheetDataXml(many, "", "<!-- </sheetData> -->"), packagetest::sheetDataXml(many)}));
  EXPECT_EQ(full.storedCellCount(), 200'000u);
}

// A sheetData that is not well-formed is refused with the sentence the checked opening of its
// part gives, whichever end of it was guessed.
TEST(SheetCells, BrokenSheetDataIsRefusedAsTheCheckedOpeningRefusesIt) {
  const std::vector<std::string> parts = {
      packagetest::sheetDataXml("<row><c r=\"A1\"><v>1</c></row>"),
      packagetest::sheetDataXml("<row><!-- unclosed </row>"),
      packagetest::sheetDataXml("<row><c r=\"A1\"><v>1</v></c></row>", "", "<!-- </sheetData> -->") + "<x>",
      packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row></sheetData>"),
  };
  for (const std::string& part : parts) {
    Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(withSheets({part}).bytes());
    ASSERT_TRUE(archive);
    Outcome<SharedBytes> bytes = archive->partData("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(bytes);
    Outcome<OpenedSheetPart> checked = readSheetPart(*archive, "xl/worksheets/sheet1.xml", *bytes, false);
    ASSERT_FALSE(checked) << part;
    EXPECT_EQ(refusal(withSheets({part})), checked.error().message) << part;
  }
}

// The same sheet in other encodings reads the same cells: the part is converted for the scan.
TEST(SheetCells, PartsInOtherEncodingsReadTheSameCells) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>caf&#233; &amp; co</v></c><c r=\"B1\"><f>A1&amp;\"!\"</f></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>in&#10;line</t></is></c></row>";
  const std::string utf8 = packagetest::sheetDataXml(rows);
  std::string utf16 = "\xFF\xFE";
  for (const char c : utf8) {
    utf16.push_back(c);
    utf16.push_back('\0');
  }
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                             packagetest::sheetDataXml("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>caf\xE9 &amp; co</v></c></row>");
  const Workbook plain = imported(withSheets({utf8}));
  const Workbook wide = imported(withSheets({utf16}));
  const Workbook narrow = imported(withSheets({latin1}));
  for (const char* key : {"A1", "B1", "C1"}) {
    EXPECT_EQ(cellAt(wide.sheets[0], key).input, cellAt(plain.sheets[0], key).input) << key;
    EXPECT_EQ(cellAt(wide.sheets[0], key).cachedValue, cellAt(plain.sheets[0], key).cachedValue) << key;
  }
  EXPECT_EQ(cellAt(plain.sheets[0], "A1").input, "caf\u00e9 & co");
  EXPECT_EQ(cellAt(plain.sheets[0], "C1").input, "in\nline");
  EXPECT_EQ(cellAt(narrow.sheets[0], "A1").input, "caf\u00e9 & co");
}

TEST(SheetCells, TextThatIsNotUtf8InCellsIsRepairedWithANotice) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row r=\"1\"><c r=\"A1\" t=\"str\"><v>a\xFF<!-- -->b\xC3</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>x\xFE</t></is></c></row>")}));
  EXPECT_EQ(cellAt(workbook.sheets[0], "A1").input, "a\uFFFDb\uFFFD");
  EXPECT_EQ(cellAt(workbook.sheets[0], "B1").input, "x\uFFFD");
  EXPECT_TRUE(hasWarning(workbook, import_warnings::kRepairedText));
  EXPECT_FALSE(hasWarning(imported(withSheets({packagetest::sheetDataXml("<row><c><v>1</v></c></row>")})),
                          import_warnings::kRepairedText));
}

// A Strict namespace declared only on a cell still marks the workbook as in the Strict form.
TEST(SheetCells, AStrictNamespaceInsideSheetDataIsNoted) {
  const Workbook workbook = imported(withSheets({packagetest::sheetDataXml(
      "<row r=\"1\"><s:c xmlns:s=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" r=\"A1\"><s:v>3</s:v></s:c></row>")}));
  EXPECT_EQ(cellAt(workbook.sheets[0], "A1").input, "3");
  EXPECT_TRUE(hasWarning(workbook, import_warnings::kStrictForm));
}

TEST(SheetCells, SheetDataThatIsNotWellFormedIsRefused) {
  const std::vector<std::string> broken = {
      "<row><c r=\"A1\"><v>1</c></row>",
      "<row><c r=\"A1\" t=s><v>1</v></c></row>",
      "<row><!-- unclosed </row>",
      std::string("<row><c><v>1\0</v></c></row>", 28),
      "<row><c><v><?xml version=\"1.0\"?></v></c></row>",
  };
  for (const std::string& rows : broken) {
    const std::string sentence = refusal(withSheets({packagetest::sheetDataXml(rows)}));
    EXPECT_EQ(sentence.rfind(kUnreadableXmlMessage, 0), 0u) << rows << ": " << sentence;
    EXPECT_EQ(sentence.back(), '.') << sentence;
  }
  // Outside sheetData the parser still judges the rest of the part.
  const std::string after = refusal(withSheets({packagetest::sheetDataXml("<row/>", "", "<mergeCells>")}));
  EXPECT_EQ(after.rfind(kUnreadableXmlMessage, 0), 0u) << after;
}

}  // namespace
}  // namespace tarnell
