#pragma once
// The application-level behaviour: finishing the launch (theme, autosave delay, the first
// workbook window), files the system hands over, and the application commands New Workbook,
// Open Example Workbook, Quick Start and About.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "platform/FilePickerClient.h"

namespace tarnell {

class FileBrowserProgress;
class TarnellDocument;
class WorkbookOpener;

inline constexpr const char* kFinishFileSelectionFirst = "Finish the current file selection first.";

class AppDelegate {
 public:
  // How a file handed over by the system becomes an open document. Start-up installs the
  // direct opening of a workbook file; a background open job can take its place.
  using FileOpener = std::function<void(const std::filesystem::path& path)>;

  AppDelegate();
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;
  // The application's delegate while one exists (menu items aimed at it find it here).
  static AppDelegate* current();

  void applicationDidFinishLaunching(const std::vector<std::string>& arguments);
  // The platform never makes an untitled document by itself.
  static constexpr bool applicationShouldOpenUntitledFile() { return false; }
  // Closing the last window quits.
  static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
  // Quit (Ctrl+Q): every workbook is settled, each with unsaved changes asking once, then all
  // close and the program ends with status 0; a Cancel keeps every window (shell/ApplicationQuit.h).
  void terminate();
  // Stops the file-picker helper and waits, with a progress window, for every save still
  // running, so quitting or closing the last window never cuts a write short.
  void applicationWillTerminate();
  static void waitForRunningSaves();
  // Files handed over by the system (command line, file manager), in the order given.
  void openFiles(const std::vector<std::string>& paths);
  // A document opened from a file: the untouched new workbook that File > Open found alone
  // on screen closes, unless it was touched meanwhile.
  void documentOpened(const std::shared_ptr<TarnellDocument>& opened);
  std::weak_ptr<TarnellDocument> replacedOnOpen;

  // Shows the delimited import window over a comma- or tab-separated file's bytes; its Import
  // opens the workbook as a new untitled document that must be saved with Save As.
  void openDelimitedImport(std::shared_ptr<const std::string> data, const std::filesystem::path& path);

  // The file-picker helper's client, started with the first choice and kept until quitting.
  FilePickerClient& filePicker();
  // Asks the helper for files or a folder, in the current theme's appearance. The completion
  // is called once; while another choice is in progress it fails at once with
  // kFinishFileSelectionFirst. While the helper starts, or a confirmed choice is turned into
  // file access, for longer than kFileBrowserProgressDelay, the "Opening file browser" window
  // shows with Cancel, which ends the choice.
  void presentFilePicker(FilePickerKind kind, const std::optional<std::filesystem::path>& folder,
                         FilePickerCompletion completion);
  // File > Open…: the chosen workbooks open; a failure (not a cancel) is shown. While a choice
  // is in progress it only raises the helper's panel. Records how long the key that ran it took
  // to arrive here ("open.keypress_to_handler") and that it ran ("open.handler").
  void openWorkbook();
  // The progress window of the choice in progress; null when none is.
  FileBrowserProgress* pickerProgress() const { return pickerProgress_.get(); }
  static constexpr int kFileBrowserProgressDelayMilliseconds = 150;
  // The helper program; empty: the one beside the application's executable.
  QString filePickerExecutable;

  void newWorkbook();
  void exampleWorkbook();
  // Opens the Quick Start text in the desktop's text application; nothing when it is missing.
  void showGuide();
  void showAbout();
  // Offers unsaved work from ended sessions; nothing is offered while no recovery store keeps
  // any.
  void scheduleRecoveryOffer();

  bool openedOnLaunch = false;
  // The open jobs of files handed over or chosen from the recent list.
  std::shared_ptr<WorkbookOpener> opener;
  FileOpener fileOpener;

 private:
  std::unique_ptr<FilePickerClient> filePicker_;
  std::shared_ptr<FileBrowserProgress> pickerProgress_;
};

// The About panel's version texts, from the build.
const char* applicationShortVersion();
const char* applicationBuildVersion();

}  // namespace tarnell
