// The table writer on a real workbook with a table and its own table style: what each change of
// the model does to the table part, the worksheet's links and the styles part.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../support/corpus_folder.h"
#include "model/Sheet.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// The folder comes from a macro set by the build, so the tests do not depend on the directory they
// are run from.
const std::filesystem::path kTableWriterCorpus(TARNELL_CORPUS_DIR);

// Opens the corpus workbook anew for each test, since GoogleTest builds a new fixture object every
// time, so changes to the book do not reach the next test. A test changes the model through
// table() or book, saves it and searches the text of the written parts.
class TablePartWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies can
    // rely on a loaded book.
    if (!std::filesystem::is_directory(kTableWriterCorpus)) GTEST_SKIP() << "The shared corpus is absent.";
    ImportOutcome opened = importExcelWorkbook((kTableWriterCorpus / "tableStyle.xlsx").string());
    ASSERT_TRUE(opened);
    book = *opened;
  }
  savetest::Parts save(const Workbook& changed, const std::string& name) {
    const std::filesystem::path out = scratch.path() / name;
    const Outcome<void> saved = saveWorkbook(changed, out);
    // An ASSERT needs a function that returns nothing, so a failed save is recorded here and the
    // reading goes on.
    EXPECT_TRUE(saved) << (saved ? "" : saved.error().message);
    return savetest::readPackage(out);
  }
  // The first table of the first sheet, reached through edit() so that the model can be changed.
  SpreadsheetTable& table() { return book.sheets[0].tables.edit().front(); }

  Workbook book;
  savetest::ScratchFolder scratch;
};

TEST_F(TablePartWriter, FilterOffTotalsOffAndRenamedColumnKeepTheRest) {
  table().filterEnabled = false;
  table().totals = false;
  table().columns[0].name = "kind";
  const savetest::Parts parts = save(book, "changed.xlsx");
  const std::string& part = parts.at("xl/tables/table1.xml");
  EXPECT_EQ(part.find("<autoFilter"), std::string::npos) << part;
  EXPECT_EQ(part.find("totalsRowFunction"), std::string::npos) << part;
  EXPECT_EQ(part.find("totalsRowLabel"), std::string::npos) << part;
  // The id and the totals format stay with the column, and just the name and the totals function
  // or label change.
  EXPECT_NE(part.find(R"(<tableColumn id="3" name="kind" totalsRowDxfId="3"/>)"), std::string::npos) << part;
  EXPECT_NE(part.find(R"(totalsRowCount="0")"), std::string::npos) << part;
  EXPECT_NE(part.find(R"(showFirstColumn="1")"), std::string::npos) << part;  // kept as found
}

TEST_F(TablePartWriter, NewColumnsAndBuiltInStylesAddedOnce) {
  // Widen the table by one column: it gets the next id after the largest.
  table().range.end.col += 1;
  TableColumn extra;
  extra.name = "extra";
  // The range and the column list describe the same width, so both have to grow by one.
  table().columns.push_back(extra);
  table().styleName = "Tarnell Blue";
  table().paints.reset();
  const savetest::Parts first = save(book, "first.xlsx");
  EXPECT_NE(first.at("xl/tables/table1.xml").find(R"(<tableColumn id="5" name="extra"/>)"), std::string::npos);
  const std::string& styles = first.at("xl/styles.xml");
  // The search after this goes on from at + 1, so it finds a second entry if the style was added
  // twice.
  const std::size_t at = styles.find(R"(<tableStyle name="Tarnell Blue" pivot="0" table="1" count="3">)");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(styles.find(R"(<tableStyle name="Tarnell Blue")", at + 1), std::string::npos);
  // The style that came with the file must stay, although this table now names another one.
  EXPECT_NE(styles.find(R"(<tableStyle name="TestTableStyle")"), std::string::npos);

  // Saved again from the saved file, with another change: the style is found, not added again.
  ImportOutcome reopened = importExcelWorkbook((scratch.path() / "first.xlsx").string());
  ASSERT_TRUE(reopened);
  Workbook again = *reopened;
  // Any change to the table will do. It makes the second save write the table again while the
  // style is already in the file.
  again.sheets[0].tables.edit().front().stripes = false;
  const savetest::Parts second = save(again, "second.xlsx");
  const std::string& restyled = second.at("xl/styles.xml");
  const std::size_t once = restyled.find(R"(<tableStyle name="Tarnell Blue")");
  ASSERT_NE(once, std::string::npos);
  EXPECT_EQ(restyled.find(R"(<tableStyle name="Tarnell Blue")", once + 1), std::string::npos);
}

TEST_F(TablePartWriter, DeletedTableLosesItsLinksNotItsPart) {
  book.sheets[0].tables = std::vector<SpreadsheetTable>{};
  const savetest::Parts parts = save(book, "deleted.xlsx");
  EXPECT_EQ(parts.at("xl/worksheets/sheet1.xml").find("tableParts"), std::string::npos);
  // The sheet's tableParts element refers to this relationship by id, so the two have to go
  // together. The closing quote limits the match to types that end in "table".
  EXPECT_EQ(parts.at("xl/worksheets/_rels/sheet1.xml.rels").find("relationships/table\""), std::string::npos);
  EXPECT_TRUE(parts.count("xl/tables/table1.xml"));
}

}  // namespace
}  // namespace tarnell
