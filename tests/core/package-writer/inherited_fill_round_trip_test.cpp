// A cell the package writes without a style of its own reads back in its row's or column's
// style. A plain cell copied (filled, sorted) into a yellow row or column keeps its source
// element, which has no style attribute: saved as it was, it came back yellow. The other way
// round, a cell showing its column's style without one of its own, pasted into a plain column,
// came back plain.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/Pasteboard.h"
#include "save_fixture.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

Workbook inheritedFillOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  return std::move(opened).value();
}

std::string inheritedFillAt(const Workbook& book, const std::string& key) {
  const Address at = *parseAddress(key);
  return book.sheets.at(0).cellAt(at.row, at.col).style().fill;
}

TEST(InheritedFillRoundTrip, APlainCellCopiedIntoAStyledRowOrColumnStaysPlain) {
  const Workbook source = inheritedFillOpen(fs::path(TARNELL_FIXTURES_DIR) / "inherited-fill.xlsx");
  ASSERT_EQ(source.sheets.size(), 1u);
  ASSERT_EQ(inheritedFillAt(source, "A1"), "none");
  ASSERT_NE(inheritedFillAt(source, "A2"), "none");
  ASSERT_NE(inheritedFillAt(source, "B1"), "none");
  const std::string yellow = inheritedFillAt(source, "B2");

  struct Case {
    const char* name;
    Selection area;
    int tag;  // the Fill menu's direction: 0 down, 2 right
    const char* filled;
  };
  const std::vector<Case> cases = {
      {"A1 filled down into the yellow row", Selection{{0, 0}, {1, 0}}, 0, "A2"},
      {"A1 filled right into the yellow column", Selection{{0, 0}, {0, 1}}, 2, "B1"},
      {"C1 filled down into the yellow row", Selection{{0, 2}, {1, 2}}, 0, "C2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto document = std::make_shared<TarnellDocument>();
    document->replaceBook(source);
    CommandContext context;
    context.book = std::make_shared<const Workbook>(document->book());
    context.sheetID = document->book().sheets[0].id;
    context.selection = c.area;
    context.areas = {c.area};
    context.tag = c.tag;
    const CommandCommitResult result =
        commitCommandEffect(*document, context.sheetID, CommandRegistry::shared().run("fillAcross:", context));
    ASSERT_TRUE(result.ok && result.changed);
    const Workbook& edited = document->book();
    ASSERT_EQ(inheritedFillAt(edited, c.filled), "none");

    savetest::ScratchFolder folder;
    const fs::path saved = folder.path() / "saved.xlsx";
    ASSERT_TRUE(saveWorkbook(edited, saved).ok());
    const Workbook reopened = inheritedFillOpen(saved);
    EXPECT_EQ(inheritedFillAt(reopened, c.filled), "none");
    // The cells that were yellow before stay yellow, the row's and column's own styles too.
    for (const char* key : {"A2", "B1", "B2", "C2"}) {
      if (std::string(key) != c.filled) {
        EXPECT_EQ(inheritedFillAt(reopened, key), yellow) << key;
      }
    }
    ASSERT_FALSE(reopened.sheets.empty());
    const Sheet& sheet = reopened.sheets[0];
    EXPECT_TRUE(sheet.rowStyles && sheet.rowStyles->find("1") != sheet.rowStyles->end());
    EXPECT_TRUE(sheet.columnStyles && sheet.columnStyles->find("1") != sheet.columnStyles->end());

    // Another program reads the copied cell as plain too.
    if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(saved)) {
      EXPECT_EQ(inheritedFillAt(*office, c.filled), "none");
      EXPECT_EQ(inheritedFillAt(*office, "B2"), yellow);
    }
  }
}

// Teams!C615:F618 of a real workbook are cells without a style of their own in columns styled
// in Tahoma; pasted at H845, where the columns have no style, they keep their Tahoma.
TEST(InheritedFillRoundTrip, ACellInItsColumnsStylePastedIntoAPlainColumnKeepsThatStyle) {
  const fs::path file = fs::path(TARNELL_CORPUS_DIR) / "Excel_file_with_trash_item.xlsx";
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent; nothing to paste.";
  const Workbook source = inheritedFillOpen(file);
  ASSERT_FALSE(source.sheets.empty());
  ASSERT_EQ(source.sheets[0].name, "Teams");
  const std::optional<std::string> tahoma = source.sheets[0].cellAt(617, 2).style().fontName;
  ASSERT_EQ(tahoma, std::optional<std::string>("Tahoma"));
  ASSERT_NE(tahoma, source.sheets[0].cellAt(847, 7).style().fontName);

  setGeneralPasteboard(nullptr);
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(source);
  const std::string sheetID = document->book().sheets[0].id;
  const auto run = [&](const char* command, Selection area) {
    const CommandContext context = headlessCommandContext(*document, sheetID, {area}, nlohmann::json::object(), false);
    return commitCommandEffect(*document, sheetID, CommandRegistry::shared().run(command, context));
  };
  ASSERT_TRUE(run("copyCells:", Selection{{614, 2}, {617, 5}}).ok);
  ASSERT_TRUE(run("pasteCells:", Selection{{844, 7}, {844, 7}}).changed);
  ASSERT_EQ(document->book().sheets[0].cellAt(847, 7).style().fontName, tahoma);

  savetest::ScratchFolder folder;
  const fs::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), saved).ok());
  const Workbook reopened = inheritedFillOpen(saved);
  ASSERT_FALSE(reopened.sheets.empty());
  for (std::int64_t row = 844; row <= 847; ++row)
    for (std::int64_t col = 7; col <= 10; ++col)
      EXPECT_EQ(reopened.sheets[0].cellAt(row, col).style(), document->book().sheets[0].cellAt(row, col).style())
          << cellKey(Address{row, col});
  setGeneralPasteboard(nullptr);
}

}  // namespace
}  // namespace tarnell
