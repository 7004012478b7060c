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
  // Runs when a modal window (a sheet, a dialog) starts or stops blocking this one.
  std::function<void()> onBlockingChange;

  // A close request: handed to requestClose while it is set.
  void performClose();

  // The edited state of the window's workbook: isWindowModified() answers it, and the title
  // the desktop shows starts with "*" while it is set ("*Budget.xlsx — Tarnell Ledger"), as
  // desktop editors mark unsaved work. windowTitle() stays the plain title.
  void setDocumentEdited(bool edited);
  // The title as the desktop shows it.
  QString shownTitle() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyShownTitle();
};

}  // namespace tarnell
