// The preview panel: its page line and warnings, Save PDF… writing the bytes, Print… onto a
// printer that writes a PDF file with the preview's pages, sizes and text, and Close.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPdfView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include "printing/ui/PrintPreviewPanel.h"

namespace tarnell {
namespace {

Workbook previewTestBook(std::int64_t rows) {
  Workbook book;
  Sheet sheet = defaultSheet();
  sheet.id = "S";
  sheet.name = "Plan";
  for (std::int64_t r = 0; r < rows; ++r) {
    Cell cell;
    cell.input = "row" + std::to_string(r + 1);
    sheet.setCell(r, 0, cell);
  }
  SheetPrintSettings settings;
  settings.landscape = true;
  settings.headerFooter = PrintHeaderFooter{};
  settings.headerFooter->oddFooter = "&CPage &P of &N";
  settings.previewWarnings = {"First warning.", "Second warning."};
  sheet.printSettings = settings;
  book.sheets = {sheet};
  return book;
}

QString previewToolOutput(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  process.waitForFinished(60'000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(PrintingPreview, ThePanelShowsPagesSavesAndPrintsTheSamePages) {
  const Workbook book = previewTestBook(60);  // landscape A4 holds 21 rows: three pages
  Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::size_t pages = result->plan.tiles.size();
  ASSERT_EQ(pages, 3u);
  Outcome<PrintPreviewPanel*> made = PrintPreviewPanel::create(nullptr, *result, book, "S", std::nullopt);
  ASSERT_TRUE(made.ok()) << made.error().message;
  std::unique_ptr<PrintPreviewPanel> panel(*made);
  EXPECT_EQ(panel->windowTitle(), QStringLiteral("Print Preview · Plan"));
  EXPECT_EQ(panel->pageLine()->text(), QStringLiteral("3 pages · Snapshot of the current worksheet"));
  ASSERT_NE(panel->warningLine(), nullptr);
  EXPECT_EQ(panel->warningLine()->text(), QStringLiteral("First warning. Second warning."));
  EXPECT_EQ(panel->view()->accessibleName(), QStringLiteral("Worksheet PDF print preview"));

  QTemporaryDir folder;
  QString proposed;
  panel->chooseDestination = [&](const QString& offered) -> std::optional<QString> {
    proposed = offered;
    return folder.filePath(QStringLiteral("Plan.pdf"));
  };
  QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(proposed.endsWith(QStringLiteral("/Plan.pdf")));
  QFile saved(folder.filePath(QStringLiteral("Plan.pdf")));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), result->data);

  const QString printed = folder.filePath(QStringLiteral("printed.pdf"));
  panel->confirmPrint = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    return true;
  };
  std::optional<std::string> failure;
  panel->showFailure = [&](const std::string& message) { failure = message; };
  QTest::mouseClick(panel->printButton(), Qt::LeftButton);
  EXPECT_FALSE(failure) << *failure;
  ASSERT_TRUE(QFile::exists(printed));
  if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) GTEST_SKIP() << "poppler-utils are not installed.";
  const QString info = previewToolOutput(QStringLiteral("pdfinfo"), {printed});
  EXPECT_TRUE(info.contains(QStringLiteral("Pages:           3"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("842 x 595"))) << info.toStdString();
  const QString text = previewToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), printed, QStringLiteral("-")});
  EXPECT_TRUE(text.contains(QStringLiteral("Page 3 of 3")));
  EXPECT_TRUE(text.contains(QStringLiteral("row60")));

  QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
  EXPECT_EQ(panel->QDialog::result(), QDialog::Rejected);
}

TEST(PrintingPreview, BytesThatAreNotPdfAreRefused) {
  WorkbookPrintResult result;
  result.data = QByteArray("not a pdf");
  const Outcome<PrintPreviewPanel*> made = PrintPreviewPanel::create(nullptr, result, Workbook{}, "S", std::nullopt);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "The PDF preview could not be opened.");
}

}  // namespace
}  // namespace tarnell
