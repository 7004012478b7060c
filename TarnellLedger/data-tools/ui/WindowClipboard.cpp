/*
 * Runs copy, cut and paste for one window. Each command ends open edits, reads the context, and
 * then hands the work to copier_, which reports back through status(). A paste is performed at
 * once or left with the copier until the pending copy is done. The timer and the status lines both
 * lead to refreshProgress(), which hides the bar as soon as the copier has no pending progress.
 */
#include "data-tools/ui/WindowClipboard.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "commands/ui/CommandDialogs.h"
#include "data-tools/ClipboardCommands.h"
#include "document/TarnellDocument.h"
#include "platform/Alerts.h"

namespace tarnell {

namespace {

// How often the progress bar reads how far the copy has come.
constexpr int kWindowClipboardPollMilliseconds = 100;
// A fixed scale, because QProgressBar counts in int while the row counters are 64-bit.
constexpr int kWindowClipboardBarSteps = 1000;

}  // namespace

WindowClipboard::WindowClipboard(Host host)
    : host_(std::move(host)),
      copier_(ClipboardCopyWindow{
          [this] { return host_.document().editGeneration; },
          [this] { return host_.editOpen && host_.editOpen(); },
          [this] { return host_.document().closed; },
          [this](const std::string& line) { status(line); },
          {},
          {}}) {
  // Without a status label inside a parent there is no bar: bar_ and poll_ stay null, and the
  // progress methods return early.
  if (host_.statusLabel && host_.statusLabel->parentWidget()) {
    QWidget* band = host_.statusLabel->parentWidget();
    bar_ = new QProgressBar(band);
    bar_->setObjectName(QStringLiteral("copyProgress"));
    bar_->setAccessibleName(QString::fromUtf8(kPreparingCopyStatus));
    bar_->setTextVisible(false);
    bar_->setFixedSize(120, 10);
    bar_->hide();
    if (auto* row = qobject_cast<QBoxLayout*>(band->layout())) row->insertWidget(row->indexOf(host_.statusLabel) + 1, bar_);
    // The timer is a child of the bar, and the bar of the band, so Qt deletes them with the
    // window's widgets. The QPointers then turn null, which is why they are tested before each
    // use.
    poll_ = new QTimer(bar_);
    poll_->setInterval(kWindowClipboardPollMilliseconds);
    QObject::connect(poll_, &QTimer::timeout, bar_, [this] { refreshProgress(); });
  }
}

WindowClipboard::~WindowClipboard() {
  *alive_ = false;
  // The timer belongs to the bar and can outlive this object, while its handler captures this.
  if (poll_) poll_->stop();
}

std::vector<std::pair<std::string, std::function<void()>>> WindowClipboard::commands() {
  return {{"copyCells:", [this] { copy(false); }},
          {"cutCells:", [this] { copy(true); }},
          {"pasteCells:", [this] { paste(); }},
          {"showPasteSpecial:", [this] { pasteSpecial(); }}};
}

void WindowClipboard::status(const std::string& line) {
  if (host_.statusLabel) host_.statusLabel->setText(QString::fromStdString(line));
  // The bar shows only while a copy is prepared: every other line ends it.
  refreshProgress();
}

void WindowClipboard::copy(bool cut) {
  if (!host_.finishEdits()) return;
  // Read only after the edits have ended, since ending them can change what a command would see.
  const CommandContext context = host_.context();
  Outcome<std::vector<Address>> cells = context.selectedCells();
  if (!cells) return presentAlert(cells.error().message);
  if (cells->empty()) return;
  TarnellDocument& document = host_.document();
  const bool calculating =
      document.hasEngine() && (document.engine().isCalculating() || document.engine().nativePending());
  if (std::optional<std::string> refusal = copier_.start(clipboardCopyRequest(context, cut, cells->size(), calculating)))
    return presentAlert(*refusal);
  // A copy that was written at once is no longer pending here, so the bar appears only for one
  // still being prepared.
  if (copier_.hasPendingCopy()) showProgress();
}

void WindowClipboard::paste() {
  if (!host_.finishEdits()) return;
  pasteWhenReady("pasteCells:", nlohmann::json::object());
}

void WindowClipboard::pasteSpecial() {
  if (!host_.finishEdits()) return;
  // The dialog runs its own event loop: the window may be gone when it is answered.
  const std::weak_ptr<bool> alive = alive_;
  std::optional<nlohmann::json> answers =
      CommandDialogs::shared().ask("showPasteSpecial:", host_.window(), host_.context());
  // The flag is tested as well as the pointer, since another holder could keep the shared value
  // alive after the destructor has set it to false.
  const std::shared_ptr<bool> living = alive.lock();
  if (!living || !*living || !answers) return;
  pasteWhenReady("showPasteSpecial:", *answers);
}

void WindowClipboard::pasteWhenReady(const std::string& id, const nlohmann::json& args) {
  const CommandContext context = host_.context();
  // Kept by value, because the paste may run long after this context is gone.
  const std::string sheetID = context.sheetID;
  const Selection selection = context.selection;
  const std::weak_ptr<bool> alive = alive_;
  const bool waits = copier_.deferPaste([this, alive, id, args, sheetID, selection] {
    const std::shared_ptr<bool> living = alive.lock();
    if (!living || !*living) return;
    // Dropped when the window shows another sheet or selection than when the paste was asked.
    const CommandContext now = host_.context();
    // Anchor and head are compared separately, so the same block selected from the opposite corner
    // counts as a different selection: A1 to B2 is not B2 to A1.
    if (now.sheetID != sheetID || now.selection.anchor != selection.anchor || now.selection.head != selection.head)
      return;
    host_.perform(id, args);
  });
  if (!waits) host_.perform(id, args);
}

bool WindowClipboard::escape() {
  // One press stops one thing: with both a job and a copy running, the copy needs a second Escape.
  if (host_.stopDataJob && host_.stopDataJob()) return true;
  if (!copier_.hasPendingCopy()) return false;
  // Cancelled before the line changes, because status() refreshes the bar and would leave it
  // showing while a copy still has pending progress.
  copier_.cancelPending();
  // The copy ends without a message; the line no longer says that one is prepared.
  status("Ready");
  return true;
}

void WindowClipboard::showProgress() {
  if (!bar_) return;
  bar_->setRange(0, 0);  // busy while the private calculation runs
  bar_->show();
  if (poll_) poll_->start();
}

void WindowClipboard::refreshProgress() {
  if (!bar_) return;
  const std::shared_ptr<const CopyProgress> progress = copier_.pendingProgress();
  if (!progress) {
    if (poll_) poll_->stop();
    bar_->hide();
    return;
  }
  // Relaxed loads are enough: the counters only drive the display, and a stale value is corrected
  // at a later poll. While the total is 0 the bar keeps its busy look.
  const std::int64_t total = progress->rowsTotal.load(std::memory_order_relaxed);
  if (total <= 0) return;
  const std::int64_t done = progress->rowsDone.load(std::memory_order_relaxed);
  bar_->setRange(0, kWindowClipboardBarSteps);
  // Multiplied in 64 bits before dividing, or the integer quotient would stay 0 until the end.
  // With 250 of 2000 rows done, 250 * 1000 / 2000 gives step 125. The clamp keeps the value within
  // the range.
  bar_->setValue(static_cast<int>(std::min<std::int64_t>(done, total) * kWindowClipboardBarSteps / total));
}

}  // namespace tarnell
