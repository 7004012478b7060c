/*
 * Shows an already rendered PDF in a dialog, from which its bytes can be saved or its pages
 * printed. create() loads the bytes, refuses them if they do not open, and then builds the
 * widgets. Saving runs from savePdf() through the destination sheet to destinationChosen() and
 * writeChosenPdf(), which writes on a background queue and posts the outcome back to the main
 * thread. Printing does not use the PDF bytes: it paints the kept plan and workbook again on the
 * printer. The asynchronous steps hold guarded pointers, because the panel can close before they
 * answer.
 */
#include "printing/ui/PrintPreviewPanel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "document/ui/FileDestinationSheet.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"
#include "printing/ui/PdfOutput.h"

namespace tarnell {
namespace {

QString previewWarningsText(const std::vector<std::string>& warnings) {
  QStringList parts;
  for (const std::string& warning : warnings) parts << QString::fromStdString(warning);
  return parts.join(QLatin1Char(' '));
}

}  // namespace

// Stores the snapshot and nothing more. document_ and the widgets stay null until create() fills
// them, so pageCount() needs a panel that create() has returned.
PrintPreviewPanel::PrintPreviewPanel(QWidget* parent, WorkbookPrintResult result, Workbook book, std::string sheetID,
                                     std::optional<std::string> filePath)
    : QDialog(parent),
      result_(std::move(result)),
      book_(std::move(book)),
      sheetID_(std::move(sheetID)),
      filePath_(std::move(filePath)) {}

Outcome<PrintPreviewPanel*> PrintPreviewPanel::create(QWidget* parent, WorkbookPrintResult result, Workbook book,
                                                      std::string sheetID, std::optional<std::string> filePath) {
  auto* panel = new PrintPreviewPanel(parent, std::move(result), std::move(book), std::move(sheetID), std::move(filePath));
  panel->document_ = new QPdfDocument(panel);
  auto* buffer = new QBuffer(panel);
  // The data goes in before open(), as QBuffer ignores setData() while it is open. The buffer is a
  // child of the panel so that it stays there for the document to read from.
  buffer->setData(panel->result_.data);
  buffer->open(QIODevice::ReadOnly);
  panel->document_->load(buffer);
  // Loading from a device returns nothing, so the status tells whether it worked. A PDF without
  // pages is refused too. Deleting the panel takes the document and the buffer with it, as both
  // are its children.
  if (panel->document_->status() != QPdfDocument::Status::Ready || panel->document_->pageCount() < 1) {
    delete panel;
    return FileError("The PDF preview could not be opened.");
  }
  // If no sheet has the ID, the name stays empty and the title ends after its separator.
  std::string sheetName;
  for (const Sheet& sheet : panel->book_.sheets)
    if (sheet.id == panel->sheetID_) sheetName = sheet.name;
  panel->setWindowTitle(QStringLiteral("Print Preview · ") + QString::fromStdString(sheetName));
  panel->resize(860, 680);
  panel->setMinimumSize(640, 440);

  auto* stack = new QVBoxLayout(panel);
  stack->setContentsMargins(14, 14, 14, 14);
  stack->setSpacing(10);
  auto* bar = new QHBoxLayout;
  bar->setSpacing(10);
  const int pages = panel->document_->pageCount();
  // The second argument is the plural ending: 1 gives "1 page", 3 gives "3 pages".
  panel->pageLine_ = new QLabel(QStringLiteral("%1 page%2 · Snapshot of the current worksheet")
                                    .arg(pages)
                                    .arg(pages == 1 ? QString() : QStringLiteral("s")));
  bar->addWidget(panel->pageLine_);
  bar->addStretch(1);
  panel->save_ = new QPushButton(QStringLiteral("Save PDF…"));
  panel->print_ = new QPushButton(QStringLiteral("Print…"));
  panel->print_->setShortcut(QKeySequence::Print);
  panel->close_ = new QPushButton(QStringLiteral("Close"));
  bar->addWidget(panel->save_);
  bar->addWidget(panel->print_);
  bar->addWidget(panel->close_);
  stack->addLayout(bar);
  panel->view_ = new QPdfView(panel);
  panel->view_->setDocument(panel->document_);
  panel->view_->setPageMode(QPdfView::PageMode::MultiPage);
  panel->view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  panel->view_->setAccessibleName(QStringLiteral("Worksheet PDF print preview"));
  panel->view_->setMinimumHeight(300);
  stack->addWidget(panel->view_, 1);
  // Without warnings no label is made and warningLine_ stays null, so users of warningLine() must
  // check it.
  if (!panel->result_.warnings.empty()) {
    panel->warningLine_ = new QLabel(previewWarningsText(panel->result_.warnings));
    panel->warningLine_->setWordWrap(true);
    QFont font = panel->warningLine_->font();
    font.setPointSize(11);
    panel->warningLine_->setFont(font);
    // At most four lines of text show. This follows setFont() because the line spacing is that of
    // the new font.
    panel->warningLine_->setMaximumHeight(panel->warningLine_->fontMetrics().lineSpacing() * 4);
    stack->addWidget(panel->warningLine_);
  }
  connect(panel->save_, &QPushButton::clicked, panel, [panel] { panel->savePdf(); });
  connect(panel->print_, &QPushButton::clicked, panel, [panel] { panel->printPages(); });
  connect(panel->close_, &QPushButton::clicked, panel, &QDialog::reject);
  return panel;
}

int PrintPreviewPanel::pageCount() const { return document_->pageCount(); }

PrintPreviewPanel::~PrintPreviewPanel() {
  // A destination sheet still open answers now, while the preview is whole.
  if (FileDestinationSheet* sheet = destination_.data()) sheet->finish(std::nullopt);
}

FileDestinationSheet* PrintPreviewPanel::destinationSheet() const { return destination_.data(); }

bool PrintPreviewPanel::destinationSheetOpen() const {
  if (destination_ && destination_->active()) return true;
  // One destination sheet per window: Save As or Export of the workbook window counts too.
  return FileDestinationSheet::shownOver(parentWidget()) != nullptr;
}

void PrintPreviewPanel::savePdf() {
  if (destinationSheetOpen()) return;
  std::string sheetName;
  for (const Sheet& sheet : book_.sheets)
    if (sheet.id == sheetID_) sheetName = sheet.name;
  const std::filesystem::path folder = defaultPdfFolder(filePath_).toStdString();
  auto* sheet = new FileDestinationSheet(this, QString::fromUtf8(kSavePdfTitle), defaultPdfFileName(sheetName), folder,
                                         "pdf", nullptr);
  // Both pointers are guarded, so an answer that comes after the panel has gone does nothing.
  const QPointer<PrintPreviewPanel> self(this);
  const QPointer<FileDestinationSheet> held(sheet);
  sheet->setCompletion([self, held](std::optional<std::filesystem::path> url) {
    if (self) self->destinationChosen(held.data(), url);
  });
  // The sheet says what it saves: the pages, not the workbook.
  sheet->setHeading(QString::fromUtf8(kSavePdfTitle));
  sheet->messageLine()->setText(QString::fromUtf8(kSavePdfLine));
  destination_ = sheet;
  sheet->open();
  sheet->nameField()->setFocus();
  sheet->nameField()->selectAll();
}

void PrintPreviewPanel::destinationChosen(FileDestinationSheet* sheet, const std::optional<std::filesystem::path>& url) {
  // The folder chosen through Choose… stays open to the write until it has ended.
  FileAccessLeaseRef lease = sheet ? sheet->folderAccess() : nullptr;
  // The call comes from the sheet's own completion, so the sheet is left to the event loop instead
  // of being deleted under its caller. destination_ is cleared at once and no longer names a sheet
  // that has answered.
  if (sheet) {
    if (destination_ == sheet) destination_.clear();
    sheet->deleteLater();
  }
  // No path means the sheet was dismissed: nothing is written and nothing is reported.
  if (url) writeChosenPdf(*url, std::move(lease));
}

void PrintPreviewPanel::writeChosenPdf(const std::filesystem::path& url, FileAccessLeaseRef lease) {
  const QPointer<PrintPreviewPanel> self(this);
  const QPointer<QWidget> owner(parentWidget());
  // Counted before the task is queued. answer() takes it back on success, on a failed write and
  // when the task cannot be started, so one save moves the count from 0 to 1 and back to 0.
  ++pendingSaves_;
  // Answers on the main thread: the preview's own failure line, else the window's alert while
  // either still exists.
  const auto answer = [self, owner](Outcome<void> written) {
    if (self) --self->pendingSaves_;
    if (written) return;
    if (self) self->report(written.error().message);
    else if (owner) presentAlert(written.error().message);
  };
  try {
    // The bytes are captured by value, so the write does not depend on the panel; QByteArray
    // shares its data, so this copies no pages. The lease belongs to this task and not to the
    // posted answer.
    runOnGlobalQueue([url, bytes = result_.data, lease = std::move(lease), answer] {
      Outcome<void> written = writePdfFile(url, bytes);
      // Posted to the application object and not to the panel, so the answer still reaches the
      // main thread when the panel has closed.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [answer, written = std::move(written)] { answer(written); },
          Qt::QueuedConnection);
    });
  } catch (const std::exception& error) {
    // The task did not start, so the answer is given here directly, which also brings the count
    // back down.
    answer(FileError(std::string(kPdfSaveFailure) + error.what()));
  }
}

void PrintPreviewPanel::report(const std::string& sentence) {
  if (showFailure) showFailure(sentence);
  else presentAlert(sentence);
}

void PrintPreviewPanel::printPages() {
  QPrinter printer(QPrinter::HighResolution);
  const auto [width, height] = std::pair{result_.plan.pageWidth, result_.plan.pageHeight};
  // QPageSize takes the short side first and the orientation turns it: a plan of 792 by 612 points
  // becomes 612 by 792, Landscape. This is set before the dialog opens, so the dialog starts from
  // the plan's paper.
  printer.setPageLayout(QPageLayout(
      QPageSize(QSizeF(std::min(width, height), std::max(width, height)), QPageSize::Point, QString(), QPageSize::ExactMatch),
      width > height ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  bool accepted = false;
  if (confirmPrint) {
    accepted = confirmPrint(printer);
  } else {
    QPrintDialog dialog(&printer, this);
    accepted = dialog.exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  // The time is that of printing, not of the preview's render.
  const Outcome<void> printed =
      printPlanOnPrinter(printer, book_, sheetID_, result_.plan, filePath_, std::chrono::system_clock::now());
  if (!printed) report(printed.error().message);
}

Outcome<void> printPlanOnPrinter(QPrinter& printer, const Workbook& book, std::string_view sheetID, const PrintPlan& plan,
                                 const std::optional<std::string>& filePath, std::chrono::system_clock::time_point now) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError("The worksheet is missing.");
  // The pages are painted as for the PDF: 96 units to the inch, the whole sheet of paper.
  printer.setResolution(96);
  printer.setFullPage(true);
  // Set again although printPages() has done so, since the print dialog may have changed the paper
  // or the orientation. Resolution and layout must be in place before the painter begins.
  printer.setPageLayout(QPageLayout(QPageSize(QSizeF(std::min(plan.pageWidth, plan.pageHeight),
                                                     std::max(plan.pageWidth, plan.pageHeight)),
                                              QPageSize::Point, QString(), QPageSize::ExactMatch),
                                    plan.pageWidth > plan.pageHeight ? QPageLayout::Landscape : QPageLayout::Portrait,
                                    QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  QPainter painter;
  if (!painter.begin(&printer)) return FileError("The native print operation is unavailable.");
  // paintPrintPages() needs a list to add to. These warnings end with the call; the caller gets
  // the outcome alone.
  std::vector<std::string> warnings;
  const Outcome<void> painted =
      paintPrintPages(painter, book, *found, plan, filePath, now, [&printer] { return printer.newPage(); }, warnings);
  // Reached after a failed paint as well, so the print job is closed before the outcome is
  // returned.
  painter.end();
  return painted;
}

}  // namespace tarnell
