// The preview panel: its page line and warnings, Save PDF… through the destination sheet (the
// write off the main thread, a replaced file, a refused folder, one sheet per window), Print…
// onto a printer that writes a PDF file with the preview's pages, sizes and text, and Close.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPdfView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/ui/MainMenuBar.h"
#include "document/ui/FileDestinationSheet.h"
#include "open_workbook_window.h"
#include "platform/FileAccessLease.h"
#include "printing/ui/PdfOutput.h"
#include "printing/ui/PrintPreviewPanel.h"
#include "shell/ui/TarnellWindow.h"
#include "window_wait.h"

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
  process.waitForFinished(-1);  // poppler's tool ends; one that hangs meets the test's own limit
  return QString::fromUtf8(process.readAllStandardOutput());
}

// Types folder and name into the preview's destination sheet and presses Save.
void previewChooseDestination(FileDestinationSheet& sheet, const QString& folder, const QString& name) {
  for (auto [field, text] : {std::pair{sheet.folderField(), folder}, std::pair{sheet.nameField(), name}}) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
  }
  QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
}

// Waits for the sheet to close and the write it started to report back.
bool previewSaveEnded(PrintPreviewPanel& panel) {
  return QTest::qWaitFor([&] { return panel.destinationSheet() == nullptr && panel.pendingSaves() == 0; }, kWindowWaitMs);
}

QByteArray previewFileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
  panel->show();
  QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
  FileDestinationSheet* sheet = panel->destinationSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Save PDF"));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->parentWidget(), panel.get());
  EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Plan.pdf"));
  EXPECT_EQ(sheet->nameField()->selectedText(), QStringLiteral("Plan.pdf"));
  EXPECT_EQ(sheet->folderField()->text(), defaultPdfFolder(std::nullopt));
  EXPECT_EQ(sheet->messageLine()->text(),
            QStringLiteral("PDF · Printable pages from this preview. The Excel workbook stays editable."));
  // A second Save PDF… while the sheet is open does nothing.
  QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
  EXPECT_EQ(panel->destinationSheet(), sheet);
  previewChooseDestination(*sheet, folder.path(), QStringLiteral("Plan"));
  ASSERT_TRUE(previewSaveEnded(*panel));
  EXPECT_EQ(previewFileBytes(folder.filePath(QStringLiteral("Plan.pdf"))), result->data);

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

// Over an existing file after the replace question, the file is replaced whole; into a folder
// the write is refused, the sentence says so and nothing is left behind; Cancel writes nothing.
TEST(PrintingPreview, SavePdfReplacesAFileAndReportsARefusedWrite) {
  const Workbook book = previewTestBook(5);
  Outcome<WorkbookPrintResult> result = renderSheetPDF(book, "S", std::nullopt, std::chrono::system_clock::now());
  ASSERT_TRUE(result.ok()) << result.error().message;
  QTemporaryDir folder;
  const QString workbookPath = folder.filePath(QStringLiteral("book.xlsx"));
  Outcome<PrintPreviewPanel*> made = PrintPreviewPanel::create(nullptr, *result, book, "S", workbookPath.toStdString());
  ASSERT_TRUE(made.ok()) << made.error().message;
  std::unique_ptr<PrintPreviewPanel> panel(*made);
  std::vector<std::string> failures;
  panel->showFailure = [&](const std::string& message) { failures.push_back(message); };
  panel->show();

  const QString target = folder.filePath(QStringLiteral("Plan.pdf"));
  std::ofstream(target.toStdString()) << "an older file";
  QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
  ASSERT_NE(panel->destinationSheet(), nullptr);
  FileDestinationSheet& sheet = *panel->destinationSheet();
  EXPECT_EQ(sheet.folderField()->text(), folder.path());  // the workbook's own folder
  QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.replaceQuestion() && sheet.replaceQuestion()->isVisible(); }, kWindowWaitMs));
  for (QAbstractButton* button : sheet.replaceQuestion()->buttons())
    if (button->text() == QStringLiteral("Replace")) QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(previewSaveEnded(*panel));
  EXPECT_EQ(previewFileBytes(target), result->data);
  EXPECT_TRUE(failures.empty());

  // /proc takes no new files, whoever asks.
  QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
  ASSERT_NE(panel->destinationSheet(), nullptr);
  previewChooseDestination(*panel->destinationSheet(), QStringLiteral("/proc"), QStringLiteral("Plan"));
  ASSERT_TRUE(previewSaveEnded(*panel));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("The PDF could not be saved. ", 0), 0u) << failures[0];
  EXPECT_GT(failures[0].size(), std::string("The PDF could not be saved. ").size());
  EXPECT_FALSE(std::filesystem::exists("/proc/Plan.pdf"));

  QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
  ASSERT_NE(panel->destinationSheet(), nullptr);
  QTest::mouseClick(panel->destinationSheet()->cancelButton(), Qt::LeftButton);
  ASSERT_TRUE(previewSaveEnded(*panel));
  EXPECT_EQ(failures.size(), 1u);
  // The replaced file alone: nothing written beside it is left over.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path().toStdString()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Plan.pdf"});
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

namespace tarnell {
namespace {

class PreviewSaveWindow : public OpenWorkbookWindow {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindowWith([] {
      Workbook book = newWorkbook();
      Cell cell;
      cell.input = "42";
      book.sheets[0].setCell(0, 0, cell);
      return book;
    }));
  }
  PrintPreviewPanel* shownPreview() const {
    PrintPreviewPanel* shown = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QDialog* dialog : window->window()->findChildren<QDialog*>())
            if (auto* panel = dynamic_cast<PrintPreviewPanel*>(dialog))
              if (panel->isVisible()) shown = panel;
          return shown != nullptr;
        },
        kWindowWaitMs);
    return shown;
  }
};

// The window holds one destination sheet at a time: while Export Excel's is open, Save PDF…
// waits; then the preview's own sheet saves the shown pages for a workbook never saved.
TEST_F(PreviewSaveWindow, SavePdfWaitsForTheWindowsDestinationSheetThenWritesThePages) {
  window->perform("showPrintPreview:");
  PrintPreviewPanel* preview = shownPreview();
  ASSERT_NE(preview, nullptr);
  int exportAnswers = 0;
  window->presentDestinationSheet("Export Excel", "xlsx", std::nullopt,
                                  [&](std::optional<std::filesystem::path>) { ++exportAnswers; });
  ASSERT_TRUE(window->destinationSheet);
  QTest::mouseClick(preview->saveButton(), Qt::LeftButton);
  EXPECT_EQ(preview->destinationSheet(), nullptr);
  window->destinationSheet->cancel();
  EXPECT_EQ(exportAnswers, 1);

  QTest::mouseClick(preview->saveButton(), Qt::LeftButton);
  FileDestinationSheet* sheet = preview->destinationSheet();
  ASSERT_NE(sheet, nullptr);
  const std::string sheetName = document->book().sheets[0].name;
  EXPECT_EQ(sheet->nameField()->text(), QString::fromStdString(sheetName + ".pdf"));
  EXPECT_EQ(sheet->folderField()->text(), defaultPdfFolder(std::nullopt));
  // A folder chosen through the file-picker helper: its access lasts as long as the write.
  QTemporaryDir folder;
  const std::filesystem::path chosen = folder.path().toStdString();
  AppDelegate::current()->filePickerExecutable = QStringLiteral(TARNELL_FILE_PICKER_PATH);
  qputenv("TARNELL_FILE_PICKER_SCRIPT", QByteArray("choose:") + QByteArray::fromStdString(chosen.string()));
  QTest::mouseClick(sheet->chooseButton(), Qt::LeftButton);
  const bool picked = QTest::qWaitFor([&] { return sheet->folderField()->text().toStdString() == chosen.string(); }, kWindowWaitMs);
  qunsetenv("TARNELL_FILE_PICKER_SCRIPT");
  ASSERT_TRUE(picked) << sheet->messageLine()->text().toStdString();
  EXPECT_EQ(activeFileAccessCount(chosen), 1u);
  previewChooseDestination(*sheet, folder.path(), QStringLiteral("Pages"));
  ASSERT_TRUE(previewSaveEnded(*preview));
  EXPECT_EQ(previewFileBytes(folder.filePath(QStringLiteral("Pages.pdf"))), preview->printResult().data);
  EXPECT_TRUE(QTest::qWaitFor([&] { return activeFileAccessCount(chosen) == 0; }, kWindowWaitMs));
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

// The window's menu item that sends a command.
QAction* previewMenuItem(QMenuBar* bar, const char* id) {
  for (QAction* item : bar->findChildren<QAction*>())
    if (item->property(kMenuActionProperty).toString() == QLatin1String(id)) return item;
  return nullptr;
}

// The destination sheets shown over the window and its panels.
int previewOpenSheets(QWidget* window) {
  int open = 0;
  for (QWidget* widget : window->findChildren<QWidget*>())
    if (const auto* sheet = dynamic_cast<FileDestinationSheet*>(widget); sheet && sheet->active()) ++open;
  return open;
}

// The preview's Save PDF sheet is headed by what it saves, and while it is open it is the
// window's only sheet: every command that would show another (Save, Save As, the exports,
// Close, a command asking its dialog) is disabled and does nothing, by menu, by identifier or
// by the title bar. Once it has gone they come back, and Save As shows its own heading.
TEST_F(PreviewSaveWindow, TheSavePdfSheetIsTheWindowsOnlySheetWhileItIsOpen) {
  const std::vector<const char*> sheetCommands = {"saveWorkbook:", "saveDocumentAs:", "exportExcel:", "exportCSV:",
                                                  "exportDiagnostics:", "performClose:"};
  std::vector<const char*> commands = sheetCommands;
  commands.push_back("editNote:");  // asks its dialog first
  std::map<std::string, bool> before;
  for (const char* id : commands) before[id] = window->commandState(id, 0).enabled;
  EXPECT_TRUE(before["saveDocumentAs:"]);
  EXPECT_TRUE(before["editNote:"]);

  window->perform("showPrintPreview:");
  PrintPreviewPanel* preview = shownPreview();
  ASSERT_NE(preview, nullptr);
  QTest::mouseClick(preview->saveButton(), Qt::LeftButton);
  FileDestinationSheet* pdf = preview->destinationSheet();
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(pdf->headingLabel()->text(), QStringLiteral("Save PDF"));
  EXPECT_EQ(pdf->windowTitle(), QStringLiteral("Save PDF"));

  QMenuBar* bar = window->menuBar();
  ASSERT_NE(previewMenuItem(bar, "saveDocumentAs:"), nullptr);
  // The menu follows without being opened: the sheet's coming refreshes it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !previewMenuItem(bar, "saveDocumentAs:")->isEnabled(); }, kWindowWaitMs));
  for (const char* id : commands) EXPECT_FALSE(window->commandState(id, 0).enabled) << id;
  for (const char* id : sheetCommands) {
    if (QAction* item = previewMenuItem(bar, id)) {
      EXPECT_FALSE(item->isEnabled()) << id;
      item->trigger();
    }
    window->perform(id);
  }
  window->window()->close();
  QTest::qWait(50);
  EXPECT_EQ(previewOpenSheets(window->window()), 1);
  EXPECT_FALSE(window->destinationSheet);
  EXPECT_FALSE(window->closeQuestion);
  EXPECT_TRUE(window->window()->isVisible());
  EXPECT_EQ(preview->destinationSheet(), pdf);

  pdf->cancel();
  EXPECT_TRUE(QTest::qWaitFor([&] { return previewMenuItem(bar, "saveDocumentAs:")->isEnabled(); }, kWindowWaitMs));
  for (const char* id : commands) EXPECT_EQ(window->commandState(id, 0).enabled, before[id]) << id;
  window->perform("saveDocumentAs:");
  ASSERT_TRUE(window->destinationSheet);
  EXPECT_EQ(window->destinationSheet->headingLabel()->text(), QStringLiteral("Save As"));
  EXPECT_EQ(previewOpenSheets(window->window()), 1);
  window->destinationSheet->cancel();
  EXPECT_TRUE(alerts.empty()) << alerts.front();
}

}  // namespace
}  // namespace tarnell
