#pragma once
// The print preview's background job: renders a snapshot of the workbook on a worker thread
// with its own cancellation token, shows "Prepare Print Preview" with a Cancel button when it
// runs longer than 0.15 seconds, and hands the result back on the main thread, unless it was
// cancelled or the document changed meanwhile.
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/OperationCancellation.h"
#include "model/Workbook.h"
#include "printing/ui/SheetPdfRenderer.h"

class QWidget;

namespace tarnell {

inline constexpr const char* kPreviewStaleMessage =
    "The workbook changed while the preview was prepared. Your edits are kept; open Print Preview again.";

class PrintPreviewJob : public QObject {
 public:
  // What the job compares when it ends: the document's edit generation and the shown sheet.
  struct Snapshot {
    Workbook book;
    std::string sheetID;
    std::uint64_t generation = 0;
    std::optional<std::string> filePath;
  };
  using CurrentState = std::function<std::pair<std::uint64_t, std::string>()>;
  // `onResult` receives the result; `onFailure` a sentence (a render failure or the stale
  // sentence). Neither is called after a cancellation.
  PrintPreviewJob(QWidget* parent, Snapshot snapshot, CurrentState current,
                  std::function<void(WorkbookPrintResult)> onResult, std::function<void(std::string)> onFailure);
  ~PrintPreviewJob() override;

  void start();
  void cancel();
  bool cancelled() const { return token_->isStopped(); }
  QProgressDialog* progress() const { return progress_; }

 private:
  void showProgress();
  void finish(std::optional<WorkbookPrintResult> result, std::string failure);

  QWidget* parent_;
  Snapshot snapshot_;
  CurrentState current_;
  std::function<void(WorkbookPrintResult)> onResult_;
  std::function<void(std::string)> onFailure_;
  CancellationToken token_ = std::make_shared<OperationCancellation>();
  QPointer<QProgressDialog> progress_;
  bool finished_ = false;
};

}  // namespace tarnell
