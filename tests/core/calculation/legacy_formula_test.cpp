// Ordinary formulas of a package are calculated as their programs did: a range where one value
// is taken gives the value of its cell in the formula's row or column (implicit intersection).
// Their text and single cached value are saved back as they were read.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaEngine.h"
#include "calculation/LegacyFormula.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"

namespace tarnell {
namespace {

TEST(LegacyFormula, RangesWhereOneValueIsTakenAreIntersected) {
  struct Case {
    const char* formula;
    const char* sent;
  };
  const std::vector<Case> cases = {
      {"=C7+G7:J7", "=C7+@G7:J7"},
      {"=A7:J7*B15", "=@A7:J7*B15"},
      {"=-F10:H10", "=-@F10:H10"},
      {"=K7:K10/B8", "=@K7:K10/B8"},
      {"=IF(A:A>0,1,0)", "=IF(@A:A>0,1,0)"},
      {"=A1:A3", "=@A1:A3"},
      {"=A1:A3%", "=@A1:A3%"},
      {"=(A1:A3)*2", "=(@A1:A3)*2"},
      {"=$A$1:$A$3&\"x\"", "=@$A$1:$A$3&\"x\""},
      {"=\"A1:A3\"&Sheet2!B1:B3", "=\"A1:A3\"&@Sheet2!B1:B3"},
      {"='My Sheet'!A1:A3*2", "=@'My Sheet'!A1:A3*2"},
      {"=1:1+1", "=@1:1+1"},
      {"=Prices*2", "=@Prices*2"},
      {"=Table1[Amount]*2", "=@Table1[Amount]*2"},
      {"=INDEX(A:A,3)+1", "=@INDEX(A:A,3)+1"},
      {"={1,2,3}", "=@{1,2,3}"},
      // A call that may give a reference, with no range written anywhere.
      {"=OFFSET(A1,1,0)*2", "=@OFFSET(A1,1,0)*2"},
      {"=1+INDIRECT(\"B\"&A1)", "=1+@INDIRECT(\"B\"&A1)"},
      {"=Rate", "=@Rate"},
      // A call whose result is an array of its own size gives the single cell its first value.
      {"=_xlfn.SEQUENCE(3)", "=@_xlfn.SEQUENCE(3)"},
      {"=_xlfn._xlws.FILTER(A1:A3,A1:A3>1)+1", "=@_xlfn._xlws.FILTER(A1:A3,A1:A3>1)+1"},
      {"=_xlfn.XLOOKUP(2,A1:A3,B1:C3)", "=@_xlfn.XLOOKUP(2,A1:A3,B1:C3)"},
      {"=SUM(_xlfn._xlws.FILTER(A1:A3,A1:A3>1))", "=SUM(_xlfn._xlws.FILTER(A1:A3,A1:A3>1))"},
      // Operands apart by white space are intersected first; the reference that gives is
      // taken whole, which "@" before its first operand alone would not do.
      {"=Tabelle2!E:F Tabelle2!11:12", "=@(Tabelle2!E:F Tabelle2!11:12)"},
      {"=(C2:D3 D3:E4)", "=(@(C2:D3 D3:E4))"},
      {"=-A:A 3:3*2", "=-@(A:A 3:3)*2"},
      {"=A:B 2:3 B:C+1", "=@(A:B 2:3 B:C)+1"},
      {"=SUM(A:B 2:3)", "=SUM(A:B 2:3)"},
      {"=ROUND(A:A 'My Sheet'!3:3, 1)", "=ROUND(@(A:A 'My Sheet'!3:3), 1)"},
      {"=A1 + B1:B3", "=A1 + @B1:B3"},
      {"=@A:A 3:3", "=@A:A 3:3"},
      // Arguments that take one value intersect; those that take a range keep it.
      {"=SUM(A1:A3)", "=SUM(A1:A3)"},
      {"=SUM(A1:A3*2)", "=SUM(@A1:A3*2)"},
      {"=ROUND(A1:A3,2)", "=ROUND(@A1:A3,2)"},
      {"=VLOOKUP(A:A,B:C,2,FALSE)", "=VLOOKUP(@A:A,B:C,2,FALSE)"},
      {"=COUNTIF(A:A,B:B)", "=COUNTIF(A:A,@B:B)"},
      {"=IF(A1>0,B1:B3,C1:C3)", "=IF(A1>0,@B1:B3,@C1:C3)"},
      {"=SUM(IF(A1>0,B1:B3,C1:C3))", "=SUM(IF(A1>0,B1:B3,C1:C3))"},
      // Array arguments are calculated as arrays, as before.
      {"=SUMPRODUCT(A1:A3*B1:B3)", "=SUMPRODUCT(A1:A3*B1:B3)"},
      {"=SUMPRODUCT((A1:A3>0)*B1:B3)", "=SUMPRODUCT((A1:A3>0)*B1:B3)"},
      // Nothing to do, or something this rewrite leaves as it stands.
      {"=A1+B1*2", "=A1+B1*2"},
      {"=IF(C2>5000,ROUND(C2/7,2),C2-1)", "=IF(C2>5000,ROUND(C2/7,2),C2-1)"},
      {"=LOG10($A$1)+1E+5-\"a:b\"&TRUE", "=LOG10($A$1)+1E+5-\"a:b\"&TRUE"},
      {"=@A1:A3+1", "=@A1:A3+1"},
      {"=Table1[@Amount]*2", "=Table1[@Amount]*2"},
      {"=TRUE", "=TRUE"},
      {"=SUM((A1,B1))", "=SUM((A1,B1))"},
      {"=[1]Sheet1!A1:A3*2", "=[1]Sheet1!A1:A3*2"},
      {"=\"unterminated", "=\"unterminated"},
      {"=SUM(A1:A3", "=SUM(A1:A3"},
  };
  for (const Case& c : cases) EXPECT_EQ(legacyIntersectionForm(c.formula), c.sent) << c.formula;
}

// A call of a function that may give a reference is never taken for one value, however its
// name is written; other calls of single cells are.
// A formula typed here is stored as an ordinary formula only where its readers, taking one
// value of a range at a time, calculate it as it was typed.
TEST(LegacyFormula, TypedFormulasThatWouldReadOtherwiseAsOrdinaryFormulasAreFound) {
  struct Case {
    const char* formula;
    bool differs;
  };
  const std::vector<Case> cases = {
      {"=SUM(B1:B3*C1:C3)", true},        // three products typed, one read back
      {"=SUMPRODUCT(B1:B3*C1:C3)", false},  // its argument takes arrays
      {"=SUM(B1:B3)", false},
      {"=B1*Rate", false},                // Rate is one cell
      {"=B1*Prices", true},               // Prices is several
      {"=SUM(Sheet2!Prices*2)", true},
      {"=SUM(Sheet2!Rate*2)", false},
      {"=A1:A3", false},                  // the whole formula: its one value is the same
      {"=Prices", false},
      {"=MAX(ABS(A1:A3))", true},
      {"=SUM(Table1[Amount]*2)", true},
      {"=[@Amount]*2", false},
      {"=SUM(IF(A1:A3>1,1,0))", true},
      {"=INDEX(A:A,3)+1", false},         // a call is taken to give one value
      {"=_xlfn.XLOOKUP(2,A1:A3,B1:B3)*2", false},
      {"=SUM(A:A 1:1)", false},           // an array argument: nothing is intersected
      {"=1+(A:A 1:1)", true},
      {"=\"A1:A3\"&B1", false},
      {"=SUM({1,2}*2)", true},
      // The header or totals cell of one column is one value, as a row of its own is.
      {"=Tabelle1[[#This Row],[Total]]/Tabelle1[[#Totals],[Total]]", false},
      {"=[@Total]&Sales[[#Headers], [Total]]", false},
      {"=1+Sales[#Totals]", true},                 // the whole totals row
      {"=1+Sales[[#Totals],[Total]:[Share]]", true},
      {"=1+Sales[[#Headers],[#Totals],[Total]]", true},
      {"=1+Sales[[#Data],[Total]]", true},
  };
  const auto single = [](std::string_view name) { return name == "Rate"; };
  for (const Case& c : cases) EXPECT_EQ(ordinaryFormReadsDifferently(c.formula, single), c.differs) << c.formula;
}

TEST(LegacyFormula, CallsThatMayGiveAReferenceAreNeverSingleValues) {
  for (const std::string name : {"INDEX", "OFFSET", "INDIRECT", "ROW", "COLUMN", "TRANSPOSE", "MMULT", "MINVERSE",
                                 "FREQUENCY", "LINEST", "LOGEST", "TREND", "GROWTH", "SEQUENCE", "FILTER", "SORT",
                                 "UNIQUE", "XLOOKUP", "MUNIT", "LET"}) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& written : {name, lower, "_xlfn." + name, "_XLFN._xlws." + lower, "_xll." + name}) {
      EXPECT_FALSE(legacyFormKeepsText("=" + written + "(A1)*2")) << written;
      EXPECT_FALSE(legacyFormKeepsText("=1+IF(A1>0," + written + "(B1),0)")) << written;
    }
  }
  for (const std::string written : {"IF", "round", "_xlfn.XOR", "SUM", "INDEXES", "OFFSET2", "_xlfn.ROWS", "xINDEX"})
    EXPECT_TRUE(legacyFormKeepsText("=" + written + "(A1)*2")) << written;
}

// Every byte, between cells, names, numbers and in text: a formula taken for one value at
// once is one the full rewrite leaves as it stands, and operators and spaces between cells
// never send a formula to that rewrite.
TEST(LegacyFormula, EveryByteIsTakenForSingleValuesOnlyWhereTheRewriteAgrees) {
  for (int b = 1; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    for (const std::string& formula : {"=(A1" + c + "B2)", "=A1" + c + "A3", "=SUM(1" + c + "2)", "=\"a" + c + "\"&B1",
                                       "=Name" + c + "1", "=1E" + c + "5", "=" + c + "A1", "=A1*2" + c}) {
      if (legacyFormKeepsText(formula)) {
        EXPECT_EQ(legacyIntersectionForm(formula), formula) << formula;
      }
    }
  }
  for (char c : std::string_view("+-*/^&=<>%, \t\n\r"))
    EXPECT_TRUE(legacyFormKeepsText(std::string("=(A1") + c + "B2)")) << static_cast<int>(c);
  for (const char* formula : {"=\"x:y!#@[{\"&A1", "=$A$1*1.5e3", "=_xlfn.IF(A1>0,1,0)"})
    EXPECT_TRUE(legacyFormKeepsText(formula)) << formula;
  for (const char* formula : {"=A1:A3", "=Sheet1!A1", "=Table1[x]", "={1,2}", "=#REF!", "=@A1", "=Name*2", "='s'!A1"})
    EXPECT_FALSE(legacyFormKeepsText(formula)) << formula;
}

TEST(LegacyFormula, OnlyOrdinaryAndSharedPackageFormulasAreLegacy) {
  Cell cell;
  cell.input = "=A1:A3*2";
  EXPECT_FALSE(isLegacyFormula(cell));  // typed
  cell.setFormulaKind(kOrdinaryFormulaKind);
  EXPECT_TRUE(isLegacyFormula(cell));
  cell.setFormulaKind("shared");
  EXPECT_TRUE(isLegacyFormula(cell));
  cell.setFormulaKind("array");
  EXPECT_FALSE(isLegacyFormula(cell));
  cell.setFormulaKind(kOrdinaryFormulaKind);
  cell.retype("=A1:A3*2");  // the user typed over it
  EXPECT_FALSE(isLegacyFormula(cell));

  Cell typed;
  typed.input = "=A1:A3*2";
  Cell read = typed;
  read.setFormulaKind(kOrdinaryFormulaKind);
  EXPECT_EQ(requestCellRecord(typed, 0, 3, {}).text, "=A1:A3*2");
  EXPECT_EQ(requestCellRecord(read, 0, 3, {}).text, "=@A1:A3*2");
  // Inside a table, a column without "@" first gains the table's name, then is intersected
  // with the formula's row as the older programs did.
  const std::vector<TableArea> tables{{"Sales", {0, 0}, {9, 4}}};
  read.input = "=[Amount]*2";
  typed.input = "=[Amount]*2";
  EXPECT_EQ(requestCellRecord(read, 3, 4, tables).text, "=@Sales[Amount]*2");
  EXPECT_EQ(requestCellRecord(typed, 3, 4, tables).text, "=Sales[Amount]*2");
}

Workbook legacyOpened(const std::vector<std::uint8_t>& bytes) {
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

std::string legacyCell(const char* ref, const std::string& content) {
  return std::string("<c r=\"") + ref + "\">" + content + "</c>";
}

TEST(LegacyFormula, APackagesOrdinaryFormulasCalculateOneValueEach) {
  // Row 7: A7..J7 = 1..10, K7..K10 = 10..40; F10:H10 = 5, 6, 7; B8 = 4; A9 = -1; B15 = 2.
  std::string row7 = "<row r=\"7\">";
  const char* columns = "ABCDEFGHIJ";
  for (int i = 0; i < 10; ++i)
    row7 += legacyCell((std::string(1, columns[i]) + "7").c_str(), "<v>" + std::to_string(i + 1) + "</v>");
  row7 += legacyCell("K7", "<v>10</v>") + "</row>";
  const std::string data =
      row7 + "<row r=\"8\">" + legacyCell("B8", "<v>4</v>") + legacyCell("K8", "<v>20</v>") +
      legacyCell("L8", "<f>K7:K10/B8</f><v>5</v>") + "</row>" + "<row r=\"9\">" + legacyCell("A9", "<v>-1</v>") +
      legacyCell("K9", "<v>30</v>") + legacyCell("M9", "<f>IF(A:A&gt;0,1,0)</f><v>0</v>") + "</row>" +
      "<row r=\"10\">" + legacyCell("F10", "<v>5</v>") + legacyCell("G10", "<v>6</v>") + legacyCell("H10", "<v>7</v>") +
      legacyCell("K10", "<v>40</v>") + "</row>" + "<row r=\"15\">" + legacyCell("B15", "<v>2</v>") + "</row>" +
      "<row r=\"20\">" + legacyCell("H20", "<f>C7+G7:J7</f><v>11</v>") + "</row>" + "<row r=\"21\">" +
      legacyCell("C21", "<f>A7:J7*B15</f><v>6</v>") + "</row>" + "<row r=\"22\">" +
      legacyCell("G22", "<f>-F10:H10</f><v>-6</v>") + "</row>";
  const Workbook book = legacyOpened(savetest::pack(savetest::twoSheetParts({data})));
  ASSERT_FALSE(book.sheets.empty());
  const Sheet& sheet = book.sheets.front();

  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  const std::optional<CalculationSnapshot>& snapshot = engine.prepared();
  ASSERT_TRUE(snapshot.has_value()) << engine.calculationWarning().value_or("");
  struct Expected {
    const char* cell;
    double value;
    const char* below;  // the next cell down and right, which no spill may reach
    const char* right;
  };
  const std::vector<Expected> expected = {
      {"H20", 11, "H21", "I20"}, {"C21", 6, "C22", "D21"}, {"G22", -6, "G23", "H22"},
      {"L8", 5, "L9", "M8"},     {"M9", 0, "M10", "N9"},
  };
  for (const Expected& e : expected) {
    const Address address = *parseAddress(e.cell);
    const Cell* stored = sheet.cells.find(address);
    ASSERT_NE(stored, nullptr) << e.cell;
    EXPECT_TRUE(isLegacyFormula(*stored)) << e.cell;
    const CalculatedCell* calculated = snapshot->find(CellKey{sheet.id, address});
    ASSERT_NE(calculated, nullptr) << e.cell;
    EXPECT_EQ(calculated->value, Value::number(e.value)) << e.cell << " " << stored->input;
    EXPECT_EQ(snapshot->find(CellKey{sheet.id, *parseAddress(e.below)}), nullptr) << e.cell << " spilled";
    EXPECT_EQ(snapshot->find(CellKey{sheet.id, *parseAddress(e.right)}), nullptr) << e.cell << " spilled";
  }
}

// An ordinary formula of the package, whatever its result's shape where calculated on its own,
// is saved back after an unrelated edit as it was read: its text and its one cached value, no
// array mark, no dynamic-array metadata and nothing spilled into the cells beside it.
TEST(LegacyFormula, ASaveAfterAnUnrelatedEditWritesTheLegacyFormulaBackAsItWas) {
  struct Case {
    const char* formula;  // as the package writes it
    const char* value;    // the value its program cached
  };
  const Case cases[] = {
      {"A1:A3*2", "2"},
      {"_xlfn.SEQUENCE(3)", "1"},
      {"TRANSPOSE(A1:A3)", "1"},
      {"_xlfn._xlws.FILTER(A1:A3,A1:A3&gt;1)", "2"},
      {"SUM(_xlfn._xlws.FILTER(A1:A3,A1:A3&gt;1))", "5"},
      {"_xlfn.XLOOKUP(2,A1:A3,A1:A3)", "2"},
      {"_xlfn._xlws.SORT(A1:A3,1,-1)", "3"},
  };
  for (const Case& c : cases) {
    const std::string formulaCell = std::string("<c r=\"D1\"><f>") + c.formula + "</f><v>" + c.value + "</v></c>";
    const std::string data = "<row r=\"1\"><c r=\"A1\"><v>1</v></c>" + formulaCell +
                             "</row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>";
    Workbook book = legacyOpened(savetest::pack(savetest::twoSheetParts({data})));
    ASSERT_FALSE(book.sheets.empty());
    Cell edit;
    edit.input = "5";
    book.sheets.front().cells.set(Address{0, 5}, edit);  // F1

    savetest::ScratchFolder folder;
    const auto destination = folder.path() / "saved.xlsx";
    const auto saved = saveWorkbook(book, destination);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const savetest::Parts parts = savetest::readPackage(destination);
    const std::string& sheetXml = parts.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheetXml.find(formulaCell), std::string::npos) << c.formula << ": " << sheetXml;
    EXPECT_EQ(sheetXml.find("D2"), std::string::npos) << c.formula << ": " << sheetXml;
    EXPECT_EQ(sheetXml.find("E1"), std::string::npos) << c.formula << ": " << sheetXml;
    EXPECT_EQ(sheetXml.find("t=\"array\""), std::string::npos) << c.formula << ": " << sheetXml;
    EXPECT_EQ(sheetXml.find("cm="), std::string::npos) << c.formula << ": " << sheetXml;
    EXPECT_EQ(parts.count("xl/metadata.xml"), 0u) << c.formula;
  }
}

}  // namespace
}  // namespace tarnell
