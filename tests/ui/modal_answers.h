#pragma once
// Answers a modal dialog of the window code from a test: the dialog runs its own event loop,
// often after work off the main thread, so a timer polls that loop until the dialog shows.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tarnell {

// The dialog's push button titled `title`; null when it has none.
inline QPushButton* modalButton(QWidget* dialog, const QString& title) {
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == title) return button;
  return nullptr;
}

// Presses the dialog's button titled `title`. A dialog without it fails the test at once, naming
// the buttons it does show, and is closed: a press that silently did nothing would leave the
// dialog's event loop, and the test inside it, waiting for ever.
inline bool pressModalButton(QWidget* dialog, const QString& title) {
  if (QPushButton* button = modalButton(dialog, title)) {
    button->click();
    return true;
  }
  QString shown;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    shown += (shown.isEmpty() ? QString() : QStringLiteral(", ")) + button->text();
  ADD_FAILURE() << "The dialog shows no button \"" << title.toStdString() << "\" (it shows: " << shown.toStdString()
                << "); it was closed.";
  if (auto* modal = qobject_cast<QDialog*>(dialog))
    modal->reject();
  else
    dialog->close();
  return false;
}

// Runs `answer` on the next visible modal dialog for which `wanted` holds; `answered` turns
// true afterwards.
inline void answerNextModal(bool& answered, std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> answer) {
  answered = false;
  auto* poll = new QTimer(QApplication::instance());
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [&answered, poll, wanted = std::move(wanted), answer = std::move(answer)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || !wanted(modal)) return;
    poll->stop();
    poll->deleteLater();
    answer(modal);
    answered = true;
  });
  poll->start();
}

}  // namespace tarnell
