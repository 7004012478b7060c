#pragma once
// Opening a file the user chose: the file is read and decoded off the main thread; a window
// with a Cancel button appears when that takes longer than 0.15 seconds; on the main thread
// the result becomes a document, an import of delimited text or an untitled copy. A job that
// is cancelled, fails or is refused leaves every open document and the file as they were.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/FileError.h"
#include "base/OperationCancellation.h"
#include "document/TarnellDocument.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr const char* kUnsupportedOpenType =
    "Open XLSX, CSV, or TSV. Legacy XLS and macro-enabled XLSM remain unsupported.";
inline constexpr std::uint64_t kImportFileLimit = 50'000'000;

// What the background read of one file hands to the main thread.
struct OpenedFile {
  Workbook book;                                 // unused for delimited text
  std::optional<std::string> sourceBytes;        // package bytes, or the delimited text
  std::optional<std::int64_t> modificationDate;  // packages only
  FileAccessLeaseRef lease;
  std::string extension;                         // lower-cased: xlsx, tarnell, csv, tsv
};

// The lower-cased extension without its dot.
std::string lowercaseExtension(const std::filesystem::path& path);

// The background step of an open (also usable on its own): reads and decodes the file,
// checking the job's cancellation (throws UserCancelledError once it is stopped).
Outcome<OpenedFile> readFileForOpen(const std::filesystem::path& url);

// The progress window of one job, as the job sees it (the window layer provides it).
class OpenProgressWindow {
 public:
  virtual ~OpenProgressWindow() = default;
  // Shown without taking the focus; Cancel runs `onCancel`.
  virtual void show(const std::string& fileName, std::function<void()> onCancel) = 0;
  virtual void bringToFront() = 0;
  virtual void close() = 0;
};

class WorkbookOpenJob {
 public:
  explicit WorkbookOpenJob(std::filesystem::path url);
  const std::string& id() const { return id_; }
  const std::filesystem::path& url() const { return url_; }
  const CancellationToken& token() const { return token_; }
  // Stops the job: its outcome is dropped without a message; the panel hides at once.
  void cancel();
  bool cancelled() const { return token_->isStopped(); }
  std::unique_ptr<OpenProgressWindow> panel;

 private:
  std::string id_;
  CancellationToken token_;
  std::filesystem::path url_;
};

// The application's open entry: one job per path at a time. Main thread.
class WorkbookOpener : public std::enable_shared_from_this<WorkbookOpener> {
 public:
  // Makes the progress window of a job (none: no window is shown).
  std::function<std::unique_ptr<OpenProgressWindow>()> progressFactory;
  // Opens delimited text read from `url`; without one the text is opened as the delimited
  // reader of the application opens it, as a new untitled workbook.
  std::function<void(const std::filesystem::path& url, std::string bytes, FileAccessLeaseRef lease)> openDelimited;
  // Shows a failure; without one, the application's alert.
  std::function<void(const std::string& sentence)> presentError;
  // Called after a document was opened (tests and the application's activation).
  std::function<void(const std::shared_ptr<TarnellDocument>&)> didOpen;
  std::chrono::milliseconds progressDelay{150};

  // Opens one file: refuses unknown types before touching the file, brings an open document
  // of the same file to the front, joins a running job of the same path, else starts a job.
  void openFileURL(const std::filesystem::path& url);
  bool hasJobs() const { return !jobs_.empty(); }
  std::shared_ptr<WorkbookOpenJob> job(const std::filesystem::path& url) const;

 private:
  void showProgress(const std::string& key, const std::string& id);
  void finishOnMain(const std::string& key, const std::shared_ptr<WorkbookOpenJob>& job, Outcome<OpenedFile> outcome);
  void fail(const std::string& sentence);

  std::map<std::string, std::shared_ptr<WorkbookOpenJob>> jobs_;
};

// Makes a document of a package read from `url` (its file, saved copy and recent entry),
// gives it its window and shows it.
std::shared_ptr<TarnellDocument> openPackageDocument(const std::filesystem::path& url, OpenedFile opened);

}  // namespace tarnell
