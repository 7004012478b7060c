/*
 * Shows a file dialog for a request read from standard input and writes that request's events to
 * standard output. A detached thread splits the input into lines and queues each parsed request to
 * the event loop, where the dialog and the object's members are handled. A show request records
 * its id, the first show or activation sends the shown event, and the end sends an empty final
 * event or, with files chosen, a selected event and later the final one. The id stays set until
 * that answer is ready, and a further show request only raises the panel.
 */
#include "PickerHelper.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/InteractionMetrics.h"

namespace tarnell {

namespace {

// Tests drive the real dialog through this variable: "cancel", "wait" (leave it up), or
// "choose:" followed by the paths to select, separated by tabs.
constexpr const char* kPickerScriptVariable = "TARNELL_FILE_PICKER_SCRIPT";

QPalette pickerPalette(bool dark) {
  if (!dark) return QApplication::style()->standardPalette();
  QPalette palette;
  const QColor window(0x1F, 0x24, 0x2B);
  const QColor base(0x16, 0x1A, 0x20);
  const QColor text(0xE6, 0xE9, 0xEE);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, QColor(0x3D, 0x7E, 0xD6));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor(0x8A, 0x93, 0x9F));
  return palette;
}

}  // namespace

// A pipe may take only part of a line, so the loop goes on from the first unwritten byte: after 40
// of 100 bytes the next write starts at 40.
void sendPickerEvent(const std::string& line) {
  if (line.empty()) return;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the application is gone: the event is lost
    written += static_cast<std::size_t>(count);
  }
}

// Fusion draws its controls from the palette, which is what lets pickerPalette recolour the whole
// dialog.
PickerHelper::PickerHelper() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}

void PickerHelper::startReading() {
  std::thread([this] {
    std::string pending;
    std::vector<char> block(16'384);
    for (;;) {
      const ssize_t count = ::read(STDIN_FILENO, block.data(), block.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;  // end of input: the application is done with the helper
      pending.append(block.data(), static_cast<std::size_t>(count));
      // Checked before the lines are split off, so the bound covers complete lines as well as an
      // unfinished one.
      if (pending.size() > kPickerInputLimit) break;
      std::size_t start = 0;
      // With the lines ab and cd and an unfinished ef pending, end is 2 and then 5, start finishes
      // at 6, and the erase below keeps ef for the next read.
      for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
        const std::optional<FilePickerRequest> request =
            parseFilePickerRequest(std::string_view(pending).substr(start, end - start));
        // Moved on before the check: the loop's next find begins at start, so a line that does not
        // parse would otherwise be found again for ever.
        start = end + 1;
        if (!request) continue;
        QMetaObject::invokeMethod(this, [this, request = *request] { handleRequest(request); }, Qt::QueuedConnection);
      }
      pending.erase(0, start);
    }
    // Queued behind the requests already posted, so those are handled before the loop exits.
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }).detach();
}

void PickerHelper::handleRequest(const FilePickerRequest& request) {
  if (request.command == FilePickerRequest::Command::raise) {
    raisePanel();
    return;
  }
  showPanel(request);
}

void PickerHelper::raisePanel() {
  if (!panel_) return;
  panel_->show();
  panel_->raise();
  panel_->activateWindow();
}

void PickerHelper::showPanel(const FilePickerRequest& request) {
  if (activeRequestID_) {
    raisePanel();  // only the first request is ever answered
    return;
  }
  activeRequestID_ = request.id;
  const bool dark = request.appearance == "dark";
  QApplication::setPalette(pickerPalette(dark));

  const double creationStart = uptimeSeconds();
  auto* panel = new QFileDialog(nullptr);
  // Closing only hides the dialog; the next showPanel disposes of it.
  panel->setAttribute(Qt::WA_DeleteOnClose, false);
  // The completer clean-up and applyScript look for Qt's own child widgets, which a native dialog
  // would not offer.
  panel->setOption(QFileDialog::DontUseNativeDialog, true);
  if (!created_) {
    created_ = true;
    sendPickerEvent(encodeCreatedEvent(request.id, (uptimeSeconds() - creationStart) * 1000.0));
  }
  if (panel_) panel_->deleteLater();
  panel_ = panel;

  // Only the folder dialog may make folders; a dialog that opens files leaves the disk as it is.
  panel->setOption(QFileDialog::ReadOnly, request.kind != "folder");
  const QString workbookFilter = QStringLiteral("Workbooks (*.xlsx *.tarnell *.csv *.tsv)");
  if (request.kind == "folder") {
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose Folder"));
    panel->setWindowTitle(QStringLiteral("Choose Folder"));
  } else {
    panel->setFileMode(request.kind == "workbook" ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    panel->setWindowTitle(QStringLiteral("Open"));
    panel->setNameFilter(request.kind == "image"
                             ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.webp *.heic)")
                             : workbookFilter);
  }
  if (request.directory) {
    panel->setDirectory(QFile::decodeName(QByteArray::fromStdString(*request.directory)));
  } else if (!lastDirectory_.isEmpty()) {
    panel->setDirectory(lastDirectory_);
  }

  // Set before open(), which can deliver the Show event before it returns; the event filter needs
  // both values by then.
  shownStart_ = uptimeSeconds();
  keyObserved_ = true;
  panel->installEventFilter(this);
  QObject::connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
    // The file-name completion list is a window of its own: it goes with the dialog, or it
    // stays on screen and takes the next click.
    for (QCompleter* completer : panel->findChildren<QCompleter*>()) {
      if (QAbstractItemView* popup = completer->popup()) popup->hide();
    }
    // A dialog that has been replaced must not end the request of its successor.
    if (panel == panel_) panelDidEnd(result);
  });
  // open() returns at once, unlike exec(), and the result arrives through the finished signal.
  panel->open();
  panel->raise();
  panel->activateWindow();
  if (std::getenv(kPickerScriptVariable) != nullptr) QTimer::singleShot(0, this, [this] { applyScript(); });
}

bool PickerHelper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && keyObserved_ && (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)) {
    panelBecameKey();
  }
  return QObject::eventFilter(watched, event);
}

// Show and WindowActivate both lead here, so the flag is cleared first and one shown event goes
// out per request. The time is sent in milliseconds: 0.25 s becomes 250.
void PickerHelper::panelBecameKey() {
  if (!keyObserved_ || !activeRequestID_) return;
  keyObserved_ = false;
  sendPickerEvent(encodeShownEvent(*activeRequestID_, (uptimeSeconds() - shownStart_) * 1000.0));
}

void PickerHelper::panelDidEnd(int result) {
  keyObserved_ = false;
  if (!activeRequestID_ || !panel_) return;
  // Taken on cancel too, so a later request without a directory opens where the user left off.
  lastDirectory_ = panel_->directory().absolutePath();
  std::vector<std::filesystem::path> chosen;
  if (result == QDialog::Accepted) {
    for (const QString& file : panel_->selectedFiles()) {
      chosen.emplace_back(QFile::encodeName(file).toStdString());
      if (chosen.size() == kPickerRecordLimit) break;
    }
  }
  const std::string id = *activeRequestID_;
  // Cancelling and accepting with nothing selected give the same answer, an empty choice.
  if (chosen.empty()) {
    activeRequestID_.reset();
    sendPickerEvent(encodeFinalEvent(id, FilePickerChoice{}));
    return;
  }
  sendPickerEvent(encodeSelectedEvent(id));
  // Bookmarks are made off the event loop, so the helper keeps answering while they are.
  QPointer<PickerHelper> self(this);
  // The thread works on copies alone. Its result is posted to qApp, not to the helper, and self is
  // tested on the event loop, since the helper may have gone by then.
  std::thread([self, id, chosen = std::move(chosen)] {
    FilePickerChoice choice = makeFilePickerChoice(chosen);
    QMetaObject::invokeMethod(qApp, [self, id, choice = std::move(choice)] {
      if (self) self->finishRequest(id, choice);
    }, Qt::QueuedConnection);
  }).detach();
}

void PickerHelper::finishRequest(const std::string& id, const FilePickerChoice& choice) {
  // A result for a request that is no longer the active one is dropped.
  if (!activeRequestID_ || *activeRequestID_ != id) return;
  activeRequestID_.reset();
  sendPickerEvent(encodeFinalEvent(id, choice));
}

void PickerHelper::applyScript() {
  const char* script = std::getenv(kPickerScriptVariable);
  if (!script || !panel_) return;
  const QString text = QString::fromLocal8Bit(script);
  if (text == QLatin1String("cancel")) {
    panel_->reject();
    return;
  }
  if (text.startsWith(QLatin1String("new-folder:"))) {
    // The dialog's own New Folder button pressed in the given folder, then the dialog cancelled.
    panel_->setDirectory(text.mid(11));
    if (auto* button = panel_->findChild<QToolButton*>(QStringLiteral("newFolderButton"))) button->click();
    panel_->reject();
    return;
  }
  if (!text.startsWith(QLatin1String("choose:"))) return;  // "wait": the panel stays up
  const QStringList paths = text.mid(7).split(QLatin1Char('\t'), Qt::SkipEmptyParts);
  if (paths.isEmpty()) return;
  const QFileInfo first(paths.front());
  panel_->setDirectory(first.absolutePath());
  QStringList names;
  // For /a/x.csv and /a/y.csv the dialog is set to /a and the field gets "x.csv" "y.csv", quotes
  // included. Only names are typed, so the paths must share the first one's folder.
  for (const QString& path : paths) names << QLatin1Char('"') + QFileInfo(path).fileName() + QLatin1Char('"');
  const QString typed = paths.size() == 1 ? first.fileName() : names.join(QLatin1Char(' '));
  // Typed into the name field as a person would (the dialog ignores a selection made while
  // that field has the focus).
  if (auto* field = panel_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    field->setText(typed);
  } else {
    panel_->selectFile(typed);
  }
  // Through the dialog's public slot: the file dialog's own accept checks the selection.
  static_cast<QDialog*>(panel_.data())->accept();
}

}  // namespace tarnell
