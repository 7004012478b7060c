// Structure edits that were refused though the refusal protected nothing: column formatting that
// reaches the last column. Each edit is made by the registered command as the
// window commits it, saved, read back, and read by LibreOffice; the refusals that protect
// something still stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "structure/StructureEdits.h"

#include "structure_mended_support.h"

namespace tarnell {
namespace {

namespace msg = structure_messages;

// The `col` elements of a worksheet part: first and last column, style, hidden flag, width.
using NarrowedColumnRun = std::tuple<int, int, std::string, bool, std::string>;

std::vector<NarrowedColumnRun> narrowedColumnRuns(const std::string& worksheet) {
  std::vector<NarrowedColumnRun> runs;
  const XmlDocument document = savetest::parse(worksheet);
  for (const pugi::xml_node& col : childElements(firstChildElement(document.root(), "cols"), "col"))
    runs.emplace_back(col.attribute("min").as_int(), col.attribute("max").as_int(), col.attribute("style").value(),
                      std::string_view(col.attribute("hidden").value()) == "1", col.attribute("width").value());
  return runs;
}

// A sheet whose unused columns, D to the last, are hidden and styled bold (as people hide what
// they do not use), B and C wider, and a formula reading across them.
fs::path narrowedColumnRunBook(const fs::path& folder) {
  savetest::Parts parts = savetest::twoSheetParts(
      {R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c><c r="C1"><f>A1+B1</f><v>3</v></c></row>)"
       R"(<row r="2"><c r="A2"><f>SUM(A1:C1)</f><v>6</v></c></row>)"});
  std::string& styles = parts.at("xl/styles.xml");
  styles.replace(styles.find(R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"), 73,
                 R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
                 R"(<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)");
  styles.replace(styles.find(R"(<cellXfs count="1">)"), 19, R"(<cellXfs count="2">)");
  styles.replace(styles.find("</cellXfs>"), 0, R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)");
  std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  sheet.replace(sheet.find("<sheetData>"), 0,
                R"(<cols><col min="2" max="3" width="20" customWidth="1"/>)"
                R"(<col min="4" max="16384" width="9" style="1" hidden="1"/></cols>)");
  return mendedPackage(parts, folder / "column-runs.xlsx");
}

// Insert Columns on a sheet whose formatting runs reach the last column: the runs move and are
// cut at the last column (XFD), a run split by the insertion keeps both halves, and formulas
// move as ever. LibreOffice reads the saved file with the same columns hidden and styled, and
// its own same insertion leaves the same values.
TEST(StructureMendedRefusals, ColumnRunsReachingTheLastColumnAreCutThere) {
  savetest::ScratchFolder folder;
  const fs::path source = narrowedColumnRunBook(folder.path());
  const struct {
    const char* name;
    Selection area;
    const char* basic;
    std::vector<NarrowedColumnRun> runs;
    std::map<std::string, std::string> formulas;
  } edits[] = {
      {"insert column A", Selection{{0, 0}, {0, 0}}, "sheet.Columns.insertByIndex(0, 1)",
       {{3, 4, "", false, "20"}, {5, 16384, "1", true, "9"}},
       {{"D1", "=B1+C1"}, {"B2", "=SUM(B1:D1)"}}},
      {"insert three columns at C", Selection{{0, 2}, {0, 4}}, "sheet.Columns.insertByIndex(2, 3)",
       {{2, 2, "", false, "20"}, {6, 6, "", false, "20"}, {7, 16384, "1", true, "9"}},
       {{"F1", "=A1+B1"}, {"A2", "=SUM(A1:F1)"}}},
      {"insert column F", Selection{{0, 5}, {0, 5}}, "sheet.Columns.insertByIndex(5, 1)",
       {{2, 3, "", false, "20"}, {4, 5, "1", true, "9"}, {7, 16384, "1", true, "9"}},
       {{"C1", "=A1+B1"}, {"A2", "=SUM(A1:C1)"}}},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    ASSERT_EQ(mendedCommand(source, "insertColumns:", edit.area, saved), "");
    EXPECT_EQ(narrowedColumnRuns(savetest::readPackage(saved).at("xl/worksheets/sheet1.xml")), edit.runs);
    const Workbook back = mendedOpened(saved);
    ASSERT_FALSE(back.sheets.empty());
    EXPECT_EQ(mendedFormulas(back.sheets[0]), edit.formulas);
    ASSERT_TRUE(back.sheets[0].hiddenColumns);
    const std::vector<std::int64_t>& hidden = *back.sheets[0].hiddenColumns;
    EXPECT_EQ(hidden.back(), kMaxColumns - 1);
    if (const std::optional<Workbook> read = savetest::libreOfficeWorkbook(saved)) {
      ASSERT_FALSE(read->sheets.empty());
      EXPECT_EQ(mendedValues(*read), mendedValues(back));
      ASSERT_TRUE(read->sheets[0].hiddenColumns);
      EXPECT_EQ(*read->sheets[0].hiddenColumns, hidden);
      ASSERT_TRUE(read->sheets[0].columnStyles && back.sheets[0].columnStyles);
      for (const std::int64_t column : {std::int64_t{7}, std::int64_t{100}, kMaxColumns - 1}) {
        const std::string key = std::to_string(column);
        ASSERT_TRUE(read->sheets[0].columnStyles->count(key) && back.sheets[0].columnStyles->count(key)) << key;
        EXPECT_EQ(read->sheets[0].columnStyles->at(key).bold, back.sheets[0].columnStyles->at(key).bold) << key;
        EXPECT_TRUE(back.sheets[0].columnStyles->at(key).bold) << key;
      }
    }
    savetest::ScratchFolder office;
    if (const std::optional<Workbook> theirs = savetest::libreOfficeEdited(source, edit.basic, office.path())) {
      EXPECT_EQ(mendedValues(*theirs), mendedValues(back));
    }
  }
  // A cell at the last column is the user's data: inserting a column still refuses, and the
  // file is left as it was.
  savetest::Parts full = savetest::readPackage(source);
  std::string& sheet = full.at("xl/worksheets/sheet1.xml");
  sheet.replace(sheet.find("</row>"), 0, R"(<c r="XFD1"><v>9</v></c>)");
  const fs::path crowded = mendedPackage(full, folder.path() / "crowded.xlsx");
  EXPECT_EQ(mendedCommand(crowded, "insertColumns:", Selection{{0, 0}, {0, 0}}, folder.path() / "refused.xlsx"),
            msg::kCellLimit);
  EXPECT_FALSE(fs::exists(folder.path() / "refused.xlsx"));
}

}  // namespace
}  // namespace tarnell
