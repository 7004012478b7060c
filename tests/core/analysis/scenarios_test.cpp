// Scenarios: reading the worksheet's scenarios element, writing it back (round trips through the
// small packages of tests/fixtures: no real workbook of the corpus holds scenarios), and the
// manager's capture, save, apply and delete on workbook values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "analysis/Scenarios.h"
#include "commands/CommandRegistry.h"
#include "model/Address.h"
#include "model/ValueText.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-reader/ScenarioImport.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/ScenarioWriter.h"
#include "package/XmlElements.h"
#include "libreoffice_heap.h"

namespace tarnell {
namespace {

const std::filesystem::path kScenarioFixtures(TARNELL_FIXTURES_DIR);

// Places the given XML between sheetData and pageMargins, where the worksheet schema expects
// scenarios. The writer tests search for the text on either side, so an element inserted at the
// wrong place fails them. Empty input gives a worksheet without scenarios.
std::string scenarioWorksheet(const std::string& inner) {
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>" + inner +
         "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
         "</worksheet>";
}

// Runs the scenario reader alone on a bare sheet, with no package or workbook around it, so
// whatever the result holds came from the XML passed in.
Sheet scenarioRead(const std::string& inner) {
  XmlDocument doc = savetest::parse(scenarioWorksheet(inner));
  Sheet sheet;
  readWorksheetScenarios(sheet, doc.root());
  return sheet;
}

// Builds inputCells elements down column A: a count of 2 gives A1 and A2, both with the same
// value. Distinct addresses keep a case about the number of cells from also being one about
// duplicates.
std::string scenarioInputs(int count, const char* value = "1") {
  std::string cells;
  for (int i = 0; i < count; ++i) cells += "<inputCells r=\"A" + std::to_string(i + 1) + "\" val=\"" + value + "\"/>";
  return cells;
}

// A failed import is recorded with EXPECT, since ASSERT returns without a value and cannot stand
// in a function that returns a Workbook. The caller then gets an empty workbook.
Workbook scenarioOpened(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file;
  return opened ? std::move(opened).value() : Workbook{};
}

TEST(ScenarioImport, EditableDefinitionsReadAndIrregularOnesMarkTheSheet) {
  {
    // One regular element covers the spellings the reader must bring to a common form: $b$2
    // becomes B2, locked="true" and hidden="0" are both read as flags, _x000A_ decodes to a line
    // break, and _x0031_2 decodes to 12. The first scenario states a matching count and the second
    // leaves it out; neither marks the sheet.
    const Sheet sheet = scenarioRead(
        R"(<scenarios current="1" sqref="B2 B3:B4"><scenario name="Best" count="1"><inputCells r="$b$2" val="12"/>)"
        R"(</scenario><scenario name="Worst" locked="true" hidden="0" comment="c_x000A_d"><inputCells r="B2" )"
        R"(val="_x0031_2"/></scenario></scenarios>)");
    ASSERT_TRUE(sheet.scenarios);
    EXPECT_FALSE(sheet.unmodeledScenarios);
    const WorksheetScenarios& read = *sheet.scenarios;
    ASSERT_EQ(read.items.size(), 2U);
    // The file stores current as a zero-based position, while the model holds the id of the
    // scenario. Position 1 is therefore the second item, Worst.
    EXPECT_EQ(read.currentID, read.items[1].id);
    EXPECT_FALSE(read.shownID);
    EXPECT_NE(read.items[0].id, read.items[1].id);
    EXPECT_EQ(read.items[0].inputs[0].address, "B2");
    EXPECT_EQ(read.items[1].inputs[0].value, "12");
    EXPECT_TRUE(read.items[1].locked);
    EXPECT_FALSE(read.items[1].hidden);
    EXPECT_EQ(read.items[1].comment, "c\nd");
    // Rows and columns count from zero and a range holds its first and last cell: B2 becomes {1,1}
    // to {1,1}, and B3:B4 becomes {2,1} to {3,1}.
    EXPECT_EQ(read.results, (std::vector<MergeRange>{{{1, 1}, {1, 1}}, {{2, 1}, {3, 1}}}));
    // The source XML is kept at three levels, the element, the scenario and the input, because the
    // writer starts from it to bring back attributes and spellings as they were stored.
    ASSERT_TRUE(read.sourceXML && read.items[0].sourceXML && read.items[0].inputs[0].sourceXML);
  }
  // A worksheet without the element has no scenarios value, which differs from a value holding an
  // empty list.
  EXPECT_FALSE(scenarioRead("").scenarios);

  // The items number is how many scenarios must still be read although the sheet is marked.
  struct Case {
    const char* name;
    std::string scenarios;
    std::size_t items;
  };
  // Two regular scenarios, so that a case built on them is irregular through its outer attributes
  // alone.
  const std::string two = R"(<scenario name="A">)" + scenarioInputs(1) + R"(</scenario><scenario name="B">)" +
                          scenarioInputs(1) + "</scenario>";
  std::string many;
  for (int i = 0; i < 300; ++i) many += "<scenario name=\"S" + std::to_string(i) + "\">" + scenarioInputs(1) + "</scenario>";
  // Each entry breaks one thing. Entries 0, 6 and 10 are read again by position after the loop, so
  // a new case belongs at the end, or those positions must move with it.
  const std::vector<Case> cases = {
      {"current past the items", "<scenarios current=\"2\">" + two + "</scenarios>", 2},
      {"empty show", "<scenarios show=\"\">" + two + "</scenarios>", 2},
      {"show not a number", "<scenarios show=\"x\">" + two + "</scenarios>", 2},
      {"a value that is not a number", R"(<scenarios><scenario name="A"><inputCells r="A1" val="x"/></scenario></scenarios>)", 1},
      {"a value too large to be finite", R"(<scenarios><scenario name="A"><inputCells r="A1" val="1e999"/></scenario></scenarios>)", 1},
      {"a deleted cell", R"(<scenarios><scenario name="A"><inputCells r="A1" val="1" deleted="1"/></scenario></scenarios>)", 1},
      {"33 changing cells", "<scenarios><scenario name=\"A\">" + scenarioInputs(33) + "</scenario></scenarios>", 1},
      {"a count that differs", "<scenarios><scenario name=\"A\" count=\"3\">" + scenarioInputs(2) + "</scenario></scenarios>", 1},
      {"names equal but for case", R"(<scenarios><scenario name="Best">)" + scenarioInputs(1) +
                                       R"(</scenario><scenario name="best">)" + scenarioInputs(1) + "</scenario></scenarios>", 2},
      {"300 scenarios", "<scenarios>" + many + "</scenarios>", 256},
      {"a malformed result range", "<scenarios sqref=\"A1 nonsense\">" + two + "</scenarios>", 2},
      {"an empty name", "<scenarios><scenario>" + scenarioInputs(1) + "</scenario></scenarios>", 1},
  };
  // An irregular element is neither dropped nor refused on reading: the sheet gets its scenarios
  // and the mark together. The list stops at 256 items, so 300 scenarios give 256, while 33
  // changing cells still count as one scenario that was read.
  for (const Case& c : cases) {
    const Sheet sheet = scenarioRead(c.scenarios);
    ASSERT_TRUE(sheet.scenarios) << c.name;
    EXPECT_EQ(sheet.unmodeledScenarios, true) << c.name;
    EXPECT_EQ(sheet.scenarios->items.size(), c.items) << c.name;
  }
  // The marked reading keeps what it could read: all 33 inputs, the one good range, no current.
  EXPECT_EQ(scenarioRead(cases[6].scenarios).scenarios->items[0].inputs.size(), 33U);
  EXPECT_EQ(scenarioRead(cases[10].scenarios).scenarios->results.size(), 1U);
  EXPECT_FALSE(scenarioRead(cases[0].scenarios).scenarios->currentID);
  // Without a current attribute there is none, and nothing is marked.
  EXPECT_FALSE(scenarioRead("<scenarios>" + two + "</scenarios>").unmodeledScenarios);
}

TEST(ScenarioWriter, ElementsStartFromTheirOwnXml) {
  // The user attribute and the coded name Q_x0031_ show later whether the writer kept the stored
  // XML: the decoded name is Q1, and writing that out afresh would lose the coding.
  Sheet baseline = scenarioRead(
      R"(<scenarios current="0" show="0" sqref="C5 D5:E6"><scenario name="Q_x0031_" locked="true" user="Ann">)"
      R"(<inputCells r="B2" val="_x0031_2"/></scenario><scenario name="Other" user="Bob"><inputCells r="B3" val="4"/>)"
      R"(</scenario></scenarios>)");
  ASSERT_FALSE(baseline.unmodeledScenarios);
  // Writes into a tree that already holds a scenario named old. If that name survives, the writer
  // left the tree alone; if it is gone, the element was replaced. The comparison is between the
  // baseline and the current sheet, not with what the tree contains.
  const auto written = [&baseline](const Sheet& current) {
    XmlDocument doc = savetest::parse(scenarioWorksheet(R"(<scenarios current="0"><scenario name="old"/></scenarios>)"));
    const Outcome<void> done = writeScenarios(baseline, current, doc.root());
    EXPECT_TRUE(done.ok());
    return xmlText(doc.root());
  };
  // Unchanged: the tree is left alone.
  EXPECT_NE(written(baseline).find("name=\"old\""), std::string::npos);

  // Starting from a copy of the baseline keeps the ids and source XML of both scenarios, so the
  // writer can tell an edited scenario from a new one.
  Sheet edited = baseline;
  WorksheetScenarios scenarios = *edited.scenarios;
  scenarios.items[1].inputs[0].value = "5.5";
  scenarios.items[0].locked = false;
  scenarios.shownID = scenarios.items[1].id;
  scenarios.results = {{{4, 2}, {4, 2}}};
  edited.scenarios = scenarios;
  const std::string text = written(edited);
  EXPECT_EQ(text.find("name=\"old\""), std::string::npos);
  // Edited parts change and the rest stays as stored. The flag turns from true to 0 in its old
  // place, the missing count is added after user, and Q_x0031_ and _x0031_2 keep their coding
  // because their decoded text did not change. The shown id becomes position 1, and the single
  // result cell {4,2} is written as the range C5:C5.
  EXPECT_NE(text.find(R"(<scenarios current="0" show="1" sqref="C5:C5"><scenario name="Q_x0031_" locked="0" )"
                      R"(user="Ann" count="1"><inputCells r="B2" val="_x0031_2"/></scenario><scenario name="Other" )"
                      R"(user="Bob" count="1"><inputCells r="B3" val="5.5"/></scenario></scenarios><pageMargins)"),
            std::string::npos)
      << text;

  // A new scenario: name and count only, then its cells; a control character escaped.
  WorksheetScenarios fresh;
  // A scenario without source XML, as one made in the program has. Its false flags and empty
  // comment must produce no attributes, so the expected element carries just name and count.
  fresh.items = {WorkbookScenario{"n", "Tab\tname", {ScenarioInput{"A1", "2.0", std::nullopt}}, false, false, "", {}}};
  Sheet none;
  Sheet gained;
  gained.scenarios = fresh;
  XmlDocument doc = savetest::parse(scenarioWorksheet(""));
  ASSERT_TRUE(writeScenarios(none, gained, doc.root()).ok());
  EXPECT_NE(xmlText(doc.root()).find(R"(<sheetData/><scenarios><scenario name="Tab_x0009_name" count="1">)"
                                     R"(<inputCells r="A1" val="2.0"/></scenario></scenarios><pageMargins)"),
            std::string::npos)
      << xmlText(doc.root());
  // Reading the written tree again closes the circle: the tab went out as _x0009_ and must come
  // back as a tab.
  Sheet reread;
  readWorksheetScenarios(reread, doc.root());
  EXPECT_EQ(reread.scenarios->items[0].name, "Tab\tname");
  // Removing the last scenario removes the element; marked sheets refuse any change.
  ASSERT_TRUE(writeScenarios(gained, none, doc.root()).ok());
  EXPECT_FALSE(firstChildElement(doc.root(), "scenarios"));
  // The mark alone decides the refusal. The baseline's content is entirely regular here, yet a
  // change to it is turned down once the flag is set.
  Sheet marked = baseline;
  marked.unmodeledScenarios = true;
  const Outcome<void> refused = writeScenarios(marked, edited, doc.root());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kUnsupportedScenariosSaveSentence);
}

TEST(ScenarioPackage, FixturesRoundTripThroughOpenEditSaveAndReopen) {
  // In this fixture current and show name different scenarios, so a mix-up of the two ids would be
  // noticed.
  const std::filesystem::path two = kScenarioFixtures / "scenarios-two.xlsx";
  Workbook book = scenarioOpened(two);
  ASSERT_TRUE(book.sheets[0].scenarios);
  const WorksheetScenarios& read = *book.sheets[0].scenarios;
  ASSERT_EQ(read.items.size(), 2U);
  EXPECT_EQ(read.currentID, read.items[0].id);
  EXPECT_EQ(read.shownID, read.items[1].id);
  EXPECT_EQ(read.results.size(), 2U);
  savetest::ScratchFolder folder;
  const savetest::Parts source = savetest::readPackage(two);

  // Saved unchanged (after an edit elsewhere), the worksheet part keeps every byte.
  Workbook other = book;
  // The leading apostrophe enters the text as a literal string. The cell lies on the second sheet,
  // so the first sheet has no change of its own and its part can be compared byte for byte.
  Cell note;
  note.input = "'changed";
  other.sheets[1].setCell(4, 0, note);
  ASSERT_TRUE(saveWorkbook(other, folder.path() / "other.xlsx").ok());
  EXPECT_EQ(savetest::readPackage(folder.path() / "other.xlsx").at("xl/worksheets/sheet1.xml"),
            source.at("xl/worksheets/sheet1.xml"));

  // Edit the first scenario's values: they change; the second keeps its element whole.
  Outcome<WorkbookScenario> edited = editedScenario(read.items[0], "Best", "13, 25", "Created by Ann", true, false);
  // The values come as one comma-separated text in the order of the changing cells, followed by
  // the comment and the locked and hidden flags. The result is a scenario value; the workbook does
  // not hold it until saveScenario puts it in.
  ASSERT_TRUE(edited);
  Outcome<Workbook> saved = saveScenario(*edited, book.sheets[0].id, book);
  ASSERT_TRUE(saved) << saved.error().message;
  const auto target = folder.path() / "edited.xlsx";
  ASSERT_TRUE(saveWorkbook(*saved, target).ok());
  const savetest::Parts after = savetest::readPackage(target);
  const std::string& sheet = after.at("xl/worksheets/sheet1.xml");
  // A changed number is written with a point, so 13 becomes 13.0, while 25 stays without one, in
  // line with the rule that unchanged numbers keep their text. The user attribute is not part of
  // the edit and must survive it.
  EXPECT_NE(sheet.find(R"(<scenario name="Best" locked="1" count="2" user="Ann Example" comment="Created by Ann">)"
                       R"(<inputCells r="B2" val="13.0"/><inputCells r="B3" val="25"/></scenario>)"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find(R"(<scenario name="Worst" count="2" user="Bob Example" comment="Created by Bob">)"
                       R"(<inputCells r="B2" val="5"/><inputCells r="B3" val="8"/></scenario>)"),
            std::string::npos);
  EXPECT_NE(sheet.find(R"(<scenarios current="0" show="1" sqref="C5:C5 D5:E6">)"), std::string::npos);
  // The edited sheet and the content types are left out of the comparison. For the other parts,
  // at() throws if one is missing from the saved package, so the loop also proves that none of
  // them was dropped.
  for (const auto& [name, bytes] : source) {
    if (name == "xl/worksheets/sheet1.xml" || name == "[Content_Types].xml") continue;
    EXPECT_EQ(after.at(name), bytes) << name;
  }
  const Workbook reopened = scenarioOpened(target);
  ASSERT_TRUE(reopened.sheets[0].scenarios);
  EXPECT_EQ(reopened.sheets[0].scenarios->items[0].inputs[0].value, "13.0");
  EXPECT_EQ(reopened.sheets[0].scenarios->items[1].inputs[1].value, "8");

  // Escaped names and values read decoded and are written back as stored.
  Workbook escaped = scenarioOpened(kScenarioFixtures / "scenarios-escaped.xlsx");
  ASSERT_TRUE(escaped.sheets[0].scenarios);
  const WorkbookScenario& plan = escaped.sheets[0].scenarios->items[0];
  EXPECT_EQ(plan.name, "Q1 plan\tb");
  EXPECT_EQ(plan.comment, "line\ntwo");
  EXPECT_EQ(plan.inputs[0].value, "12");
  // Changing just the hidden flag forces this scenario to be written again while its name, comment
  // and value stay equal. That is what shows the coded text, such as _x0031_2 for 12, coming from
  // the stored XML and not from the decoded model.
  WorkbookScenario flagged = plan;
  flagged.hidden = true;
  Outcome<Workbook> hidden = saveScenario(flagged, escaped.sheets[0].id, escaped);
  ASSERT_TRUE(hidden);
  ASSERT_TRUE(saveWorkbook(*hidden, folder.path() / "escaped.xlsx").ok());
  EXPECT_NE(savetest::readPackage(folder.path() / "escaped.xlsx")
                .at("xl/worksheets/sheet1.xml")
                .find(R"(<scenario name="Q_x0031_ plan_x0009_b" count="1" user="Ann" comment="line_x000A_two" )"
                      R"(hidden="1"><inputCells r="B2" val="_x0031_2"/>)"),
            std::string::npos);

  // An unmodelled sheet: read-only in the manager, and a changed copy cannot be saved.
  Workbook unmodeled = scenarioOpened(kScenarioFixtures / "scenarios-unmodeled.xlsx");
  EXPECT_EQ(unmodeled.sheets[0].unmodeledScenarios, true);
  EXPECT_EQ(unmodeled.sheets[0].scenarios->items[0].inputs.size(), 1U);
  // This check is how the manager turns away a marked sheet. It gives the sheet's index when
  // editing is possible and an error sentence when it is not.
  const Outcome<std::size_t> guarded = scenarioSheetIndex(unmodeled.sheets[0].id, unmodeled);
  ASSERT_FALSE(guarded);
  EXPECT_EQ(guarded.error().message, kScenarioUnsupportedSentence);
  // Changes the scenarios directly, past the manager's check, to show that saving has a refusal of
  // its own. The error must come before anything is left at the target path.
  Workbook forced = unmodeled;
  WorksheetScenarios changed = *forced.sheets[0].scenarios;
  changed.items.pop_back();
  forced.sheets[0].scenarios = changed;
  const Outcome<void> refused = saveWorkbook(forced, folder.path() / "refused.xlsx");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kUnsupportedScenariosSaveSentence);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "refused.xlsx"));
}

// --- the manager's operations on workbook values ---

void scenarioPut(Workbook& book, const char* key, const std::string& input) {
  // The key must be a valid address such as B2, since the parsed result is used without a check.
  // The cell is read first and then just its input replaced, so a style it already has is kept.
  const Address at = *parseAddress(key);
  Cell cell = book.sheets[0].cellAt(at.row, at.col);
  cell.input = input;
  book.sheets[0].setCell(at.row, at.col, cell);
}

// Gives the text entered in the cell, not a computed value, so a number applied as 5.0 compares as
// that text.
std::string scenarioInputAt(const Workbook& book, const char* key) {
  const Address at = *parseAddress(key);
  return book.sheets[0].cellAt(at.row, at.col).input;
}

// B2:C3 holds four plain numbers that may be changing cells. D1 holds a formula, for the case
// where a cell must be refused.
Workbook scenarioBook() {
  Workbook book = newWorkbook();
  scenarioPut(book, "B2", "1");
  scenarioPut(book, "C2", "2");
  scenarioPut(book, "B3", "3");
  scenarioPut(book, "C3", "4");
  scenarioPut(book, "D1", "=1+1");
  return book;
}

TEST(ScenarioManager, ChangingCellsAreReadInOrderAndRefusedWithTheirSentences) {
  const Workbook book = scenarioBook();
  const std::string sheet = book.sheets[0].id;
  // A range is read row by row, giving B2, C2, B3, C3. The B3 named again after it adds nothing,
  // so four addresses remain.
  Outcome<std::vector<Address>> cells = parseScenarioChangingCells("B2:C3, B3", sheet, book);
  ASSERT_TRUE(cells);
  EXPECT_EQ(*cells, (std::vector<Address>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  Workbook named = book;
  // The comma in the quoted sheet name must not split the list, while the semicolon after B2 must,
  // which gives two cells.
  named.sheets[0].name = "My, Sheet";
  ASSERT_TRUE(parseScenarioChangingCells("'My, Sheet'!B2;C2", sheet, named));
  EXPECT_EQ(parseScenarioChangingCells("'My, Sheet'!B2;C2", sheet, named)->size(), 2U);

  struct Case {
    const char* text;
    const char* sentence;
  };
  // The size cases differ in how they go over. A1:F6 is 36 cells in one range; A1:D8 is exactly
  // 32, and E1 then makes the 33rd. A1:A50001 gets the same sentence as text that is no range.
  const std::vector<Case> cases = {
      {"", kScenarioNoCellsSentence},
      {"A1:F6", kScenarioOwnSheetSentence},
      {"A1:D8, E1", kScenarioUpTo32Sentence},
      {"A1:A50001", kScenarioRangeSentence},
      {"nonsense!!", kScenarioRangeSentence},
  };
  for (const Case& c : cases) {
    Outcome<std::vector<Address>> refused = parseScenarioChangingCells(c.text, sheet, book);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().message, c.sentence) << c.text;
  }
}

TEST(ScenarioManager, CaptureSaveApplyAndDeleteKeepTheirRules) {
  Workbook book = scenarioBook();
  scenarioPut(book, "B2", "5");
  const std::string sheet = book.sheets[0].id;
  // The addresses {1,1} and {2,1} are B2 and B3. Captured numbers take the form with a point, so
  // the entered 5 is held as 5.0.
  Outcome<WorkbookScenario> captured = captureScenario("  Base  ", {{1, 1}, {2, 1}}, sheet, book);
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->inputs[0].value, "5.0");
  EXPECT_EQ(captured->inputs[1].address, "B3");
  // {0,3} is D1, whose formula cannot be captured as an input value.
  EXPECT_EQ(captureScenario("F", {{0, 3}}, sheet, book).error().message, kScenarioLiteralSentence);
  // A repeated address is an error here, although parseScenarioChangingCells quietly drops
  // repeats: capture expects a list that has already been made distinct.
  EXPECT_EQ(captureScenario("F", {{1, 1}, {1, 1}}, sheet, book).error().message, kScenarioDistinctSentence);

  Outcome<Workbook> saved = saveScenario(*captured, sheet, book);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->sheets[0].scenarios->items[0].name, "Base");
  // The new id makes this another scenario and not an edit of Base, so the name check applies.
  // Names are compared without regard to case, and BASE collides with Base.
  WorkbookScenario twin = *captured;
  twin.id = "other";
  twin.name = "BASE";
  EXPECT_EQ(saveScenario(twin, sheet, *saved).error().message, kScenarioUniqueSentence);
  twin.name = std::string(256, 'n');
  EXPECT_EQ(saveScenario(twin, sheet, *saved).error().message, kScenarioInvalidSentence);

  // The 257th is refused; editing one of 256 is allowed.
  Workbook full = *saved;
  WorksheetScenarios many = *full.sheets[0].scenarios;
  // Starts at 1 because the saved scenario is already in the list: 1 plus 255 added makes 256. Ids
  // and names are distinct, so the count is the single reason for the refusal that follows.
  for (int i = 1; i < 256; ++i) {
    WorkbookScenario item = *captured;
    item.id = "id" + std::to_string(i);
    item.name = "S" + std::to_string(i);
    many.items.push_back(item);
  }
  full.sheets[0].scenarios = many;
  twin.name = "Another";
  EXPECT_EQ(saveScenario(twin, sheet, full).error().message, kScenarioLimitSentence);
  // The renamed item keeps its id, so saving replaces it in place and the list stays at 256.
  WorkbookScenario renamed = many.items[3];
  renamed.name = "Renamed";
  EXPECT_TRUE(saveScenario(renamed, sheet, full));

  // Apply writes the values (style kept) and makes the scenario current.
  Workbook changed = *saved;
  // B2 is moved away from the captured value, so finding 5.0 there afterwards proves that applying
  // wrote the cell.
  scenarioPut(changed, "B2", "9");
  CellStyle bold;
  bold.bold = true;
  Cell styled = changed.sheets[0].cellAt(2, 1);
  styled.setStyle(bold);
  changed.sheets[0].setCell(2, 1, styled);
  Outcome<Workbook> applied = applyScenario(captured->id, sheet, changed);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(scenarioInputAt(*applied, "B2"), "5.0");
  EXPECT_EQ(scenarioInputAt(*applied, "B3"), "3.0");
  EXPECT_TRUE(applied->sheets[0].cellAt(2, 1).style().bold);
  // Applying sets both ids, the current and the shown scenario, to the one applied.
  EXPECT_EQ(applied->sheets[0].scenarios->currentID, captured->id);
  EXPECT_EQ(applied->sheets[0].scenarios->shownID, captured->id);
  // With a formula now in B3, applying is refused so that the formula is not overwritten by a
  // number.
  scenarioPut(changed, "B3", "=B2*2");
  EXPECT_EQ(applyScenario(captured->id, sheet, changed).error().message, kScenarioChangedCellSentence);
  EXPECT_EQ(applyScenario("gone", sheet, changed).error().message, kScenarioUnavailableSentence);

  // Hidden on a protected sheet: not listed, not applied.
  Workbook guarded = *saved;
  WorksheetScenarios hidden = *guarded.sheets[0].scenarios;
  hidden.items[0].hidden = true;
  guarded.sheets[0].scenarios = hidden;
  EditingProtection protection;
  protection.attributes["sheet"] = "1";
  guarded.sheets[0].protection = protection;
  EXPECT_TRUE(visibleScenarios(guarded.sheets[0]).empty());
  // The refusal is the same sentence an unknown id gets, so the caller cannot tell a hidden
  // scenario from one that does not exist.
  EXPECT_EQ(applyScenario(captured->id, sheet, guarded).error().message, kScenarioUnavailableSentence);

  // Deleting the only scenario removes the sheet's scenarios.
  Outcome<Workbook> deleted = deleteScenario(captured->id, sheet, *applied);
  ASSERT_TRUE(deleted);
  // The whole value is gone, not left as an empty list. The writer takes that absence as the sign
  // to remove the element from the worksheet.
  EXPECT_FALSE(deleted->sheets[0].scenarios);

  // An edit needs one value per changing cell; unchanged numbers keep their text.
  EXPECT_EQ(editedScenario(*captured, "Base", "1", "", false, false).error().message, kScenarioValueCountSentence);
  Outcome<WorkbookScenario> edited = editedScenario(*captured, "Base", "5, 7.25", "note", true, false);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->inputs[0].value, "5.0");
  EXPECT_EQ(edited->inputs[1].value, "7.25");

  // A recovered workbook of an older model is refused before anything else.
  Workbook older = book;
  older.source = SharedOptional<ExcelSource>(ExcelSource{});
  EXPECT_EQ(scenarioSheetIndex(sheet, older).error().message, kScenarioOlderModelSentence);
}

TEST(ScenarioManager, TheCommandCapturesAppliesAndDeletesAsNamedSteps) {
  Workbook book = scenarioBook();
  CommandContext context;
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = book.sheets[0].id;
  context.selection = Selection{{1, 1}, {2, 2}};
  // The selection covers B2:C3 and the second area names B3 again. The capture must end with four
  // inputs, so overlapping areas count a cell once.
  context.areas = {context.selection, Selection{{2, 1}, {2, 1}}};
  // The arguments are keyed by the field names of the command's dialog, so these strings must
  // match the command's own exactly.
  context.args = {{"Action", "Capture current inputs"}, {"Scenario name", "Plan"}, {"button", "Capture"}};
  const CommandRegistry& registry = CommandRegistry::shared();
  CommandEffect capture = registry.run("manageScenarios:", context);
  ASSERT_FALSE(capture.refused()) << std::get<Refusal>(capture.change).message;
  EXPECT_EQ(capture.undoName, "Capture Scenario");
  // The command returns a changed workbook and leaves the one in the context as it was. The change
  // holds either a Workbook or a Refusal, which is why the refusal is checked before this get.
  Workbook captured = std::get<Workbook>(capture.change);
  EXPECT_EQ(captured.sheets[0].scenarios->items[0].inputs.size(), 4U);

  scenarioPut(captured, "C3", "40");
  // The context still points to the workbook from before the capture, so the changed one must be
  // put in before the next run; otherwise Plan would not be found.
  context.book = std::make_shared<const Workbook>(captured);
  context.args = {{"Action", "Preview and apply"}, {"Saved scenario", "Plan"}, {"button", "Apply"}};
  CommandEffect apply = registry.run("manageScenarios:", context);
  ASSERT_FALSE(apply.refused());
  EXPECT_EQ(apply.undoName, "Apply Scenario");
  EXPECT_EQ(scenarioInputAt(std::get<Workbook>(apply.change), "C3"), "4.0");
  EXPECT_EQ(apply.status, "Apply \u201CPlan\u201D to 4 changing cells. Other formulas and styling remain in place.");

  // With no saved scenario named, applying is refused even though the workbook holds Plan.
  context.args = {{"Action", "Preview and apply"}, {"button", "Apply"}};
  EXPECT_EQ(std::get<Refusal>(registry.run("manageScenarios:", context).change).message, kScenarioCaptureFirstSentence);
  context.args = {{"Action", "Delete scenario"}, {"Saved scenario", "Plan"}};
  CommandEffect removal = registry.run("manageScenarios:", context);
  EXPECT_EQ(removal.undoName, "Delete Scenario");
  EXPECT_FALSE(std::get<Workbook>(removal.change).sheets[0].scenarios);
}

}  // namespace
}  // namespace tarnell

namespace tarnell {
namespace {

TEST(ScenarioPackage, LibreOfficeReadsTheSavedScenariosBack) {
  // Without the program on the machine the test is skipped, not failed.
  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Workbook book = scenarioOpened(kScenarioFixtures / "scenarios-two.xlsx");
  ASSERT_TRUE(book.sheets[0].scenarios);
  WorksheetScenarios scenarios = *book.sheets[0].scenarios;
  scenarios.items[1].inputs[0].value = "6.5";
  scenarios.items[1].comment = "Revised by Bob";
  Outcome<Workbook> edited = saveScenario(scenarios.items[1], book.sheets[0].id, book);
  ASSERT_TRUE(edited);
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(*edited, saved).ok());
  const std::filesystem::path out = folder.path() / "converted";
  std::filesystem::create_directories(out);
  // HOME and the user profile both point into the scratch folder, so the run neither reads nor
  // changes the user's own settings. The time limit ends a conversion that hangs, and its nonzero
  // exit status then fails the assertion below. A separate output folder keeps the converted file,
  // which has the same name, from replacing the input.
  const std::string command = "cd '" + folder.path().string() + "' && HOME='" + folder.path().string() +
                              "' " + testlibreoffice::kHeapSetting +
                              "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" +
                              (folder.path() / "profile").string() + " --convert-to xlsx --outdir '" + out.string() +
                              "' '" + saved.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Workbook converted = scenarioOpened(out / "saved.xlsx");
  ASSERT_TRUE(converted.sheets[0].scenarios);
  const std::vector<WorkbookScenario>& theirs = converted.sheets[0].scenarios->items;
  const std::vector<WorkbookScenario>& ours = edited->sheets[0].scenarios->items;
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(theirs[i].name, ours[i].name);
    EXPECT_EQ(theirs[i].comment, ours[i].comment);
    ASSERT_EQ(theirs[i].inputs.size(), ours[i].inputs.size()) << ours[i].name;
    for (std::size_t j = 0; j < ours[i].inputs.size(); ++j) {
      EXPECT_EQ(theirs[i].inputs[j].address, ours[i].inputs[j].address);
      // Values are compared as numbers, because another program may write the same number with
      // other text, such as 6.5 as 6.50. Names, comments and addresses must match exactly.
      EXPECT_EQ(doubleFromString(theirs[i].inputs[j].value), doubleFromString(ours[i].inputs[j].value));
    }
  }
}

}  // namespace
}  // namespace tarnell
