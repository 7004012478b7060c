#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "calculation/FormulaEngine.h"
#include "calculation_test_support.h"
#include "model/WorkbookJSON.h"
#include "hang_wait.h"

namespace tarnell {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// A slow stand-in engine: each call waits at a gate until the test lets it through, then
// answers with one text cell at A1 of sheet 0 holding the request's first cell text (so the
// test can tell whose result was installed), or with the configured answer.
// The engine's calls hold the gate, so a job that outlives its engine (released without
// waiting) still finds it.
class GatedEngine : public std::enable_shared_from_this<GatedEngine> {
 public:
  // shared_from_this needs an owning shared_ptr, so a GatedEngine has to be created with
  // make_shared and never as a plain local object.
  CalcEngine engine() {
    const std::shared_ptr<GatedEngine> self = shared_from_this();
    return CalcEngine{[self](const std::uint8_t* bytes, std::size_t length) { return self->calculate(bytes, length); },
                      [self](char* text) {
                        ++self->releases_;
                        std::free(text);
                      }};
  }

  // The count covers all calls ever made, not those inside at the moment, so a test waiting for
  // its second calculation passes 2. It returns false when kHangWait runs out, which turns a hang
  // into a failed assertion.
  bool waitEntered(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kHangWait, [&] { return entered_ >= count; });
  }
  // The gate stays open for later calls too, until close is called.
  void open() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Nothing is notified, since no thread waits for the gate to close; calls that have already
  // passed are not affected.
  void close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = false;
  }
  // A call reads the answer after it has passed the gate, so a held call still picks up an answer
  // set before opening. The answer then serves every later call until it is replaced.
  void setAnswer(std::string answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = std::move(answer);
  }
  int entered() {
    std::lock_guard<std::mutex> guard(lock_);
    return entered_;
  }
  int releases() const { return releases_; }

 private:
  char* calculate(const std::uint8_t* bytes, std::size_t length) {
    std::unique_lock<std::mutex> guard(lock_);
    // The entry is counted and announced before the wait, so that waitEntered can return while the
    // call is held. The wait gives up the mutex, without which open could never get in to set the
    // flag.
    ++entered_;
    changed_.notify_all();
    changed_.wait(guard, [&] { return open_; });
    if (!answer_.empty()) return engineText(answer_);
    // A request that cannot be parsed, or has no cells, leads to an empty text in the answer
    // rather than a failure.
    const std::optional<ParsedRequest> request = parseRequest(RequestBytes(bytes, bytes + length));
    const std::string first = request && !request->sheets.empty() && !request->sheets[0].cells.empty()
                                  ? request->sheets[0].cells[0].text
                                  : "";
    // The cell text goes into the JSON unescaped, so formulas used with this engine must be free
    // of quotes and backslashes. Rows and columns count from one in the answer, so row 1, column 1
    // ends up at {0, 0}.
    return engineText(R"({"cells":[{"sheet":0,"row":1,"column":1,"kind":"text","value":")" + first +
                      R"(","anchor_row":null,"anchor_column":null,"width":0,"height":0,"dynamic":false,)"
                      R"("message":""}],"warnings":[]})");
  }

  std::mutex lock_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
  std::string answer_;
  // Atomic because releases() reads it without the lock, possibly while a job on another thread is
  // giving its answer back.
  std::atomic<int> releases_{0};
};

Workbook bookWithFormula(const std::string& formula) {
  Sheet sheet = sheetNamed("S", "S");
  putInputs(sheet, {{"A1", formula}});
  return workbookOf({sheet});
}

// No installed calculation and a calculation without A1 both give nullopt; tests that care about
// the difference also check prepared().
std::optional<Value> installedA1(const FormulaEngine& engine) {
  if (!engine.prepared()) return std::nullopt;
  const CalculatedCell* cell = engine.prepared()->find({"S", {0, 0}});
  if (cell == nullptr) return std::nullopt;
  return cell->value;
}

class FormulaEngineTest : public ::testing::Test {
 protected:
  // The callback hands out book_ as it is at the time of the call, which matters for calculateNow.
  // scheduleCalculation gets its workbook as an argument instead.
  void SetUp() override {
    loop_ = std::make_shared<MainThreadLoop>();
    engine_ = std::make_unique<FormulaEngine>([this] { return book_; },
                                              FormulaEngine::Services{loop_, nullptr, gate_.engine()});
  }
  // The gate is opened first, or a held job would block its thread for good. The loop runs last,
  // so that anything already posted is handled after the engine has gone and while the fixture
  // still exists.
  void TearDown() override {
    gate_.open();  // a running job ends on its own; its engine is gone
    engine_.reset();
    loop_->runPending();
  }

  // Lets every call through and runs the main loop until the engine is idle again.
  bool finish() {
    // The gate is left open afterwards, so a test that wants to hold a further call must close it
    // first.
    gate_.open();
    return loop_->runUntil([&] { return !engine_->nativePending(); }, kHangWait);
  }
  // Runs whatever the main loop receives for a while (results that must be dropped).
  void drain() { loop_->runUntil([] { return false; }, 200ms); }

  // Declared before gate_, which is bound to it, because members are initialised in the order of
  // declaration.
  std::shared_ptr<GatedEngine> gateHolder_ = std::make_shared<GatedEngine>();
  GatedEngine& gate_ = *gateHolder_;
  std::shared_ptr<MainThreadLoop> loop_;
  std::unique_ptr<FormulaEngine> engine_;
  Workbook book_ = bookWithFormula("=0");
  int completions_ = 0;
  FormulaEngine::Completion countCompletion() {
    return [this] { ++completions_; };
  }
};

TEST_F(FormulaEngineTest, ANewerRequestSupersedesTheRunningOne) {
  engine_->scheduleCalculation(bookWithFormula("=1"), countCompletion());
  EXPECT_TRUE(engine_->nativePending());
  EXPECT_TRUE(engine_->isCalculating());
  ASSERT_TRUE(gate_.waitEntered(1));
  // The token is kept from before the second request, since the engine hands out a different one
  // afterwards.
  const CancellationToken first = engine_->calculationToken();

  engine_->scheduleCalculation(bookWithFormula("=2"), countCompletion());
  EXPECT_TRUE(first->isStopped());
  EXPECT_NE(engine_->calculationToken(), first);

  ASSERT_TRUE(finish());
  // The superseded call also passes the opened gate, so the loop runs a little longer to give its
  // result the chance to arrive wrongly. One completion in total shows that the first request's
  // callback was dropped along with its result.
  drain();
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(installedA1(*engine_), Value::text("=2"));
  EXPECT_FALSE(engine_->isCalculating());
  EXPECT_FALSE(engine_->calculationWarning());
}

TEST_F(FormulaEngineTest, CancellingDropsTheRunningResultAndKeepsThePreviousOne) {
  engine_->scheduleCalculation(bookWithFormula("=1"), countCompletion());
  ASSERT_TRUE(finish());
  ASSERT_EQ(installedA1(*engine_), Value::text("=1"));

  // The finish above left the gate open, so without this the second call would run straight
  // through and there would be nothing to cancel.
  gate_.close();
  engine_->scheduleCalculation(bookWithFormula("=2"), countCompletion());
  ASSERT_TRUE(gate_.waitEntered(2));
  engine_->cancelPendingCalculation();
  EXPECT_FALSE(engine_->nativePending());
  EXPECT_FALSE(engine_->isCalculating());
  EXPECT_FALSE(engine_->calculationToken());
  gate_.open();  // the job runs on to its end; its result must be dropped
  drain();
  EXPECT_EQ(gate_.releases(), 2);  // the second call did answer
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(installedA1(*engine_), Value::text("=1"));
}

// With no formulas an empty calculation is installed within the call itself: the old warning goes,
// the native engine is never entered and the completion is not called. A caller cannot rely on the
// completion in this case.
TEST_F(FormulaEngineTest, AWorkbookWithoutFormulasNeedsNoJob) {
  engine_->setCalculationWarning("old warning");
  Sheet values = sheetNamed("S", "S");
  putInputs(values, {{"A1", "12"}});
  engine_->scheduleCalculation(workbookOf({values}), countCompletion());
  ASSERT_TRUE(engine_->prepared());
  EXPECT_TRUE(engine_->prepared()->empty());
  EXPECT_FALSE(engine_->calculationWarning());
  EXPECT_FALSE(engine_->nativePending());
  drain();
  EXPECT_EQ(completions_, 0);
  EXPECT_EQ(gate_.entered(), 0);
}

// An error answer still runs the completion, but leaves no calculation and puts its text in the
// warning. An answer with several warnings installs normally and only the first of them is shown.
TEST_F(FormulaEngineTest, FailuresAndWarningsBecomeTheCalculationWarning) {
  gate_.setAnswer(R"({"error":"Too many cells"})");
  engine_->scheduleCalculation(bookWithFormula("=1"), countCompletion());
  ASSERT_TRUE(finish());
  EXPECT_EQ(completions_, 1);
  EXPECT_FALSE(engine_->prepared());
  EXPECT_EQ(engine_->calculationWarning(), "Too many cells");

  gate_.setAnswer(R"({"cells":[],"warnings":["Circular reference in A1","second"]})");
  engine_->scheduleCalculation(bookWithFormula("=1"), countCompletion());
  ASSERT_TRUE(finish());
  EXPECT_EQ(completions_, 2);
  ASSERT_TRUE(engine_->prepared());
  EXPECT_EQ(engine_->calculationWarning(), "Circular reference in A1");
}

TEST_F(FormulaEngineTest, InvalidateKeepsOrDropsTheCalculation) {
  engine_->scheduleCalculation(bookWithFormula("=1"), countCompletion());
  ASSERT_TRUE(finish());
  // These three are filled by hand to stand for a half-finished evaluation. Invalidating with true
  // empties the cache and the stack but leaves the counter at 4 and the installed calculation in
  // place; with false the calculation goes too.
  engine_->cache[{"S", {0, 0}}] = Value::number(1);
  engine_->stack.push_back({"S", {0, 0}});
  engine_->calculations = 4;

  engine_->invalidate(true);
  EXPECT_TRUE(engine_->cache.empty());
  EXPECT_TRUE(engine_->stack.empty());
  EXPECT_EQ(engine_->calculations, 4);
  EXPECT_TRUE(engine_->prepared());

  engine_->invalidate(false);
  EXPECT_FALSE(engine_->prepared());
  EXPECT_FALSE(engine_->nativePending());
}

TEST_F(FormulaEngineTest, InvalidateKeepingTheCalculationLetsTheRunningJobFinish) {
  engine_->scheduleCalculation(bookWithFormula("=3"), countCompletion());
  ASSERT_TRUE(gate_.waitEntered(1));
  engine_->invalidate(true);
  EXPECT_TRUE(engine_->nativePending());
  ASSERT_TRUE(finish());
  EXPECT_EQ(completions_, 1);
  EXPECT_EQ(installedA1(*engine_), Value::text("=3"));
}

TEST_F(FormulaEngineTest, InvalidateDroppingTheCalculationStopsTheRunningJob) {
  engine_->scheduleCalculation(bookWithFormula("=3"), countCompletion());
  ASSERT_TRUE(gate_.waitEntered(1));
  engine_->invalidate(false);
  EXPECT_FALSE(engine_->nativePending());
  gate_.open();
  drain();
  EXPECT_EQ(completions_, 0);
  EXPECT_FALSE(engine_->prepared());
}

TEST_F(FormulaEngineTest, CalculateNowInstallsOnTheCallingThread) {
  // calculateNow waits for the engine on this thread, so with the gate closed nobody would be left
  // to open it.
  gate_.open();
  book_ = bookWithFormula("=7");
  engine_->cache[{"S", {0, 0}}] = Value::number(1);
  engine_->calculateNow();
  EXPECT_EQ(installedA1(*engine_), Value::text("=7"));
  EXPECT_TRUE(engine_->cache.empty());
  EXPECT_FALSE(engine_->calculationWarning());

  // An unreadable answer removes the result installed above instead of leaving "=7" in place,
  // unlike a cancelled request, which keeps the earlier result.
  gate_.setAnswer("not json");
  engine_->calculateNow();
  EXPECT_FALSE(engine_->prepared());
  EXPECT_EQ(engine_->calculationWarning(), kJSONFormatSentence);
}

TEST_F(FormulaEngineTest, ReleasingTheEngineWhileItCalculatesInstallsNothing) {
  bool completed = false;
  engine_->scheduleCalculation(bookWithFormula("=1"), [&] { completed = true; });
  ASSERT_TRUE(gate_.waitEntered(1));
  // Released while the engine call is still held at the gate: the release does not wait for it.
  engine_.reset();
  // No release yet proves that the reset returned while the call was still held.
  EXPECT_EQ(gate_.releases(), 0);
  gate_.open();
  loop_->runUntil([&] { return gate_.releases() == 1; }, kHangWait);
  drain();
  EXPECT_FALSE(completed);
  EXPECT_EQ(gate_.releases(), 1);
}

TEST(FormulaEngine, WithoutAMainThreadTheCalculationRunsAtOnce) {
  // The case depends on there being no process-wide poster, so this is checked before anything
  // else.
  ASSERT_EQ(mainThreadPoster(), nullptr);
  auto gateHolder = std::make_shared<GatedEngine>();
  GatedEngine& gate = *gateHolder;
  // The calculation runs inside scheduleCalculation on this thread, so the gate has to be open
  // beforehand.
  gate.open();
  FormulaEngine engine([] { return Workbook{}; }, FormulaEngine::Services{nullptr, nullptr, gate.engine()});
  int completions = 0;
  engine.scheduleCalculation(bookWithFormula("=5"), [&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(engine.nativePending());
  EXPECT_EQ(installedA1(engine), Value::text("=5"));

  // Likewise when no worker thread can be had.
  auto loop = std::make_shared<MainThreadLoop>();
  // Here there is a main loop but the queue factory returns null. The completion has run by the
  // time the call returns and the loop has nothing pending, so the result was not posted.
  FormulaEngine threadless([] { return Workbook{}; },
                           FormulaEngine::Services{loop, [] { return std::unique_ptr<SerialQueue>(); }, gate.engine()});
  threadless.scheduleCalculation(bookWithFormula("=6"), [&] { ++completions; });
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(installedA1(threadless), Value::text("=6"));
  EXPECT_EQ(loop->pendingCount(), 0u);
}

TEST(CalculationJob, EndsWithCancellationWhenItsTokenStops) {
  // The outer token stands for one already in force on the calling thread. The job must make its
  // own token the current one during the engine call and bring this one back afterwards.
  auto outer = std::make_shared<OperationCancellation>();
  auto token = std::make_shared<OperationCancellation>();
  CalcEngine engine{[&](const std::uint8_t*, std::size_t) {
                      EXPECT_EQ(currentCancellation(), token);
                      token->stop();  // the user cancels while the engine works
                      // The answer is complete and valid, so the cancelled result comes from the
                      // stopped token alone.
                      return engineText(R"({"cells":[],"warnings":[]})");
                    },
                    [](char* text) { std::free(text); }};
  CancellationScope scope(outer);
  const CalculationJobResult result = runCalculationJob(token, bookWithFormula("=1"), engine);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.snapshot);
  EXPECT_FALSE(result.failure);
  EXPECT_EQ(currentCancellation(), outer);  // put back before the result goes anywhere
}

TEST(CalculationJob, NeverLetsAnExceptionOut) {
  // The exception is thrown inside the engine call and must come out as a failure with a sentence
  // for the user, not as a cancellation.
  CalcEngine throwing{[](const std::uint8_t*, std::size_t) -> char* { throw std::bad_alloc(); },
                      [](char* text) { std::free(text); }};
  const CalculationJobResult result =
      runCalculationJob(std::make_shared<OperationCancellation>(), bookWithFormula("=1"), throwing);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->message, kCalculationStoppedSentence);
  EXPECT_FALSE(result.cancelled);
}

}  // namespace
}  // namespace tarnell
