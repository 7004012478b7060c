#include "shell/ApplicationQuit.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "document/TarnellDocument.h"
#include "platform/TaskQueues.h"

namespace tarnell {

namespace {

// One quit: the workbooks that answered yes, each with its edit generation as it answered, so
// a workbook changed after its answer (in a window the question did not block) is asked again.
class QuitRun : public std::enable_shared_from_this<QuitRun> {
 public:
  explicit QuitRun(std::function<void()> ended) : ended_(std::move(ended)) {}

  // Asks the next workbook not settled as it stands; closes them all when none is left.
  void next() {
    const std::vector<std::shared_ptr<TarnellDocument>> documents = TarnellDocumentController::shared().documents();
    for (const std::shared_ptr<TarnellDocument>& document : documents) {
      if (document->closed) continue;
      // Text typed meanwhile is committed (a refusal shows itself and keeps the workbook open).
      if (!document->commitEditsInAllWindows()) return stop();
      if (settledAsItStands(*document)) continue;
      return ask(document);
    }
    for (const std::shared_ptr<TarnellDocument>& document : documents) document->close();
    running().reset();
    if (ended_) ended_();
  }

  static std::shared_ptr<QuitRun>& running() {
    static std::shared_ptr<QuitRun> run;
    return run;
  }

 private:
  bool settledAsItStands(const TarnellDocument& document) const {
    for (const auto& [settled, generation] : settled_)
      if (settled.lock().get() == &document) return generation == document.editGeneration;
    return false;
  }

  void ask(const std::shared_ptr<TarnellDocument>& document) {
    const std::weak_ptr<QuitRun> weak = weak_from_this();
    const std::weak_ptr<TarnellDocument> asked = document;
    document->confirmClose([weak, asked](bool mayClose) {
      const std::shared_ptr<QuitRun> self = weak.lock();
      if (!self) return;
      if (!mayClose) return self->stop();
      if (const std::shared_ptr<TarnellDocument> held = asked.lock()) {
        std::erase_if(self->settled_, [&](const auto& entry) { return entry.first.lock() == held; });
        self->settled_.emplace_back(held, held->editGeneration);
      }
      // The next question comes once this answer's dialog has gone.
      if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
        poster->post([weak] {
          if (const std::shared_ptr<QuitRun> run = weak.lock()) run->next();
        });
      } else {
        self->next();
      }
    });
  }

  void stop() {
    if (running().get() == this) running().reset();
  }

  std::function<void()> ended_;
  std::vector<std::pair<std::weak_ptr<TarnellDocument>, std::uint64_t>> settled_;
};

}  // namespace

void quitApplication(std::function<void()> ended) {
  if (quitUnderWay()) return;
  const std::shared_ptr<QuitRun> run = std::make_shared<QuitRun>(std::move(ended));
  QuitRun::running() = run;
  run->next();
}

bool quitUnderWay() { return QuitRun::running() != nullptr; }

}  // namespace tarnell
