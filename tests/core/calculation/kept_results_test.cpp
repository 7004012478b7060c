// Formulas that read another workbook or call a function the engine does not have keep the
// result their file cached: the calculation takes it as the cell's value, a formula reading
// the cell calculates from it, and the save writes it back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "calculation/CalculationResults.h"
#include "calculation/FormulaEngine.h"
#include "calculation/KeptResults.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "../package-writer/save_fixture.h"

namespace tarnell {
namespace {

TEST(KeptResults, FormulasThatReadOtherWorkbooksOrUnknownFunctionsAreTold) {
  const struct {
    const char* formula;
    bool external;
    bool unknown;
  } cases[] = {
      {"=[1]Sheet1!A1", true, false},
      {"='[other.xlsx]Sheet 1'!A1*2", true, false},
      {"=SUM([1]!Total,1)", true, false},
      {"=[other.xlsx]Data!$B$2", true, false},
      {"=Table1[Amount]*2", false, false},
      {"=[@Price]*Sheet1!A1", false, false},
      {"=\"[1]Sheet1!A1\"", false, false},
      {"='Sheet [x]'!A1", false, false},
      {"=SUM(A1:A3)", false, false},
      {"=_xlfn.XLOOKUP(1,A1:A3,B1:B3)", false, false},
      {"=GET.WORKBOOK(1)", false, true},
      {"=_xll.MYADDIN(A1)", false, true},
      {"=_xlfn.NOSUCHFUNCTION(1) & \"ABC(\"", false, true},
      {"=\"GET.CELL(1)\"", false, false},
      // A plain unknown name may be a LET or LAMBDA name: the engine decides.
      {"=NOSUCHFUNCTION(1)", false, false},
      {"=LET(f,LAMBDA(n,n*2),f(5))", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formulaReadsOtherWorkbook(c.formula), c.external) << c.formula;
    EXPECT_EQ(formulaCallsUnknownFunction(c.formula), c.unknown) << c.formula;
  }
  Cell cell;
  cell.input = "=[1]Sheet1!A1";
  EXPECT_FALSE(keptFormulaResult(cell));  // nothing cached: nothing to keep
  cell.cachedValue = "42";
  EXPECT_EQ(keptFormulaResult(cell), Value::number(42));
  cell.setCachedType("str");
  cell.cachedValue = "text";
  EXPECT_EQ(keptFormulaResult(cell), Value::text("text"));
  cell.input = "=A1";
  EXPECT_FALSE(keptFormulaResult(cell));
}

// A package whose A1 reads another workbook and whose A2 calls a macro function, both with
// cached results, and whose B1 and B2 read them.
savetest::Parts keptResultsParts() {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><f>[1]Sheet1!A1</f><v>42</v></c><c r="B1"><f>A1*2</f><v>84</v></c></row>)"
       R"(<row r="2"><c r="A2" t="str"><f>GET.CELL(1,C1)</f><v>kept</v></c><c r="B2" t="str"><f>A2&amp;"!"</f><v>kept!</v></c></row>)"});
  return parts;
}

TEST(KeptResults, TheCachedResultIsCalculatedFromAndSavedUnchanged) {
  const savetest::Parts parts = keptResultsParts();
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  // One unrelated edit, so that the save calculates and rewrites the sheet.
  Cell typed;
  typed.input = "5";
  book.sheets.front().setCell(4, 4, typed);

  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  ASSERT_TRUE(engine.prepared());
  const std::string& id = book.sheets.front().id;
  const auto valueAt = [&](std::int64_t row, std::int64_t col) {
    const CalculatedCell* found = engine.prepared()->find(CellKey{id, Address{row, col}});
    return found ? found->value : Value::blank();
  };
  // The kept cells go to the engine as their values: no error of theirs is calculated (the
  // grid shows the cached result), and the cells that read them calculate from them.
  EXPECT_TRUE(valueAt(0, 0) == Value::blank() || valueAt(0, 0) == Value::number(42));
  EXPECT_TRUE(valueAt(1, 0) == Value::blank() || valueAt(1, 0) == Value::text("kept"));
  EXPECT_EQ(valueAt(0, 1), Value::number(84));
  EXPECT_EQ(valueAt(1, 1), Value::text("kept!"));
  EXPECT_TRUE(keptResultNote(*book.sheets.front().cells.find({0, 0})));
  EXPECT_FALSE(keptResultNote(*book.sheets.front().cells.find({0, 1})));

  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "kept.xlsx";
  const Outcome<void> saved = saveWorkbook(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  const std::string sheet = savetest::readPackage(destination).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(<c r="A1"><f>[1]Sheet1!A1</f><v>42</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="A2" t="str"><f>GET.CELL(1,C1)</f><v>kept</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B1"><f>A1*2</f><v>84</v></c>)"), std::string::npos) << sheet;
}

// A function the engine answers as not implemented yet ("#N/IMPL!") keeps the result its file
// cached in the same way: shown, calculated from and saved unchanged. Without a cached result,
// or once the formula is typed anew, the engine's answer stands.
TEST(KeptResults, AFormulaTheEngineDoesNotImplementKeepsItsCachedResult) {
  const savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1" t="str"><f>INFO("DIRECTORY")</f><v>C:\work\</v></c>)"
       R"(<c r="B1" t="str"><f>A1&amp;"x"</f><v>stale</v></c><c r="C1"><f>LEN(A1)</f><v>1</v></c>)"
       R"(<c r="D1"><f>INFO("ORIGIN")</f></c></row>)"});
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  const std::string id = book.sheets.front().id;
  const auto calculatedIn = [&](const Workbook& workbook) {
    FormulaEngine engine([workbook] { return workbook; });
    engine.calculateNow();
    EXPECT_TRUE(engine.prepared());
    std::vector<Value> values;
    for (std::int64_t col = 0; col < 4; ++col) {
      const CalculatedCell* found = engine.prepared() ? engine.prepared()->find(CellKey{id, Address{0, col}}) : nullptr;
      values.push_back(found ? found->value : Value::blank());
    }
    return values;
  };
  const std::vector<Value> values = calculatedIn(book);
  EXPECT_EQ(values[0], Value::text("C:\\work\\"));
  EXPECT_EQ(values[1], Value::text("C:\\work\\x"));
  EXPECT_EQ(values[2], Value::number(8));
  EXPECT_EQ(values[3], Value::error(kNotImplementedErrorCode));  // nothing cached to keep

  Cell typed;
  typed.input = "5";
  book.sheets.front().setCell(4, 4, typed);
  savetest::ScratchFolder folder;
  const auto destination = folder.path() / "kept.xlsx";
  ASSERT_TRUE(saveWorkbook(book, destination).ok());
  const std::string sheet = savetest::readPackage(destination).at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find(R"(<c r="A1" t="str"><f>INFO("DIRECTORY")</f><v>C:\work\</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="B1" t="str"><f>A1&amp;"x"</f><v>C:\work\x</v></c>)"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find(R"(<c r="C1"><f>LEN(A1)</f><v>8.0</v></c>)"), std::string::npos) << sheet;

  // Typed anew, the formula has no cached result: the engine's answer shows.
  Cell retyped = book.sheets.front().cellAt(0, 0);
  retyped.retype("=INFO(\"DIRECTORY\")");
  book.sheets.front().setCell(0, 0, retyped);
  EXPECT_EQ(calculatedIn(book)[0], Value::error(kNotImplementedErrorCode));
}

// A call of a function the engine does not have (GETPIVOTDATA; "#NAME?" with the engine's note
// that the function is unknown) keeps the result its file cached in the same way; a name that a
// LAMBDA defines is calculated, and a misspelt call whose file cached "#NAME?" stays that error.
TEST(KeptResults, AFunctionTheEngineDoesNotHaveKeepsItsCachedResult) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><f>GETPIVOTDATA("Amount",$C$3)</f><v>3</v></c><c r="B1"><f>A1*2</f><v>1</v></c>)"
       R"(<c r="C1"><f>Twice(4)</f><v>1</v></c><c r="D1" t="e"><f>SUMM(1)</f><v>#NAME?</v></c>)"
       R"(<c r="E1"><f>GETPIVOTDATA("Amount",$C$3)</f></c></row>)"});
  std::string& workbook = parts["xl/workbook.xml"];
  workbook.replace(workbook.find("<calcPr"), 0,
                   R"(<definedNames><definedName name="Twice">LAMBDA(x,x*2)</definedName></definedNames>)");
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(opened) << opened.error().error.message;
  const Workbook book = std::move(opened).value();
  FormulaEngine engine([book] { return book; });
  engine.calculateNow();
  ASSERT_TRUE(engine.prepared());
  std::vector<Value> values;
  std::vector<std::string> notes;
  for (std::int64_t col = 0; col < 5; ++col) {
    const CalculatedCell* found = engine.prepared()->find(CellKey{book.sheets.front().id, Address{0, col}});
    values.push_back(found ? found->value : Value::blank());
    notes.push_back(found ? found->message.str() : std::string());
  }
  EXPECT_EQ(values, (std::vector<Value>{Value::number(3), Value::number(6), Value::number(8), Value::error("#NAME?"),
                                        Value::error("#NAME?")}));
  EXPECT_EQ(notes[0], kKeptResultNote);
  EXPECT_NE(notes[1], kKeptResultNote);
}

// The engine's cause, not its message, tells a call of a function it does not have from a name
// that is not defined: a reworded message keeps the result standing, and a note that only reads
// like the engine's does not, in either reading of the answer.
TEST(KeptResults, AnUnknownFunctionIsToldByTheEnginesCauseNotItsMessage) {
  const auto cellOf = [](const std::string& message, const std::string& cause) {
    const std::string text =
        R"({"cells":[{"sheet":0,"row":1,"column":1,"kind":"error","value":"#NAME?","anchor_row":null,)"
        R"("anchor_column":null,"width":0,"height":0,"dynamic":false,"message":")" +
        message + "\"" + (cause.empty() ? "" : R"(,"cause":")" + cause + "\"") + R"(}],"warnings":[]})";
    // The engine's own form, and the same answer with white space the quick reader does not take.
    std::vector<CalculatedCell> read;
    for (const std::string& form : {text, " " + text}) {
      Outcome<CalculationSnapshot> snapshot = snapshotFromText(form, {"s1"});
      EXPECT_TRUE(snapshot) << form;
      if (!snapshot) return read;
      const CalculatedCell* cell = snapshot->find(CellKey{"s1", Address{0, 0}});
      EXPECT_NE(cell, nullptr) << form;
      if (cell) read.push_back(*cell);
    }
    return read;
  };
  for (const CalculatedCell& cell : cellOf("No function is called GETPIVOTDATA here.", "unknown_function"))
    EXPECT_TRUE(isNotCalculatedResult(cell));
  for (const CalculatedCell& cell : cellOf("Invalid function: GETPIVOTDATA", ""))
    EXPECT_FALSE(isNotCalculatedResult(cell));
  // A cause this program does not know is none.
  for (const CalculatedCell& cell : cellOf("Invalid function: GETPIVOTDATA", "something_else"))
    EXPECT_FALSE(isNotCalculatedResult(cell));
}

}  // namespace
}  // namespace tarnell
