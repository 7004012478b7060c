/*
 * Runs the save sheet from typed name and folder to one answer for the caller. Save passes through
 * three stages: the text is validated at once, the destination is inspected on a background queue,
 * and the verdict returns to the main thread, where it finishes the sheet, shows a message or asks
 * about replacing. Every ending goes through finish(), which clears `active_`; late answers from
 * the inspection or the folder picker test that flag and change nothing afterwards. Background and
 * picker callbacks hold a QPointer, as the sheet may be deleted before they arrive.
 */
#include "document/ui/FileDestinationSheet.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "document/FileDestination.h"
#include "platform/TaskQueues.h"
#include "platform/FilePickerClient.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace fs = std::filesystem;

namespace {

QString destinationQText(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

FileDestinationSheet::FileDestinationSheet(QWidget* parent, const QString& title, const QString& fileName,
                                           const fs::path& folder, std::string fileExtension, Completion completion)
    : QDialog(parent),
      home(QDir::homePath().toStdString()),
      fileExtension_(std::move(fileExtension)),
      completion_(std::move(completion)) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  resize(560, 244);
  const InterfacePalette& palette = ThemeCenter::shared().palette();

  auto* stack = new QVBoxLayout(this);
  // Kept so that addChoice() can insert rows after the layout is built.
  stack_ = stack;
  stack->setContentsMargins(24, 20, 24, 20);
  stack->setSpacing(12);
  heading_ = makeThemedLabel(QString::fromUtf8(kDestinationHeading), palette.ink, 15, QFont::DemiBold);
  stack->addWidget(heading_);

  name_ = new QLineEdit(fileName, this);
  name_->setAccessibleName(QStringLiteral("File name"));
  stack->addWidget(name_);
  stack->addWidget(makeThemedLabel(QStringLiteral("Folder"), palette.muted, 11, QFont::Normal));

  auto* folderRow = new QHBoxLayout();
  folderRow->setSpacing(8);
  folder_ = new QLineEdit(QString::fromStdString(folder.string()), this);
  folder_->setAccessibleName(QStringLiteral("Save folder"));
  choose_ = new QPushButton(QStringLiteral("Choose\u2026"), this);
  choose_->setFixedWidth(82);
  // Buttons in a QDialog are auto-default, so Enter would press this one whenever it had the
  // focus. Switched off here and on Cancel, which leaves Enter to Save.
  choose_->setAutoDefault(false);
  folderRow->addWidget(folder_);
  folderRow->addWidget(choose_);
  stack->addLayout(folderRow);

  // Uses the member, because the constructor's parameter has already been moved from.
  message_ = new QLabel(destinationQText(destinationFormatLine(fileExtension_)), this);
  message_->setWordWrap(true);
  message_->setFont(interfaceFont(11));
  stack->addWidget(message_);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setFixedWidth(80);
  cancel_->setAutoDefault(false);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  save_->setFixedWidth(80);
  save_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  stack->addLayout(buttons);

  QObject::connect(choose_, &QPushButton::clicked, this, [this] { chooseFolder(); });
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
  QObject::connect(save_, &QPushButton::clicked, this, [this] { confirm(); });
}

FileDestinationSheet::~FileDestinationSheet() {
  // A sheet that goes without having been finished still answers its caller once.
  finish(std::nullopt);
}

// Searches depth first: a child window is tested itself before its own children. A finished sheet
// is not returned, but windows below it are still searched.
FileDestinationSheet* FileDestinationSheet::shownOver(const QWidget* window) {
  if (window == nullptr) return nullptr;
  // Sheets and panels are windows of their own among the window's children: only those are
  // walked, never the window's many controls.
  for (QObject* child : window->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget == nullptr || !widget->isWindow()) continue;
    // A dynamic_cast is used because this class declares no Q_OBJECT, which qobject_cast needs to
    // tell it from a plain QDialog.
    if (auto* sheet = dynamic_cast<FileDestinationSheet*>(widget); sheet && sheet->active()) return sheet;
    if (FileDestinationSheet* inner = shownOver(widget)) return inner;
  }
  return nullptr;
}

void FileDestinationSheet::setHeading(const QString& heading) { heading_->setText(heading); }

QCheckBox* FileDestinationSheet::addChoice(const QString& label) {
  auto* box = new QCheckBox(label, this);
  // The item just above the message decides the tab order. For the first choice that is the folder
  // row, a layout without a widget, so the Choose button is used; for a second choice it is the
  // first check box.
  const int at = stack_->indexOf(message_);
  // Tab reaches it after the folder's button and the choices before it, before Cancel and Save.
  QWidget* before = qobject_cast<QCheckBox*>(stack_->itemAt(at - 1)->widget());
  QWidget::setTabOrder(before ? before : choose_, box);
  // Inserting at the message's index pushes the message down, so choices appear in the order they
  // were added.
  stack_->insertWidget(at, box);
  // Qt shows children along with their parent, so a box added to a sheet already on screen needs
  // its own show.
  if (isVisible()) box->show();
  return box;
}

// Without this override QDialog would hide the sheet without going through finish(), and the
// caller would get no answer at that point.
void FileDestinationSheet::reject() { cancel(); }  // Escape

void FileDestinationSheet::closeEvent(QCloseEvent* event) {
  cancel();
  event->accept();
}

void FileDestinationSheet::cancel() { finish(std::nullopt); }

void FileDestinationSheet::confirm() {
  if (!active_) return;
  Outcome<fs::path> url = validateDestinationName(name_->text().toStdString(), folder_->text().toStdString(),
                                                  fileExtension_, home);
  // Save stays enabled and the fields keep their text, so the entry can be corrected and tried
  // again.
  if (!url) {
    message_->setText(destinationQText(url.error().message));
    return;
  }
  // Disabled until destinationChecked() runs, so a second click cannot start another inspection
  // meanwhile.
  save_->setEnabled(false);
  message_->setText(QString::fromUtf8(kDestinationChecking));
  // A network folder may be slow to answer: asked off the main thread.
  const QPointer<FileDestinationSheet> sheet(this);
  // A copy of the path goes along with the inspection. The fields can still be edited while it
  // runs, and the verdict must apply to the path that was inspected.
  const fs::path destination = *url;
  runOnGlobalQueue([sheet, destination] {
    const DestinationState state = inspectDestination(destination);
    // The worker only carries the QPointer; it is tested and used on the main thread, where
    // widgets live and are deleted.
    QMetaObject::invokeMethod(qApp, [sheet, destination, state] {
      if (sheet) sheet->destinationChecked(destination, state.parentIsFolder, state.exists, state.isFolder);
    }, Qt::QueuedConnection);
  });
}

void FileDestinationSheet::destinationChecked(const fs::path& url, bool parentIsFolder, bool exists, bool isFolder) {
  // The sheet may have been cancelled while the inspection ran; its answer is then dropped.
  if (!active_) return;
  // Comes before the verdict, so that a refused destination or a declined replacement leaves Save
  // usable.
  save_->setEnabled(true);
  switch (judgeDestination(DestinationState{parentIsFolder, exists, isFolder})) {
    case DestinationVerdict::missingFolder:
      message_->setText(QString::fromUtf8(kDestinationMissingFolder));
      return;
    case DestinationVerdict::folderInTheWay:
      message_->setText(QString::fromUtf8(kDestinationFolderInTheWay));
      return;
    case DestinationVerdict::free:
      finish(url);
      return;
    case DestinationVerdict::existingFile:
      askToReplace(url);
      return;
  }
}

void FileDestinationSheet::askToReplace(const fs::path& url) {
  auto* question = new QMessageBox(this);
  question->setWindowModality(Qt::WindowModal);
  question->setText(destinationQText(replaceQuestionText(url)));
  question->setInformativeText(QString::fromUtf8(kDestinationReplaceInformative));
  QPushButton* replace = question->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
  question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  question->setDefaultButton(replace);
  // The box deletes itself when closed, and `replaceQuestion_`, a QPointer, then becomes null by
  // itself.
  question->setAttribute(Qt::WA_DeleteOnClose);
  replaceQuestion_ = question;
  const QPointer<FileDestinationSheet> sheet(this);
  QObject::connect(question, &QMessageBox::finished, this, [sheet, question, replace, url] {
    // "Cancel" leaves the sheet open as it was.
    if (sheet && question->clickedButton() == replace) sheet->finish(url);
  });
  // Returns at once; the answer arrives later through the finished signal connected above.
  question->open();
}

void FileDestinationSheet::chooseFolder() {
  if (!active_) return;
  FilePickerClient* picker = filePickerSource ? filePickerSource() : nullptr;
  if (picker == nullptr) {
    message_->setText(QString::fromUtf8(kDestinationPickerUnavailable));
    return;
  }
  // One folder request at a time: the flag covers this sheet, hasRequest() a request the shared
  // picker already has from elsewhere.
  if (choosingFolder_ || picker->hasRequest()) return;
  choosingFolder_ = true;
  std::string typed = folder_->text().trimmed().toStdString();
  // Only "~" alone or before a slash stands for home. With home /home/me, "~/Work" becomes
  // /home/me/Work, while "~other" stays as typed and, not being absolute, gives the picker no
  // starting folder.
  if (!typed.empty() && typed.front() == '~' && (typed.size() == 1 || typed[1] == '/')) {
    typed = home.string() + typed.substr(1);
  }
  std::optional<fs::path> start;
  if (!typed.empty() && typed.front() == '/') start = fs::path(typed);
  const QPointer<FileDestinationSheet> sheet(this);
  const std::string appearance = themeIsDark(ThemeCenter::shared().current()) ? "dark" : "light";
  picker->open(FilePickerKind::folder, start, appearance,
                              [sheet](Outcome<std::vector<fs::path>> chosen) {
                                if (!sheet) return;
                                if (!chosen) {
                                  // A cancelled picker is passed on as neither folder nor error,
                                  // which leaves the sheet unchanged; other failures bring their
                                  // message.
                                  sheet->folderChosen(std::nullopt, isPickerCancellation(chosen.error())
                                                                         ? std::nullopt
                                                                         : std::optional(chosen.error().message));
                                } else if (chosen->empty()) {
                                  sheet->folderChosen(std::nullopt, std::nullopt);
                                } else {
                                  sheet->folderChosen(chosen->front(), std::nullopt);
                                }
                              });
}

void FileDestinationSheet::folderChosen(const std::optional<fs::path>& folder, const std::optional<std::string>& error) {
  choosingFolder_ = false;
  if (!active_) return;
  if (error) {
    message_->setText(destinationQText(*error));
    return;
  }
  if (!folder) return;  // cancelled in the helper's panel: nothing changes
  // The lease is held with the sheet for the caller to read through folderAccess(). Typing another
  // folder afterwards does not change it.
  folderAccess_ = makeFileAccessLease(*folder);
  folder_->setText(QString::fromStdString(folder->string()));
}

void FileDestinationSheet::finish(std::optional<fs::path> url) {
  if (!active_) return;
  // Cleared before anything is closed or cancelled, because those steps can call back into the
  // sheet and must find it ended.
  active_ = false;
  if (choosingFolder_) {
    choosingFolder_ = false;
    if (FilePickerClient* picker = filePickerSource ? filePickerSource() : nullptr) picker->cancel();
  }
  if (replaceQuestion_) replaceQuestion_->close();
  hide();
  // The completion is moved out and the member cleared before the call, since a moved-from
  // function has no defined content. Nothing of the sheet is touched here after the call.
  Completion completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(std::move(url));
}

}  // namespace tarnell
