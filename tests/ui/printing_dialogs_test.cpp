// The printing forms and the preview job, offscreen: each form's answers feed the command's
// settings (Apply) or change nothing (Cancel); the job hands back a result, ends silently when
// cancelled, and refuses a result the document outran; Save PDF writes the bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "commands/ui/DataForm.h"
#include "printing/PrintingCommands.h"
#include "printing/ui/HeadersFootersDialog.h"
#include "printing/ui/PageSetupDialog.h"
#include "printing/ui/PdfOutput.h"
#include "printing/ui/PrintPreviewJob.h"
#include "window_wait.h"

namespace tarnell {
namespace {

// Queues the click for the next turn of the event loop, so the caller can go on to run() and have
// the form open when the click arrives. With the button as the timer's context, a button destroyed
// first takes the pending click with it.
void printingDialogsPress(QPushButton* button) {
  QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

TEST(PrintingDialogs, PageSetupShowsTheDefaultsAndAppliesItsFields) {
  PageSetupDialog dialog(SheetPrintSettings{});
  EXPECT_EQ(dialog.paper->currentText(), QStringLiteral("A4"));
  EXPECT_EQ(dialog.orientation->currentText(), QStringLiteral("Portrait"));
  EXPECT_EQ(dialog.scaling->currentText(), QStringLiteral("Percentage"));
  EXPECT_EQ(dialog.scale->text(), QStringLiteral("100"));
  EXPECT_EQ(dialog.pagesTall->text(), QStringLiteral("0"));
  EXPECT_EQ(dialog.topMargin->text(), QStringLiteral("0.75"));
  EXPECT_FALSE(dialog.gridLines->isChecked());

  dialog.orientation->setCurrentIndex(1);
  // The field already holds "100" and keyClicks adds to what is there, so it is emptied before
  // "80" is typed.
  dialog.scale->clear();
  QTest::keyClicks(dialog.scale, QStringLiteral("80"));
  dialog.gridLines->click();
  printingDialogsPress(dialog.form().applyButton());
  ASSERT_TRUE(dialog.run());
  const Outcome<SheetPrintSettings> applied = applyPageSetupAnswers(SheetPrintSettings{}, dialog.answers());
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  EXPECT_TRUE(applied->landscape);
  EXPECT_EQ(applied->scale, 80);
  EXPECT_TRUE(applied->gridLines);
  // Nobody touched this margin: it has to come through the form's text and back unchanged.
  EXPECT_EQ(applied->left, 0.7);

  // A paper the list has no name for is shown by its number, so the form does not pass it off as
  // A4.
  SheetPrintSettings imported;
  imported.paper = 7;
  PageSetupDialog other(imported);
  EXPECT_EQ(other.paper->currentText(), QStringLiteral("Imported paper 7"));
  printingDialogsPress(other.form().cancelButton());
  EXPECT_FALSE(other.run());
}

TEST(PrintingDialogs, HeadersAndFootersKeepNewLinesAndAbsentSwitches) {
  HeadersFootersDialog dialog(SheetPrintSettings{});
  EXPECT_TRUE(dialog.scaleWithWorksheet->isChecked());
  EXPECT_TRUE(dialog.firstPageNumber->text().isEmpty());
  EXPECT_EQ(dialog.headerMargin->text(), QStringLiteral("0.3"));
  dialog.texts[0]->setFocus();
  QTest::keyClicks(dialog.texts[0], QStringLiteral("&LFirst"));
  // Return has to reach the text box as a line break and not press a button of the form; the "\n"
  // expected in oddHeader below depends on it.
  QTest::keyClick(dialog.texts[0], Qt::Key_Return);
  QTest::keyClicks(dialog.texts[0], QStringLiteral("Page &P"));
  printingDialogsPress(dialog.form().applyButton());
  ASSERT_TRUE(dialog.run());
  const Outcome<SheetPrintSettings> applied = applyHeaderFooterAnswers(SheetPrintSettings{}, dialog.answers());
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  ASSERT_TRUE(applied->headerFooter);
  EXPECT_EQ(applied->headerFooter->oddHeader, "&LFirst\nPage &P");
  EXPECT_FALSE(applied->headerFooter->oddFooter);  // an untouched empty field stays absent
  // The box showed checked, yet nothing is stored: a switch left at its shown default stays unset
  // instead of becoming an explicit true.
  EXPECT_FALSE(applied->headerFooter->scaleWithDocument);

  // Unchanged answers leave the settings as they were: no commit follows.
  HeadersFootersDialog untouched(*applied);
  EXPECT_EQ(applyHeaderFooterAnswers(*applied, untouched.answers()).value(), *applied);
}

// The id "S" is what the preview snapshot and `current` name the sheet by, and the single cell
// keeps the plan to one tile.
Workbook printingDialogsBook() {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "S";
  sheet.name = "Plan";
  Cell cell;
  cell.input = "42";
  sheet.setCell(0, 0, cell);
  book.sheets = {sheet};
  return book;
}

// Polls every 10 ms; qWait handles events meanwhile, so a job's callbacks can arrive. The last
// call to done() counts a condition met during the final wait, and false means the time ran out.
bool printingDialogsWait(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < kWindowWaitMs) QTest::qWait(10);
  return done();
}

TEST(PrintingDialogs, ThePreviewJobReturnsCancelsAndRefusesStaleResults) {
  QWidget window;
  std::optional<WorkbookPrintResult> result;
  std::optional<std::string> failure;
  std::uint64_t generation = 1;
  // The 1 matches `generation` above, so the first job's result is current when it arrives.
  PrintPreviewJob::Snapshot snapshot{printingDialogsBook(), "S", 1, std::nullopt};
  // Reads `generation` by reference, so a job sees a change made after it was started.
  const auto current = [&] { return std::pair<std::uint64_t, std::string>(generation, "S"); };
  {
    PrintPreviewJob job(&window, snapshot, current, [&](WorkbookPrintResult r) { result = std::move(r); },
                        [&](std::string f) { failure = std::move(f); });
    job.start();
    // Waiting for either outcome ends a failed run early and guarantees that `failure` is set if
    // the next assertion has to print it.
    ASSERT_TRUE(printingDialogsWait([&] { return result || failure; }));
    ASSERT_TRUE(result) << *failure;
    EXPECT_TRUE(result->data.startsWith("%PDF"));
    EXPECT_EQ(result->plan.tiles.size(), 1u);
  }
  // A result left from the first job would end the next wait at once and fail its check.
  result.reset();
  {
    PrintPreviewJob job(&window, snapshot, current, [&](WorkbookPrintResult r) { result = std::move(r); },
                        [&](std::string f) { failure = std::move(f); });
    job.start();
    // Changed before the test waits again, so the result made for generation 1 meets a current
    // generation of 2 and is replaced by the stale message.
    generation = 2;  // an edit while the preview renders
    ASSERT_TRUE(printingDialogsWait([&] { return result || failure; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(*failure, kPreviewStaleMessage);
  }
  failure.reset();
  {
    PrintPreviewJob job(&window, snapshot, current, [&](WorkbookPrintResult r) { result = std::move(r); },
                        [&](std::string f) { failure = std::move(f); });
    job.start();
    job.cancel();
    // Silence cannot be polled for, so a fixed wait gives an unwanted callback time to show
    // itself.
    QTest::qWait(500);
    EXPECT_FALSE(result);
    EXPECT_FALSE(failure);  // a cancelled job ends without a word
  }
}

TEST(PrintingDialogs, SavePdfWritesTheBytesAndProposesTheSheetName) {
  QTemporaryDir folder;
  EXPECT_EQ(defaultPdfFileName("Plan"), QStringLiteral("Plan.pdf"));
  EXPECT_EQ(defaultPdfFolder(folder.filePath(QStringLiteral("book.xlsx")).toStdString()), folder.path());
  // A workbook with no file path still gets a folder to propose.
  EXPECT_FALSE(defaultPdfFolder(std::nullopt).isEmpty());
  const QString path = folder.filePath(QStringLiteral("Plan.pdf"));
  ASSERT_TRUE(writePdfFile(path.toStdString(), QByteArray("%PDF-1.4 test")).ok());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("%PDF-1.4 test"));
  // The parent folders do not exist and are not created, so the write fails.
  const Outcome<void> refused = writePdfFile(folder.filePath(QStringLiteral("missing/folder/Plan.pdf")).toStdString(), QByteArray("x"));
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 tests only how the message begins, leaving the reason after it free to
  // vary.
  EXPECT_EQ(refused.error().message.rfind("The PDF could not be saved. ", 0), 0u);
}

}  // namespace
}  // namespace tarnell
