// Export Current Sheet as CSV: the text of a sheet's values and the file written through the
// registered command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/CommandRegistry.h"
#include "data-tools/CsvExport.h"
#include "model/Queries.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

Workbook csvBook(const std::vector<std::pair<std::string, std::string>>& cells) {
  Workbook book = newWorkbook();
  for (const auto& [key, input] : cells) {
    const Address at = *parseAddress(key);
    Cell cell;
    cell.input = input;
    book.sheets[0].setCell(at.row, at.col, cell);
  }
  return book;
}

TEST(CsvExport, FieldsRecordsAndQuoting) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> cells;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one cell at C2", {{"C2", "5"}}, ",,\r\n,,5"},
      {"quarter, truth values and errors", {{"A1", "0.25"}, {"B1", "=1=1"}, {"C1", "=1/0"}}, "0.25,TRUE,#DIV/0!"},
      {"quoting", {{"A1", "'a,b"}, {"B1", "'say \"hi\""}, {"C1", "=\"x\"&CHAR(10)&\"y\""}, {"D1", "' lead"}},
       "\"a,b\",\"say \"\"hi\"\"\",\"x\ny\", lead"},
      {"a spill widens the area", {{"A1", "=SEQUENCE(2,2)"}}, "1,2\r\n3,4"},
      {"an empty sheet", {}, ""},
  };
  for (const Case& c : cases) {
    const Workbook book = csvBook(c.cells);
    const Outcome<std::string> text = sheetCsvText(book, book.sheets[0].id);
    ASSERT_TRUE(text) << c.name << ": " << text.error().message;
    EXPECT_EQ(*text, c.expected) << c.name;
  }
}

TEST(CsvExport, TheCellLimitRefusesBeforeWriting) {
  const Workbook fits = csvBook({{"ALL2000", "1"}});  // 2,000 rows × 1,000 columns
  EXPECT_TRUE(sheetCsvText(fits, fits.sheets[0].id));
  const Workbook wide = csvBook({{"ALL2001", "1"}});
  const Outcome<std::string> refused = sheetCsvText(wide, wide.sheets[0].id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kCsvTooWideMessage);
  const fs::path folder = fs::temp_directory_path() / ("csv-export-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  EXPECT_FALSE(exportSheetCsv(wide, wide.sheets[0].id, folder / "wide.csv"));
  EXPECT_FALSE(fs::exists(folder / "wide.csv"));
  fs::remove_all(folder);
}

TEST(CsvExport, TheCommandWritesTheFileAndLeavesTheWorkbook) {
  const fs::path folder = fs::temp_directory_path() / ("csv-command-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  CommandContext context;
  context.book = std::make_shared<const Workbook>(csvBook({{"A1", "'Name"}, {"A2", "=2*3"}}));
  context.sheetID = context.book->sheets[0].id;
  context.args = {{"path", (folder / "out.csv").string()}};
  const CommandEffect effect = CommandRegistry::shared().run("exportCSV:", context);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(effect.change));
  EXPECT_EQ(effect.status, "Exported out.csv");
  std::ifstream in(folder / "out.csv", std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), "Name\r\n6");
  // A folder that is gone: the platform's sentence, and no file.
  context.args = {{"path", (folder / "gone" / "out.csv").string()}};
  EXPECT_TRUE(CommandRegistry::shared().run("exportCSV:", context).refused());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarnell
