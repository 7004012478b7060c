// Merged cells and frozen panes made by the commands and saved by us open in other programs as
// they were set: every merge of the sheet (the file's own and the new ones) spans the same
// cells in LibreOffice's converted document, and the sheet is frozen at the same row and column.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <pugixml.hpp>

#include "commands/CommandRegistry.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

using MergeFreezeSpan = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;  // rows, columns

// The workbook the command makes of `book` with that selection (a refusal fails the test).
Workbook mergeFreezeRun(const Workbook& book, const std::string& id, Selection selection) {
  CommandContext context;
  context.book = std::make_shared<const Workbook>(book);
  context.sheetID = book.sheets[0].id;
  context.selection = selection;
  context.areas = {selection};
  const CommandEffect effect = CommandRegistry::shared().run(id, context);
  const Workbook* made = std::get_if<Workbook>(&effect.change);
  const Refusal* refused = std::get_if<Refusal>(&effect.change);
  EXPECT_NE(made, nullptr) << id << ": " << (refused ? refused->message : "no workbook");
  return made ? *made : book;
}

std::int64_t mergeFreezeCount(pugi::xml_node node, const char* attribute) {
  const pugi::xml_attribute found = node.attribute(attribute);
  return found ? std::max<std::int64_t>(found.as_llong(), 1) : 1;
}

// The spanned cells of the first table of a converted document's content: first row, first
// column, last row, last column (0-based), read through repeated rows and cells.
std::set<MergeFreezeSpan> mergeFreezeSpans(const std::string& content) {
  std::set<MergeFreezeSpan> spans;
  pugi::xml_document document;
  EXPECT_TRUE(document.load_string(content.c_str()));
  const pugi::xml_node table = document.select_node("//table:table").node();
  std::int64_t row = 0;
  // Rows may sit in header-row and row-group elements: walk the table in document order.
  std::vector<pugi::xml_node> rows;
  for (const pugi::xpath_node& found : table.select_nodes(".//table:table-row")) rows.push_back(found.node());
  for (pugi::xml_node element : rows) {
    const std::int64_t repeated = mergeFreezeCount(element, "table:number-rows-repeated");
    std::int64_t col = 0;
    for (pugi::xml_node cell : element.children()) {
      const std::string name = cell.name();
      if (name != "table:table-cell" && name != "table:covered-table-cell") continue;
      const std::int64_t across = mergeFreezeCount(cell, "table:number-columns-repeated");
      if (cell.attribute("table:number-columns-spanned") || cell.attribute("table:number-rows-spanned")) {
        for (std::int64_t r = 0; r < repeated; ++r) {
          for (std::int64_t c = 0; c < across; ++c) {
            spans.emplace(row + r, col + c, row + r + mergeFreezeCount(cell, "table:number-rows-spanned") - 1,
                          col + c + mergeFreezeCount(cell, "table:number-columns-spanned") - 1);
          }
        }
      }
      col += across;
    }
    row += repeated;
  }
  return spans;
}

bool mergeFreezeGnumericInstalled() { return std::system("command -v ssconvert > /dev/null 2>&1") == 0; }

// Gnumeric's reading of a package: its own XML of the workbook (empty, with a failure, when it
// cannot convert it).
std::string mergeFreezeGnumericXml(const std::filesystem::path& file) {
  savetest::ScratchFolder scratch;
  std::filesystem::copy_file(file, scratch.path() / "book.xlsx");
  const std::string command = "cd '" + scratch.path().string() +
                              "' && ssconvert book.xlsx book.gnumeric > ssconvert.log 2>&1 && zcat -f book.gnumeric > book.xml";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "Gnumeric did not convert " << file;
    return {};
  }
  std::ifstream text(scratch.path() / "book.xml");
  return std::string(std::istreambuf_iterator<char>(text), {});
}

// 52348.xlsx with three merges made by Merge Cells below the file's own 27 (C2:P10), and panes
// frozen by Freeze Above and Left of Active Cell at B12 (no merge crosses either line); saved.
struct MergeFreezeSaved {
  Workbook book;
  std::int64_t top = 0;  // the first row of the new merges
  std::filesystem::path file;
};

void mergeFreezeSave(const savetest::ScratchFolder& folder, MergeFreezeSaved& saved) {
  const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / "52348.xlsx";
  ImportOutcome opened = importExcelWorkbook(file.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  ASSERT_FALSE(book.sheets.empty());
  ASSERT_TRUE(book.sheets[0].merges);
  const std::int64_t top = std::max<std::int64_t>(book.sheets[0].usedBounds().first + 2, 12);
  book = mergeFreezeRun(book, "mergeCells:", Selection{{top, 1}, {top + 1, 3}});
  book = mergeFreezeRun(book, "mergeCells:", Selection{{top + 3, 5}, {top + 1, 5}});
  book = mergeFreezeRun(book, "mergeCells:", Selection{{top + 5, 2}, {top + 5, 7}});
  book = mergeFreezeRun(book, "freezeAtSelection:", Selection{{11, 1}, {11, 1}});
  ASSERT_EQ(book.sheets[0].merges->size(), 30u);
  ASSERT_EQ(book.sheets[0].frozenRowCount.value_or(0), 11);
  ASSERT_EQ(book.sheets[0].frozenColumnCount.value_or(0), 1);
  saved.file = folder.path() / "merged.xlsx";
  const Outcome<void> result = saveWorkbook(book, saved.file);
  ASSERT_TRUE(result.ok()) << result.error().message;
  saved.book = std::move(book);
  saved.top = top;
}

// Every merge of the saved sheet, the file's own and the new ones, spans the same cells in
// LibreOffice's converted document.
TARNELL_HEAVY_TEST(MergeFreezeLibreOffice, MergesSavedByUsSpanTheSameCells) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  if (!std::filesystem::is_regular_file(std::filesystem::path(TARNELL_CORPUS_DIR) / "52348.xlsx"))
    GTEST_SKIP() << "The corpus file 52348.xlsx is absent.";
  savetest::ScratchFolder folder;
  MergeFreezeSaved saved;
  ASSERT_NO_FATAL_FAILURE(mergeFreezeSave(folder, saved));
  std::set<MergeFreezeSpan> expected;
  for (const MergeRange& merge : *saved.book.sheets[0].merges) {
    expected.emplace(merge.start.row, merge.start.col, merge.end.row, merge.end.col);
  }
  EXPECT_TRUE(expected.contains(MergeFreezeSpan{saved.top + 1, 5, saved.top + 3, 5}));
  // Our own reading of the saved file first: the same merges and panes.
  ImportOutcome reread = importExcelWorkbook(saved.file.string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  ASSERT_TRUE(reread->sheets[0].merges);
  std::set<MergeFreezeSpan> ours;
  for (const MergeRange& merge : *reread->sheets[0].merges)
    ours.emplace(merge.start.row, merge.start.col, merge.end.row, merge.end.col);
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(reread->sheets[0].frozenRowCount.value_or(0), 11);
  EXPECT_EQ(reread->sheets[0].frozenColumnCount.value_or(0), 1);

  if (!savetest::libreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed.";
  const std::string content = savetest::libreOfficeContent(saved.file);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(mergeFreezeSpans(content), expected);
}

// The frozen panes reach another program. LibreOffice converting without a window writes no
// view settings at all (not even a file's own frozen panes), so Gnumeric reads them here.
TEST(MergeFreezeLibreOffice, FrozenPanesSavedByUsOpenFrozenElsewhere) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  if (!std::filesystem::is_regular_file(std::filesystem::path(TARNELL_CORPUS_DIR) / "52348.xlsx"))
    GTEST_SKIP() << "The corpus file 52348.xlsx is absent.";
  if (!mergeFreezeGnumericInstalled()) GTEST_SKIP() << "Gnumeric (ssconvert) is not installed.";
  savetest::ScratchFolder folder;
  MergeFreezeSaved saved;
  ASSERT_NO_FATAL_FAILURE(mergeFreezeSave(folder, saved));
  const std::string xml = mergeFreezeGnumericXml(saved.file);
  ASSERT_FALSE(xml.empty());
  // Rows 1 to 11 and column A frozen: the scrolling part starts at B12.
  EXPECT_NE(xml.find(R"(<gnm:FreezePanes FrozenTopLeft="A1" UnfrozenTopLeft="B12"/>)"), std::string::npos);
}

}  // namespace
}  // namespace tarnell
