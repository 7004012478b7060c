// Export Current Sheet as CSV: the text of a sheet's values, as shown or in full, and the file
// written through the registered command.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "commands/CommandRegistry.h"
#include "data-tools/CsvExport.h"
#include "model/Queries.h"
#include "package-reader/StylesImport.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Keys are A1-style addresses and must parse, since the result of parseAddress is dereferenced
// unchecked. Inputs are given as typed: a leading "=" makes a formula and a leading apostrophe
// makes text, without being part of the value.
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
  // The area starts at A1 wherever the first value lies, so a lone C2 gives two records of three
  // fields. CRLF stands between records and not after the last. A comma, a quote or a line break
  // inside a value brings quotes, with inner quotes doubled; a leading space alone does not.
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

// Each cell as shown under its own number format, or under the style of the column a spilled
// value lands in; in full, every value whole.
TEST(CsvExport, CellsAsShownOrTheirFullValues) {
  Workbook book = csvBook({{"A1", "46373"}, {"B1", "0.2"}, {"C1", "=0.3+203.8"}, {"D1", "123456789012"},
                           {"E1", "=SEQUENCE(1,2,0.5,0.25)"}, {"A2", "'x"}});
  Sheet& sheet = book.sheets[0];
  const auto formatted = [&](const char* key, const char* code) {
    const Address at = *parseAddress(key);
    // Works on a copy of the cell, so the styled copy has to be stored back to take effect.
    Cell cell = sheet.cellAt(at.row, at.col);
    CellStyle style;
    style.numberCode = code;
    style.format = classifyNumberFormat(code);
    cell.setStyle(style);
    sheet.setCell(at.row, at.col, cell);
  };
  formatted("A1", "m/d/yyyy");
  formatted("B1", "0%");
  CellStyle percent;
  percent.numberCode = "0.0%";
  percent.format = "percent";
  // Column styles are keyed by the zero-based column number as text, so "5" is F. F1 has no cell
  // of its own, which leaves this style to format the spilled 0.75 as 75.0%.
  sheet.columnStyles.editOrCreate()["5"] = percent;  // F, where E1's second value spills
  const Outcome<std::string> shown = sheetCsvText(book, sheet.id);
  ASSERT_TRUE(shown) << shown.error().message;
  // The spill makes the area six columns wide, so the second record is x followed by five empty
  // fields.
  EXPECT_EQ(*shown, "12/17/2026,20%,204.1,123456789012,0.5,75.0%\r\nx,,,,,");
  const Outcome<std::string> full = sheetCsvText(book, sheet.id, CsvValues::full);
  ASSERT_TRUE(full) << full.error().message;
  // The number formats no longer count: the date is its serial 46373, 20% is 0.2, and the sum
  // keeps the binary rounding tail that 204.1 hid.
  EXPECT_EQ(*full, "46373,0.2,204.10000000000002,123456789012,0.5,0.75\r\nx,,,,,");
}

TEST(CsvExport, TheCellLimitRefusesBeforeWriting) {
  // ALL is column 1,000 (1×676 + 12×26 + 12), so this area has exactly 2,000,000 cells and passes.
  // One row more makes 2,001,000 and is refused, though a single cell is filled: the area counts,
  // not the filled cells.
  const Workbook fits = csvBook({{"ALL2000", "1"}});  // 2,000 rows × 1,000 columns
  EXPECT_TRUE(sheetCsvText(fits, fits.sheets[0].id));
  const Workbook wide = csvBook({{"ALL2001", "1"}});
  const Outcome<std::string> refused = sheetCsvText(wide, wide.sheets[0].id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kCsvTooWideMessage);
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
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
  context.book = std::make_shared<const Workbook>(csvBook({{"A1", "'Name"}, {"A2", "=2*3"}, {"B2", "=0.1+0.2"}}));
  context.sheetID = context.book->sheets[0].id;
  context.args = {{"path", (folder / "out.csv").string()}};
  const CommandEffect effect = CommandRegistry::shared().run("exportCSV:", context);
  // An export proposes no change to the workbook, so the effect's variant stays at its empty
  // alternative and only the status speaks.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(effect.change));
  EXPECT_EQ(effect.status, "Exported out.csv");
  // Binary mode keeps the CRLF from being translated on reading, so the comparison sees the bytes
  // as written.
  std::ifstream in(folder / "out.csv", std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), "Name,\r\n6,0.3");
  // The check box's answer: full values.
  context.args = {{"path", (folder / "full.csv").string()}, {kCsvFullValuesChoice, true}};
  EXPECT_EQ(CommandRegistry::shared().run("exportCSV:", context).status, "Exported full.csv");
  std::ifstream full(folder / "full.csv", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(full), {}), "Name,\r\n6,0.30000000000000004");
  // A folder that is gone: the platform's sentence, and no file.
  context.args = {{"path", (folder / "gone" / "out.csv").string()}};
  EXPECT_TRUE(CommandRegistry::shared().run("exportCSV:", context).refused());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tarnell
