// A workbook whose cells are aligned (centred vertically, wrapped, indented, turned) keeps every
// alignment attribute through a save as a whole new package (a recovered copy, a book whose
// source is gone) and through Save As over its source, and another program reads them the same.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include "model/Address.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "save_fixture.h"
#include "heavy_test.h"

namespace fs = std::filesystem;

namespace tarnell {
namespace {

const fs::path kAlignmentCorpus = TARNELL_CORPUS_DIR;

Workbook alignmentTripOpen(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  if (!opened) return Workbook{};
  return std::move(opened).value();
}

// A style's alignment as one text: what the grid lays a cell out by.
std::string alignmentTripText(const CellStyle& style) {
  const auto flag = [](const std::optional<bool>& value) { return value.value_or(false) ? "1" : "0"; };
  return "h=" + style.horizontal.value_or("general") + " v=" + style.vertical.value_or("bottom") +
         " wrap=" + flag(style.wrapText) + " shrink=" + flag(style.shrinkToFit) +
         " indent=" + std::to_string(style.indent.value_or(0)) + " rotation=" + std::to_string(style.textRotation.value_or(0));
}

// Every stored cell of every sheet of `before` is aligned in `after` as it was; returns how many
// cells are not bottom-aligned general ones, so a test knows it saw aligned cells at all.
int alignmentTripCompare(const Workbook& before, const Workbook& after) {
  int aligned = 0;
  EXPECT_EQ(after.sheets.size(), before.sheets.size());
  for (std::size_t s = 0; s < before.sheets.size() && s < after.sheets.size(); ++s) {
    for (const auto& [address, cell] : before.sheets[s].cells) {
      const std::string expected = alignmentTripText(cell.style());
      if (expected != alignmentTripText(CellStyle{})) ++aligned;
      EXPECT_EQ(alignmentTripText(after.sheets[s].cellAt(address.row, address.col).style()), expected)
          << before.sheets[s].name << "!" << columnLetters(address.col) << address.row + 1;
    }
  }
  return aligned;
}

std::size_t alignmentTripCount(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TARNELL_HEAVY_TEST(AlignmentRoundTrip, CentredCellsKeepTheirAlignmentInEverySave) {
  TARNELL_SKIP_WITHOUT_CORPUS(kAlignmentCorpus);
  const fs::path original = kAlignmentCorpus / "54206.xlsx";
  if (!fs::exists(original)) GTEST_SKIP() << "The corpus lacks 54206.xlsx.";
  const Workbook book = alignmentTripOpen(original);
  ASSERT_FALSE(book.sheets.empty());
  savetest::ScratchFolder folder;

  // Save As over the source package.
  const fs::path patched = folder.path() / "patched.xlsx";
  ASSERT_TRUE(saveWorkbook(book, patched).ok());
  EXPECT_GT(alignmentTripCompare(book, alignmentTripOpen(patched)), 0);

  // A whole new package, as a recovered copy without its source is written.
  Workbook detached = book;
  detached.source = {};
  const fs::path fresh = folder.path() / "fresh.xlsx";
  const Outcome<void> saved = saveWorkbook(detached, fresh);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(savetest::readPackage(fresh)["xl/styles.xml"].find("<alignment/>"), std::string::npos);
  EXPECT_GT(alignmentTripCompare(book, alignmentTripOpen(fresh)), 0);

  // Another program reads the centred cells of both as centred.
  if (savetest::libreOfficeInstalled()) {
    const std::vector<fs::path> written = {patched, fresh};
    const std::vector<std::string> flats = savetest::libreOfficeContents(written);  // both in one start
    for (std::size_t i = 0; i < written.size(); ++i)
      EXPECT_GT(alignmentTripCount(flats[i], "style:vertical-align=\"middle\""), 0u) << written[i];
  }
}

// Cell formats that take their alignment from their named style: the model holds what the
// cells show, and both saves write it into the cells' own formats.
TARNELL_HEAVY_TEST(AlignmentRoundTrip, AlignmentOfTheNamedStyleIsKept) {
  const fs::path fixture = fs::path(TARNELL_FIXTURES_DIR) / "alignment-inherited.xlsx";
  const Workbook book = alignmentTripOpen(fixture);
  ASSERT_EQ(book.sheets.size(), 1u);
  const Sheet& sheet = book.sheets[0];
  EXPECT_EQ(alignmentTripText(sheet.cellAt(0, 0).style()), "h=general v=center wrap=0 shrink=0 indent=0 rotation=0");
  EXPECT_EQ(alignmentTripText(sheet.cellAt(0, 1).style()), "h=left v=top wrap=1 shrink=0 indent=2 rotation=0");
  // A format that applies its own alignment keeps only its own.
  EXPECT_EQ(alignmentTripText(sheet.cellAt(0, 2).style()), "h=right v=bottom wrap=0 shrink=0 indent=0 rotation=0");
  EXPECT_EQ(alignmentTripText(sheet.cellAt(0, 3).style()), alignmentTripText(CellStyle{}));

  savetest::ScratchFolder folder;
  Workbook edited = book;
  Cell typed = edited.sheets[0].cellAt(0, 0);
  typed.retype("still middle");
  ASSERT_TRUE(edited.sheets[0].setCell(0, 0, typed));
  const fs::path patched = folder.path() / "patched.xlsx";
  ASSERT_TRUE(saveWorkbook(edited, patched).ok());
  alignmentTripCompare(edited, alignmentTripOpen(patched));
  Workbook detached = edited;
  detached.source = {};
  const fs::path fresh = folder.path() / "fresh.xlsx";
  ASSERT_TRUE(saveWorkbook(detached, fresh).ok());
  alignmentTripCompare(edited, alignmentTripOpen(fresh));
  if (savetest::libreOfficeInstalled()) {
    const std::string flat = savetest::libreOfficeContent(fresh);
    EXPECT_GT(alignmentTripCount(flat, "style:vertical-align=\"middle\""), 0u);
    EXPECT_GT(alignmentTripCount(flat, "style:vertical-align=\"top\""), 0u);
  }
}

}  // namespace
}  // namespace tarnell

