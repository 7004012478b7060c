// The inspection panels: the watch window, and the three formula inspections, which ask the
// engine in the background and show their answer in a panel when it is current.
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/OperationCancellation.h"
#include "commands/ui/CommandPanels.h"
#include "document/TarnellDocument.h"
#include "inspection/FormulaAudit.h"
#include "inspection/InspectionCommands.h"
#include "inspection/ui/CellWatchPanel.h"
#include "inspection/ui/FormulaAuditPanel.h"
#include "platform/Alerts.h"
#include "platform/TaskQueues.h"

namespace tarnell {
namespace {

// The inspection running for a window: a newer one stops it; its progress panel shows after
// kAuditProgressDelayMilliseconds with Cancel, until the answer arrives.
class FormulaAuditJob final : public QObject {
 public:
  explicit FormulaAuditJob(QWidget* window) : QObject(window) {}
  ~FormulaAuditJob() override {
    token->stop();
    if (progress) progress->deleteLater();
  }
  // The answer arrived: the progress panel goes now, before the answer's panel is shown, and
  // none shows later. A progress panel left to go afterwards (or shown late, when events arrive
  // late) takes the keyboard from the answer's panel, and gives it to the workbook window as it
  // goes: what the person types for the answer's panel lands in the grid.
  void finish() {
    finished = true;
    delete progress.data();
  }
  CancellationToken token = std::make_shared<OperationCancellation>();
  QPointer<QProgressDialog> progress;
  bool finished = false;
};

void finishFormulaAudit(PanelHost& host, FormulaAuditJob* job, std::uint64_t generation, const std::string& title,
                        const Workbook& book, Outcome<FormulaAuditResult> result) {
  const bool stopped = job->token->isStopped();
  job->finish();
  job->deleteLater();
  if (stopped) return;
  TarnellDocument& document = host.document();
  if (document.closed) return;
  if (document.editGeneration != generation) {
    presentAlert(kAuditChangedSentence);
    return;
  }
  if (!result) {
    presentAlert(result.error().message);
    return;
  }
  PanelHost* owner = &host;
  auto* panel = new FormulaAuditPanel(host.window(), title, *result, book, [owner](const std::string& reference) {
    owner->perform("goToSelection:", nlohmann::json{{kGoToReferenceKey, reference}});
  });
  panel->setAttribute(Qt::WA_DeleteOnClose);
  presentPanel(panel);
}

// The window's direct children of one class (found by their real type: these classes carry no
// meta-object of their own, so Qt's typed search would match every dialog or object).
template <typename T>
std::vector<T*> inspectionChildrenOf(QWidget* window) {
  std::vector<T*> found;
  for (QObject* child : window->children())
    if (auto* typed = dynamic_cast<T*>(child)) found.push_back(typed);
  return found;
}

QWidget* startFormulaAudit(PanelHost& host, const FormulaAuditKind& kind) {
  QWidget* window = host.window();
  // While an answer is shown a new inspection does nothing.
  for (FormulaAuditPanel* open : inspectionChildrenOf<FormulaAuditPanel>(window))
    if (open->isVisible()) return nullptr;
  const CommandContext context = host.context();
  const Sheet* sheet = context.sheet();
  if (!context.book || !sheet) return nullptr;
  const Address cell = context.selection.active();
  if (std::optional<std::string> refusal = hiddenFormulaRefusal(*sheet, cell)) {
    presentAlert(*refusal);
    return nullptr;
  }
  for (FormulaAuditJob* older : inspectionChildrenOf<FormulaAuditJob>(window)) delete older;
  auto* job = new FormulaAuditJob(window);
  const std::string title = kind.title;
  QPointer<FormulaAuditJob> watched(job);
  QTimer::singleShot(kAuditProgressDelayMilliseconds, job, [job, window, title] {
    if (job->finished || job->token->isStopped()) return;
    job->progress = new QProgressDialog(QString::fromStdString(title), QStringLiteral("Cancel"), 0, 0, window);
    job->progress->setWindowTitle(QString::fromStdString(title));
    job->progress->setMinimumDuration(0);
    job->progress->setFixedSize(320, 100);
    QObject::connect(job->progress, &QProgressDialog::canceled, job, [job] { job->token->stop(); });
    job->progress->show();
  });
  const std::uint64_t generation = host.document().editGeneration;
  auto book = std::make_shared<const Workbook>(*context.book);
  const std::string sheetID = context.sheetID;
  const std::optional<KeptModelRequest> kept = context.keptModel;
  const std::string engineKind = kind.kind;
  CancellationToken token = job->token;
  PanelHost* owner = &host;
  runOnGlobalQueue([watched, owner, token, book, sheetID, kept, cell, engineKind, generation, title] {
    Outcome<FormulaAuditResult> result = FileError(kAuditNoResultSentence);
    try {
      result = runWithCancellationToken(
          token, [&] { return makeAuditRequest(*book, sheetID, cell, engineKind, nativeAuditEngine(), kept); });
    } catch (const UserCancelledError&) {
      token->stop();
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [watched, owner, book, generation, title, result = std::move(result)]() mutable {
          // A window gone takes its job (and its host) with it.
          if (watched) finishFormulaAudit(*owner, watched.data(), generation, title, *book, std::move(result));
        },
        Qt::QueuedConnection);
  });
  return nullptr;
}

}  // namespace

void registerInspectionCommandPanels(CommandPanels& panels) {
  for (const FormulaAuditKind& kind : kFormulaAuditKinds)
    panels.add(kind.action, [&kind](PanelHost& host) { return startFormulaAudit(host, kind); });
  panels.add("showWatchWindow:", [](PanelHost& host) -> QWidget* { return new CellWatchPanel(host); });
}

}  // namespace tarnell
