/*
 * Builds a parentless dialog on the first effective show() and discards it in close(). close()
 * also sets `finished`, so a show() that was scheduled earlier and fires late does nothing. The
 * text is held in `message` whether or not the panel exists, so setMessage() also works before the
 * window appears.
 */
#include "shell/ui/FileBrowserProgress.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <utility>

namespace tarnell {

FileBrowserProgress::FileBrowserProgress() = default;

FileBrowserProgress::~FileBrowserProgress() {
  // deleteLater() keeps the panel alive until the event loop runs, so this object can be destroyed
  // from within one of the panel's own events.
  if (panel_) panel_.release()->deleteLater();
}

void FileBrowserProgress::show() {
  if (finished || panel_) return;
  panel_ = std::make_unique<QWidget>(nullptr, Qt::Dialog);
  panel_->setObjectName(QStringLiteral("fileBrowserProgress"));
  panel_->setWindowTitle(QStringLiteral("Opening file browser"));
  panel_->setFixedSize(360, 110);
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* label = new QLabel(QString::fromStdString(message), panel_.get());
  label->setObjectName(QStringLiteral("fileBrowserMessage"));
  label->setGeometry(20, 16, 320, 20);
  auto* bar = new QProgressBar(panel_.get());
  bar->setGeometry(20, 50, 320, 12);
  bar->setRange(0, 0);  // indeterminate
  bar->setTextVisible(false);
  auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), panel_.get());
  cancelButton->setObjectName(QStringLiteral("fileBrowserCancel"));
  cancelButton->setGeometry(260, 70, 80, 30);
  // With the panel as context, the connection ends when the panel is deleted.
  QObject::connect(cancelButton, &QPushButton::clicked, panel_.get(), [this] { cancel(); });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The difference of the two centres is the top-left corner: on a 1920 by 1040 area at the
    // origin, (959, 519) minus (179, 54) gives (780, 465).
    panel_->move(screen->availableGeometry().center() - panel_->rect().center());
  }
  panel_->show();
}

void FileBrowserProgress::setMessage(std::string text) {
  message = std::move(text);
  if (!panel_) return;
  if (auto* label = panel_->findChild<QLabel*>(QStringLiteral("fileBrowserMessage")))
    label->setText(QString::fromStdString(message));
}

void FileBrowserProgress::close() {
  finished = true;
  if (!panel_) return;
  panel_->hide();
  // Closed from the Cancel button's own click: the widget goes once that event is handled.
  panel_.release()->deleteLater();
}

void FileBrowserProgress::cancel() {
  // Held first: the callback may release the last owner of this object.
  const std::function<void()> callback = onCancel;
  // The window closes before the callback runs, and no member is touched afterwards, because this
  // object may be gone by then.
  close();
  if (callback) callback();
}

}  // namespace tarnell
