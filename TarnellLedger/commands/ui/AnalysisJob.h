#pragma once
// The background run of a command dialog's work (goal seek, sensitivity, statistics reports,
// subtotals, fill from examples): the work runs on a worker thread with a cancellation token of its own installed, while the
// dialog waits in a local event loop, so the main thread keeps serving every window. A
// progress panel with a Cancel button shows after 0.15 seconds. A window runs one analysis at
// a time: starting another stops the one before, whose outcome is dropped, as is the outcome
// of a cancelled run (the worker is not waited for).
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "model/Workbook.h"

class QProgressDialog;
class QWidget;

namespace tarnell {

inline constexpr const char* kAnalysisProgressName = "analysisProgress";
inline constexpr const char* kAnalysisStoppedSentence = "The operation stopped unexpectedly; the workbook is unchanged.";

class AnalysisJob {
 public:
  // Runs `work` for the window `parent`; true when it ran to its end and was neither cancelled
  // nor replaced.
  static bool run(QWidget* parent, const QString& title, std::function<void()> work);
  // The progress panel shown for the window's running analysis, or null.
  static QProgressDialog* progressPanel(QWidget* parent);
};

// The work's outcome, or nothing when the run was cancelled or replaced.
template <typename T>
std::optional<Outcome<T>> runAnalysisJob(QWidget* parent, const QString& title, std::function<Outcome<T>()> work) {
  auto outcome = std::make_shared<std::optional<Outcome<T>>>();
  if (!AnalysisJob::run(parent, title, [outcome, work = std::move(work)] { outcome->emplace(work()); }))
    return std::nullopt;
  if (!*outcome) return Outcome<T>(FileError(kAnalysisStoppedSentence));
  return std::move(**outcome);
}

// Runs `work` in the background and holds the workbook it makes for the command its answers go
// to (PreparedWorkbooks, with the document's edit generation when the work began): the answers
// with the key, or nothing when the run was cancelled or replaced, or after the alert of a
// refusal.
std::optional<nlohmann::json> prepareWorkbookInBackground(QWidget* parent, const QString& title,
                                                          nlohmann::json answers, std::uint64_t generation,
                                                          std::function<Outcome<Workbook>()> work);

}  // namespace tarnell
