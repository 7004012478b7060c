#pragma once
// Copy, Cut, Paste and Paste Special of cells in one workbook window. A small copy is written at
// once; a large one, or any copy while the calculation runs, is built on a worker from a
// private calculation of the workbook while the status line says "Preparing copy…" beside a
// progress bar. A paste asked for meanwhile waits for that copy and runs once it is written,
// provided the window still shows the same sheet and selection. Escape in the grid stops the
// copy (a running data-tool job is stopped first). An edit during a cut makes it stale.
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "data-tools/ClipboardCopyJob.h"

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace tarnell {

class TarnellDocument;

class WindowClipboard {
 public:
  // What the clipboard asks of its window.
  struct Host {
    std::function<QWidget*()> window;            // the parent of the Paste Special dialog
    std::function<TarnellDocument&()> document;  // its workbook, calculation and edit generation
    std::function<CommandContext()> context;     // what a command would read now
    // Ends the in-cell edit and the formula-bar draft and focuses the grid; false when refused.
    std::function<bool()> finishEdits;
    std::function<bool()> editOpen;  // an in-cell edit or a formula-bar draft is open
    // Runs a registered command on answers as one undo step (open edits finished first).
    std::function<void(const std::string& id, const nlohmann::json& args)> perform;
    // Stops the window's running data-tool job; false when none runs (or it was stopped already).
    std::function<bool()> stopDataJob;
    QLabel* statusLabel = nullptr;  // the status line; the progress bar goes beside it
  };

  explicit WindowClipboard(Host host);
  ~WindowClipboard();
  WindowClipboard(const WindowClipboard&) = delete;
  WindowClipboard& operator=(const WindowClipboard&) = delete;

  // The commands the window hands here, by identifier: copyCells:, cutCells:, pasteCells: and
  // showPasteSpecial:.
  std::vector<std::pair<std::string, std::function<void()>>> commands();
  void copy(bool cut);
  void paste();
  void pasteSpecial();
  // Escape in the grid: true when it stopped a data-tool job or a copy being prepared.
  bool escape();
  bool hasPendingCopy() const { return copier_.hasPendingCopy(); }
  QProgressBar* progressBar() const { return bar_; }

 private:
  // Runs the paste command now, or keeps it for when the pending copy is written.
  void pasteWhenReady(const std::string& id, const nlohmann::json& args);
  void status(const std::string& line);
  void showProgress();
  void refreshProgress();

  Host host_;
  ClipboardCopier copier_;
  QPointer<QProgressBar> bar_;
  QPointer<QTimer> poll_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnell
