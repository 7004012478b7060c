// Reusable Cell Styles › Save Current under the name of a style the file already holds: the
// saved file holds that style with its new look in its old place, so the cells whose formats
// derive from it keep its name, and keep the look they had.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

struct NamedUse {
  std::size_t sheet = 0;
  Address at;
  std::string name;
};

// The first cell whose format derives from a named style the workbook lists.
std::optional<NamedUse> namedReplaceFirstUse(const Workbook& book) {
  if (!book.cellStyles) return std::nullopt;
  for (std::size_t index = 0; index < book.sheets.size(); ++index)
    for (const auto& [at, cell] : book.sheets[index].cells) {
      const std::optional<std::string>& name = cell.style().namedStyle;
      if (!name) continue;
      for (const NamedCellStyle& named : *book.cellStyles)
        if (named.name == *name) return NamedUse{index, at, *name};
    }
  return std::nullopt;
}

const CellStyle* namedReplaceStyle(const Workbook& book, const std::string& name) {
  if (!book.cellStyles) return nullptr;
  for (const NamedCellStyle& named : *book.cellStyles)
    if (named.name == name) return &named.style;
  return nullptr;
}

TEST(NamedStyleReplaceRoundTrip, SaveCurrentUnderAFileStylesNameKeepsTheCellsThatUseIt) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  Workbook book = savetest::importedWorkbook(fs::path(TARNELL_CORPUS_DIR) / "ConditionalFormattingSamples.xlsx");
  const std::optional<NamedUse> use = namedReplaceFirstUse(book);
  ASSERT_TRUE(use) << "the workbook has a cell of a named style";
  const CellStyle usedBefore = book.sheets[use->sheet].cells.find(use->at)->style();

  // The active cell: a look of its own, centred, so the named style's alignment changes too.
  Sheet& sheet = book.sheets[use->sheet];
  const Address active{200, 20};
  CellStyle look;
  look.fill = "#00AA00";
  look.bold = true;
  look.horizontal = "center";
  Cell source;
  source.input = "look";
  source.setStyle(look);
  ASSERT_TRUE(sheet.setCell(active.row, active.col, source));

  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(book);
  document->setSavedSnapshot(book);
  const Selection area{active, active};
  const CommandContext context = headlessCommandContext(
      *document, sheet.id, {area}, nlohmann::json{{"button", "Save Current"}, {"New style name", use->name}}, false);
  const CommandCommitResult result =
      commitCommandEffect(*document, sheet.id, CommandRegistry::shared().run("namedCellStyles:", context));
  ASSERT_TRUE(result.ok && result.changed) << result.message;
  const CellStyle* saved = namedReplaceStyle(document->book(), use->name);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->fill, "#00AA00");

  savetest::ScratchFolder folder;
  const fs::path file = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(document->book(), file).ok());
  const Workbook reopened = savetest::importedWorkbook(file);

  // The cell still derives from the style, and looks as it did.
  ASSERT_GT(reopened.sheets.size(), use->sheet);
  const Cell* used = reopened.sheets[use->sheet].cells.find(use->at);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used->style().namedStyle, std::optional<std::string>(use->name));
  EXPECT_EQ(used->style().horizontal, usedBefore.horizontal);
  EXPECT_EQ(used->style().fill, usedBefore.fill);
  EXPECT_EQ(used->style().bold, usedBefore.bold);
  // The style holds the new look, once.
  const CellStyle* reread = namedReplaceStyle(reopened, use->name);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->fill, "#00AA00");
  EXPECT_TRUE(reread->bold);
  EXPECT_EQ(reread->horizontal, std::optional<std::string>("center"));
  ASSERT_TRUE(reopened.cellStyles);
  EXPECT_EQ(reopened.cellStyles->size(), book.cellStyles->size());

  // Another program reads the cell in its own look too.
  if (const std::optional<Workbook> office = savetest::libreOfficeWorkbook(file)) {
    ASSERT_GT(office->sheets.size(), use->sheet);
    const Cell* read = office->sheets[use->sheet].cells.find(use->at);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->style().horizontal.value_or("general"), usedBefore.horizontal.value_or("general"));
    EXPECT_EQ(read->style().fill, usedBefore.fill);
  }
}

}  // namespace
}  // namespace tarnell
