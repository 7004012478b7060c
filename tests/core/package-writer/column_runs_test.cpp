// Columns hidden and shown through the registered command, committed as the window commits it
// and saved as the window saves: the saved sheet holds one `col` element a run of columns with
// equal attributes (widths and other attributes kept), it opens again as the model stood, and
// LibreOffice reads the same hidden columns and widths.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SheetData.h"
#include "package-writer/SheetLayoutWriter.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// The `cols` element of the saved file's first worksheet, as written.
std::string columnRunsSaved(const std::filesystem::path& file) {
  const savetest::Parts parts = savetest::readPackage(file);
  const auto part = parts.find("xl/worksheets/sheet1.xml");
  if (part == parts.end()) return "<no worksheet>";
  const std::size_t start = part->second.find("<cols>");
  const std::size_t end = part->second.find("</cols>");
  if (start == std::string::npos || end == std::string::npos) return "<no cols>";
  return part->second.substr(start, end + 7 - start);
}

std::set<std::int64_t> columnRunsHidden(const Sheet& sheet) {
  return sheet.hiddenColumns ? std::set<std::int64_t>(sheet.hiddenColumns->begin(), sheet.hiddenColumns->end())
                             : std::set<std::int64_t>{};
}

std::set<std::int64_t> columnRunsSpan(std::int64_t first, std::int64_t last) {
  std::set<std::int64_t> columns;
  for (std::int64_t column = first; column <= last; ++column) columns.insert(column);
  return columns;
}

struct ColumnRunsCase {
  const char* name;
  bool fixture;            // the file whose columns C:XFD one run hides, else a new workbook
  Selection columns;       // whole columns, the command's selection
  int tag;                 // 2 hides, 3 shows
  std::string cols;        // the saved `cols` element
  std::set<std::int64_t> hidden;
};

TEST(ColumnRuns, HidingAndShowingColumnsWritesOneElementARunThatOtherProgramsRead) {
  const std::filesystem::path fixture = std::filesystem::path(TARNELL_FIXTURES_DIR) / "hidden-column-run.xlsx";
  const auto whole = [](std::int64_t first, std::int64_t last) {
    return Selection{Address{0, first}, Address{kMaxRows - 1, last}};
  };
  const std::string kept = R"(<col min="1" max="1" width="20" customWidth="1"/><col min="2" max="2" width="12" customWidth="1"/>)";
  const std::vector<ColumnRunsCase> cases = {
      {"every column of the file shown", true, whole(0, kMaxColumns - 1), 3,
       "<cols>" + kept + R"(<col min="3" max="16384" width="9" customWidth="1"/></cols>)", {}},
      {"two columns inside the hidden run shown", true, whole(3, 4), 3,
       "<cols>" + kept +
           R"(<col min="3" max="3" width="9" hidden="1" customWidth="1"/><col min="4" max="5" width="9" customWidth="1"/>)"
           R"(<col min="6" max="16384" width="9" hidden="1" customWidth="1"/></cols>)",
       []() {
         std::set<std::int64_t> hidden = columnRunsSpan(5, kMaxColumns - 1);
         hidden.insert(2);
         return hidden;
       }()},
      {"B:XFD of a new sheet hidden", false, whole(1, kMaxColumns - 1), 2,
       R"(<cols><col min="2" max="16384" hidden="1" width="8.428571428571429"/></cols>)",
       columnRunsSpan(1, kMaxColumns - 1)},
  };
  for (const ColumnRunsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book = newWorkbook();
    if (c.fixture) {
      Outcome<Workbook> opened = openWorkbook(fixture.string());
      ASSERT_TRUE(opened) << opened.error().message;
      book = std::move(*opened);
    }
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(std::move(book));
    const std::string sheetID = document->book().sheets[0].id;
    const CommandContext context =
        headlessCommandContext(*document, sheetID, {c.columns}, nlohmann::json{{"tag", c.tag}}, false);
    const CommandCommitResult result =
        commitCommandEffect(*document, sheetID, CommandRegistry::shared().run("setDimensionVisibility:", context));
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(columnRunsHidden(document->book().sheets[0]), c.hidden);

    savetest::ScratchFolder folder;
    const std::filesystem::path file = folder.path() / "columns.xlsx";
    const Outcome<void> saved = saveWorkbook(document->book(), file, document->currentCalculation());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(columnRunsSaved(file), c.cols);
    Outcome<Workbook> reopened = openWorkbook(file.string());
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_EQ(columnRunsHidden(reopened->sheets[0]), c.hidden);
    // Every width the model holds reads back (a hidden column also keeps the width it had).
    for (const auto& [column, width] : *document->book().sheets[0].widths) {
      const auto read = reopened->sheets[0].widths->find(column);
      ASSERT_NE(read, reopened->sheets[0].widths->end()) << column;
      EXPECT_EQ(read->second, width) << column;
    }

    if (!savetest::libreOfficeInstalled()) continue;
    const std::optional<Workbook> libreOffice = savetest::libreOfficeWorkbook(file);
    ASSERT_TRUE(libreOffice.has_value());
    const Sheet& read = libreOffice->sheets[0];
    EXPECT_EQ(columnRunsHidden(read), c.hidden);
    // The widths as shown (LibreOffice measures a character a little wider).
    const Sheet& ours = document->book().sheets[0];
    for (const std::string column : {"0", "1", "3"}) {
      const auto own = ours.widths->find(column);
      if (own == ours.widths->end()) continue;
      const auto theirs = read.widths->find(column);
      const double shown = theirs != read.widths->end() ? theirs->second : read.defaultColumnWidth.value_or(0);
      EXPECT_NEAR(shown, own->second, own->second * 0.03) << column;
    }
  }
}

// Runs of the part kept where their columns do not change; neighbours that come to hold the
// same attributes are merged, however the part had split them.
TEST(ColumnRuns, NeighboursWithEqualAttributesShareOneElement) {
  const std::string head = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  const auto written = [&head](const std::string& cols, const Sheet& baseline, const Sheet& sheet) {
    const std::string source = head + "<cols>" + cols + "</cols><sheetData/></worksheet>";
    ExcelSheetData data(source);
    writeWorksheetLayout(baseline, sheet, data);
    return data.rewrittenPart().value_or(source);
  };
  Sheet baseline = savetest::namedSheet("S", "Sheet1");
  baseline.hiddenColumns = std::vector<std::int64_t>{1, 3};
  Sheet shown = baseline;
  shown.hiddenColumns = std::vector<std::int64_t>{};
  // B and D shown again: A:E of one width and style become one element. An element whose range
  // does not read (its first column after its last) holds no column, as the import reads it,
  // and goes.
  EXPECT_EQ(written(R"(<col min="1" max="1" width="9" style="2"/><col min="2" max="2" width="9" style="2" hidden="1"/>)"
                    R"(<col min="3" max="3" width="9" style="2"/><col min="4" max="4" width="9" style="2" hidden="1"/>)"
                    R"(<col min="5" max="5" width="9" style="2"/><col min="9" max="7" width="30"/>)",
                    baseline, shown),
            head + R"(<cols><col min="1" max="5" width="9" style="2"/></cols><sheetData/></worksheet>)");
  // A run with a column hidden in its middle keeps its attributes on both sides.
  Sheet one = savetest::namedSheet("S", "Sheet1");
  one.hiddenColumns = std::vector<std::int64_t>{};
  Sheet middle = one;
  middle.hiddenColumns = std::vector<std::int64_t>{4};
  EXPECT_EQ(written(R"(<col min="1" max="16384" width="9" customWidth="1"/>)", one, middle),
            head +
                R"(<cols><col min="1" max="4" width="9" customWidth="1"/><col min="5" max="5" width="9" customWidth="1" hidden="1"/>)"
                R"(<col min="6" max="16384" width="9" customWidth="1"/></cols><sheetData/></worksheet>)");
}

}  // namespace
}  // namespace tarnell
