/*
 * Checks how documents are created, what they ask of their windows, and what the example workbook
 * holds and calculates. The fixture installs a main-thread loop that runs only when a test runs
 * it, and a factory whose windows write each request into one log. A test can therefore tell what
 * happened at once from what was posted for later. The tests at the end need neither loop nor
 * windows and look at file types, missing fonts and the example's cells directly.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "document/ExampleWorkbook.h"
#include "document/TarnellDocument.h"
#include "formatting/CellValueText.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace std::chrono_literals;

// A window that counts what the document asks of it.
struct CountingWindow final : DocumentWindow {
  // The log is borrowed and must outlive the window. Windows that share one log leave their
  // requests in a single list, in the order they came.
  explicit CountingWindow(std::vector<std::string>* log) : log(log) {}
  void showWindow() override { log->push_back("show"); }
  void refreshWindowChrome() override { log->push_back("chrome"); }
  void refreshContent() override { log->push_back("content"); }
  void closeWindow() override { log->push_back("close"); }
  std::vector<std::string>* log;
};

class DocumentCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    // Set before any document exists, so that work posted to the main thread lands in this loop.
    setMainThreadPoster(loop_);
    TarnellDocumentController::shared().setWindowFactory(
        [this](TarnellDocument&) { return std::make_unique<CountingWindow>(&log_); });
  }
  void TearDown() override {
    // Walks a copy of the list, so the loop stays valid if closing a document changes the
    // controller's own.
    for (const auto& document : std::vector(TarnellDocumentController::shared().documents())) document->close();
    // The factory captured this fixture, and the controller outlives it; left in place, it would
    // point at a destroyed log.
    TarnellDocumentController::shared().setWindowFactory({});
    setMainThreadPoster(nullptr);
  }
  // Runs the loop until the engine has no calculation pending. Returns false if that takes longer
  // than kHangWait, so callers assert the result before they read values.
  bool calculated(TarnellDocument& document) {
    return loop_->runUntil([&] { return !document.engine().nativePending(); }, kHangWait);
  }
  // Reads the calculated result, not the input, by zero-based row and column: (7, 3) is D8. A cell
  // without a result reads as blank. The engine must have prepared results, since the pointer is
  // used unchecked.
  Value valueAt(TarnellDocument& document, std::int64_t row, std::int64_t col) {
    const CalculatedCell* cell =
        document.engine().prepared()->find(CellKey{document.book().sheets[0].id, Address{row, col}});
    return cell ? cell->value : Value::blank();
  }

  std::shared_ptr<MainThreadLoop> loop_;
  std::vector<std::string> log_;
};

TEST_F(DocumentCreation, ANewWorkbookIsUntitledUneditedAndShown) {
  const auto document = openNewWorkbookDocument(newWorkbook, false);
  EXPECT_EQ(TarnellDocumentController::shared().documents().size(), 1u);
  EXPECT_FALSE(document->fileURL());
  EXPECT_EQ(document->displayName(), "Untitled");
  EXPECT_FALSE(document->isEdited());
  EXPECT_FALSE(document->requiresSaveAs);
  EXPECT_FALSE(document->example);
  // The saved snapshot already equals the book, which fits a document that starts unedited.
  EXPECT_EQ(document->savedSnapshot(), document->book());
  EXPECT_EQ(log_, (std::vector<std::string>{"show"}));
  EXPECT_EQ(document->fileType(), kWorkbookFileType);
  EXPECT_NE(document->clipboardIdentity, document->recoveryID);
  EXPECT_EQ(document->snapshotKey.rfind("TarnellWrite.", 0), 0u);
}

TEST_F(DocumentCreation, TheExampleIsCalculatedAndRefreshesItsWindow) {
  const auto document = openNewWorkbookDocument(makeExampleWorkbook, true);
  EXPECT_TRUE(document->example);
  ASSERT_TRUE(calculated(*document));
  ASSERT_TRUE(document->engine().prepared());
  // The window is shown first, and its content is refreshed once, when the calculation is done.
  EXPECT_EQ(log_, (std::vector<std::string>{"show", "content"}));
  EXPECT_EQ(valueAt(*document, 4, 3), Value::number(0));
  EXPECT_EQ(valueAt(*document, 7, 3), Value::number(-125));
  // Row 4 has a difference of exactly 0 and still reads "On track", because the formula tests for
  // >= 0; row 7, at -125, is the only one over.
  for (std::int64_t row = 4; row <= 9; ++row) {
    EXPECT_EQ(valueAt(*document, row, 4), Value::text(row == 7 ? "Over budget" : "On track")) << row;
  }
  EXPECT_EQ(valueAt(*document, 11, 1), Value::number(8850));
  const Value used = valueAt(*document, 13, 1);
  // Compared as displayed text, so the cell's percent style is checked together with its number.
  EXPECT_EQ(formattedText(used, document->book().sheets[0].cellAt(13, 1).style()), "94.1%");
}

TEST_F(DocumentCreation, AClosedDocumentStartsNoCalculation) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(makeExampleWorkbook());
  // Set before the window controller is made, because that is the step that must not create an
  // engine here.
  document->closed = true;
  document->createWindowController();
  EXPECT_FALSE(document->hasEngine());
}

TEST_F(DocumentCreation, AWorkbookWithoutAFileIsEditedAtOnce) {
  const auto document = openWorkbookAsNewDocument(makeExampleWorkbook(), false);
  EXPECT_TRUE(document->requiresSaveAs);
  EXPECT_TRUE(document->isEdited());
  // Only the first and last requests are pinned, so a content refresh between them would not fail
  // the test.
  EXPECT_EQ(log_.front(), "show");
  EXPECT_EQ(log_.back(), "chrome");
}

TEST_F(DocumentCreation, ChangingTheFileRefreshesEveryWindowOnceLater) {
  const auto document = openNewWorkbookDocument(newWorkbook, false);
  document->addWindowController(std::make_unique<CountingWindow>(&log_));
  // Drops the "show" from opening, so only requests caused by the file change are counted.
  log_.clear();
  document->setFileURL(std::filesystem::path("/tmp/a/../budget.xlsx"));
  // Setting the file only posts the refresh. Once the loop runs, each of the two windows gets one
  // "chrome"; setting the same path again posts nothing.
  EXPECT_TRUE(log_.empty());
  loop_->runPending();
  EXPECT_EQ(log_, (std::vector<std::string>{"chrome", "chrome"}));
  log_.clear();
  document->setFileURL(std::filesystem::path("/tmp/a/../budget.xlsx"));
  loop_->runPending();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(document->displayName(), "budget.xlsx");
}

TEST_F(DocumentCreation, LeasesForOneFileAreKeptOnce) {
  TarnellDocument document;
  document.addFileAccessLease(makeFileAccessLease("/data/books/budget.xlsx"));
  // Names the same file as the first lease once "." and ".." are resolved, so three additions
  // leave two leases.
  document.addFileAccessLease(makeFileAccessLease("/data/books/./old/../budget.xlsx"));
  document.addFileAccessLease(makeFileAccessLease("/data/books/other.xlsx"));
  ASSERT_EQ(document.fileAccessLeases().size(), 2u);
  EXPECT_EQ(document.fileAccessLeases()[0]->url(), "/data/books/budget.xlsx");
}

TEST(TarnellDocumentTypes, OnlyThePackageIsNativeAndWritable) {
  EXPECT_EQ(TarnellDocument::readableTypes(),
            (std::vector<std::string>{"org.openxmlformats.spreadsheetml.sheet", "local.tarnellledger.workbook"}));
  // The second readable type is missing here: such a workbook can be opened, but only the package
  // type can be written.
  EXPECT_EQ(TarnellDocument::writableTypes(), (std::vector<std::string>{"org.openxmlformats.spreadsheetml.sheet"}));
  EXPECT_TRUE(TarnellDocument::isNativeType("org.openxmlformats.spreadsheetml.sheet"));
  EXPECT_FALSE(TarnellDocument::isNativeType("local.tarnellledger.workbook"));
  EXPECT_EQ(TarnellDocument::fileNameExtensionForType("anything"), "xlsx");
  EXPECT_FALSE(TarnellDocument::autosavesInPlace());
}

TEST(MissingFonts, AreComputedOncePerWorkbook) {
  TarnellDocument document;
  Workbook book = newWorkbook();
  Cell cell;
  cell.input = "x";
  CellStyle style;
  style.fontName = "Nowhere Sans";
  cell.setStyle(style);
  book.sheets[0].setCell(0, 0, cell);
  document.replaceBook(book);
  // Counts how often the document asks whether a font is available. The second call must answer
  // from the kept list, so the count stays at 1.
  int checks = 0;
  const auto available = [&](const std::string&) {
    ++checks;
    return false;
  };
  EXPECT_EQ(document.missingFonts(available), (std::vector<std::string>{"Nowhere Sans"}));
  EXPECT_EQ(document.missingFonts(available).size(), 1u);
  EXPECT_EQ(checks, 1);
  // Replacing the book must drop the kept list; otherwise "Nowhere Sans" would still be reported.
  document.replaceBook(newWorkbook());
  EXPECT_TRUE(document.missingFonts(available).empty());
  EXPECT_EQ(checks, 1);  // the new workbook names no font
}

TEST(ExampleWorkbook, HoldsTheBudgetWithItsStylesAndWidths) {
  const Workbook book = makeExampleWorkbook();
  ASSERT_EQ(book.sheets.size(), 1u);
  const Sheet& sheet = book.sheets[0];
  EXPECT_EQ(sheet.name, "Monthly budget");
  EXPECT_EQ(sheet.rowCount, 10000);
  EXPECT_EQ(sheet.columnCount, 52);
  EXPECT_EQ(sheet.cells.size(), 46u);
  EXPECT_EQ(sheet.cellAt(0, 0).input, "MONTHLY BUDGET");
  // Addresses count from zero: (7, 4) is E8, which judges D8 in its own row, and (11, 1) is B12,
  // which sums rows 4 to 9 of its column.
  EXPECT_EQ(sheet.cellAt(7, 4).input, "=IF(D8>=0,\"On track\",\"Over budget\")");
  EXPECT_EQ(sheet.cellAt(11, 1).input, "=SUM(B5:B10)");
  EXPECT_TRUE(sheet.cellAt(2, 0).input.empty());

  const CellStyle title = sheet.cellAt(0, 0).style();
  EXPECT_TRUE(title.bold);
  EXPECT_EQ(title.foreground, "teal");
  const CellStyle header = sheet.cellAt(3, 4).style();
  EXPECT_EQ(header.fill, "teal");
  EXPECT_EQ(header.foreground, "white");
  EXPECT_EQ(sheet.cellAt(4, 0).style(), CellStyle{});
  EXPECT_EQ(sheet.cellAt(4, 2).style().format, "number");
  EXPECT_EQ(sheet.cellAt(5, 4).style().fill, "mint");
  EXPECT_EQ(sheet.cellAt(5, 1).style().format, "number");
  EXPECT_EQ(sheet.cellAt(11, 0).style().format, "general");
  EXPECT_TRUE(sheet.cellAt(11, 3).style().bold);
  EXPECT_EQ(sheet.cellAt(13, 1).style().format, "percent");
  EXPECT_TRUE(sheet.cellAt(15, 0).style().bold);
  EXPECT_EQ(sheet.cellAt(16, 0).style(), CellStyle{});
  // Equal styles share one box.
  EXPECT_TRUE(sheet.cellAt(4, 1).styleBox.isSameBox(sheet.cellAt(6, 2).styleBox));
  // Widths are keyed by the column index as text. Only A to E have an entry; the other 47 of the
  // 52 columns have none.
  EXPECT_EQ(*sheet.widths, (IndexMap<double>{{"0", 245}, {"1", 150}, {"2", 150}, {"3", 150}, {"4", 175}}));
}

}  // namespace
}  // namespace tarnell
