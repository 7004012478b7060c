/*
 * Checks the questions asked of a workbook model: which cells refuse input, what the lookups of
 * sheets, names and pivots return, and what is left after cells move or areas are pasted. Each
 * test builds a small sheet or list in memory, and several then walk a table of cases whose label
 * is printed on failure. Coordinates are zero-based row and column numbers, while stored
 * references are texts such as B2, so many expectations rest on the step between the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "model/Queries.h"
#include "input_cell.h"

namespace tarnell {
namespace {

using json = nlohmann::json;

class ProtectedSheet : public ::testing::Test {
 protected:
  // Replaces the whole protection record, so a second call in one test inherits nothing from the
  // first.
  void protect(const std::string& value) { sheet.protection = EditingProtection{{{"sheet", value}}}; }
  Sheet sheet = defaultSheet();
};

TEST_F(ProtectedSheet, LockedCellsRefuseInputByDefault) {
  protect("1");
  EXPECT_TRUE(isCellInputBlocked(sheet, 0, 0));  // default style: locked absent counts as locked
  CellStyle unlocked;
  unlocked.locked = false;
  // Row styles are keyed by the zero-based row number as text. No cell is stored at row 4, so the
  // row's style alone lifts the lock there.
  sheet.rowStyles.editOrCreate()["4"] = unlocked;
  EXPECT_FALSE(isCellInputBlocked(sheet, 4, 0));
  Cell stored = inputCell("x");
  stored.setStyle(unlocked);
  // The same position was blocked at the start of the test; now the stored cell's own style
  // decides.
  sheet.setCell(0, 0, stored);
  EXPECT_FALSE(isCellInputBlocked(sheet, 0, 0));
}

TEST_F(ProtectedSheet, ProtectionFlagIsReadAsOnOff) {
  protect("0");
  EXPECT_FALSE(isCellInputBlocked(sheet, 0, 0));
  protect("True");
  EXPECT_TRUE(isCellInputBlocked(sheet, 0, 0));
}

TEST(IsCellInputBlocked, ArraysSpillsSharedFormulasAndPivots) {
  Sheet sheet = defaultSheet();
  // The map goes from the anchor's address to the covered range. B2:C3 is rows 1 to 2 and columns
  // 1 to 2, which gives the four positions probed below. The sheet has no protection, so the array
  // alone blocks them.
  sheet.arrayRanges = std::map<std::string, std::string>{{"B2", "B2:C3"}};
  sheet.setCell(1, 1, inputCell("={1,2;3,4}"));
  for (auto [r, c] : std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
    EXPECT_TRUE(isCellInputBlocked(sheet, r, c)) << r << "," << c;  // legacy array, anchor included
  }
  EXPECT_FALSE(isCellInputBlocked(sheet, 3, 3));

  Cell anchor = inputCell("=SEQUENCE(3)");
  anchor.setArrayRef(std::string("E1:E3"));
  // This flag is what lets the anchor take input: the cell at H20 further down has the same
  // formula kind and an array reference but no flag, and it is blocked.
  anchor.dynamicArray = true;
  anchor.setFormulaKind(std::string("array"));
  sheet.setCell(0, 4, anchor);
  Cell spilled;
  // A spilled cell knows its anchor only by address text. E1 is (0, 4), and the results sit below
  // it at (1, 4) and (2, 4).
  spilled.setSpillParent(std::string("E1"));
  sheet.setCell(1, 4, spilled);
  sheet.setCell(2, 4, spilled);
  // A dynamic array's anchor and its results take input (a value in a result blocks the spill).
  EXPECT_FALSE(isCellInputBlocked(sheet, 0, 4));
  EXPECT_FALSE(isCellInputBlocked(sheet, 1, 4));
  EXPECT_FALSE(isCellInputBlocked(sheet, 2, 4));

  Cell shared = inputCell("=A1");
  shared.setFormulaKind(std::string("shared"));
  sheet.setCell(7, 7, shared);
  // The save splits a shared group around an edited member: the cell takes input.
  EXPECT_FALSE(isCellInputBlocked(sheet, 7, 7));

  Cell brokenParent;
  // The parent text is no address, so the search for the anchor cannot follow it and falls back on
  // the cell's own array reference, H20:H21. H20 is row 19, column 7, the cell itself.
  brokenParent.setSpillParent(std::string("not a cell"));
  brokenParent.setArrayRef(std::string("H20:H21"));
  brokenParent.setFormulaKind(std::string("array"));
  sheet.setCell(19, 7, brokenParent);
  const auto found = arrayAnchorOfCell(sheet, 19, 7);
  ASSERT_TRUE(found);  // its own anchor
  EXPECT_EQ(found->address, (Address{19, 7}));
  EXPECT_TRUE(isCellInputBlocked(sheet, 19, 7));

  WorkbookPivot unplaced;
  // A pivot without an output range covers no cell. It stands first in the list, so the lookup
  // must pass over it to reach P.
  unplaced.id = "none";
  WorkbookPivot placed;
  placed.id = "P";
  // Both corners belong to the output: (32, 1) is the last blocked cell and row 33 is free again.
  placed.output = MergeRange{{30, 0}, {32, 1}};
  sheet.pivots = std::vector<WorkbookPivot>{unplaced, placed};
  EXPECT_TRUE(isCellInputBlocked(sheet, 32, 1));
  EXPECT_FALSE(isCellInputBlocked(sheet, 33, 1));
  ASSERT_TRUE(pivotAtCell(sheet, 31, 0));
  EXPECT_EQ(pivotAtCell(sheet, 31, 0)->id, "P");
}

TEST(IsBlankDefaultCell, KeepsCellsThatStillCarrySomething) {
  struct Case {
    Cell cell;
    bool blank;
    const char* what;
  };
  Cell withSpill;
  withSpill.setSpillParent(std::string("A1"));
  Cell flagged;
  // The three locations differ by one field at a time. The flag makes the cell worth keeping, but
  // only in a valid location: with 100 in the third field the cell counts as blank despite its
  // flag.
  flagged.sourceCellLocation = SourceCellLocation::pack({10, 0, 2, true});
  Cell flaggedBadSheet;
  flaggedBadSheet.sourceCellLocation = SourceCellLocation::pack({10, 0, 100, true});
  Cell unflagged;
  unflagged.sourceCellLocation = SourceCellLocation::pack({10, 0, 2, false});
  Cell bold;
  CellStyle boldStyle;
  boldStyle.bold = true;
  bold.setStyle(boldStyle);
  const std::vector<Case> cases = {
      {Cell{}, true, "empty"},
      {withSpill, false, "spill parent"},
      {flagged, false, "package content"},
      {flaggedBadSheet, true, "invalid location"},
      {unflagged, true, "plain location"},
      {bold, false, "bold"},
      {inputCell("x"), false, "input"},
  };
  for (const Case& c : cases) EXPECT_EQ(isBlankDefaultCell(c.cell), c.blank) << c.what;
}

TEST(SheetLists, FindAndListSheets) {
  Workbook book = newWorkbook();
  Sheet second = defaultSheet();
  second.name = "Two";
  second.hidden = true;
  SpreadsheetTable t1;
  t1.name = "T1";
  SpreadsheetTable t2;
  t2.name = "T2";
  second.tables = std::vector<SpreadsheetTable>{t1, t2};
  book.sheets.push_back(second);
  EXPECT_EQ(sheetWithID(book.sheets, second.id)->name, "Two");
  EXPECT_FALSE(sheetWithID(book.sheets, "nope"));
  EXPECT_EQ(sheetNames(book.sheets), (std::vector<std::string>{"Sheet 1", "Two"}));
  EXPECT_EQ(sheetIDs(book.sheets), (std::vector<std::string>{book.sheets[0].id, second.id}));
  // The hidden flag is optional, so a sheet that never set it reports no value rather than false.
  EXPECT_EQ(sheetHiddenFlags(book.sheets), (std::vector<std::optional<bool>>{std::nullopt, true}));
  EXPECT_EQ(allSheetTables(book.sheets).size(), 2u);
  // The list holds a copy of the second sheet, so the edit must go to the list's own element.
  book.sheets[1].setCell(4, 2, inputCell("x"));
  EXPECT_EQ(addressesFromKeys(book.sheets[1].cells), (std::vector<Address>{{4, 2}}));
}

TEST(DefinedNames, PrintAreaNamedStylesAndReferenceParts) {
  // The fourth field is the sheet's ID. The middle entry has none and so cannot match S, which
  // leaves the first and last, and the earlier one wins.
  const std::vector<DefinedName> names = {
      {"1", "_xlnm.print_area", "A1", std::string("S"), {}, {}, {}},
      {"2", "_xlnm.Print_Area", "A1", std::nullopt, {}, {}, {}},
      {"3", "_xlnm.Print_Area", "A1:B2", std::string("S"), {}, {}, {}},
  };
  // Defined names ignore letter case: the first of the sheet's print area names is found.
  EXPECT_EQ(printAreaNameIndex(names, "S"), 0u);
  EXPECT_EQ(printAreaNameIndex(names, "T"), std::nullopt);
  EXPECT_TRUE(printReferenceParts(names[0]));  // lower case is accepted here

  const std::vector<NamedCellStyle> styles = {{"Normal", {}}, {"Good", {}}, {"good", {}}};
  EXPECT_EQ(namedStyleIndex(styles, "GOOD"), 1u);
  EXPECT_EQ(namedStyleIndex(styles, "Bad"), std::nullopt);

  // Commas inside the quoted sheet name do not separate parts. The text has three commas, yet
  // splits into two parts, not four.
  DefinedName titles{"t", "_xlnm.Print_Titles", "'My, Sheet'!$1:$1,'My, Sheet'!$A:$A", {}, {}, {}, {}};
  EXPECT_EQ(printReferenceParts(titles), (std::vector<std::string>{"'My, Sheet'!$1:$1", "'My, Sheet'!$A:$A"}));
  // Empty parts are kept: an empty formula gives one empty part, and a trailing comma adds an
  // empty last one. A name that is no print name gives no list at all.
  titles.formula = "";
  EXPECT_EQ(printReferenceParts(titles), (std::vector<std::string>{""}));
  titles.formula = "A1,";
  EXPECT_EQ(printReferenceParts(titles), (std::vector<std::string>{"A1", ""}));
  EXPECT_FALSE(printReferenceParts(DefinedName{"x", "Rate", "1", {}, {}, {}, {}}));

  // The text comes from the given parts, not from the name's formula. Print titles drop #REF!
  // parts in either letter case and give nothing when none is left, while a print area keeps them
  // in place.
  EXPECT_EQ(printTitlesText({"#REF!", "Sheet1!$A:$A"}, titles), "Sheet1!$A:$A");
  EXPECT_EQ(printTitlesText({"#ref!"}, titles), std::nullopt);
  const DefinedName area{"a", "_xlnm.Print_Area", "", {}, {}, {}, {}};
  EXPECT_EQ(printTitlesText({"#REF!", "B2"}, area), "#REF!,B2");
  EXPECT_EQ(printTitlesText({}, area), std::nullopt);
}

TEST(DrawingAnchorIsValid, ChecksCellsSizesAndOffsets) {
  const DrawingAnchor good{{0, 0}, 0, 0, 100, 50, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  struct Case {
    DrawingAnchor anchor;
    bool valid;
    const char* what;
  };
  // Copies the valid anchor and applies one change, so a failing case points at the rule its label
  // names.
  auto with = [&](auto change) {
    DrawingAnchor a = good;
    change(a);
    return a;
  };
  // Several cases sit on a limit: width 20,000 passes and 20,000.5 fails, an end cell may equal
  // the start but not lie above it, and column 16,384 is the first one outside. NaN needs its own
  // case because it compares false with every bound.
  const std::vector<Case> cases = {
      {good, true, "plain"},
      {with([](DrawingAnchor& a) { a.width = 0; }), false, "zero width"},
      {with([](DrawingAnchor& a) { a.width = 20'000.5; }), false, "too wide"},
      {with([](DrawingAnchor& a) { a.width = 20'000; }), true, "widest"},
      {with([](DrawingAnchor& a) { a.offsetX = std::nan(""); }), false, "NaN offset"},
      {with([](DrawingAnchor& a) { a.offsetY = -200'000'001; }), false, "far offset"},
      {with([](DrawingAnchor& a) { a.start = {5, 5}; a.end = Address{4, 5}; }), false, "end above start"},
      {with([](DrawingAnchor& a) { a.start = {5, 5}; a.end = Address{5, 5}; }), true, "end at start"},
      {with([](DrawingAnchor& a) { a.start = {-1, 0}; }), false, "negative row"},
      {with([](DrawingAnchor& a) { a.start = {0, 16'384}; }), false, "column beyond"},
      {with([](DrawingAnchor& a) { a.endOffsetX = INFINITY; }), false, "infinite end offset"},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidAnchor(c.anchor), c.valid) << c.what;
}

TEST(RemapInputCells, DropsLostInputsAndRewritesAddresses) {
  WorksheetScenarios scenarios;
  scenarios.items = {
      WorkbookScenario{"S1", "Current", {ScenarioInput{"A1", "1", std::nullopt}}, false, false, "", std::nullopt},
      WorkbookScenario{"S2", "Other", {ScenarioInput{"$B$2", "2", std::string("<x/>")}, ScenarioInput{"junk", "3", {}}},
                       true, false, "keep", std::nullopt},
  };
  scenarios.currentID = std::string("S1");
  scenarios.shownID = std::string("S2");
  scenarios.results = {{{0, 0}, {0, 0}}, {{5, 5}, {6, 6}}};
  // Deletes A1 and moves every other cell down one row.
  const CellMapping deleteA1MoveDown = [](const Address& a) -> std::optional<Address> {
    if (a == Address{0, 0}) return std::nullopt;
    return Address{a.row + 1, a.col};
  };
  const RangeMapping dropFirstRow = [](const MergeRange& r) -> std::optional<MergeRange> {
    if (r.start.row == 0) return std::nullopt;
    return r;
  };
  const auto remapped = remapInputCells(scenarios, deleteA1MoveDown, dropFirstRow);
  ASSERT_TRUE(remapped);
  // S1 loses its only input and goes with it. S2 loses just the input whose address cannot be
  // read; $B$2 moves down a row and is written back as B3, without dollar signs.
  ASSERT_EQ(remapped->items.size(), 1u);
  EXPECT_EQ(remapped->items[0].id, "S2");
  ASSERT_EQ(remapped->items[0].inputs.size(), 1u);
  EXPECT_EQ(remapped->items[0].inputs[0].address, "B3");
  EXPECT_EQ(remapped->items[0].inputs[0].sourceXML, std::string("<x/>"));
  EXPECT_EQ(remapped->items[0].comment, "keep");
  // The current ID named the dropped S1, so it is cleared, while the shown ID still names a
  // scenario that is left.
  EXPECT_EQ(remapped->currentID, std::nullopt);
  EXPECT_EQ(remapped->shownID, std::string("S2"));
  // Results go through the range mapping only, so this range stays put although the cell mapping
  // moves cells down.
  EXPECT_EQ(remapped->results, (std::vector<MergeRange>{{{5, 5}, {6, 6}}}));

  const CellMapping deleteAll = [](const Address&) { return std::optional<Address>(); };
  EXPECT_FALSE(remapInputCells(scenarios, deleteAll, dropFirstRow));
}

TEST(RangesWithinCellLimit, CountsCellsPerRange) {
  // Rows and columns 0 to 999 make 1,000,000 cells, which still fits. The range added next has
  // 1,001 rows, or 1,001,000 cells.
  EXPECT_TRUE(rangesWithinCellLimit({{{0, 0}, {999, 999}}}));
  EXPECT_FALSE(rangesWithinCellLimit({{{0, 0}, {999, 999}}, {{0, 0}, {1000, 999}}}));
  EXPECT_TRUE(rangesWithinCellLimit({}));
}

// Holds the members the pasting helper needs from an area: its origin and its rows of cells, which
// may differ in length.
struct TestArea {
  Address origin;
  std::vector<std::vector<Cell>> cells;
};
struct TestPayload {
  Address origin;
};

TEST(OffsetPastedAreas, PlacesAreasRelativeToTheDestination) {
  // Two rows of three and two cells count as an area two rows high and three columns wide.
  const TestArea area{{5, 1}, {std::vector<Cell>(3), std::vector<Cell>(2)}};
  const TestArea empty{{5, 0}, {}};
  const TestPayload payload{{5, 0}};
  // The area starts (0, 1) from the payload's origin, so it lands at (10, 11) and ends at (11,
  // 13). The area without rows still yields one cell.
  EXPECT_EQ(offsetPastedAreas(std::vector<TestArea>{area, empty}, 10, 10, false, payload),
            (std::vector<MergeRange>{{{10, 11}, {11, 13}}, {{10, 10}, {10, 10}}}));
  // Transposing swaps both the offset and the size: (0, 1) becomes (1, 0), and two by three
  // becomes three by two, so the range runs from (11, 10) to (13, 11).
  EXPECT_EQ(offsetPastedAreas(std::vector<TestArea>{area}, 10, 10, true, payload),
            (std::vector<MergeRange>{{{11, 10}, {13, 11}}}));
}

}  // namespace
}  // namespace tarnell
