// Sparkline groups through a real file: a small workbook made from a corpus file with one
// sparkline group (colour elements, a theme colour, a revision uid) saved unchanged, edited,
// moved and reopened; and a group kept with an attribute the model does not hold, which
// refuses every change and stays as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "package-reader/ExcelImport.h"
#include "package-reader/SparklineImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "sparklines/SparklineEditing.h"
#include "sparklines/SparklineMessages.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"

namespace tarnell {
namespace {

namespace sp = sparklines;

// The fixtures come from a folder fixed at build time. There is no skip for a missing one, unlike
// the corpus tests, so an absent file shows up as a failed open.
const std::filesystem::path kSparklineFixtures(TARNELL_FIXTURES_DIR);
// The part that holds the first sheet of the fixtures, where their sparkline group is stored.
constexpr const char* kSparklineSheetPart = "xl/worksheets/sheet1.xml";

// Cuts out the extension list with both its tags, so that two saves can be compared on that
// stretch alone while the cells around it differ. The 9 added to the end is the length of the
// closing tag. The result is empty when either tag is missing.
std::string sparklineRoundTripExtension(const std::string& part) {
  const std::size_t start = part.find("<extLst>");
  const std::size_t end = part.find("</extLst>");
  if (start == std::string::npos || end == std::string::npos) return {};
  return part.substr(start, end + 9 - start);
}

// Holds the open, save and read steps the tests share. GoogleTest builds a new fixture object for
// each test, so every test has its own scratch folder and two tests can both save a file named
// cell.xlsx.
class SparklineRoundTrip : public ::testing::Test {
 protected:
  // A fatal assertion cannot be used in a function that returns a value, so a failed import is
  // recorded and an empty workbook is returned. Tests that index into sheets rely on the import
  // having worked.
  Workbook open(const std::filesystem::path& file) {
    ImportOutcome opened = importExcelWorkbook(file.string());
    EXPECT_TRUE(opened);
    return opened ? *opened : Workbook{};
  }
  Workbook openFixture(const char* name) { return open(kSparklineFixtures / name); }
  // Writes into the scratch folder and returns the path even when the save failed; the failure is
  // recorded with its message. The workbook is taken as const, so one book can be saved several
  // times under different names.
  std::filesystem::path save(const Workbook& book, const std::string& name) {
    const std::filesystem::path out = scratch.path() / name;
    const Outcome<void> saved = saveWorkbook(book, out);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return out;
  }
  // Reads the first sheet and no other; the duplicate test asks for the second sheet itself.
  static std::vector<sp::SparklineGroup> groups(const Workbook& book) { return sp::sheetSparklineGroups(book.sheets[0]); }

  savetest::ScratchFolder scratch;
};

TEST_F(SparklineRoundTrip, TheGroupReadsAndAnUnchangedSaveKeepsEveryByte) {
  const Workbook book = openFixture("sparklines-60509.xlsx");
  ASSERT_EQ(book.sheets.size(), 3u);
  // The flag is absent, not false, when the reader could take in everything about the sheet's
  // groups. It is what separates this fixture from the preserved one.
  EXPECT_FALSE(book.sheets[0].unmodeledSparklines.has_value());
  const std::vector<sp::SparklineGroup> read = groups(book);
  ASSERT_EQ(read.size(), 1u);
  const sp::SparklineGroup& group = read[0];
  // The text after the assertion is evaluated only when it fails, so the optional is not read
  // while it is empty.
  EXPECT_FALSE(group.unsupported) << *group.unsupported;
  EXPECT_EQ(group.type, "line");
  EXPECT_EQ(group.emptyCells, "gap");
  EXPECT_TRUE(group.markers && group.high && !group.low);
  ASSERT_EQ(group.lines.size(), 1u);
  EXPECT_EQ(group.lines[0].location, "K3");
  EXPECT_EQ(group.lines[0].formula, "Sheet1!C3:J3");
  EXPECT_EQ(group.colors.at("colorNegative"), "#D00000");
  EXPECT_NE(group.colors.at("colorSeries"), "#176B57");  // the theme colour, darkened
  // Right after reading, the remembered source colours equal the current ones. An edit changes
  // just the current colours, and that leaves a difference between the two.
  EXPECT_EQ(group.sourceColors, std::optional(group.colors));
  EXPECT_TRUE(sp::validateSparklineGroup(group, book.sheets[0], book));

  const savetest::Parts source = savetest::readPackage(kSparklineFixtures / "sparklines-60509.xlsx");
  // Compares the contents of all parts of the package, not just the sheet, so an untouched
  // workbook may not have any part written differently.
  EXPECT_EQ(savetest::readPackage(save(book, "same.xlsx")), source);
  // A cell edit rewrites the sheet, never its sparkline extension.
  Workbook edited = book;
  // Row 2 and column 1 counted from 0 are B3, which lies outside both the sparkline's cell K3 and
  // its source C3:J3. The sheet part must be written anew while the group has no reason to change.
  Cell cell;
  cell.input = "Revenue";
  edited.sheets[0].setCell(2, 1, std::move(cell));
  const savetest::Parts parts = savetest::readPackage(save(edited, "cell.xlsx"));
  EXPECT_EQ(sparklineRoundTripExtension(parts.at(kSparklineSheetPart)),
            sparklineRoundTripExtension(source.at(kSparklineSheetPart)));
}

// Two changes are made one after the other, a changed group and a new one. The saved text is
// checked first and then the model read back from it, so a fault can be placed on the writing or
// the reading side.
TEST_F(SparklineRoundTrip, AnEditedGroupAndANewOneReopenEqual) {
  Workbook book = openFixture("sparklines-60509.xlsx");
  const std::string sheetID = book.sheets[0].id;
  // A copy of the group that keeps its id, by which the original is found and replaced below.
  sp::SparklineGroup group = groups(book)[0];
  group.type = "column";
  group.colors["colorSeries"] = "#FF0000";
  group.axis = true;
  group.minType = "custom";
  group.minimum = 1000;
  // The editing functions return a new workbook and leave the given one alone, so later steps have
  // to go on from the result.
  Outcome<Workbook> edited = sp::replaceSparklineGroups(group, group.id, sheetID, book);
  ASSERT_TRUE(edited) << edited.error().message;
  // Zero-based positions: the source is C2:J2 and the sparkline goes into K2, one row above the
  // one from the file.
  Outcome<sp::SparklineGroup> created =
      sp::createSparklines(MergeRange{Address{1, 2}, Address{1, 9}}, Address{1, 10}, true, "stacked", book.sheets[0]);
  ASSERT_TRUE(created);
  // No id to replace means the group is added. It is applied to the result of the first edit;
  // starting from the original book would lose the changed group.
  edited = sp::replaceSparklineGroups(*created, std::nullopt, sheetID, *edited);
  ASSERT_TRUE(edited) << edited.error().message;

  const std::filesystem::path file = save(*edited, "edited.xlsx");
  const std::string part = savetest::readPackage(file).at(kSparklineSheetPart);
  // The changed colour replaces the theme element in its place; the uid read stays and the
  // new group gets one, since the file uses them.
  EXPECT_NE(part.find(R"(<x14:colorSeries rgb="FFFF0000"/><x14:colorNegative rgb="FFD00000"/>)"), std::string::npos) << part;
  EXPECT_EQ(part.find("theme=\"4\""), std::string::npos);
  EXPECT_NE(part.find("{8E0B4C5A-3F7D-4E31-9A5B-2C6D1E0F7A11}"), std::string::npos);
  // The new group's uid is its model id in braces, so the saved text can be searched for it.
  EXPECT_NE(part.find("xr2:uid=\"{" + created->id + "}\""), std::string::npos) << part;
  EXPECT_NE(part.find(R"(manualMin="1000.0")"), std::string::npos) << part;
  // A minimum was set and no maximum, and the attribute for the latter must not appear.
  EXPECT_EQ(part.find("manualMax"), std::string::npos);

  const Workbook reopened = open(file);
  EXPECT_FALSE(reopened.sheets[0].unmodeledSparklines.has_value());
  const std::vector<sp::SparklineGroup> before = groups(*edited);
  const std::vector<sp::SparklineGroup> after = groups(reopened);
  // Fatal on purpose: the loop below uses one index for both lists.
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t g = 0; g < after.size(); ++g) {
    sp::SparklineGroup expected = before[g];
    sp::SparklineGroup actual = after[g];
    // Identities are new on every read, and what was read is remembered as read.
    actual.id = expected.id;
    // Both lengths limit the loop, so a missing line ends in a failed comparison below and not in
    // a read past the end.
    for (std::size_t l = 0; l < actual.lines.size() && l < expected.lines.size(); ++l) actual.lines[l].id = expected.lines[l].id;
    // The source text and colours describe the file a group was last read from. They differ here
    // because the edited book came from the fixture and the reopened one from the saved file.
    actual.sourceXML = expected.sourceXML;
    actual.sourceColors = expected.sourceColors;
    if (!before[g].sourceXML) expected.emptyCells = "gap";  // written always, read as written
    EXPECT_EQ(actual, expected) << g;
  }
  // Saved again without a change, the file keeps its bytes.
  const savetest::Parts first = savetest::readPackage(file);
  EXPECT_EQ(savetest::readPackage(save(reopened, "again.xlsx")).at(kSparklineSheetPart), first.at(kSparklineSheetPart));
}

TEST_F(SparklineRoundTrip, RemovingTheLastGroupRemovesTheExtensionList) {
  Workbook book = openFixture("sparklines-60509.xlsx");
  // No group together with an id means removal, the third way of using this function beside
  // replacing and adding.
  Outcome<Workbook> removed = sp::replaceSparklineGroups(std::nullopt, groups(book)[0].id, book.sheets[0].id, book);
  ASSERT_TRUE(removed);
  const std::string part = savetest::readPackage(save(*removed, "removed.xlsx")).at(kSparklineSheetPart);
  // The name is searched without brackets, so that a leftover opening, closing or empty element
  // would each be found.
  EXPECT_EQ(part.find("extLst"), std::string::npos) << part;
  // The drawing reference stood before the list and must stay. It now comes directly before the
  // end of the worksheet, so nothing remains between them.
  EXPECT_NE(part.find(R"(<drawing r:id="rId1"/></worksheet>)"), std::string::npos) << part;
}

TEST_F(SparklineRoundTrip, MovingTheSparklineCellOfAFileIsSavedAtItsNewPlace) {
  const Workbook book = openFixture("sparklines-60509.xlsx");
  // Moves a single cell, K3, to M6. The source cells are not part of the moved range, which is why
  // the formula still names C3:J3 at the end.
  CellGeometryEdit edit;
  edit.kind = CellGeometryKind::moveCells;
  edit.sheetID = book.sheets[0].id;
  edit.range = MergeRange{*parseAddress("K3"), *parseAddress("K3")};
  edit.target = *parseAddress("M6");
  Outcome<Workbook> moved = applyCellGeometryEdit(edit, book);
  ASSERT_TRUE(moved) << "[" << moved.error().message << "]";
  // Checked in the model before saving, so that a failure after reopening can be told apart from
  // one in the edit itself.
  ASSERT_EQ(groups(*moved).size(), 1u);
  EXPECT_EQ(groups(*moved)[0].lines[0].location, "M6");
  // The reader has to find the group at M6 from the file alone, which proves that the move reached
  // the stored text and was not kept just in memory.
  const Workbook reopened = open(save(*moved, "moved.xlsx"));
  ASSERT_EQ(groups(reopened).size(), 1u);
  EXPECT_EQ(groups(reopened)[0].lines[0].location, "M6");
  EXPECT_EQ(groups(reopened)[0].lines[0].formula, "Sheet1!C3:J3");
}

TEST_F(SparklineRoundTrip, AnInsertedRowMovesTheSparklineAndItsSourceInTheSavedFile) {
  const Workbook book = openFixture("sparklines-60509.xlsx");
  // The row goes in above the sparkline, so both its own cell and its source move down by one: K3
  // becomes K4 and C3:J3 becomes C4:J4.
  Outcome<Workbook> inserted = applyRowColumnEdit(book, book.sheets[0].id, true, 0, 1, false);
  ASSERT_TRUE(inserted) << inserted.error().message;
  const Workbook reopened = open(save(*inserted, "inserted.xlsx"));
  ASSERT_EQ(groups(reopened).size(), 1u);
  EXPECT_EQ(groups(reopened)[0].lines[0].location, "K4");
  EXPECT_EQ(groups(reopened)[0].lines[0].formula, "Sheet1!C4:J4");
  // The shifted group must still be one the reader fully understands, otherwise it could not be
  // edited after this save.
  EXPECT_FALSE(groups(reopened)[0].unsupported);
}

TEST_F(SparklineRoundTrip, ADuplicatedSheetsGroupGetsItsOwnUid) {
  const Workbook book = openFixture("sparklines-60509.xlsx");
  Outcome<Workbook> duplicated = duplicateSheetInWorkbook(book, book.sheets[0].id);
  ASSERT_TRUE(duplicated) << duplicated.error().message;
  ASSERT_EQ(duplicated->sheets.size(), 4u);
  // The copy sits directly after its original, at index 1, and the sheet count grows from 3 to 4.
  const std::vector<sp::SparklineGroup> copies = sp::sheetSparklineGroups(duplicated->sheets[1]);
  ASSERT_EQ(copies.size(), 1u);
  // Both sheets are in one workbook, so the copied group needs an id of its own to be addressed
  // separately.
  EXPECT_NE(copies[0].id, groups(book)[0].id);
  ASSERT_TRUE(copies[0].sourceXML);
  // The group's remembered source text is copied along with it and contains the uid. If the old
  // one stayed in there, a save would write the same uid on two sheets.
  EXPECT_EQ(copies[0].sourceXML->find("8E0B4C5A"), std::string::npos);
  const Workbook reopened = open(save(*duplicated, "duplicated.xlsx"));
  ASSERT_EQ(sp::sheetSparklineGroups(reopened.sheets[1]).size(), 1u);
  EXPECT_EQ(sp::sheetSparklineGroups(reopened.sheets[1])[0].lines[0].location, "K3");
  EXPECT_FALSE(reopened.sheets[1].unmodeledSparklines.has_value());
}

TEST_F(SparklineRoundTrip, APreservedGroupRefusesChangesAndKeepsItsBytes) {
  const Workbook book = openFixture("sparklines-60509-preserved.xlsx");
  // The attribute the model cannot hold sets the flag for the whole sheet, while the group itself
  // carries the sentence that explains why.
  EXPECT_EQ(book.sheets[0].unmodeledSparklines, std::optional<bool>(true));
  const std::vector<sp::SparklineGroup> read = groups(book);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].unsupported, std::optional<std::string>(sp::messages::kExtraAttributes));
  // Even removal is refused, and the message speaks of the sheet, not of the single group.
  const Outcome<Workbook> refused = sp::replaceSparklineGroups(std::nullopt, read[0].id, book.sheets[0].id, book);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, sp::messages::kUnmodelledSheet);

  const savetest::Parts source = savetest::readPackage(kSparklineFixtures / "sparklines-60509-preserved.xlsx");
  // The refusal concerns sparklines alone; an ordinary cell can still be edited and saved, and the
  // extension has to pass through unchanged.
  Workbook edited = book;
  Cell cell;
  cell.input = "Revenue";
  edited.sheets[0].setCell(2, 1, std::move(cell));
  EXPECT_EQ(sparklineRoundTripExtension(savetest::readPackage(save(edited, "cell.xlsx")).at(kSparklineSheetPart)),
            sparklineRoundTripExtension(source.at(kSparklineSheetPart)));
  // A change forced past the editing is refused by the save, and the file is not written.
  Workbook forced = book;
  // Clears the field directly and so goes around the editing function. The save makes its own
  // check and does not depend on the edit having been refused earlier.
  forced.sheets[0].sparklines.reset();
  const std::filesystem::path out = scratch.path() / "forced.xlsx";
  const Outcome<void> saved = saveWorkbook(forced, out);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, sp::messages::kCannotReplace);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// What the reader makes of group elements, one worksheet at a time.
TEST(SparklineImport, GroupsAreReadOrPreservedWithTheirSentence) {
  // Everything around the groups, including the namespace prefixes they use, so that each case
  // below lists just its group elements.
  const std::string head =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><extLst><ext uri="{05c60535-1f16-4fd2-b633-f4f36f0b64e0}" xmlns:x14="http://schemas.microsoft.com/office/spreadsheetml/2009/9/main" xmlns:xm="http://schemas.microsoft.com/office/excel/2006/main"><x14:sparklineGroups>)";
  const std::string tail = "</x14:sparklineGroups></ext></extLst></worksheet>";
  const auto line = [](const char* f, const char* at) {
    return std::string("<x14:sparkline><xm:f>") + f + "</xm:f><xm:sqref>" + at + "</xm:sqref></x14:sparkline>";
  };
  // The attributes are joined straight to the element name, so a text that is not empty must begin
  // with a space, as the cases do.
  const auto group = [](const std::string& attributes, const std::string& body) {
    return "<x14:sparklineGroup" + attributes + ">" + body + "</x14:sparklineGroup>";
  };
  const std::string one = "<x14:sparklines>" + line("A1:D1", "E1") + "</x14:sparklines>";
  // The flag expected on the sheet, then for each group read its sentence and its number of lines.
  // Both lists run parallel to the groups, so their length is also the expected number of groups.
  struct Case {
    const char* name;
    std::string groups;
    bool marked;
    std::vector<std::optional<std::string>> unsupported;
    std::vector<std::size_t> lines;
  };
  using S = std::optional<std::string>;
  namespace m = sp::messages;
  // Flag and sentence are separate results. A sheet can be marked while its group has no sentence,
  // as when some of its lines are dropped or a date axis lacks its range. An unreadable minimum
  // does neither, but a custom axis without a number does both. Weight 10 is still accepted and
  // 10.5 is not.
  const std::vector<Case> cases = {
      {"plain line", group("", one), false, {S()}, {1}},
      {"weight of exactly 10", group(R"( lineWeight="10")", one), false, {S()}, {1}},
      {"weight 10.5", group(R"( lineWeight="10.5")", one), true, {S(m::kWeightBounds)}, {1}},
      {"weight text", group(R"( lineWeight="abc")", one), true, {S(m::kWeightBounds)}, {1}},
      {"unknown type", group(R"( type="area")", one), true, {S(m::kNotModelled)}, {1}},
      {"custom minimum without a number", group(R"( minAxisType="custom")", one), true, {S(m::kNotModelled)}, {1}},
      {"unreadable minimum", group(R"( manualMin="abc")", one), false, {S()}, {1}},
      {"extra attribute", group(R"( lineDashStyle="dash")", one), true, {S(m::kExtraAttributes)}, {1}},
      {"extra element", group("", "<x14:colorBand rgb=\"FF000000\"/>" + one), true, {S(m::kExtraElements)}, {1}},
      {"attribute on a sparkline", group("", "<x14:sparklines><x14:sparkline a=\"1\"><xm:f>A1:B1</xm:f><xm:sqref>C1</xm:sqref></x14:sparkline></x14:sparklines>"),
       true, {S(m::kExtraLineAttributes)}, {1}},
      {"range, empty formula and dollars",
       group("", "<x14:sparklines>" + line("A1:B1", "C1:C2") + line("", "C3") + line("A4:B4", "$c$4") + "</x14:sparklines>"),
       true, {S()}, {1}},
      {"second group over the same cell", group("", one) + group("", one), true, {S(), S(m::kNotModelled)}, {1, 0}},
      {"date axis with its range", group(R"( dateAxis="1")", "<xm:f>A9:D9</xm:f>" + one), false, {S()}, {1}},
      {"date axis without a range", group(R"( dateAxis="1")", one), true, {S()}, {1}},
  };
  for (const Case& item : cases) {
    Outcome<XmlDocument> parsed = makeXMLDocument(reinterpret_cast<const std::uint8_t*>((head + item.groups + tail).data()),
                                                  (head + item.groups + tail).size());
    ASSERT_TRUE(parsed) << item.name;
    // A new sheet for each case, so no flag or group carries over from the one before.
    Sheet sheet;
    readSparklineGroups(sheet, parsed->root(), defaultThemePalette());
    // Absent and false count as the same here; the check after the loop is the one that tells them
    // apart.
    EXPECT_EQ(sheet.unmodeledSparklines.value_or(false), item.marked) << item.name;
    const std::vector<sp::SparklineGroup> read = sp::sheetSparklineGroups(sheet);
    // Fatal, because the loop reads the expected lists by the index of the groups found.
    ASSERT_EQ(read.size(), item.unsupported.size()) << item.name;
    for (std::size_t g = 0; g < read.size(); ++g) {
      EXPECT_EQ(read[g].unsupported, item.unsupported[g]) << item.name << " group " << g;
      EXPECT_EQ(read[g].lines.size(), item.lines[g]) << item.name << " group " << g;
    }
    // Of the three lines, the one placed on a range and the one with an empty formula are dropped.
    // The one left was written as $c$4 and is read as C4, without dollars and in capitals.
    if (std::string(item.name) == "range, empty formula and dollars") {
      EXPECT_EQ(read[0].lines[0].location, "C4");
    }
    // With no attributes on the group, these values come from the reader's own defaults. The
    // fixture's group reads as gap instead.
    if (std::string(item.name) == "plain line") {
      EXPECT_EQ(read[0].emptyCells, "zero");  // read default, unlike a new group's
      EXPECT_EQ(read[0].weight, 0.75);
    }
  }
  // No sparkline extension: nothing set at all.
  Outcome<XmlDocument> bare = makeXMLDocument(reinterpret_cast<const std::uint8_t*>("<worksheet><extLst/></worksheet>"), 32);
  // The 32 passed with the text is its exact length, since the parser is given a pointer and a
  // size. The text has an extension list with nothing in it.
  ASSERT_TRUE(bare);
  Sheet sheet;
  readSparklineGroups(sheet, bare->root(), defaultThemePalette());
  // Both fields stay absent instead of becoming an empty list and false, so a sheet that never had
  // sparklines looks the same as one that was not read for them.
  EXPECT_FALSE(sheet.sparklines.has_value());
  EXPECT_FALSE(sheet.unmodeledSparklines.has_value());
}

}  // namespace
}  // namespace tarnell
