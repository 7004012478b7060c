// The document's commands as this window performs them: the status line that follows the
// file, Save, Save As and Export Excel with the destination sheet, and closing with the
// question about unsaved changes. Part of SheetWindowController.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "document/DocumentStatus.h"
#include "document/FileDestination.h"
#include "document/TarnellDocument.h"
#include "document/ui/FileDestinationSheet.h"
#include "grid/ui/GridView.h"
#include "platform/qt/FontRegistration.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"

namespace tarnell {

namespace {

// The sheet already shown over a window (the close question, a destination sheet) comes
// forward, to be answered before anything else is asked there.
void sheetWindowDocumentRaiseShown(QMessageBox* question, QWidget* window) {
  if (question) question->raise();
  else if (FileDestinationSheet* sheet = FileDestinationSheet::shownOver(window)) sheet->raise();
}

}  // namespace

void SheetWindowController::updateDocumentStatus() {
  if (!stateLabel) return;
  const std::vector<std::string> fonts =
      sheetDocument.missingFonts([](const std::string& name) { return fontIsAvailable(QString::fromStdString(name)); },
                                 reinterpret_cast<const void*>(&fontIsAvailable));
  const DocumentStatusLine status = documentStatusLine(
      documentStatusInput(sheetDocument, fonts), [](std::int64_t seconds) {
        const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
        return QLocale().toString(when.time(), QLocale::ShortFormat).toStdString();
      });
  QString line = QString::fromStdString(status.line);
  const QString sign = QStringLiteral(" \u24D8");
  const bool info = line.endsWith(sign);
  if (info) line.chop(sign.size());
  stateLabel->setText(line);
  stateLabel->setToolTip(status.toolTip ? QString::fromStdString(*status.toolTip) : QString());
  if (stateInfoSign) {
    stateInfoSign->setVisible(info);
    stateInfoSign->setToolTip(stateLabel->toolTip());
  }
  // Refresh from File and Save follow the file and the saves under way.
  refreshCommandStates();
}

void SheetWindowController::saveDocument() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  sheetDocument.saveWithDelegate();
}

void SheetWindowController::saveDocumentAs() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  sheetDocument.chooseDestinationThenSave(SaveOperation::saveAs);
}

void SheetWindowController::duplicateDocument() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  // The copy shares the workbook value (and its source package, so nothing of the file is
  // lost when the copy is saved) and is saved only through Save As.
  openWorkbookAsNewDocument(sheetDocument.book(), false, duplicateDocumentTitle(sheetDocument.displayName()));
}

void SheetWindowController::exportExcel() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  sheetDocument.chooseDestinationThenSave(SaveOperation::saveTo);
}

void SheetWindowController::presentDestinationSheet(const std::string& title, const std::string& extension,
                                                    const std::optional<std::string>& defaultName,
                                                    DestinationCompletion completion) {
  if (sheetShown() || !window_) {
    // One sheet per window: the second request hears at once that nothing was chosen.
    if (completion) completion(std::nullopt);
    return;
  }
  const std::filesystem::path home =
      destinationHome.empty() ? std::filesystem::path(QDir::homePath().toStdString()) : destinationHome;
  const std::filesystem::path folder = defaultDestinationFolder(sheetDocument.fileURL(), home);
  const std::string name =
      defaultDestinationName(defaultName, sheetDocument.fileURL(), sheetDocument.recoveryTitle, extension,
                             sheetDocument.example);
  const std::weak_ptr<bool> alive = alive_;
  auto* sheet = new FileDestinationSheet(window_.get(), QString::fromStdString(title), QString::fromStdString(name),
                                         folder, extension, nullptr);
  sheet->home = home;
  const QPointer<FileDestinationSheet> held(sheet);
  // The sheet calls this once; the controller may be gone by then (the caller still hears).
  sheet->setCompletion([this, alive, held, completion = std::move(completion)](std::optional<std::filesystem::path> url) {
    const std::shared_ptr<bool> living = alive.lock();
    if (living && *living) {
      finishDestinationSheet(held.data(), url, completion);
    } else if (completion) {
      completion(url);
    }
  });
  destinationSheet = sheet;
  sheet->setAttribute(Qt::WA_DeleteOnClose, false);
  sheet->open();
  sheet->nameField()->setFocus();
  sheet->nameField()->selectAll();
}

void SheetWindowController::finishDestinationSheet(FileDestinationSheet* sheet,
                                                   const std::optional<std::filesystem::path>& url,
                                                   const DestinationCompletion& completion) {
  if (url && sheet && sheet->folderAccess() && destinationInLeasedFolder(*url, sheet->folderAccess()->url())) {
    sheetDocument.addFileAccessLease(sheet->folderAccess());
  }
  if (sheet && destinationSheet == sheet) {
    destinationSheet.clear();
    sheet->deleteLater();
  }
  if (completion) completion(url);
}

bool SheetWindowController::sheetShown() const {
  // The close question counts while it is up: its Save goes on to Save As once it has gone.
  return (closeQuestion && closeQuestion->isVisible()) || (destinationSheet && destinationSheet->active()) ||
         FileDestinationSheet::shownOver(window_.get()) != nullptr;
}

bool SheetWindowController::presentCloseQuestion(const std::string& message, const std::string& informative,
                                                 std::function<void(CloseAnswer)> answer) {
  if (!window_) return false;
  // Quitting asks while a sheet may be up: the window is not asked twice at once.
  if (sheetShown()) {
    sheetWindowDocumentRaiseShown(closeQuestion, window_.get());
    return false;
  }
  auto* question = new QMessageBox(window_.get());
  question->setWindowModality(Qt::WindowModal);
  question->setIcon(QMessageBox::Warning);
  question->setText(QString::fromStdString(message));
  question->setInformativeText(QString::fromStdString(informative));
  QPushButton* save = question->addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
  QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  QPushButton* dontSave = question->addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
  question->setDefaultButton(save);
  question->setEscapeButton(cancel);
  question->setAttribute(Qt::WA_DeleteOnClose);
  closeQuestion = question;
  QObject::connect(question, &QMessageBox::finished, question, [question, save, dontSave, answer] {
    QAbstractButton* clicked = question->clickedButton();
    answer(clicked == save ? CloseAnswer::save : clicked == dontSave ? CloseAnswer::dontSave : CloseAnswer::cancel);
  });
  question->open();
  return true;
}

void SheetWindowController::dismissForClose() {
  if (const std::shared_ptr<RecordJob>& job = dataJob.current()) job->token->stop();
  if (progressPanel_) progressPanel_->hide();
  if (closeQuestion) closeQuestion->close();
  if (FileDestinationSheet* sheet = destinationSheet.data()) sheet->finish(std::nullopt);
}

void SheetWindowController::requestWindowClose() {
  if (sheetShown()) {
    // The question (or the Save As it led to, or a panel's sheet) is already up.
    sheetWindowDocumentRaiseShown(closeQuestion, window_.get());
    return;
  }
  if (closingRequest) return;
  closingRequest = true;
  if (!finishEditsForCommand()) {
    closingRequest = false;
    return;
  }
  grid->setFocus();
  if (sheetDocument.windowControllers().size() > 1) {
    window_->allowsClosing = true;
    window_->close();
    closingRequest = false;
    // The controller goes once the event that asked for the close has been handled.
    std::shared_ptr<DocumentWindow> removed = sheetDocument.removeWindowController(this);
    QTimer::singleShot(0, qApp, [removed] {});
    return;
  }
  const std::weak_ptr<bool> alive = alive_;
  sheetDocument.confirmClose([this, alive](bool mayClose) {
    const std::shared_ptr<bool> living = alive.lock();
    if (living && *living) documentShouldClose(mayClose);
  });
}

void SheetWindowController::documentShouldClose(bool shouldClose) {
  closingRequest = false;
  if (!shouldClose) return;
  const std::weak_ptr<TarnellDocument> document = sheetDocument.weak_from_this();
  // Closed from the event loop: the window that asked is still handling its event now.
  QTimer::singleShot(0, qApp, [document] {
    if (const auto held = document.lock()) held->close();
  });
}

}  // namespace tarnell
