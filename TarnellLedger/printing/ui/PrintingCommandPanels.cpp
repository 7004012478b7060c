// Print Preview: renders the shown sheet in the background, then shows the pages beside the
// workbook window.
#include <QMessageBox>
#include <QPointer>

#include <memory>
#include <utility>

#include "commands/ui/CommandPanels.h"
#include "document/TarnellDocument.h"
#include "printing/ui/PrintPreviewJob.h"
#include "printing/ui/PrintPreviewPanel.h"

namespace tarnell {
namespace {

void showPrintPreviewFailure(QWidget* parent, const std::string& sentence) {
  QMessageBox::warning(parent, QStringLiteral("Print Preview"), QString::fromStdString(sentence));
}

// Starts the preview job; the panel appears when the pages are ready, so nothing is returned
// to track until then.
QWidget* openPrintPreview(PanelHost& host) {
  const CommandContext context = host.context();
  if (!context.book || !context.sheet()) return nullptr;
  TarnellDocument& document = host.document();
  QWidget* window = host.window();
  std::optional<std::string> filePath;
  if (document.fileURL()) filePath = document.fileURL()->string();
  PrintPreviewJob::Snapshot snapshot{*context.book, context.sheetID, document.editGeneration, filePath};
  const std::string sheetID = context.sheetID;
  // The document outlives its windows; the job is a child of the window and ends with it.
  const auto current = [&document, sheetID] {
    return std::pair<std::uint64_t, std::string>(document.editGeneration, sheetID);
  };
  // The job ends itself once it has answered.
  auto self = std::make_shared<QPointer<PrintPreviewJob>>();
  const Workbook book = *context.book;
  auto* job = new PrintPreviewJob(
      window, std::move(snapshot), current,
      [window, self, book, sheetID, filePath](WorkbookPrintResult result) {
        Outcome<PrintPreviewPanel*> panel = PrintPreviewPanel::create(window, std::move(result), book, sheetID, filePath);
        if (panel) {
          // A newer preview replaces the one still open: it shows the workbook as it is now.
          // By its real type: the panel has no meta-object of its own, so a typed search of the
          // children would match every dialog beside the window (the watch window, say).
          for (QObject* child : window->children())
            if (auto* older = dynamic_cast<PrintPreviewPanel*>(child); older && older != *panel) older->close();
          (*panel)->setAttribute(Qt::WA_DeleteOnClose);
          (*panel)->show();
        } else {
          showPrintPreviewFailure(window, panel.error().message);
        }
        if (*self) (*self)->deleteLater();
      },
      [window, self](std::string failure) {
        showPrintPreviewFailure(window, failure);
        if (*self) (*self)->deleteLater();
      });
  *self = job;
  job->start();
  return nullptr;
}

}  // namespace

void registerPrintingCommandPanels(CommandPanels& panels) { panels.add("showPrintPreview:", openPrintPreview); }

}  // namespace tarnell
