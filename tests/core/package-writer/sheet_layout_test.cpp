// The sheet layout of an opened worksheet part: column widths and hidden columns, row heights
// and hidden rows, frozen panes, view flags, default sizes, merges and outline levels are
// written where the sheet differs from its baseline, and a real workbook keeps all of them
// through a save.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "model/OutlineState.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SheetData.h"
#include "package-writer/SheetLayoutWriter.h"
#include "package-writer/PartAccess.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// The start tag of the parts the layout tests build. Expected strings begin with it too, so a
// writer that touched the root element would fail these comparisons. The row outline test also
// uses its length to cut the tag off again.
constexpr const char* kLayoutHead = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";

// The part after the layout writers ran over `body` (the worksheet's children).
std::string layoutWritten(const std::string& body, const Sheet& baseline, const Sheet& sheet) {
  // Wraps the children into a complete part, because the writer works on a whole worksheet. It
  // compares the two sheets with each other, so the baseline has to describe what the body already
  // says; a difference between them is what gets written.
  const std::string source = kLayoutHead + body + "</worksheet>";
  ExcelSheetData data(source);
  writeWorksheetLayout(baseline, sheet, data);
  // The rewritten part is empty when nothing was changed, and then the source is returned. A
  // result equal to the source therefore does not tell whether a rewrite took place; the merges
  // test asks the data object directly for that.
  return data.rewrittenPart().value_or(source);
}

// Baseline and edited sheet both start from this one, so they differ just by what a test sets.
// Heights and hidden rows and columns are given empty values here, so that the tests can change
// them through edit() without creating them first.
Sheet layoutSheet() {
  Sheet sheet = savetest::namedSheet("S", "Sheet1");
  sheet.heights = IndexMap<double>{};
  sheet.hiddenRows = std::vector<std::int64_t>{};
  sheet.hiddenColumns = std::vector<std::int64_t>{};
  return sheet;
}

// Keys in the model count from 0 while the min and max of a column element count from 1, so key 3
// is column 4. Widths are converted as (width - 5) / 7: 110 gives 15.0 and 145 gives 20.
TEST(SheetLayout, ColumnWidthsAndHiddenColumnsSplitTheElementsThatCoverThem) {
  // One element covers columns 2 to 6 with a style. The edits touch columns 4 and 6, so it has to
  // break into 2-3, 4, 5 and 6, and each piece must keep the style or the cells' column formatting
  // would be lost.
  const std::string body =
      R"(<cols><col min="2" max="6" width="9" style="3" customWidth="1"/></cols><sheetData/>)";
  const Sheet baseline = layoutSheet();
  Sheet sheet = baseline;
  sheet.widths.edit()["3"] = 110;   // column D inside B:F
  sheet.widths.edit()["8"] = 110;   // column I, outside any element
  sheet.hiddenColumns.edit() = {5};  // column F, the last of the range
  // The untouched pieces keep the width text 9 as it was, while the changed column gets a newly
  // formatted 15.0. Column 9 had no element, so its new one carries no style and goes last, which
  // keeps the elements in column order.
  EXPECT_EQ(layoutWritten(body, baseline, sheet),
            std::string(kLayoutHead) +
                R"(<cols><col min="2" max="3" width="9" style="3" customWidth="1"/>)"
                R"(<col min="4" max="4" width="15.0" style="3" customWidth="1"/>)"
                R"(<col min="5" max="5" width="9" style="3" customWidth="1"/>)"
                R"(<col min="6" max="6" width="9" style="3" customWidth="1" hidden="1"/>)"
                R"(<col min="9" max="9" width="15.0" customWidth="1"/></cols><sheetData/></worksheet>)");

  // A width taken away is written as the default; a column shown again loses its flag.
  const std::string hidden = R"(<cols><col min="1" max="1" width="20" customWidth="1" hidden="1"/></cols><sheetData/>)";
  // This baseline repeats what the element says: width 20 is 145 in the model, and column 1 is
  // index 0. Clearing both in the copy below is then seen as a removal.
  Sheet before = layoutSheet();
  before.widths.edit()["0"] = 145;
  before.hiddenColumns.edit() = {0};
  Sheet after = before;
  after.widths.edit().clear();
  after.hiddenColumns.edit().clear();
  // The element stays even though the model no longer has a width for the column. The default
  // 8.428571428571429 is what 64 gives under the same conversion, (64 - 5) / 7.
  EXPECT_EQ(layoutWritten(hidden, before, after),
            std::string(kLayoutHead) + R"(<cols><col min="1" max="1" width="8.428571428571429" customWidth="1"/></cols><sheetData/></worksheet>)");
}

// Row keys count from 0 as well, and heights are multiplied by 0.75: 20 becomes 15.0 and 40
// becomes 30.0. The row attributes and cells that the edits do not concern have to come through as
// they were.
TEST(SheetLayout, RowHeightsAndHiddenRowsChangeOnlyTheirRows) {
  const std::string body =
      R"(<sheetData><row r="2" spans="1:2" x14ac:dyDescent="0.25"><c r="A2"><v>1</v></c></row><row r="4" hidden="1"/>)"
      R"(<row r="6"><c r="A6"><v>2</v></c></row></sheetData>)";
  Sheet baseline = layoutSheet();
  // Index 3 is row 4, the one the part marks as hidden. Without this the writer would see no
  // change for that row and leave its flag in place.
  baseline.hiddenRows.edit() = {3};
  Sheet sheet = baseline;
  sheet.heights.edit()["1"] = 20;      // an existing row with cells
  sheet.heights.edit()["4"] = 40;      // a row the part does not have
  sheet.hiddenRows.edit() = {6};       // row 4 shown again, row 7 hidden (new)
  // New rows are put in their numeric place: row 5 between 4 and 6, row 7 at the end. Row 4 loses
  // its flag but stays as an empty element; it is not taken out of the part.
  EXPECT_EQ(layoutWritten(body, baseline, sheet),
            std::string(kLayoutHead) +
                R"(<sheetData><row r="2" spans="1:2" x14ac:dyDescent="0.25" ht="15.0" customHeight="1"><c r="A2"><v>1</v></c></row>)"
                R"(<row r="4"/><row r="5" customHeight="1" ht="30.0"/><row r="6"><c r="A6"><v>2</v></c></row><row r="7" hidden="1"/>)"
                R"(</sheetData></worksheet>)");
}

// The old pane and its selection at B7 belong to the former split, so neither may survive a change
// of the frozen counts. The pane's first scrolling cell follows from the counts: 2 rows and 1
// column frozen give B3.
TEST(SheetLayout, FrozenPanesReplaceTheViewsPaneAndSelections) {
  const std::string body =
      R"(<sheetViews><sheetView tabSelected="1" topLeftCell="A13" workbookViewId="0"><pane ySplit="3" topLeftCell="A4" state="frozen"/>)"
      R"(<selection pane="bottomLeft" activeCell="B7" sqref="B7"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData/>)";
  // One pair of frozen counts with the children the view should have afterwards. An empty text
  // stands for a view without pane or selection.
  struct Case {
    std::int64_t rows, columns;
    const char* view;
  };
  const Case cases[] = {
      {1, 0, R"(<pane ySplit="1" topLeftCell="A2" state="frozen" activePane="bottomLeft"/><selection pane="bottomLeft"/>)"},
      {0, 2, R"(<pane xSplit="2" topLeftCell="C1" state="frozen" activePane="topRight"/><selection pane="topRight"/>)"},
      {2, 1, R"(<pane ySplit="2" xSplit="1" topLeftCell="B3" state="frozen" activePane="bottomRight"/><selection pane="bottomRight"/>)"},
      {0, 0, ""},
  };
  Sheet baseline = layoutSheet();
  // Three rows match the ySplit of the body. None of the cases repeats these counts, so the writer
  // has a difference to act on in each of them.
  baseline.frozenRowCount = 3;
  baseline.frozenColumnCount = 0;
  for (const Case& c : cases) {
    Sheet sheet = baseline;
    sheet.frozenRowCount = c.rows;
    sheet.frozenColumnCount = c.columns;
    // The expected start tag depends on the case: with a pane the view's own topLeftCell A13 is
    // gone, without one it is still there and the element closes itself.
    const std::string view = *c.view ? std::string(R"(<sheetView tabSelected="1" workbookViewId="0">)") + c.view + "</sheetView>"
                                     : std::string(R"(<sheetView tabSelected="1" topLeftCell="A13" workbookViewId="0"/>)");
    EXPECT_EQ(layoutWritten(body, baseline, sheet),
              std::string(kLayoutHead) + "<sheetViews>" + view +
                  R"(</sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData/></worksheet>)")
        << c.rows << "," << c.columns;
  }
  // Unfreezing keeps where the view was scrolled to; a freeze starts the view at A1.
  // A part without views gains them before its format and data.
  Sheet sheet = layoutSheet();
  // The new view is given workbookViewId 0 and stands after the dimension, since the children of a
  // worksheet have a fixed order in the format.
  sheet.frozenRowCount = 1;
  EXPECT_EQ(layoutWritten("<dimension ref=\"A1\"/><sheetData/>", layoutSheet(), sheet),
            std::string(kLayoutHead) +
                R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" state="frozen" activePane="bottomLeft"/><selection pane="bottomLeft"/></sheetView></sheetViews><sheetData/></worksheet>)");
}

// Three kinds of edit are written in one pass here, then taken back. The part has no format
// properties, so setting a default column width must create them between the views and the sheet
// data.
TEST(SheetLayout, MergesFlagsAndDefaultSizes) {
  const std::string body = R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetData/><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells><pageMargins/>)";
  Sheet baseline = layoutSheet();
  baseline.merges = std::vector<MergeRange>{{{0, 0}, {0, 1}}};
  Sheet sheet = baseline;
  // Rows and columns count from 0: the second range, from (2, 0) to (3, 2), is A3:C4. The first is
  // a single cell and is still written in the two-cell form B2:B2. The whole list replaces the old
  // one, and the count attribute has to follow it.
  sheet.merges = std::vector<MergeRange>{{{1, 1}, {1, 1}}, {{2, 0}, {3, 2}}};
  sheet.showGridLines = false;
  sheet.defaultColumnWidth = 75;
  // A default width of 75 converts like a column width, (75 - 5) / 7 = 10.0. The row height 21.75
  // was not set by the test; it comes along because the format requires that attribute on the new
  // element.
  EXPECT_EQ(layoutWritten(body, baseline, sheet),
            std::string(kLayoutHead) +
                R"(<sheetViews><sheetView workbookViewId="0" showGridLines="0"/></sheetViews><sheetFormatPr defaultColWidth="10.0" defaultRowHeight="21.75"/><sheetData/>)"
                R"(<mergeCells count="2"><mergeCell ref="B2:B2"/><mergeCell ref="A3:C4"/></mergeCells><pageMargins/></worksheet>)");
  // With an empty list the merge element goes away completely, because the format does not allow
  // one without children. The flag and the width return to unset, so the merges are the one
  // difference from the baseline.
  sheet.merges = std::vector<MergeRange>{};
  sheet.showGridLines = std::nullopt;
  sheet.defaultColumnWidth = std::nullopt;
  EXPECT_EQ(layoutWritten(body, baseline, sheet),
            std::string(kLayoutHead) + R"(<sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetData/><pageMargins/></worksheet>)");
  // The declaration and the line after it keep their bytes when the views change.
  const std::string declared = std::string("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n") + kLayoutHead + body + "</worksheet>";
  ExcelSheetData withDeclaration(declared);
  writeWorksheetLayout(baseline, sheet, withDeclaration);
  // Searching backwards from position 0 can match just at the start, so this is a prefix check. If
  // no rewrite had happened, the empty fallback text would not match and the test would fail.
  EXPECT_EQ(withDeclaration.rewrittenPart().value_or("").rfind("<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n<worksheet", 0), 0u);
  // Nothing changed: the part keeps its bytes.
  const std::string source = kLayoutHead + body + "</worksheet>";
  // The data object is used directly instead of through the helper, whose fallback to the source
  // would hide a needless rewrite.
  ExcelSheetData untouched(source);
  writeWorksheetLayout(baseline, baseline, untouched);
  EXPECT_FALSE(untouched.rewrittenPart());
}

// A real workbook opened, resized, fitted, hidden and frozen, saved and opened again.
TEST(SheetLayout, ARealWorkbookKeepsItsLayoutEditsThroughASave) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "shared_formulas.xlsx";
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook(file.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  // A reference into the workbook, so the edits below are what gets saved, and the comparisons at
  // the end can use the same sheet as the expected state.
  Sheet& sheet = book.sheets.front();
  // These values survive the conversion to file units and back without loss: width 110 is 15 and
  // 40 is 5, height 36 is 27 and 30 is 22.5.
  sheet.widths.edit()["1"] = 110;
  sheet.widths.edit()["4"] = 40;
  // An imported sheet may hold no heights or hidden lists at all, hence editOrCreate here instead
  // of edit. Key 60 is row 61.
  sheet.heights.editOrCreate()["2"] = 36;
  sheet.heights.editOrCreate()["60"] = 30;
  sheet.hiddenColumns.editOrCreate().push_back(2);
  sheet.hiddenRows.editOrCreate().push_back(9);
  sheet.frozenRowCount = 1;
  sheet.frozenColumnCount = 1;
  // Replaces the whole list with one merge, A45:B45.
  sheet.merges = std::vector<MergeRange>{{{44, 0}, {44, 1}}};
  savetest::ScratchFolder folder;
  const std::filesystem::path destination = folder.path() / "layout.xlsx";
  const Outcome<void> saved = saveWorkbook(book, destination);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  ImportOutcome reopened = importExcelWorkbook(destination.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const Sheet& back = reopened->sheets.front();
  EXPECT_DOUBLE_EQ(back.widths->at("1"), 110);
  EXPECT_DOUBLE_EQ(back.widths->at("4"), 40);
  // Column A was not edited; its width must come back as it was first read, although neighbouring
  // columns were rewritten.
  EXPECT_DOUBLE_EQ(back.widths->at("0"), sheet.widths->at("0"));
  EXPECT_DOUBLE_EQ(back.heights->at("2"), 36);
  EXPECT_DOUBLE_EQ(back.heights->at("60"), 30);
  // The edit appended to whatever the file had, yet exactly one entry is expected, so this holds
  // as long as the source hides no column itself. The same goes for the rows.
  EXPECT_EQ(*back.hiddenColumns, std::vector<std::int64_t>{2});
  EXPECT_EQ(*back.hiddenRows, std::vector<std::int64_t>{9});
  EXPECT_EQ(back.frozenRowCount, 1);
  EXPECT_EQ(back.frozenColumnCount, 1);
  ASSERT_TRUE(back.merges);
  EXPECT_EQ(*back.merges, *sheet.merges);
  // The cells are those of the source.
  EXPECT_EQ(back.cells.size(), sheet.cells.size());
  // The equal sizes above together with this search work in both directions: no source cell may be
  // lost, and rows written for a height or a hidden flag may not bring in extra cells.
  for (const auto& [address, cell] : sheet.cells) {
    const Cell* found = back.cells.find(address);
    ASSERT_NE(found, nullptr) << cellKey(address);
    EXPECT_EQ(found->input, cell.input) << cellKey(address);
  }
}

// The part after the dimension step ran over `body`, with the edits made first.
std::string dimensionWritten(const std::string& body, const Sheet& baseline, bool cellsChanged, bool moved,
                             const std::function<void(ExcelSheetData&)>& edit) {
  const std::string source = kLayoutHead + body + "</worksheet>";
  ExcelSheetData data(source);
  // The edit has to come before the dimension step, which measures the cells the part holds at
  // that moment. A cell added afterwards would not be covered.
  edit(data);
  writeWorksheetDimension(baseline, cellsChanged, moved, data);
  return data.rewrittenPart().value_or(source);
}

// The two flags decide whether the range is measured again or left alone. The body starts with a
// dimension of A1 that does not fit its cells, so the result shows which of the two happened.
TEST(SheetLayout, TheDimensionNamesTheCellsThePartHoldsAfterTheSave) {
  const std::string rows = R"(<row r="2"><c r="B2"><v>1</v></c></row><row r="4"><c r="D4"><v>2</v></c></row>)";
  Sheet baseline = layoutSheet();
  // The baseline holds B2 and D4, the same cells as the rows above, so on its own it gives no
  // reason to widen anything.
  baseline.cells.set(Address{1, 1}, Cell{});
  baseline.cells.set(Address{3, 3}, Cell{});
  const auto none = [](ExcelSheetData&) {};
  // Row 6 and column 4 counted from 0 are E7. The last argument has the missing cell element
  // created, and the value goes into a child placed in the order the format wants.
  const auto addE7 = [](ExcelSheetData& data) { setXmlText(orderedChildElement("v", data.cellElement(6, 4, true)), "3"); };
  // Called without a replacement, this takes the D4 element out, which leaves B2 as the one cell.
  const auto removeD4 = [](ExcelSheetData& data) { data.replaceCellElement(3, 3); };
  const std::string body = "<dimension ref=\"A1\"/><sheetData>" + rows + "</sheetData>";
  // One edit of the part with both flags. The expected text stops where the sheet data begins,
  // since the dimension and the properties before it are what these cases examine.
  struct Case {
    const char* what;
    std::string body;
    bool cellsChanged;
    bool moved;
    std::function<void(ExcelSheetData&)> edit;
    std::string head;  // the part before sheetData afterwards
  };
  // The range is the smallest box around the cells: B2, D4 and E7 give rows 2 to 7 and columns B
  // to E. A moved sheet is measured even with its cells unchanged. Without any cell an existing
  // dimension becomes A1, but a missing one is not created just for that.
  const std::vector<Case> cases = {
      {"a new cell widens it", body, true, false, addE7, R"(<dimension ref="B2:E7"/>)"},
      {"a removed cell narrows it, one cell in two-cell form", body, true, false, removeD4, R"(<dimension ref="B2:B2"/>)"},
      {"made after sheetPr when missing", "<sheetPr/><sheetData>" + rows + "</sheetData>", true, false, none,
       R"(<sheetPr/><dimension ref="B2:D4"/>)"},
      {"cells unchanged within the baseline: left as it is", body, false, false, none, R"(<dimension ref="A1"/>)"},
      {"a moved sheet", body, false, true, none, R"(<dimension ref="B2:D4"/>)"},
      {"a moved sheet without cells", "<dimension ref=\"B2:D4\"/><sheetData/>", false, true, none, R"(<dimension ref="A1"/>)"},
      {"none made for a moved sheet without cells", "<sheetData/>", false, true, none, ""},
  };
  for (const Case& c : cases) {
    const std::string written = dimensionWritten(c.body, baseline, c.cellsChanged, c.moved, c.edit);
    // If the sheet data were missing, the search would fail and the whole part would be compared,
    // so the case would not pass by accident.
    EXPECT_EQ(written.substr(0, written.find("<sheetData")), kLayoutHead + c.head) << c.what;
  }
  // Cells written beyond the baseline's (a spilled result) widen it without a changed cell.
  Sheet small = layoutSheet();
  // This baseline knows B2 alone while the part reaches D4. Both flags are false, so the wider
  // range can be noticed just by comparing the part's cells with the baseline's.
  small.cells.set(Address{1, 1}, Cell{});
  const std::string widened = dimensionWritten(body, small, false, false, none);
  EXPECT_NE(widened.find(R"(<dimension ref="B2:D4"/>)"), std::string::npos) << widened;
}

TEST(SheetLayout, ASavedRealWorkbookNamesItsCellsInItsDimension) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path source = std::filesystem::path(TARNELL_CORPUS_DIR) / "48703.xlsx";
  // The corpus folder can be present without this particular file, so its existence is checked
  // separately and the test is skipped, not failed.
  if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is absent";
  ImportOutcome opened = importExcelWorkbook(source.string());
  ASSERT_TRUE(opened);
  Workbook book = std::move(opened).value();
  // Fixes the starting range, so that the larger one after the save is known to come from the
  // typed cell.
  ASSERT_NE(savetest::readPackage(source)["xl/worksheets/sheet1.xml"].find(R"(<dimension ref="A1:C4"/>)"), std::string::npos);
  Cell typed = book.sheets[0].cellAt(11, 6);
  typed.retype("7");
  ASSERT_TRUE(book.sheets[0].setCell(11, 6, typed));  // G12, beyond every cell
  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());
  const std::string sheet = savetest::readPackage(saved)["xl/worksheets/sheet1.xml"];
  // The old cells reach C4 and the new one is G12, so the box grows to 12 rows and to column G.
  EXPECT_NE(sheet.find(R"(<dimension ref="A1:G12"/>)"), std::string::npos) << sheet;

  // Opened again, the typed cell taken out of the sheet and another typed: the empty element
  // left in its place (in the workbook's normal style) still counts, the new cell too.
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened);
  Workbook again = std::move(reopened).value();
  Sheet& first = again.sheets[0];
  // Erased from the cell map directly instead of through setCell, so the save has to find out by
  // itself that G12 no longer has content.
  first.cells.erase(Address{11, 6});
  Cell other = first.cellAt(13, 4);
  other.retype("8");
  ASSERT_TRUE(first.setCell(13, 4, other));  // E14
  const std::filesystem::path savedAgain = folder.path() / "again.xlsx";
  ASSERT_TRUE(saveWorkbook(again, savedAgain).ok());
  const std::string after = savetest::readPackage(savedAgain)["xl/worksheets/sheet1.xml"];
  // The two last cells set different edges: E14 gives row 14 and the empty G12 element still gives
  // column G. Had G12 not been counted, the range would end at E14.
  EXPECT_NE(after.find(R"(<dimension ref="A1:G14"/>)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"(<c r="G12" s="0"/>)"), std::string::npos) << after;
}

// Outline levels of rows and columns, their markers, the deepest levels in the format
// properties and where summary rows sit.
TEST(OutlineWriter, SummaryPositionGoesIntoSheetPropertiesInOrder) {
  // The baseline leaves the summary position unset and the copy sets it to false, which is the one
  // setting this test changes.
  const Sheet baseline = layoutSheet();
  Sheet above = baseline;
  above.outlineSummaryBelow = false;
  // Without sheet properties in the part, the element is made and put in front of the dimension,
  // where the format expects it.
  EXPECT_EQ(layoutWritten(R"(<dimension ref="A1"/><sheetData/>)", baseline, above),
            std::string(kLayoutHead) +
                R"(<sheetPr><outlinePr summaryBelow="0"/></sheetPr><dimension ref="A1"/><sheetData/></worksheet>)");
  // Existing properties are added to, not replaced. The new element goes between the tab colour
  // and the page setup, because the order of these children is fixed too.
  EXPECT_EQ(layoutWritten(R"(<sheetPr><tabColor rgb="FF00FF00"/><pageSetUpPr fitToPage="1"/></sheetPr><sheetData/>)",
                           baseline, above),
            std::string(kLayoutHead) +
                R"(<sheetPr><tabColor rgb="FF00FF00"/><outlinePr summaryBelow="0"/><pageSetUpPr fitToPage="1"/></sheetPr>)"
                R"(<sheetData/></worksheet>)");
  // Taken away: the attribute goes, other attributes of the element stay.
  EXPECT_EQ(layoutWritten(R"(<sheetPr><outlinePr summaryBelow="0" summaryRight="0"/></sheetPr><sheetData/>)", above,
                           baseline),
            std::string(kLayoutHead) + R"(<sheetPr><outlinePr summaryRight="0"/></sheetPr><sheetData/></worksheet>)");
}

// Outline keys count from 0: 4, 5 and 7 are rows 5, 6 and 8. Each record holds a level and a
// collapsed marker, and the highest level among the rows is repeated in the format properties.
TEST(OutlineWriter, RowLevelsAndTheDeepestLevel) {
  const std::string body = R"(<sheetFormatPr defaultRowHeight="15"/><sheetData><row r="5"><c r="A5"><v>1</v></c></row></sheetData>)";
  const Sheet baseline = layoutSheet();
  Sheet grouped = baseline;
  grouped.rowOutlines = IndexMap<OutlineDimension>{{"4", outlineRecord({1, false})},
                                                   {"5", outlineRecord({1, false})},
                                                   {"7", outlineRecord({0, true})}};
  const std::string written = layoutWritten(body, baseline, grouped);
  // Row 8 has level 0, so it gets the collapsed marker and no level attribute. Row 7 has no record
  // and no element is made for it.
  EXPECT_EQ(written, std::string(kLayoutHead) +
                         R"(<sheetFormatPr defaultRowHeight="15" outlineLevelRow="1"/><sheetData>)"
                         R"(<row r="5" outlineLevel="1"><c r="A5"><v>1</v></c></row><row r="6" outlineLevel="1"/>)"
                         R"(<row r="8" collapsed="1"/></sheetData></worksheet>)");
  // Every level taken away: the attributes go and the deepest level is 0.
  const std::string cleared = layoutWritten(written.substr(std::string(kLayoutHead).size(),
                                                            written.size() - std::string(kLayoutHead).size() - 12),
                                             grouped, baseline);
  // The input was the first result without its start tag and without the last 12 characters, the
  // length of the closing tag, because the helper adds both again. Rows 6 and 8, made for their
  // outline attributes, remain as empty elements.
  EXPECT_EQ(cleared, std::string(kLayoutHead) +
                         R"(<sheetFormatPr defaultRowHeight="15" outlineLevelRow="0"/><sheetData>)"
                         R"(<row r="5"><c r="A5"><v>1</v></c></row><row r="6"/><row r="8"/></sheetData></worksheet>)");
}

TEST(OutlineWriter, ColumnLevelsSplitOnlyTheColumnsThatChanged) {
  const std::string body = R"(<cols><col min="1" max="10" width="12" customWidth="1"/></cols><sheetData/>)";
  const Sheet baseline = layoutSheet();
  Sheet grouped = baseline;
  // Key 3 is column 4, so the element for 1 to 10 splits into 1-3, 4 and 5-10, each with the old
  // width text.
  grouped.columnOutlines = IndexMap<OutlineDimension>{{"3", outlineRecord({2, false})}};
  // No format properties in the part: made with the default row height.
  EXPECT_EQ(layoutWritten(body, baseline, grouped),
            std::string(kLayoutHead) +
                R"(<sheetFormatPr defaultRowHeight="21.75" outlineLevelCol="2"/>)"
                R"(<cols><col min="1" max="3" width="12" customWidth="1"/>)"
                R"(<col min="4" max="4" width="12" customWidth="1" outlineLevel="2"/>)"
                R"(<col min="5" max="10" width="12" customWidth="1"/></cols><sheetData/></worksheet>)");
  // A column no element covers gets one of its own, with the width it shows.
  Sheet outside = baseline;
  // Key 11 is column 12, beyond the element that ends at 10. Its level is 0, so the deepest level
  // is 0 as well, although the column is marked collapsed.
  outside.columnOutlines = IndexMap<OutlineDimension>{{"11", outlineRecord({0, true})}};
  // The new column element has a width but no customWidth flag, unlike one made for a width that
  // was set. The existing element is not split, as column 12 lies outside it.
  EXPECT_EQ(layoutWritten(body, baseline, outside),
            std::string(kLayoutHead) +
                R"(<sheetFormatPr defaultRowHeight="21.75" outlineLevelCol="0"/>)"
                R"(<cols><col min="1" max="10" width="12" customWidth="1"/><col min="12" max="12" collapsed="1" width="8.428571428571429"/>)"
                R"(</cols><sheetData/></worksheet>)");
  // Nothing changed: the part keeps its bytes.
  EXPECT_EQ(layoutWritten(body, grouped, grouped), kLayoutHead + body + "</worksheet>");
}

}  // namespace
}  // namespace tarnell
