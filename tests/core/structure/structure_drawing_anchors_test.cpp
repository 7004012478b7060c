// Charts and pictures of a file follow inserted and deleted rows and columns into the saved
// drawing part: reopened, each is anchored where the model moved it, and where LibreOffice
// anchors it after making the same edit itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "charts/ChartPreviewData.h"
#include "charts/DrawingModel.h"
#include "corpus_folder.h"
#include "../package-writer/save_fixture.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "structure/StructureEdits.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// A 2 × 2 PNG.
const std::vector<std::uint8_t> kAnchorsPicture = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x12, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0x00, 0xc2, 0x0c, 0xff, 0x81, 0x00, 0x00, 0x1f, 0xee,
    0x05, 0xfb, 0x0b, 0xd9, 0x68, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

Workbook anchorsOpened(const fs::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file;
  return opened ? *opened : Workbook{};
}

// Every chart's and picture's start cell on the sheet (the first by default), charts first, each
// in order.
std::vector<std::string> anchorStarts(const Workbook& book, std::size_t index = 0) {
  std::vector<std::string> starts;
  if (index >= book.sheets.size()) return starts;
  const Sheet& sheet = book.sheets[index];
  if (sheet.charts)
    for (const WorkbookChart& record : *sheet.charts)
      if (Outcome<charts::WorkbookChart> chart = charts::chartFromRecord(record))
        starts.push_back("chart " + cellKey(chart->anchor.start));
  if (sheet.images)
    for (const WorkbookImage& record : *sheet.images)
      if (Outcome<charts::WorkbookImage> image = charts::imageFromRecord(record, false))
        starts.push_back("picture " + cellKey(image->anchor.start));
  return starts;
}

// A file of our own: Month and Sales in A1:B6, a chart of them at E5 and a picture at H20.
fs::path anchorsSourceFile(const fs::path& folder) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets.front();
  const char* months[] = {"Month", "Jan", "Feb", "Mar", "Apr", "May"};
  for (std::int64_t row = 0; row < 6; ++row) {
    Cell label;
    label.input = months[row];
    sheet.setCell(row, 0, label);
    Cell amount;
    amount.input = row == 0 ? "Sales" : std::to_string(row * 10);
    sheet.setCell(row, 1, amount);
  }
  Outcome<charts::WorkbookChart> chart = charts::newChartFromRange(sheet, charts::ChartSourceRange{0, 0, 5, 1},
                                                                  charts::ChartKind::bar);
  EXPECT_TRUE(chart);
  chart->anchor.start = Address{4, 4};
  Outcome<Workbook> charted = charts::storeChart(*chart, sheet.id, book);
  EXPECT_TRUE(charted) << charted.error().message;
  charts::WorkbookImage picture;
  picture.id = "picture";
  picture.name = "Picture 1";
  picture.fileExtension = "png";
  picture.data = kAnchorsPicture;
  picture.anchor.start = Address{19, 7};
  picture.anchor.width = 40;
  picture.anchor.height = 30;
  charted->sheets.front().images.editOrCreate().push_back(charts::imageRecord(picture));
  const fs::path file = folder / "anchors.xlsx";
  const Outcome<void> saved = saveWorkbook(*charted, file);
  EXPECT_TRUE(saved) << saved.error().message;
  return file;
}

struct AnchorEdit {
  const char* name;
  bool rows;
  std::int64_t at;
  std::int64_t count;
  bool deleting;
  const char* basic;  // the same edit in LibreOffice
  std::vector<std::string> expected;
};

TARNELL_HEAVY_TEST(StructureDrawingAnchors, SavedDrawingFollowsRowsAndColumns) {
  savetest::ScratchFolder folder;
  const fs::path source = anchorsSourceFile(folder.path());
  const Workbook book = anchorsOpened(source);
  ASSERT_EQ(anchorStarts(book), (std::vector<std::string>{"chart E5", "picture H20"}));
  const AnchorEdit edits[] = {
      {"insert rows", true, 0, 2, false, "sheet.Rows.insertByIndex(0, 2)", {"chart E7", "picture H22"}},
      {"insert columns", false, 1, 1, false, "sheet.Columns.insertByIndex(1, 1)", {"chart F5", "picture I20"}},
      {"delete rows", true, 1, 2, true, "sheet.Rows.removeByIndex(1, 2)", {"chart E3", "picture H18"}},
      {"delete columns", false, 2, 1, true, "sheet.Columns.removeByIndex(2, 1)", {"chart D5", "picture G20"}},
  };
  savetest::LibreOfficeChecks libreOffice;  // LibreOffice's side of every edit, in one run at the end
  for (const AnchorEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const Outcome<Workbook> edited =
        applyRowColumnEdit(book, book.sheets.front().id, edit.rows, edit.at, edit.count, edit.deleting);
    ASSERT_TRUE(edited) << edit.name << ": " << edited.error().message;
    EXPECT_EQ(anchorStarts(*edited), edit.expected);
    const fs::path saved = folder.path() / (std::string(edit.name) + ".xlsx");
    const Outcome<void> written = saveWorkbook(*edited, saved);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(anchorStarts(anchorsOpened(saved)), edit.expected);

    // LibreOffice, making the same edit on the source, anchors both where we saved them.
    libreOffice.edited(source, edit.basic, edit.name, [expected = edit.expected](const Workbook* theirs) {
      EXPECT_EQ(anchorStarts(*theirs), expected);
    });
    // And reads our file with them there too.
    libreOffice.workbook(saved, edit.name, [expected = edit.expected](const Workbook* read) {
      EXPECT_EQ(anchorStarts(*read), expected);
    });
  }
  libreOffice.run();
}

// Files of other programs: rows inserted above the first drawn sheet's charts and pictures move
// their anchors in the saved file as they moved in the model.
TARNELL_HEAVY_TEST(StructureDrawingAnchors, RealWorkbooksKeepMovedAnchors) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const fs::path corpus(TARNELL_CORPUS_DIR);
  const std::vector<std::string> names = {
      "WithTwoCharts.xlsx", "SimpleScatterChart.xlsx", "chartTitle_noTitle.xlsx", "64450.xlsx",
      "60509.xlsx", "45540_classic_Header.xlsx", "45544.xlsx", "60255_extra_drawingparts.xlsx",
      "ConditionalFormattingSamples.xlsx", "WithChartSheet.xlsx", "47504.xlsx", "51850.xlsx",
      "64750.xlsx", "66365.xlsx", "52348.xlsx"};
  struct AnchorsMovedFound {
    bool moved = false;
    std::string said;  // the walk's line for the file
  };
  // The workbooks several at once.
  const std::vector<AnchorsMovedFound> found = testparallel::eachInParallel<AnchorsMovedFound>(
      names, [&](const std::string& name, AnchorsMovedFound& out) {
        SCOPED_TRACE(name);
        const fs::path file = corpus / name;
        if (!fs::exists(file)) return;
        const Workbook book = anchorsOpened(file);
        std::size_t index = 0;
        while (index < book.sheets.size() && anchorStarts(book, index).empty()) ++index;
        if (index == book.sheets.size()) return;
        const std::vector<std::string> before = anchorStarts(book, index);
        const Outcome<Workbook> edited = applyRowColumnEdit(book, book.sheets[index].id, true, 0, 3, false);
        if (!edited) {
          out.said = name + ": " + edited.error().message + "\n";
          return;
        }
        const std::vector<std::string> expected = anchorStarts(*edited, index);
        EXPECT_NE(expected, before);
        savetest::ScratchFolder folder;
        const Outcome<void> written = saveWorkbook(*edited, folder.path() / "moved.xlsx");
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(anchorStarts(anchorsOpened(folder.path() / "moved.xlsx"), index), expected);
        out.said = name + ": " + std::to_string(expected.size()) + " drawings moved\n";
        out.moved = true;
      });
  int moved = 0;
  for (const AnchorsMovedFound& one : found) {
    std::cout << one.said;
    moved += one.moved ? 1 : 0;
  }
  // The guards still refuse every corpus workbook with drawings that allows it (shared
  // formulas, workbook extensions); the walk checks each one they let through.
  if (moved == 0) GTEST_SKIP() << "no corpus workbook with charts or pictures passes the structure guards";
}

}  // namespace
}  // namespace tarnell
