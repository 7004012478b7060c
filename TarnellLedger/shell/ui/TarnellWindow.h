#pragma once
// A workbook window. Its close requests (the title bar's button, Ctrl+W, the desktop) go to
// its controller, which decides whether and how the window closes.
#include <QWidget>

#include <functional>

namespace tarnell {

class TarnellWindow : public QWidget {
 public:
  TarnellWindow();

  // While set, close requests are handed to it instead of closing.
  std::function<void()> requestClose;
  // Set by the controller just before it closes the window itself.
  bool allowsClosing = false;
  // Runs after every change of the window's size.
  std::function<void()> onResize;
  // Runs when the window enters or leaves full screen.
  std::function<void()> onFullScreenChange;

  // A close request: handed to requestClose while it is set.
  void performClose();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
};

}  // namespace tarnell
