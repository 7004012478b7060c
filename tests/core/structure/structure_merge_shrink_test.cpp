// A merge that a row or column deletion shrinks to one cell is dropped, in the model and in
// the saved worksheet (never a `mergeCell` of one cell), as LibreOffice drops it after making
// the same deletion itself; merges that keep two cells or more stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// Checks which merged ranges survive a row or column deletion by comparing sorted lists of range
// texts. A workbook is built, saved and reopened once, and each deletion then starts again from
// that reopened book. The same expected list is held against the edited model, the saved XML, the
// file read back and, where it gives a result, LibreOffice's own deletion. A book without sheets
// or without merges gives an empty list.
std::vector<std::string> shrinkMerges(const Workbook& book) {
  std::vector<std::string> texts;
  if (book.sheets.empty() || !book.sheets.front().merges) return texts;
  for (const MergeRange& merge : *book.sheets.front().merges)
    texts.push_back(cellKey(merge.start) + ":" + cellKey(merge.end));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A failed import is recorded without stopping the test, and the empty workbook returned then
// yields no merges.
Workbook shrinkOpened(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file;
  return opened ? *opened : Workbook{};
}

TEST(StructureMergeShrink, MergesLeftWithOneCellAreDropped) {
  savetest::ScratchFolder folder;
  Workbook made = newWorkbook();
  Sheet& sheet = made.sheets.front();
  // H1, B2 and D6 are the top-left cells of the three merges below.
  for (const char* key : {"A1", "H1", "B2", "D6"}) {
    Cell cell;
    cell.input = std::string("at ") + key;
    const Address at = *parseAddress(key);
    sheet.setCell(at.row, at.col, cell);
  }
  // H1:I1 across two columns, B2:B4 down three rows, D6:F7 a block.
  sheet.merges = std::vector<MergeRange>{MergeRange{{0, 7}, {0, 8}}, MergeRange{{1, 1}, {3, 1}},
                                         MergeRange{{5, 3}, {6, 5}}};
  const fs::path source = folder.path() / "merges.xlsx";
  const Outcome<void> saved = saveWorkbook(made, source);
  ASSERT_TRUE(saved) << saved.error().message;
  // Edits start from the file as read, the same file LibreOffice is given.
  const Workbook book = shrinkOpened(source);
  ASSERT_EQ(shrinkMerges(book), (std::vector<std::string>{"B2:B4", "D6:F7", "H1:I1"}));

  const struct {
    const char* name;
    bool rows;
    // Zero-based index of the first row or column deleted, so 8 is column I.
    std::int64_t at;
    std::int64_t count;
    const char* basic;
    // In the sorted order of shrinkMerges. Deleting rows 3 and 4 leaves B2:B4 only B2, so it goes,
    // while D6:F7 moves up to D4:F5. Without columns E and F, D6:F7 keeps two cells as D6:D7.
    std::vector<std::string> expected;
  } edits[] = {
      {"column I", false, 8, 1, "sheet.Columns.removeByIndex(8, 1)", {"B2:B4", "D6:F7"}},
      {"rows 3 and 4", true, 2, 2, "sheet.Rows.removeByIndex(2, 2)", {"D4:F5", "H1:I1"}},
      {"columns E and F", false, 4, 2, "sheet.Columns.removeByIndex(4, 2)", {"B2:B4", "D6:D7", "F1:G1"}},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets.front().id, edit.rows, edit.at, edit.count, true);
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(shrinkMerges(*edited), edit.expected);
    const fs::path file = folder.path() / (std::string(edit.name) + ".xlsx");
    const Outcome<void> written = saveWorkbook(*edited, file);
    ASSERT_TRUE(written) << written.error().message;
    const std::string part = savetest::readPackage(file)["xl/worksheets/sheet1.xml"];
    for (const std::string& range : edit.expected)
      EXPECT_NE(part.find("<mergeCell ref=\"" + range + "\"/>"), std::string::npos) << part;
    // No merge of a single cell: every mergeCell's two corners differ.
    for (std::size_t at = part.find("<mergeCell ref=\""); at != std::string::npos;
         at = part.find("<mergeCell ref=\"", at + 1)) {
      // 16 is the length of the searched text up to and including its opening quote.
      const std::size_t start = at + 16;
      const std::string ref = part.substr(start, part.find('"', start) - start);
      const std::size_t colon = ref.find(':');
      // A reference without a colon fails too, so both H1 and H1:H1 are caught.
      EXPECT_TRUE(colon != std::string::npos && ref.substr(0, colon) != ref.substr(colon + 1)) << ref;
    }
    EXPECT_EQ(shrinkMerges(shrinkOpened(file)), edit.expected);

    savetest::ScratchFolder office;
    // Without a LibreOffice result this comparison is skipped.
    if (const std::optional<Workbook> theirs = savetest::libreOfficeEdited(source, edit.basic, office.path())) {
      EXPECT_EQ(shrinkMerges(*theirs), edit.expected);
    }
  }
}

}  // namespace
}  // namespace tarnell
