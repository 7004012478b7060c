// The window tests run offscreen in a home folder of their own; each test keeps its settings
// in a temporary file (see WindowTest).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "window_wait.h"

namespace {

// A modal dialog runs an event loop of its own, so a test that never answers it (an answer
// that looked for a button the dialog does not show, an assertion that left the answering code
// early) would wait inside it for ever: no later check of the test runs. While a test runs,
// a dialog that stays the active modal window this long unanswered fails the test, naming the
// dialog and its buttons, and is closed so that the test goes on to its end. Progress panels
// end with their work and are left alone. A test may wait for work inside its dialog, so only a
// hang reaches the limit (a wrong answer fails at once in pressModalButton).
constexpr int kUnansweredDialogLimitMs = kWindowWaitMs;

class UnansweredDialogGuard final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    shown_ = nullptr;
    timer_ = new QTimer;
    timer_->setInterval(250);
    QObject::connect(timer_, &QTimer::timeout, [this] { check(); });
    timer_->start();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    delete timer_;
    timer_ = nullptr;
    shown_ = nullptr;
  }

 private:
  void check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || qobject_cast<QProgressDialog*>(modal) != nullptr) {
      shown_ = nullptr;
      return;
    }
    if (modal != shown_) {
      shown_ = modal;
      since_.start();
      return;
    }
    if (since_.elapsed() < kUnansweredDialogLimitMs) return;
    QString buttons;
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>())
      if (button->isVisible()) buttons += (buttons.isEmpty() ? QString() : QStringLiteral(", ")) + button->text();
    ADD_FAILURE() << "The dialog \"" << modal->windowTitle().toStdString() << "\" (buttons: " << buttons.toStdString()
                  << ") waited " << kUnansweredDialogLimitMs / 1000
                  << " seconds for an answer the test never gave; it was closed.";
    shown_ = nullptr;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }

  QTimer* timer_ = nullptr;
  QPointer<QWidget> shown_;
  QElapsedTimer since_;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (home.isValid()) {
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  }
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new UnansweredDialogGuard);
  return RUN_ALL_TESTS();
}
