#include "commands/ui/AnalysisJob.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "base/OperationCancellation.h"
#include "commands/PreparedWorkbooks.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"

namespace tarnell {

namespace {

// One run. The worker owns a reference until it ends, so a run the dialog stopped waiting for
// still has its state when it finishes.
struct AnalysisJobState {
  CancellationToken token = std::make_shared<OperationCancellation>();
  std::mutex lock;
  bool finished = false;           // under lock
  QEventLoop* loop = nullptr;      // main thread only
  bool dropped = false;            // main thread only: cancelled or replaced
  QPointer<QProgressDialog> panel;  // main thread only
};

// The running analysis of each window (main thread only).
std::map<QWidget*, std::weak_ptr<AnalysisJobState>>& analysisJobsByWindow() {
  static std::map<QWidget*, std::weak_ptr<AnalysisJobState>> jobs;
  return jobs;
}

void analysisJobDrop(const std::shared_ptr<AnalysisJobState>& state) {
  state->token->stop();
  state->dropped = true;
  if (state->panel) state->panel->hide();
  if (state->loop) state->loop->quit();
}

}  // namespace

QProgressDialog* AnalysisJob::progressPanel(QWidget* parent) {
  const auto found = analysisJobsByWindow().find(parent);
  if (found == analysisJobsByWindow().end()) return nullptr;
  const std::shared_ptr<AnalysisJobState> state = found->second.lock();
  return state && state->panel && state->panel->isVisible() ? state->panel.data() : nullptr;
}

bool AnalysisJob::run(QWidget* parent, const QString& title, std::function<void()> work) {
  auto state = std::make_shared<AnalysisJobState>();
  std::weak_ptr<AnalysisJobState>& slot = analysisJobsByWindow()[parent];
  if (const std::shared_ptr<AnalysisJobState> previous = slot.lock()) analysisJobDrop(previous);
  slot = state;

  QEventLoop loop;
  state->loop = &loop;
  // The window may close while the work runs: the panel is made only while it is there.
  QTimer::singleShot(150, &loop, [state, window = QPointer<QWidget>(parent), hadWindow = parent != nullptr, title] {
    if (state->dropped || (hadWindow && !window)) return;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      if (state->finished) return;
    }
    auto* panel = new QProgressDialog(window.data());
    panel->setObjectName(QString::fromUtf8(kAnalysisProgressName));
    panel->setWindowTitle(title);
    panel->setLabelText(title);
    panel->setRange(0, 0);  // busy: the engine reports no fraction
    panel->setCancelButtonText(QStringLiteral("Cancel"));
    panel->setWindowModality(Qt::NonModal);  // the window stays usable while the work runs
    panel->setAutoClose(false);
    panel->setAutoReset(false);
    panel->setMinimumDuration(0);
    QObject::connect(panel, &QProgressDialog::canceled, panel, [state] { analysisJobDrop(state); });
    state->panel = panel;
    panel->show();
  });

  auto task = std::make_shared<std::function<void(bool)>>([state, work = std::move(work)](bool onWorker) mutable {
    try {
      runWithCancellationToken(state->token, [&work] { work(); });
    } catch (const UserCancelledError&) {
      state->token->stop();
    } catch (const std::exception&) {
      // The outcome stays empty: the caller reports the stop.
    }
    if (onWorker) passBackgroundJobHold(state->token);
    {
      std::lock_guard<std::mutex> guard(state->lock);
      state->finished = true;
    }
    QMetaObject::invokeMethod(qApp, [state] {
      if (state->loop) state->loop->quit();
    }, Qt::QueuedConnection);
  });
  try {
    runOnGlobalQueue([task] { (*task)(true); });
  } catch (const std::runtime_error&) {
    (*task)(false);  // no worker thread to be had: the work runs here, and the loop ends at once
  }

  loop.exec();
  state->loop = nullptr;
  if (state->panel) {
    state->panel->hide();
    state->panel->deleteLater();
  }
  auto found = analysisJobsByWindow().find(parent);
  if (found != analysisJobsByWindow().end() && found->second.lock() == state) analysisJobsByWindow().erase(found);
  std::lock_guard<std::mutex> guard(state->lock);
  return state->finished && !state->dropped && !state->token->isStopped();
}

std::optional<nlohmann::json> prepareWorkbookInBackground(QWidget* parent, const QString& title,
                                                          nlohmann::json answers, std::uint64_t generation,
                                                          std::function<Outcome<Workbook>()> work) {
  std::optional<Outcome<Workbook>> outcome = runAnalysisJob<Workbook>(parent, title, std::move(work));
  if (!outcome) return std::nullopt;
  if (!*outcome) {
    presentAlert(outcome->error().message);
    return std::nullopt;
  }
  answers[kPreparedWorkbookKey] = holdPreparedWorkbook(std::move(**outcome), generation);
  return answers;
}

}  // namespace tarnell
