// Structure edits that used to be refused though nothing could be lost: references through a
// run of sheets, a sheet's background picture, a table written without a header row. Each is
// made by the registered command as the window commits it, saved, read back, and compared with
// LibreOffice's own same edit of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "calculation/EngineCalls.h"
#include "commands/CommandRegistry.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/ValueText.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "structure/StructureGuards.h"

#include "heavy_test.h"
#include "structure_mended_support.h"

namespace tarnell {
namespace {

// Values on both sheets and, on the first, sums through the run Sheet1:Sheet2: an edit of one
// sheet of the run leaves the run's area where it is and moves only the formula's own cell.
TARNELL_HEAVY_TEST(StructureMendedRefusals, ReferencesThroughSheetsStayAsOtherSpreadsheetsKeepThem) {
  const std::string first =
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"
      R"(<row r="2"><c r="A2"><v>3</v></c><c r="B2"><v>4</v></c></row>)"
      R"(<row r="4"><c r="A4"><f>SUM(Sheet1:Sheet2!A1)</f></c><c r="B4"><f>SUM(Sheet1:Sheet2!$A$1:B2)</f></c>)"
      R"(<c r="C4"><f>COUNT(Sheet1:Sheet2!A2:B2)+Sheet1!A2</f></c></row>)";
  const std::string second =
      R"(<row r="1"><c r="A1"><v>10</v></c><c r="B1"><v>20</v></c></row>)"
      R"(<row r="2"><c r="A2"><v>30</v></c><c r="B2"><v>40</v></c></row>)";
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(savetest::twoSheetParts({first, second}), folder.path() / "spans.xlsx");
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* basic;
    std::map<std::string, std::string> formulas;
  } edits[] = {
      {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, "sheet.Rows.insertByIndex(0, 1)",
       {{"A5", "=SUM(Sheet1:Sheet2!A1)"}, {"B5", "=SUM(Sheet1:Sheet2!$A$1:B2)"},
        {"C5", "=COUNT(Sheet1:Sheet2!A2:B2)+Sheet1!A3"}}},
      {"insert column A", "insertColumns:", Selection{{0, 0}, {0, 0}}, "sheet.Columns.insertByIndex(0, 1)",
       {{"B4", "=SUM(Sheet1:Sheet2!A1)"}, {"C4", "=SUM(Sheet1:Sheet2!$A$1:B2)"},
        {"D4", "=COUNT(Sheet1:Sheet2!A2:B2)+Sheet1!B2"}}},
      {"delete row 3", "deleteRows:", Selection{{2, 0}, {2, 0}}, "sheet.Rows.removeByIndex(2, 1)",
       {{"A3", "=SUM(Sheet1:Sheet2!A1)"}, {"B3", "=SUM(Sheet1:Sheet2!$A$1:B2)"},
        {"C3", "=COUNT(Sheet1:Sheet2!A2:B2)+Sheet1!A2"}}},
  };
  std::vector<fs::path> saved;
  std::vector<std::string> basics;
  std::vector<Workbook> backs;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    saved.push_back(folder.path() / (std::string(edit.name) + ".xlsx"));
    basics.push_back(edit.basic);
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved.back(), mendedAnswers(edit.command)), "");
    backs.push_back(mendedOpened(saved.back()));
    ASSERT_EQ(backs.back().sheets.size(), 2U);
    EXPECT_EQ(mendedFormulas(backs.back().sheets[0]), edit.formulas);
  }
  const MendedLibreOffice office = mendedLibreOffice(source, basics, saved);
  for (std::size_t i = 0; i < backs.size(); ++i) {
    SCOPED_TRACE(edits[i].name);
    if (const std::optional<Workbook>& theirs = office.edited[i]) {
      EXPECT_EQ(mendedValues(backs[i]), mendedValues(*theirs));
    }
    if (const std::optional<Workbook>& read = office.read[i]) {
      EXPECT_EQ(mendedValues(*read), mendedValues(backs[i]));
    }
  }
}

// The corpus file's intersections, (C2:D3 D3:E4) in A3 and whole columns with whole rows of
// Tabelle2 in A7 and A9: each edit moves both references of an intersection, the saved file
// reads back with them, and the values are LibreOffice's after its own same edit, as it
// calculates them and as this engine calculates its formulas. (LibreOffice writes the edited
// formulas with the same space.) The file's formulas are ordinary ones of a program that took
// one cell of a range where one value is expected: the 2 x 2 intersection meets neither the
// formula's row nor its column, so it is #VALUE! as the file cached it, and every formula is
// saved ordinary again, never as an array of its own cell.
TARNELL_HEAVY_TEST(StructureMendedRefusals, IntersectionsMoveAsOtherSpreadsheetsMoveThem) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "Intersection-52111-xssf.xlsx";
  savetest::ScratchFolder folder;
  const struct {
    const char* name;
    const char* command;
    Selection area;
    const char* basic;
    std::map<std::string, std::string> formulas;
    std::map<std::string, std::string> values;  // cells of the first sheet LibreOffice calculates alike
  } edits[] = {
      {"insert row 2", "insertRows:", Selection{{1, 0}, {1, 0}}, "sheet.Rows.insertByIndex(1, 1)",
       {{"A4", "=C3:D4 D4:E5"}, {"A8", "=Tabelle2!E:E Tabelle2!11:11"}, {"A10", "=Tabelle2!E:F Tabelle2!11:12"}},
       {{"A4", "4"}, {"A8", "5"}, {"A10", "#VALUE!"}}},
      {"delete row 4", "deleteRows:", Selection{{3, 0}, {3, 0}}, "sheet.Rows.removeByIndex(3, 1)",
       {{"A3", "=C2:D3 D3:E3"}, {"A6", "=Tabelle2!E:E Tabelle2!11:11"}, {"A8", "=Tabelle2!E:F Tabelle2!11:12"}},
       {{"A3", "4"}, {"A6", "5"}, {"A8", "#VALUE!"}}},
      {"insert column A", "insertColumns:", Selection{{0, 0}, {0, 0}}, "sheet.Columns.insertByIndex(0, 1)",
       {{"B3", "=D2:E3 E3:F4"}, {"B7", "=Tabelle2!E:E Tabelle2!11:11"}, {"B9", "=Tabelle2!E:F Tabelle2!11:12"}},
       {{"B3", "4"}, {"B7", "5"}, {"B9", "#VALUE!"}}},
      {"delete column C", "deleteColumns:", Selection{{0, 2}, {0, 2}}, "sheet.Columns.removeByIndex(2, 1)",
       {{"A3", "=C2:C3 C3:D4"}, {"A7", "=Tabelle2!E:E Tabelle2!11:11"}, {"A9", "=Tabelle2!E:F Tabelle2!11:12"}},
       {{"A3", "4"}, {"A7", "5"}, {"A9", "#VALUE!"}}},
  };
  std::vector<fs::path> saved;
  std::vector<std::string> basics;
  std::vector<std::map<std::string, std::string>> oursOfEach;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    saved.push_back(folder.path() / (std::string(edit.name) + ".xlsx"));
    basics.push_back(edit.basic);
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved.back(), mendedAnswers(edit.command)), "");
    const std::string worksheet = savetest::readPackage(saved.back())["xl/worksheets/sheet1.xml"];
    EXPECT_EQ(worksheet.find("t=\"array\""), std::string::npos) << worksheet;
    EXPECT_EQ(worksheet.find(" cm="), std::string::npos) << worksheet;
    const Workbook back = mendedOpened(saved.back());
    ASSERT_EQ(back.sheets.size(), 3U);
    EXPECT_EQ(mendedFormulas(back.sheets[0]), edit.formulas);
    oursOfEach.push_back(mendedValues(back));
    for (const auto& [at, value] : edit.values) EXPECT_EQ(oursOfEach.back().at("Tabelle1!" + at), value) << at;
  }
  const MendedLibreOffice office = mendedLibreOffice(source, basics, saved);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const auto& edit = edits[i];
    const std::map<std::string, std::string>& ours = oursOfEach[i];
    SCOPED_TRACE(edit.name);
    if (const std::optional<Workbook>& theirs = office.edited[i]) {
      ASSERT_FALSE(theirs->sheets.empty());
      for (const auto& [at, value] : edit.values) {
        const Cell* cell = theirs->sheets[0].cells.find(*parseAddress(at));
        ASSERT_NE(cell, nullptr) << at;
        EXPECT_EQ(cell->errorCode() ? std::string(*cell->errorCode()) : cell->cachedValue.value_or(""), value) << at;
      }
      EXPECT_EQ(mendedValues(*theirs), ours);
    }
    // LibreOffice reads the saved formulas as written, and calculates them alike.
    if (const std::optional<Workbook>& read = office.read[i]) {
      EXPECT_EQ(mendedFormulas(read->sheets[0]), edit.formulas);
      const std::map<std::string, std::string> readValues = mendedValues(*read);
      for (const auto& [at, value] : edit.values) EXPECT_EQ(readValues.at("Tabelle1!" + at), value) << at;
    }
  }
}

// A sheet's background picture tiles the whole sheet and names only its image: the edit runs and
// keeps it, and its image, as read. The corpus file's sheet is given a few cells to move.
TARNELL_HEAVY_TEST(StructureMendedRefusals, BackgroundPictureIsKeptThroughRowEdits) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  savetest::Parts parts = savetest::readPackage(fs::path(TARNELL_CORPUS_DIR) / "51470.xlsx");
  std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  const std::size_t empty = sheet.find("<sheetData/>");
  ASSERT_NE(empty, std::string::npos);
  sheet.replace(empty, 12,
                R"(<sheetData><row r="1"><c r="A1"><v>5</v></c></row><row r="2"><c r="A2"><v>7</v></c></row>)"
                R"(<row r="3"><c r="A3"><f>A1+A2</f></c></row></sheetData>)");
  const fs::path source = mendedPackage(parts, folder.path() / "picture.xlsx");
  const fs::path saved = folder.path() / "edited.xlsx";
  ASSERT_EQ(mendedCommand(source, "insertRows:", Selection{{1, 0}, {1, 0}}, saved), "");
  const savetest::Parts after = savetest::readPackage(saved);
  EXPECT_NE(after.at("xl/worksheets/sheet1.xml").find(R"(<picture r:id="rId1"/>)"), std::string::npos);
  EXPECT_EQ(after.at("xl/worksheets/_rels/sheet1.xml.rels"), parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_EQ(after.at("xl/media/image1.jpeg"), parts.at("xl/media/image1.jpeg"));
  const Workbook back = mendedOpened(saved);
  ASSERT_FALSE(back.sheets.empty());
  EXPECT_EQ(mendedFormulas(back.sheets[0]), (std::map<std::string, std::string>{{"A4", "=A1+A3"}}));
  if (!savetest::libreOfficeInstalled()) return;
  // LibreOffice's own edit and its reading of the saved file, at once.
  savetest::ScratchFolder office;
  std::future<std::optional<Workbook>> theirs = std::async(std::launch::async, [&] {
    return savetest::libreOfficeEdited(source, "sheet.Rows.insertByIndex(1, 1)", office.path());
  });
  const savetest::Parts read = savetest::libreOfficeParts(saved);
  if (const std::optional<Workbook> edited = theirs.get()) {
    EXPECT_EQ(mendedValues(*edited), mendedValues(back));
  }
  // LibreOffice reads the saved file with the picture's image in it.
  EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const auto& part) { return part.first.starts_with("Pictures/"); }));
}

// A drawing that holds no object (the corpus file's drawing part is an empty container) has
// nothing a row edit could leave behind: the edit runs and keeps the drawing as read.
TEST(StructureMendedRefusals, AnEmptyDrawingIsKeptThroughRowEdits) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "52348.xlsx";
  savetest::ScratchFolder folder;
  const savetest::Parts parts = savetest::readPackage(source);
  for (const std::string command : {"insertRows:", "deleteRows:"}) {
    SCOPED_TRACE(command);
    const fs::path saved = folder.path() / (command.substr(0, 6) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, command, Selection{{5, 0}, {5, 0}}, saved, mendedAnswers(command)), "");
    const savetest::Parts after = savetest::readPackage(saved);
    for (const char* part : {"xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels",
                             "xl/worksheets/_rels/sheet1.xml.rels"})
      EXPECT_EQ(after.at(part), parts.at(part)) << part;
    EXPECT_NE(after.at("xl/worksheets/sheet1.xml").find("<drawing r:id=\"rIdDr1\"/>"), std::string::npos);
  }
}

// The corpus table at A2 has no header row (headerRowCount="0") and one record: a row inserted
// above it moves it, and deleting rows of a table without a header is not a header's deletion.
TARNELL_HEAVY_TEST(StructureMendedRefusals, TableWithoutHeaderRowMoves) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "SingleCellTable.xlsx";
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "edited.xlsx";
  ASSERT_EQ(mendedCommand(source, "insertRows:", Selection{{1, 0}, {1, 0}}, saved), "");
  const Workbook back = mendedOpened(saved);
  ASSERT_FALSE(back.sheets.empty());
  ASSERT_TRUE(back.sheets[0].tables && back.sheets[0].tables->size() == 1);
  const SpreadsheetTable& table = back.sheets[0].tables->front();
  EXPECT_EQ(table.headerRows, 0);
  EXPECT_EQ(cellKey(table.range.start) + ":" + cellKey(table.range.end), "A3:A3");
  const std::string part = savetest::readPackage(saved).at("xl/tables/table1.xml");
  EXPECT_NE(part.find(R"(ref="A3:A3")"), std::string::npos) << part;
  EXPECT_NE(part.find(R"(headerRowCount="0")"), std::string::npos) << part;
  const Cell* value = back.sheets[0].cells.find(Address{2, 0});
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->input, "99");
  // LibreOffice's same edit, while ours of the table of two records runs.
  savetest::ScratchFolder office;
  std::future<std::optional<Workbook>> inserted = std::async(std::launch::async, [&] {
    return savetest::libreOfficeEdited(source, "sheet.Rows.insertByIndex(1, 1)", office.path());
  });

  // Two records, no header: deleting the first leaves the second as the table.
  const fs::path twoRows = folder.path() / "two.xlsx";
  savetest::Parts parts = savetest::readPackage(source);
  for (auto& [name, text] : parts) {
    if (name == "xl/tables/table1.xml") text.replace(text.find(R"(ref="A2")"), 8, R"(ref="A2:A3")");
    if (name == "xl/worksheets/sheet1.xml")
      text.replace(text.find("</row></sheetData>"), 18,
                   R"(</row><row r="3"><c r="A3"><v>7</v></c></row></sheetData>)");
  }
  mendedPackage(parts, twoRows);
  const fs::path shrunk = folder.path() / "shrunk.xlsx";
  ASSERT_EQ(mendedCommand(twoRows, "deleteRows:", Selection{{1, 0}, {1, 0}}, shrunk, {{"button", "Delete Rows"}}), "");
  const Workbook left = mendedOpened(shrunk);
  ASSERT_TRUE(left.sheets[0].tables && left.sheets[0].tables->size() == 1);
  EXPECT_EQ(cellKey(left.sheets[0].tables->front().range.start) + ":" + cellKey(left.sheets[0].tables->front().range.end),
            "A2:A2");
  savetest::ScratchFolder officeAgain;
  const std::optional<Workbook> removed =
      savetest::libreOfficeEdited(twoRows, "sheet.Rows.removeByIndex(1, 1)", officeAgain.path());
  if (const std::optional<Workbook> theirs = inserted.get()) {
    ASSERT_TRUE(theirs->sheets[0].tables && theirs->sheets[0].tables->size() == 1);
    EXPECT_EQ(theirs->sheets[0].tables->front().range, table.range);
  }
  if (const std::optional<Workbook>& theirs = removed) {
    ASSERT_TRUE(theirs->sheets[0].tables && theirs->sheets[0].tables->size() == 1);
    EXPECT_EQ(theirs->sheets[0].tables->front().range, left.sheets[0].tables->front().range);
  }
}

// Every defined name's formula by name.
std::map<std::string, std::string> mendedNames(const Workbook& book) {
  std::map<std::string, std::string> names;
  if (book.names)
    for (const DefinedName& name : *book.names) names[name.name] = name.formula;
  return names;
}

// Names with relative parts (offsets from the cell that uses them), mixed ranges, whole rows
// and columns, and wholly absolute ones, used by cells below the data: row and column edits
// move only the absolute parts, each end of a range on its own, and Move Selection moves only
// wholly absolute references, as LibreOffice's own same edits leave them.
TARNELL_HEAVY_TEST(StructureMendedRefusals, NameRelativePartsStayAsLibreOfficeKeepsThem) {
  std::string rows;
  for (int r = 1; r <= 6; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
            "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 10) + "</v></c></row>";
  rows += R"(<row r="8"><c r="D8"><f>SUM(Mixed)</f></c><c r="E8"><f>SUM(Absolute)</f></c>)"
          R"(<c r="F8"><f>SUM(Whole)</f></c><c r="G8"><f>Relative</f></c></row>)";
  savetest::Parts parts = savetest::twoSheetParts({rows});
  std::string& workbook = parts.at("xl/workbook.xml");
  workbook.replace(workbook.find("<calcPr"), 0,
                   R"(<definedNames><definedName name="Mixed">Sheet1!$A$1:$A5</definedName>)"
                   R"(<definedName name="MixedAcross">Sheet1!$A$1:B$1</definedName>)"
                   R"(<definedName name="Whole">Sheet1!A:A</definedName><definedName name="Rows">Sheet1!1:1</definedName>)"
                   R"(<definedName name="Relative">Sheet1!B1</definedName><definedName name="Absolute">Sheet1!$A$2:$A$3</definedName>)"
                   R"(<definedName name="RelativeRange">Sheet1!A2:A3</definedName></definedNames>)");
  savetest::ScratchFolder folder;
  const fs::path source = mendedPackage(parts, folder.path() / "names.xlsx");
  const nlohmann::json moveAnswers = {{"button", "Apply"}, {"Top-left cell", "D11"}, {"Destination worksheet", "Sheet1"}};
  const struct {
    const char* name;
    const char* command;
    Selection area;
    nlohmann::json answers;
    const char* basic;
    std::map<std::string, std::string> changed;  // the names that differ from the file's
  } edits[] = {
      {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, nlohmann::json::object(),
       "sheet.Rows.insertByIndex(0, 1)",
       {{"Mixed", "Sheet1!$A$2:$A5"}, {"MixedAcross", "Sheet1!$A$2:B$2"}, {"Absolute", "Sheet1!$A$3:$A$4"}}},
      {"insert row 3", "insertRows:", Selection{{2, 0}, {2, 0}}, nlohmann::json::object(),
       "sheet.Rows.insertByIndex(2, 1)", {{"Absolute", "Sheet1!$A$2:$A$4"}}},
      {"insert column A", "insertColumns:", Selection{{0, 0}, {0, 0}}, nlohmann::json::object(),
       "sheet.Columns.insertByIndex(0, 1)",
       {{"Mixed", "Sheet1!$B$1:$B5"}, {"MixedAcross", "Sheet1!$B$1:B$1"}, {"Absolute", "Sheet1!$B$2:$B$3"}}},
      {"delete row 1", "deleteRows:", Selection{{0, 0}, {0, 0}}, nlohmann::json{{"button", "Delete Rows"}},
       "sheet.Rows.removeByIndex(0, 1)", {{"MixedAcross", "#REF!"}, {"Absolute", "Sheet1!$A$1:$A$2"}}},
      {"move A1:A6 to D11", "moveSelectedCells:", Selection{{0, 0}, {5, 0}}, moveAnswers,
       R"(Dim src As New com.sun.star.table.CellRangeAddress
  src.Sheet = 0 : src.StartColumn = 0 : src.StartRow = 0 : src.EndColumn = 0 : src.EndRow = 5
  Dim dst As New com.sun.star.table.CellAddress
  dst.Sheet = 0 : dst.Column = 3 : dst.Row = 10
  sheet.moveRange(dst, src))",
       {{"Absolute", "Sheet1!$D$12:$D$13"}}},
  };
  const std::map<std::string, std::string> original = mendedNames(mendedOpened(source));
  ASSERT_EQ(original.size(), 7U);
  std::vector<std::string> basics;
  std::vector<Workbook> backs;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    basics.push_back(edit.basic);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved, edit.answers), "");
    backs.push_back(mendedOpened(saved));
    std::map<std::string, std::string> expected = original;
    for (const auto& [name, formula] : edit.changed) expected[name] = formula;
    EXPECT_EQ(mendedNames(backs.back()), expected);
  }
  // LibreOffice's same edits, in one start.
  savetest::ScratchFolder office;
  const std::vector<std::optional<Workbook>> theirsOfEach = savetest::libreOfficeEditedEach(source, basics, office.path());
  for (std::size_t i = 0; i < backs.size(); ++i) {
    SCOPED_TRACE(edits[i].name);
    if (const std::optional<Workbook>& theirs = theirsOfEach[i]) {
      EXPECT_EQ(mendedNames(*theirs), mendedNames(backs[i]));
      EXPECT_EQ(mendedValues(*theirs), mendedValues(backs[i]));
    }
  }
}

// A chartsheet holds no cells: an edit of rows or cells of a sheet its chart does not read
// leaves it as it is, and runs; so does a row or column edit of the sheet it reads (its
// formulas follow), and one of a chart reading through a name (the name keeps its text); a
// move of cells of another sheet runs as well; a move of cells it reads is refused by name.
TARNELL_HEAVY_TEST(StructureMendedRefusals, ChartsheetReadingOtherSheetsLetsTheEditRun) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "chart_sheet.xlsx";
  const Workbook book = mendedOpened(source);
  ASSERT_EQ(book.sheets.size(), 4U);
  ASSERT_TRUE(book.sheets[2].readOnlyReason.has_value());  // Chart1, reading Sheet1
  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "edited.xlsx";
  ASSERT_EQ(mendedCommand(source, "insertRows:", Selection{{0, 0}, {0, 0}}, saved, nlohmann::json::object(), 1), "");
  const savetest::Parts before = savetest::readPackage(source);
  const savetest::Parts after = savetest::readPackage(saved);
  for (const char* part : {"xl/chartsheets/sheet1.xml", "xl/drawings/drawing1.xml", "xl/charts/chart1.xml"})
    EXPECT_EQ(after.at(part), before.at(part)) << part;
  const Workbook back = mendedOpened(saved);
  ASSERT_EQ(back.sheets.size(), 4U);
  EXPECT_TRUE(back.sheets[2].readOnlyReason.has_value());
  for (const auto& [at, cell] : book.sheets[1].cells) {
    const Cell* moved = back.sheets[1].cells.find(Address{at.row + 1, at.col});
    EXPECT_TRUE(moved && moved->input == cell.input) << cellKey(at);
  }
  if (savetest::libreOfficeInstalled()) {
    EXPECT_EQ(savetest::libreOfficeCharts(saved).size(), 1U);
  }

  // An edit of rows of the sheet it reads runs too: its formulas follow (KeptChartsFollowInsertedRows).
  EXPECT_EQ(mendedCommand(source, "insertRows:", Selection{{0, 0}, {0, 0}}, saved), "");
  EXPECT_EQ(mendedCommand(source, "insertSelectedCells:", Selection{{0, 0}, {1, 1}}, saved,
                          nlohmann::json{{"button", "Apply"}}, 1),
            "");
  EXPECT_EQ(mendedCommand(source, "moveSelectedCells:", Selection{{0, 0}, {0, 0}}, saved,
                          nlohmann::json{{"button", "Apply"}, {"Top-left cell", "H1"}, {"Destination worksheet", "Sheet2"}},
                          1),
            "");
  // A move of cells it reads is refused, naming the chart and the cell.
  EXPECT_NE(mendedCommand(source, "moveSelectedCells:", Selection{{0, 1}, {0, 1}}, saved,
                          nlohmann::json{{"button", "Apply"}, {"Top-left cell", "H1"}, {"Destination worksheet", "Sheet1"}},
                          0)
                .find(" reads Sheet1!B1, which this move would empty."),
            std::string::npos);
  EXPECT_EQ(mendedCommand(source, "deleteColumns:", Selection{{0, 0}, {0, 0}}, saved,
                          nlohmann::json{{"button", "Delete Columns"}}, 1),
            "");
  // Renaming a sheet the chart does not name leaves the chart sheet as it is.
  EXPECT_EQ(mendedCommand(source, "renameSheet:", Selection{{0, 0}, {0, 0}}, saved, nlohmann::json{{"button", "Rename"}, {"Name", "Other"}}, 1),
            "");
  for (const char* part : {"xl/chartsheets/sheet1.xml", "xl/drawings/drawing1.xml", "xl/charts/chart1.xml"})
    EXPECT_EQ(savetest::readPackage(saved).at(part), before.at(part)) << part;

  // The chart reading its values through a name: the name's definition follows the edit, and
  // the chart keeps naming it, whichever sheet's rows the edit moves.
  savetest::Parts named = before;
  std::string& chart = named.at("xl/charts/chart1.xml");
  const std::size_t formula = chart.find("<c:f>Sheet1!$B$2:$E$2</c:f>");
  ASSERT_NE(formula, std::string::npos);
  chart.replace(formula, 27, "<c:f>Sheet1!Values</c:f>");
  const fs::path throughName = mendedPackage(named, folder.path() / "named.xlsx");
  EXPECT_EQ(mendedCommand(throughName, "insertRows:", Selection{{0, 0}, {0, 0}}, saved, nlohmann::json::object(), 1),
            "");
  EXPECT_EQ(mendedCommand(throughName, "insertRows:", Selection{{0, 0}, {0, 0}}, saved), "");
  const std::string written = savetest::readPackage(saved).at("xl/charts/chart1.xml");
  EXPECT_NE(written.find("<c:f>Sheet1!Values</c:f>"), std::string::npos);
  EXPECT_NE(written.find("<c:f>Sheet1!$A$3</c:f>"), std::string::npos);
}

// LibreOffice's reading of a package's conditional formats, from the content of the document it
// converts the package to: each target range with the kind that follows it (a condition, colour
// scale, data bar, or icon set and its icons), in order.
std::vector<std::string> mendedOfficeRules(const std::string& content) {
  std::vector<std::string> rules;
  const std::string target = "calcext:target-range-address=\"";
  for (std::size_t at = content.find(target); at != std::string::npos; at = content.find(target, at + 1)) {
    const std::size_t start = at + target.size();
    std::string rule = content.substr(start, content.find('"', start) - start);
    const std::size_t kind = content.find("<calcext:", start);
    if (kind != std::string::npos) rule += " " + content.substr(kind + 9, content.find_first_of(" >/", kind + 9) - kind - 9);
    const std::size_t icons = content.find("calcext:icon-set-type=\"", start);
    const std::size_t next = content.find(target, start);
    if (icons != std::string::npos && icons < next) rule += " " + content.substr(icons + 23, content.find('"', icons + 23) - icons - 23);
    rules.push_back(rule);
  }
  return rules;
}

// Conditional formats a later file format keeps in a worksheet extension (the data bar's own
// settings, icon sets of its own) whose formulas are constants: a row or column edit moves
// their places in the extension as in the rules beside it, and LibreOffice reads them where its
// own same edit puts them. An extension formula that reads a cell, or a cell edit, stays refused.
TARNELL_HEAVY_TEST(StructureMendedRefusals, ConditionalFormatExtensionMovesWithRowsAndColumns) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path source = fs::path(TARNELL_CORPUS_DIR) / "NewStyleConditionalFormattings.xlsx";
  savetest::ScratchFolder folder;
  const struct {
    const char* name;
    const char* command;
    Selection area;
    nlohmann::json answers;
    const char* basic;
    std::vector<std::string> sqrefs;  // the extension's, in order
  } edits[] = {
      {"insert row 1", "insertRows:", Selection{{0, 0}, {0, 0}}, nlohmann::json::object(),
       "sheet.Rows.insertByIndex(0, 1)", {"E3:E18", "Q3:Q18", "U3:U18"}},
      {"delete rows 3 and 4", "deleteRows:", Selection{{2, 0}, {3, 0}}, nlohmann::json{{"button", "Delete Rows"}},
       "sheet.Rows.removeByIndex(2, 2)", {"E2:E15", "Q2:Q15", "U2:U15"}},
      {"insert column B", "insertColumns:", Selection{{0, 1}, {0, 1}}, nlohmann::json::object(),
       "sheet.Columns.insertByIndex(1, 1)", {"F2:F17", "R2:R17", "V2:V17"}},
      {"delete column Q", "deleteColumns:", Selection{{0, 16}, {0, 16}}, nlohmann::json{{"button", "Delete Columns"}},
       "sheet.Columns.removeByIndex(16, 1)", {"E2:E17", "T2:T17"}},
  };
  std::vector<fs::path> saved;
  std::vector<std::string> basics;
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    saved.push_back(folder.path() / (std::string(edit.name) + ".xlsx"));
    basics.push_back(edit.basic);
    ASSERT_EQ(mendedCommand(source, edit.command, edit.area, saved.back(), edit.answers), "");
    const std::string part = savetest::readPackage(saved.back()).at("xl/worksheets/sheet1.xml");
    std::vector<std::string> sqrefs;
    for (std::size_t at = part.find("<xm:sqref>"); at != std::string::npos; at = part.find("<xm:sqref>", at + 1))
      sqrefs.push_back(part.substr(at + 10, part.find('<', at + 10) - at - 10));
    EXPECT_EQ(sqrefs, edit.sqrefs);
    EXPECT_NE(part.find("{9B4F274F-F774-40EE-9C50-A8B810847010}"), std::string::npos);
  }
  if (savetest::libreOfficeInstalled()) {
    // LibreOffice's same edits in one start, then its reading of its files and ours in another.
    savetest::ScratchFolder office;
    const std::vector<fs::path> theirFiles = savetest::libreOfficeEditedFiles(source, basics, office.path());
    ASSERT_EQ(theirFiles.size(), saved.size());
    std::vector<fs::path> both = theirFiles;
    both.insert(both.end(), saved.begin(), saved.end());
    const std::vector<std::string> contents = savetest::libreOfficeContents(both);
    for (std::size_t i = 0; i < saved.size(); ++i) {
      SCOPED_TRACE(edits[i].name);
      const std::vector<std::string> theirs = mendedOfficeRules(contents[i]);
      EXPECT_FALSE(theirs.empty());
      EXPECT_EQ(mendedOfficeRules(contents[theirFiles.size() + i]), theirs);
    }
  }

  const std::string refused = structure_messages::kSparklines;
  savetest::Parts parts = savetest::readPackage(source);
  std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  const std::size_t constant = sheet.find("<xm:f>33</xm:f>");
  ASSERT_NE(constant, std::string::npos);
  sheet.replace(constant, 15, "<xm:f>$A$1</xm:f>");
  const fs::path reading = mendedPackage(parts, folder.path() / "reading.xlsx");
  // The row edit is told which kept format stops it.
  EXPECT_EQ(mendedCommand(reading, "insertRows:", Selection{{0, 0}, {0, 0}}, folder.path() / "no.xlsx"),
            structure_messages::keptExtensionRuleMoved("CF!Q2:Q17"));
  EXPECT_EQ(mendedCommand(source, "insertSelectedCells:", Selection{{0, 0}, {0, 0}}, folder.path() / "no.xlsx",
                          nlohmann::json{{"button", "Apply"}}),
            refused);
}

}  // namespace
}  // namespace tarnell
