#include <gtest/gtest.h>

#include "package/XmlElements.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package-writer/StyleWriter.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// One worksheet, a styles part and a fixed value table: what a rewrite of one sheet needs.
struct RewriteFixture {
  std::string worksheet;
  XmlDocument styles = savetest::parse(
      R"(<styleSheet><fonts count="1"><font/></fonts><fills count="1"><fill/></fills><cellXfs count="1"><xf/></cellXfs></styleSheet>)");
  Sheet baseline = savetest::namedSheet("S", "Sheet1");
  std::map<std::string, Value> calculated;  // by A1 key

  explicit RewriteFixture(const std::string& rows)
      : worksheet("<worksheet><sheetData>" + rows + "</sheetData></worksheet>") {}

  std::string rewrite(const Sheet& sheet) {
    ExcelSheetData data(worksheet);
    ExcelStyleWriter writer(styles.root(), {CellStyle{}});
    const CellValueSource values = [&](const Sheet& s, std::int64_t row, std::int64_t col) {
      const auto found = calculated.find(columnLetters(col) + std::to_string(row + 1));
      if (found != calculated.end()) return found->second;
      const Cell* cell = s.cells.find({row, col});
      return cell ? literalCellValue(*cell) : Value::blank();
    };
    rewriteWorksheetCells(baseline, sheet, changedCellKeys(baseline, sheet), data, writer, values);
    worksheet = data.rewrittenPart().value_or(worksheet);
    return savetest::sheetDataBytes(worksheet);
  }
};

Cell cellWith(std::string input, std::uint64_t location = 0) {
  Cell cell;
  cell.input = std::move(input);
  cell.sourceCellLocation = location;
  return cell;
}

TEST(CellRewrite, ContentIsWrittenByKind) {
  struct Case {
    const char* input;
    std::optional<Value> value;  // the calculation's value when given
    const char* expected;
  };
  const Case cases[] = {
      // A number keeps the text it was typed as, blanks around it dropped.
      {"42", std::nullopt, R"(<c r="A1"><v>42</v></c>)"},
      {" 0012 ", std::nullopt, R"(<c r="A1"><v>0012</v></c>)"},
      {"-3.5E-7", std::nullopt, R"(<c r="A1"><v>-3.5E-7</v></c>)"},
      // Notations some readers may not take are written in the shortest form.
      {"+.5e1", std::nullopt, R"(<c r="A1"><v>5</v></c>)"},
      {"7.", std::nullopt, R"(<c r="A1"><v>7</v></c>)"},
      {"abc", std::nullopt, R"(<c r="A1" t="inlineStr"><is><t xml:space="preserve">abc</t></is></c>)"},
      {"TRUE", std::nullopt, R"(<c r="A1" t="b"><v>1</v></c>)"},
      {"=UPPER(\"x\")", Value::text("X"), R"(<c r="A1" t="str"><f>UPPER("x")</f><v>X</v></c>)"},
      {"=A2=1", Value::boolean(true), R"(<c r="A1" t="b"><f>A2=1</f><v>1</v></c>)"},
      {"=1/0", Value::error("#DIV/0!"), R"(<c r="A1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"},
      {"=FOO()", Value::error("#N/IMPL!"), R"(<c r="A1"><f>FOO()</f></c>)"},
      {"", std::nullopt, R"(<c r="A1"/>)"},
  };
  for (const Case& c : cases) {
    RewriteFixture fixture(R"(<row r="1"><c r="A1"><f>OLD()</f><v>3</v></c></row>)");
    fixture.baseline.cells.set({0, 0}, cellWith("=OLD()", 1));
    if (c.value) fixture.calculated["A1"] = *c.value;
    Sheet sheet = fixture.baseline;
    if (*c.input) sheet.cells.set({0, 0}, cellWith(c.input, 1));
    else sheet.cells.erase({0, 0});
    const std::string written = fixture.rewrite(sheet);
    // A cleared cell keeps its element with the default style's index.
    const std::string expected = *c.input ? std::string("<sheetData><row r=\"1\">") + c.expected + "</row></sheetData>"
                                          : R"(<sheetData><row r="1"><c r="A1" s="1"/></row></sheetData>)";
    EXPECT_EQ(written, expected) << c.input;
  }
}

// A cell the sheet no longer stores keeps its element, empty, in the style the sheet shows
// there: the workbook's normal style (cell format 0) or its row's, never a new format.
TEST(CellRewrite, ACellNoLongerStoredTakesTheStyleTheSheetShowsThere) {
  RewriteFixture fixture(R"(<row r="1"><c r="A1" s="1"><v>3</v></c></row><row r="2"><c r="A2" s="1"><v>4</v></c></row>)");
  fixture.styles = savetest::parse(
      R"(<styleSheet><fonts count="1"><font/></fonts><cellXfs count="3"><xf/><xf fontId="0"/><xf fillId="0"/></cellXfs></styleSheet>)");
  CellStyle normal;
  normal.fontName = "Calibri";
  normal.fontSize = 11;
  normal.sourceStyleID = 0;
  CellStyle bold = normal;
  bold.bold = true;
  bold.sourceStyleID = 1;
  CellStyle rowStyle = normal;
  rowStyle.fill = "#FFFF00";
  rowStyle.sourceStyleID = 2;
  fixture.baseline.defaultStyle = normal;
  fixture.baseline.rowStyles = IndexMap<CellStyle>{{"1", rowStyle}};
  for (std::int64_t row : {0, 1}) {
    Cell cell = cellWith(row == 0 ? "3" : "4", 1 + static_cast<std::uint64_t>(row) * (1u << 14));
    cell.setStyle(bold);
    fixture.baseline.cells.set({row, 0}, cell);
  }
  Sheet sheet = fixture.baseline;
  sheet.cells.erase({0, 0});
  sheet.cells.erase({1, 0});
  ExcelSheetData data(fixture.worksheet);
  ExcelStyleWriter writer(fixture.styles.root(), {normal, bold, rowStyle});
  rewriteWorksheetCells(fixture.baseline, sheet, changedCellKeys(fixture.baseline, sheet), data, writer,
                        [](const Sheet&, std::int64_t, std::int64_t) { return Value::blank(); });
  EXPECT_EQ(savetest::sheetDataBytes(data.rewrittenPart().value_or(fixture.worksheet)),
            R"(<sheetData><row r="1"><c r="A1" s="0"/></row><row r="2"><c r="A2" s="2"/></row></sheetData>)");
  EXPECT_FALSE(writer.changed());
}

// A text typed after an apostrophe carries the quote prefix in its format, whether or not the
// text needs the apostrophe to stay text; the text itself never holds it. Other content drops
// the mark.
TEST(CellRewrite, ApostropheTextsAreMarkedByTheirFormat) {
  const struct {
    const char* before;  // the source cell's style index, its xf quoted when 1
    const char* input;
    const char* expected;
  } cases[] = {
      {"0", "'hello", R"(<c r="A1" s="2" t="inlineStr"><is><t xml:space="preserve">hello</t></is></c>)"},
      {"0", "'42", R"(<c r="A1" s="2" t="inlineStr"><is><t xml:space="preserve">42</t></is></c>)"},
      {"0", "hello", R"(<c r="A1" s="0" t="inlineStr"><is><t xml:space="preserve">hello</t></is></c>)"},
      {"1", "'hello", R"(<c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">hello</t></is></c>)"},
      {"1", "hello", R"(<c r="A1" s="2" t="inlineStr"><is><t xml:space="preserve">hello</t></is></c>)"},
      {"1", "42", R"(<c r="A1" s="2"><v>42</v></c>)"},
  };
  for (const auto& c : cases) {
    RewriteFixture fixture(std::string(R"(<row r="1"><c r="A1" s=")") + c.before + R"("><v>1</v></c></row>)");
    fixture.styles = savetest::parse(
        R"(<styleSheet><fonts count="1"><font/></fonts><cellXfs count="2"><xf/><xf quotePrefix="1"/></cellXfs></styleSheet>)");
    fixture.baseline.cells.set({0, 0}, cellWith("1", 1));
    Sheet sheet = fixture.baseline;
    sheet.cells.set({0, 0}, cellWith(c.input, 1));
    EXPECT_EQ(fixture.rewrite(sheet), std::string("<sheetData><row r=\"1\">") + c.expected + "</row></sheetData>")
        << c.before << " " << c.input;
    const std::vector<pugi::xml_node> xfs = childElements(firstChildElement(fixture.styles.root(), "cellXfs"), "xf");
    if (xfs.size() == 3) {
      EXPECT_EQ(std::string_view(xfs[2].attribute("quotePrefix").value()), c.before[0] == '0' ? "1" : "") << c.input;
    }
  }
}

TEST(CellRewrite, InternalErrorConstantsAreNeverWritten) {
  RewriteFixture fixture(R"(<row r="1"><c r="A1"><v>3</v></c><c r="B1"/></row>)");
  fixture.baseline.cells.set({0, 0}, cellWith("3", 1));
  Sheet sheet = fixture.baseline;
  Cell internal = cellWith("3", 1);
  internal.setErrorCode("#CIRC!");
  sheet.cells.set({0, 0}, internal);
  Cell ordinary = cellWith("#N/A");
  ordinary.setErrorCode("#N/A");
  sheet.cells.set({0, 1}, ordinary);
  EXPECT_EQ(fixture.rewrite(sheet), R"(<sheetData><row r="1"><c r="A1"/><c r="B1" t="e"><v>#N/A</v></c></row></sheetData>)");
}

TEST(CellRewrite, StyleOnlyChangeKeepsTheContent) {
  RewriteFixture fixture(R"(<row r="1"><c r="A1" t="s"><f>X</f><v>0</v></c></row>)");
  fixture.baseline.cells.set({0, 0}, cellWith("=X", 1));
  Sheet sheet = fixture.baseline;
  Cell cell = *sheet.cells.find({0, 0});
  CellStyle bold;
  bold.bold = true;
  cell.setStyle(bold);
  sheet.cells.set({0, 0}, cell);
  EXPECT_EQ(fixture.rewrite(sheet), R"(<sheetData><row r="1"><c r="A1" t="s" s="1"><f>X</f><v>0</v></c></row></sheetData>)");
}

// A cell that differs from the part only in its cached result (every formula of a sheet whose
// rows moved) is left as the part holds it, while one whose element must change for the same
// difference is still written: a cell without a style of its own in a styled row names its
// style, and a cell the part left unnumbered is numbered as every unasked cell is.
TEST(CellRewrite, CellsDifferingOnlyInCachedResultsAreLeftAsThePartHoldsThem) {
  struct Case {
    const char* rows;
    bool styledRow;  // row 1 has a style of its own
    const char* expected;
  };
  const Case cases[] = {
      {R"(<row r="1"><c r="A1"><f>X</f><v></v></c><c r='B1' s="0"><v>2</v></c></row>)", false,
       R"(<sheetData><row r="1"><c r="A1"><f>X</f><v></v></c><c r='B1' s="0"><v>2</v></c></row></sheetData>)"},
      {R"(<row r="1"><c><f>X</f><v></v></c><c r="B1"><v>2</v></c></row>)", false,
       R"(<sheetData><row r="1"><c r="A1"><f>X</f><v/></c><c r="B1"><v>2</v></c></row></sheetData>)"},
      {R"(<row r="1"><c r="A1"><f>X</f><v></v></c><c r="B1" s="0"><v>2</v></c></row>)", true,
       R"(<sheetData><row r="1"><c r="A1" s="1"><f>X</f><v/></c><c r="B1" s="0"><v>2</v></c></row></sheetData>)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.rows);
    RewriteFixture fixture(test.rows);
    if (test.styledRow) {
      CellStyle filled;
      filled.fill = "#FFFF00";
      fixture.baseline.rowStyles = IndexMap<CellStyle>{{"0", filled}};
    }
    for (std::int64_t col : {0, 1}) {
      Cell cell = cellWith(col == 0 ? "=X" : "2", 1 + static_cast<std::uint64_t>(col));
      cell.cachedValue = std::string();
      fixture.baseline.cells.set({0, col}, cell);
    }
    Sheet sheet = fixture.baseline;
    for (std::int64_t col : {0, 1}) {
      Cell cell = *sheet.cells.find({0, col});
      cell.cachedValue.reset();
      sheet.cells.set({0, col}, cell);
    }
    ASSERT_EQ(changedCellKeys(fixture.baseline, sheet).size(), 2u);
    EXPECT_EQ(fixture.rewrite(sheet), test.expected);
  }
}

TEST(CellRewrite, RichRunsAreWrittenWhileTheyStillSpellTheText) {
  RewriteFixture fixture(R"(<row r="1"/>)");
  Sheet sheet = fixture.baseline;
  Cell cell = cellWith("ab");
  CellStyle italic;
  italic.italic = true;
  italic.fontName.emplace("Carlito");
  cell.setRichRuns(std::vector<RichRun>{{"a", internStyle(CellStyle{})}, {"b", internStyle(italic)}});
  sheet.cells.set({0, 0}, cell);
  EXPECT_EQ(fixture.rewrite(sheet),
            R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><r><rPr><rFont val="Carlito"/><sz val="11.0"/><b val="0"/><i val="0"/><strike val="0"/><u val="none"/><color rgb="FF243931"/></rPr><t xml:space="preserve">a</t></r><r><rPr><rFont val="Carlito"/><sz val="11.0"/><b val="0"/><i val="1"/><strike val="0"/><u val="none"/><color rgb="FF243931"/></rPr><t xml:space="preserve">b</t></r></is></c></row></sheetData>)");

  RewriteFixture edited(R"(<row r="1"/>)");
  Sheet changed = edited.baseline;
  cell.input = "abc";
  changed.cells.set({0, 0}, cell);
  EXPECT_EQ(edited.rewrite(changed),
            R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">abc</t></is></c></row></sheetData>)");
}

TEST(CellRewrite, LegacyArrayFormulasRefuseContentEditsSharedOnesDoNot) {
  struct Case {
    const char* kind;
    std::optional<bool> dynamic;
    bool refused;
  };
  const Case cases[] = {{"shared", std::nullopt, false}, {"array", std::nullopt, true}, {"array", true, false}};
  for (const Case& c : cases) {
    RewriteFixture fixture(R"(<row r="1"><c r="A1"><f t="shared" si="0">B1</f></c></row>)");
    Cell base = cellWith("=B1", 1);
    base.setFormulaKind(c.kind);
    base.dynamicArray = c.dynamic;
    fixture.baseline.cells.set({0, 0}, base);
    Sheet sheet = fixture.baseline;
    Cell edited = base;
    edited.input = "=B1+1";
    sheet.cells.set({0, 0}, edited);
    bool refused = false;
    try {
      fixture.rewrite(sheet);
    } catch (const PackageWriteError& error) {
      refused = true;
      EXPECT_EQ(error.error().message, kSharedFormulaEditMessage);
    }
    EXPECT_EQ(refused, c.refused) << c.kind;
  }
}

// A shared group B1:C3 (si 0, anchor B1) and a one-column group E1:E3 (si 1). Editing a cell
// takes it out of its group; editing an anchor hands the group to the first member left, and a
// member left of the new anchor gets its own formula. Every member left keeps its result.
TEST(CellRewrite, EditedSharedFormulaCellsLeaveTheirGroupAndTheRestKeepIt) {
  const std::string rows =
      R"(<row r="1"><c r="B1"><f t="shared" ref="B1:C3" si="0">A1*2</f><v>2</v></c><c r="C1"><f t="shared" si="0"/><v>4</v></c>)"
      R"(<c r="E1"><f t="shared" ref="E1:E3" si="1">A1+1</f><v>2</v></c></row>)"
      R"(<row r="2"><c r="B2"><f t="shared" si="0"/><v>4</v></c><c r="C2"><f t="shared" si="0"/><v>8</v></c>)"
      R"(<c r="E2"><f t="shared" si="1"/><v>3</v></c></row>)"
      R"(<row r="3"><c r="B3"><f t="shared" si="0"/><v>6</v></c><c r="C3"><f t="shared" si="0"/><v>12</v></c>)"
      R"(<c r="E3"><f t="shared" si="1"/><v>4</v></c></row>)";
  const std::map<std::string, std::string> inputs = {{"B1", "=A1*2"}, {"C1", "=B1*2"}, {"B2", "=A2*2"},
                                                     {"C2", "=B2*2"}, {"B3", "=A3*2"}, {"C3", "=B3*2"},
                                                     {"E1", "=A1+1"}, {"E2", "=A2+1"}, {"E3", "=A3+1"}};
  const auto fixtureFor = [&] {
    RewriteFixture fixture(rows);
    for (const auto& [key, input] : inputs) {
      Cell cell = cellWith(input);
      cell.setFormulaKind("shared");
      fixture.baseline.cells.set(*parseAddress(key), cell);
    }
    return fixture;
  };
  struct Case {
    std::vector<const char*> edited;
    const char* expected;
  };
  const Case cases[] = {
      // A member in the middle: the group is untouched around it.
      {{"E2"},
       R"(<c r="E1"><f t="shared" ref="E1:E3" si="1">A1+1</f><v>2</v></c>)"
       R"(</row><row r="2"><c r="B2"><f t="shared" si="0"/><v>4</v></c><c r="C2"><f t="shared" si="0"/><v>8</v></c><c r="E2"><v>9</v></c>)"},
      // The anchor of a column: the next member takes the group.
      {{"E1"},
       R"(<c r="E1"><v>9</v></c></row><row r="2"><c r="B2"><f t="shared" si="0"/><v>4</v></c><c r="C2"><f t="shared" si="0"/><v>8</v></c>)"
       R"(<c r="E2"><f t="shared" si="1" ref="E2:E3">A2+1</f><v>3</v></c></row><row r="3"><c r="B3"><f t="shared" si="0"/><v>6</v></c>)"
       R"(<c r="C3"><f t="shared" si="0"/><v>12</v></c><c r="E3"><f t="shared" si="1"/><v>4</v></c>)"},
      // The anchor of a block and its neighbour below: C1 takes the group for C1:C3; B3 is
      // left of it and gets its own formula.
      {{"B1", "B2"},
       R"(<c r="B1"><v>9</v></c><c r="C1"><f t="shared" si="0" ref="C1:C3">B1*2</f><v>4</v></c>)"},
  };
  for (const Case& c : cases) {
    RewriteFixture fixture = fixtureFor();
    Sheet sheet = fixture.baseline;
    for (const char* key : c.edited) sheet.cells.set(*parseAddress(key), cellWith("9"));
    const std::string written = fixture.rewrite(sheet);
    EXPECT_NE(written.find(c.expected), std::string::npos) << c.edited.front() << "\n" << written;
    if (std::string(c.edited.front()) == "B1") {
      EXPECT_NE(written.find(R"(<c r="B3"><f>A3*2</f><v>6</v></c>)"), std::string::npos) << written;
      EXPECT_NE(written.find(R"(<c r="C3"><f t="shared" si="0"/><v>12</v></c>)"), std::string::npos) << written;
    }
  }
}

TEST(CellRewrite, MovedInCellsAreWrittenFromTheModelAndBadKeysSkipped) {
  RewriteFixture fixture(R"(<row r="1"><c r="A1" s="0" cm="2"><v>1</v><extLst/></c></row>)");
  fixture.baseline.cells.set({0, 0}, cellWith("1", 1));
  Sheet sheet = fixture.baseline;
  sheet.cells.set({0, 0}, cellWith("1", 5));
  EXPECT_EQ(fixture.rewrite(sheet), R"(<sheetData><row r="1"><c r="A1" s="1"><v>1</v></c></row></sheetData>)");
}

TEST(WriterSupport, ChangedKeysMovedLocationsAndSheetIndexes) {
  Sheet baseline = savetest::namedSheet("S", "S");
  baseline.cells.set({0, 0}, cellWith("1", 1));
  baseline.cells.set({0, 1}, cellWith("2", 2));
  baseline.cells.set({0, 2}, cellWith("3", 3));
  Sheet sheet = baseline;
  sheet.cells.erase({0, 1});
  sheet.cells.set({0, 2}, cellWith("3", 77));
  sheet.cells.set({0, 3}, cellWith("4", ~std::uint64_t{0}));
  EXPECT_EQ(changedCellKeys(baseline, sheet), (std::set<std::string>{"B1", "C1", "D1"}));
  EXPECT_EQ(changedCellKeys({"A1", "B1", "Z9", "bad"}, baseline, sheet), (std::set<std::string>{"B1"}));
  EXPECT_EQ(movedCellSourceLocations({"A1", "B1", "C1", "D1"}, sheet, baseline), (std::vector<std::uint64_t>{77}));
  // The same cells by address, in address order; moved cells' locations still in key order
  // (A10 before A9), as the keys gave them.
  EXPECT_EQ(changedCellAddresses(baseline, sheet), (std::vector<Address>{{0, 1}, {0, 2}, {0, 3}}));
  sheet.cells.set({8, 0}, cellWith("5", 90));
  sheet.cells.set({9, 0}, cellWith("6", 100));
  sheet.cells.set({1, 27}, cellWith("7", 272));
  const std::vector<Address> changed = changedCellAddresses(baseline, sheet);
  EXPECT_TRUE(std::is_sorted(changed.begin(), changed.end()));
  std::set<std::string> keys;
  for (const Address& at : changed) keys.insert(cellKey(at));
  EXPECT_EQ(keys, changedCellKeys(baseline, sheet));
  EXPECT_EQ(movedCellSourceLocations(changed, sheet, baseline), movedCellSourceLocations(keys, sheet, baseline));
  EXPECT_EQ(movedCellSourceLocations(changed, sheet, baseline), (std::vector<std::uint64_t>{100, 90, 272, 77}));
  Workbook book;
  book.sheets = {savetest::namedSheet("a", "A"), savetest::namedSheet("b", "B"), savetest::namedSheet("c", "C")};
  EXPECT_EQ(sheetIndexText(std::string("c"), book), "2");
  EXPECT_FALSE(sheetIndexText(std::string("zz"), book));
  EXPECT_FALSE(sheetIndexText(std::nullopt, book));
}

}  // namespace
}  // namespace tarnell
