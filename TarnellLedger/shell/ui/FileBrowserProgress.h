#pragma once
// The small window shown while the file-picker helper starts ("Preparing the file browser…")
// or while a chosen selection is turned into file access ("Opening selection…"), with an
// indeterminate bar and Cancel. It appears only when the wait lasts longer than a moment (the
// caller schedules show()), and never once the helper's own panel is up (close()).
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QWidget;

namespace tarnell {

inline constexpr const char* kFileBrowserPreparing = "Preparing the file browser\u2026";
inline constexpr const char* kFileBrowserOpeningSelection = "Opening selection\u2026";

class FileBrowserProgress {
 public:
  FileBrowserProgress();
  ~FileBrowserProgress();
  FileBrowserProgress(const FileBrowserProgress&) = delete;
  FileBrowserProgress& operator=(const FileBrowserProgress&) = delete;

  // Shows the window, unless it must no longer appear or is already shown. It does not take
  // the keyboard from the window the person works in.
  void show();
  // The window goes and does not appear again until `finished` is cleared.
  void close();
  // What Cancel does: `onCancel`, then close().
  void cancel();

  // A new text for the label, shown at once when the window is up.
  void setMessage(std::string text);

  bool finished = false;
  std::string message = kFileBrowserPreparing;
  std::function<void()> onCancel;
  QWidget* widget() const { return panel_.get(); }

 private:
  std::unique_ptr<QWidget> panel_;
};

}  // namespace tarnell
