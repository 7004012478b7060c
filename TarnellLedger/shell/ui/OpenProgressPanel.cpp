/*
 * Holds one parentless dialog from show() to close(), and after close() a new show() can build
 * another. A click on Cancel only reports to the callback passed to show(); the window stays up
 * until close() is called.
 */
#include "shell/ui/OpenProgressPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QWidget>

namespace tarnell {

OpenProgressPanel::OpenProgressPanel() = default;
// Defined here because the unique_ptr needs the complete QWidget type to delete the panel.
OpenProgressPanel::~OpenProgressPanel() = default;

void OpenProgressPanel::show(const std::string& fileName, std::function<void()> onCancel) {
  // While a panel is up, a second call changes nothing: the first file name and callback stay.
  if (panel_) return;
  panel_ = std::make_unique<QWidget>(nullptr, Qt::Dialog);
  panel_->setWindowTitle(QStringLiteral("Opening workbook"));
  panel_->setFixedSize(380, 120);
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* label = new QLabel(panel_.get());
  label->setGeometry(20, 22, 340, 20);
  // Eliding in the middle to the label's 340 pixels keeps the start of a long name and its
  // extension readable.
  label->setText(QFontMetrics(label->font()).elidedText(QString::fromStdString(fileName), Qt::ElideMiddle, 340));
  auto* bar = new QProgressBar(panel_.get());
  bar->setGeometry(20, 56, 340, 14);
  bar->setRange(0, 0);  // indeterminate
  bar->setTextVisible(false);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel_.get());
  cancel->setObjectName(QStringLiteral("openCancel"));
  cancel->setGeometry(280, 80, 80, 30);
  QObject::connect(cancel, &QPushButton::clicked, panel_.get(), [onCancel = std::move(onCancel)] {
    if (onCancel) onCancel();
  });
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    panel_->move(screen->availableGeometry().center() - panel_->rect().center());
  }
  panel_->show();
}

void OpenProgressPanel::bringToFront() {
  if (!panel_) return;
  panel_->raise();
  // Takes the keyboard focus on request, which show() avoids through WA_ShowWithoutActivating.
  panel_->activateWindow();
}

void OpenProgressPanel::close() {
  if (!panel_) return;
  panel_->hide();
  // Closed from the Cancel button's own click: the widget goes once that event is handled.
  panel_.release()->deleteLater();
}

}  // namespace tarnell
