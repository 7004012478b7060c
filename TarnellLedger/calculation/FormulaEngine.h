#pragma once
// The calculation front of one workbook: keeps the engine's last result, recalculates in the
// background on its own serial queue so that a newer request always supersedes a running
// one, and holds the caches of the application's own evaluator.
//
// A document's engine is used on the main thread only: every member is read and written
// there, and background results come back through the main-thread poster. A feature that
// calculates a workbook of its own makes a private engine and calls calculateNow on whatever
// thread it runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/OperationCancellation.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "calculation/FormulaParser.h"
#include "calculation/FormulaReadIndex.h"
#include "calculation/FormulaReaders.h"
#include "calculation/IncrementalCalculation.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/ReadIndexBuild.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Workbook.h"
#include "platform/TaskQueues.h"

namespace tarnell {

inline constexpr const char* kCalculationQueueLabel = "local.tarnellledger.calculation";
// What the window shows after the user stopped a calculation.
inline constexpr const char* kCalculationCancelledWarning =
    "Calculation cancelled. Recalculate the workbook to update expanded formulas.";
// A background calculation that failed in an unforeseen way (no memory, for one).
inline constexpr const char* kCalculationStoppedSentence =
    "Calculation engine stopped unexpectedly; workbook contents are intact.";

// How one background calculation ended.
struct CalculationJobResult {
  std::optional<CalculationSnapshot> snapshot;  // finished
  std::optional<FileError> failure;             // failed with a sentence
  bool cancelled = false;                       // its token was stopped at a safe point
  std::optional<std::uint64_t> keptVersion;     // the engine kept its model at this version
  // What edits first ask of a finished result (FormulaEngine::preparedFacts and
  // preparedArrays), found on the calculation's own thread so that the first edit after it
  // does not walk the whole result.
  std::optional<std::pair<ResultFacts, ArrayAreas>> facts;
};

// The work of one background calculation on the thread that runs it: installs `token` for the
// duration (and puts back what was there before returning), calculates, and reports how it
// ended. Never throws.
CalculationJobResult runCalculationJob(const CancellationToken& token, const Workbook& book, const CalcEngine& engine,
                                       const std::optional<KeptModelRequest>& keep = std::nullopt);

class FormulaEngine {
 public:
  using GetBook = std::function<Workbook()>;
  using Completion = std::function<void()>;

  // What the engine runs on; every member may be left empty for the application's own.
  struct Services {
    std::shared_ptr<MainThreadPoster> mainThread;              // empty: mainThreadPoster()
    std::function<std::unique_ptr<SerialQueue>()> makeQueue;  // empty: a worker-thread queue
    CalcEngine engine;                                         // empty: the native engine
  };

  explicit FormulaEngine(GetBook getBook);
  FormulaEngine(GetBook getBook, Services services);
  // Stops a running calculation without waiting for it: the job ends on its own thread and its
  // result is never installed.
  ~FormulaEngine();
  FormulaEngine(const FormulaEngine&) = delete;
  FormulaEngine& operator=(const FormulaEngine&) = delete;

  // Recalculates `book` (the caller's copy) in the background and returns at once. Without a
  // formula to calculate, the result is an empty snapshot at once and `completion` is not
  // called; otherwise a running calculation is superseded, and `completion` runs on the main
  // thread after this request's result has been installed, unless a newer request or a
  // cancellation came first. Without any main-thread poster, or when no worker thread can be
  // started, the calculation runs here and now.
  void scheduleCalculation(Workbook book, Completion completion);
  // Stops and forgets the running background calculation; its result is never installed.
  void cancelPendingCalculation();
  // Calculates getBook()'s workbook on the calling thread and installs the result. Never
  // throws: a failure leaves prepared() empty and its sentence in calculationWarning().
  void calculateNow();
  // Empties the evaluator's caches; unless `keepCalculation`, also cancels the background
  // calculation and drops the last result.
  void invalidate(bool keepCalculation);

  const std::optional<CalculationSnapshot>& prepared() const { return *prepared_; }
  // The last result for a reader on another thread (a save), none without one. The result
  // is never changed while a reader holds it: an edit that comes meanwhile changes a copy.
  std::shared_ptr<const CalculationSnapshot> sharedPrepared() const {
    if (!*prepared_) return nullptr;
    return std::shared_ptr<const CalculationSnapshot>(prepared_, &**prepared_);
  }
  // Hands the last result over to a caller that keeps it alone (a save), leaving none.
  std::optional<CalculationSnapshot> takePrepared() {
    facts_.reset();
    arrays_.reset();
    forgetKeptModel();
    std::optional<CalculationSnapshot> taken = readersHoldPrepared() ? *prepared_ : std::move(*prepared_);
    clearPrepared();
    return taken;
  }
  // Installs a result calculated elsewhere (the document's current one, for a private engine
  // that reads the same workbook).
  void adoptPrepared(std::optional<CalculationSnapshot> snapshot) {
    forgetKeptModel();
    setPrepared(std::move(snapshot));
    facts_.reset();
    arrays_.reset();
    cache.clear();
  }
  // Changes the last result in place (rows or columns that moved, followed by the kept model),
  // which neither makes nor frees an array, so what is known of the result's facts stays (the
  // arrays are found again where there were any, at their new places): when `reshape`
  // answers false, the last result and the kept model are gone.
  bool reshapePrepared(const std::function<bool(CalculationSnapshot&)>& reshape) {
    if (!*prepared_) return false;
    const bool done = reshape(*ownPrepared());
    cache.clear();
    if (arrays_ && !arrays_->areas.empty()) arrays_.reset();
    if (!done) {
      facts_.reset();
      arrays_.reset();
      clearPrepared();
      forgetKeptModel();
    }
    return done;
  }
  // What an edit that keeps the last result must know of it (see ResultFacts): found with
  // the result, or once per result when first asked.
  const ResultFacts& preparedFacts() const {
    if (!facts_) facts_ = *prepared_ ? resultFacts(**prepared_) : ResultFacts{};
    return *facts_;
  }
  // The arrays of the last result, found with the result, or once per result when first asked.
  const ArrayAreas& preparedArrays() const {
    if (!arrays_) arrays_ = *prepared_ ? arrayAreas(**prepared_) : ArrayAreas{};
    return *arrays_;
  }
  // The arrays of the last result when they are known already (no walk of the result).
  const ArrayAreas* knownPreparedArrays() const { return *prepared_ && arrays_ ? &*arrays_ : nullptr; }
  // Applies an edit's recalculated cells to the last result. A patch never makes or frees an
  // array, so what is known of the result's arrays stays. Unless the patch came from the
  // engine's kept model, that model no longer stands for the result.
  void patchPrepared(SnapshotPatch patch, bool fromKeptModel = false) {
    if (!*prepared_) return;
    applySnapshotPatch(*ownPrepared(), std::move(patch));
    cache.clear();
    if (!fromKeptModel) forgetKeptModel();
  }

  // Asks the engine to keep the model of every later full calculation, so that edits of
  // constants can be recalculated in it (a document's engine does; private engines do not).
  void keepEngineModels();
  // The engine's kept model of this engine's workbook (see calculation/KeptModelCalls.h): its id
  // (empty when models are not kept), the version that stands for the last result (none when
  // it does not), and the cells changed since that no formula reads (the model has them still).
  const std::string& keptModelID() const { return keptModelID_; }
  const std::optional<std::uint64_t>& keptModelVersion() const { return keptModelVersion_; }
  std::vector<CellKey> keptModelPending;
  // The formula answers the kept model carried along with sorted records instead of
  // recalculating them, counted for tests and benchmarks.
  std::uint64_t answersCarried = 0;
  // The next version for the model, after an edit the engine recalculated in it.
  std::uint64_t nextKeptModelVersion() { return ++keptModelVersions_; }
  void setKeptModelVersion(std::uint64_t version) { keptModelVersion_ = version; }
  // The last result no longer stands for the kept model: the engine's copy goes.
  void forgetKeptModel();
  // The kept model as it stands for the last result and the workbook calculated: none while a
  // calculation runs or when cells changed since have not reached it.
  std::optional<KeptModelRequest> keptModelInUse() const {
    if (!*prepared_ || isCalculating_ || !keptModelVersion_ || !keptModelPending.empty()) return std::nullopt;
    return KeptModelRequest{keptModelID_, *keptModelVersion_};
  }
  const CalcEngine& calcEngine() const { return services_.engine; }
  bool nativePending() const { return nativePending_; }
  bool isCalculating() const { return isCalculating_; }
  const std::optional<std::string>& calculationWarning() const { return calculationWarning_; }
  void setCalculationWarning(std::optional<std::string> warning) { calculationWarning_ = std::move(warning); }
  const CancellationToken& calculationToken() const { return calculationToken_; }

  GetBook getBook;

  // The value of one cell for every reader but the grid: the engine's last result where it
  // has one, else computed here from the formula with the 24 local functions, falling back to
  // the value stored in the file where a formula cannot be computed here. Never gives out the
  // grid's "Calculating…" placeholder. Records the read as a dependency of the formula being
  // evaluated. Never throws: every problem is an error value.
  Value cellValue(const std::string& sheetID, Address address);
  // Reads of many cells in a row (a copy, an export) all see `book`, which must be what getBook
  // gives, instead of asking getBook once per cell.
  class BookScope {
   public:
    BookScope(FormulaEngine& engine, const Workbook& book) : engine_(engine), previous_(engine.evaluationBook_) {
      if (previous_ == nullptr) engine.evaluationBook_ = &book;
    }
    ~BookScope() { engine_.evaluationBook_ = previous_; }
    BookScope(const BookScope&) = delete;
    BookScope& operator=(const BookScope&) = delete;

   private:
    FormulaEngine& engine_;
    const Workbook* previous_;
  };
  // An expression's value read in the given sheet.
  Value evaluate(const Expression& expression, const std::string& sheetID);
  // The id of the editable sheet named `sheetName` (case ignored, first in workbook order), or
  // `currentSheetID` without a name; none when no editable sheet has that name.
  std::optional<std::string> sheetID(const std::optional<std::string>& sheetName, const std::string& currentSheetID);
  // A defined name's parsed formula with the sheet to read it in (the sheet it was reached
  // from), or none for an unknown, recursive or unparsable name.
  std::optional<std::pair<std::string, ExpressionPointer>> evaluateName(const std::string& name,
                                                                       const std::optional<std::string>& sheetName,
                                                                       const std::string& currentSheetID);
  // What an argument contributes to a function: every cell of a range (row by row) or of a
  // name denoting one, else the one value.
  std::vector<Value> rangeValues(const Expression& expression, const std::string& sheetID);
  // One of the 24 local functions; "#NAME?" for any other name, "#UNSUPPORTED!" where the
  // answer would differ from the engine's.
  Value callFunction(const std::string& name, const std::vector<ExpressionPointer>& arguments,
                     const std::string& sheetID);
  // Whether a candidate value satisfies a SUMIF/COUNTIF criterion; none when the criterion is
  // one the local evaluator does not read as the engine does.
  static std::optional<bool> matchesCriterion(const Value& candidate, const Value& criterion);

  // The application evaluator's working state: memoised values, which cells each computed
  // formula read and the reverse, the cells being computed (outermost first), the count of
  // evaluations started (never reset here) and the names being resolved.
  std::unordered_map<CellKey, Value, CellKeyHash> cache;
  std::unordered_map<CellKey, std::unordered_set<CellKey, CellKeyHash>, CellKeyHash> dependencies;
  std::unordered_map<CellKey, std::unordered_set<CellKey, CellKeyHash>, CellKeyHash> dependents;
  std::vector<CellKey> stack;
  std::int64_t calculations = 0;
  std::set<std::string> resolvingNames;

  // The owner's revision of the workbook the last scheduled calculation (finished or running)
  // stands for, and the read index of that workbook's formulas once one was needed. The owner
  // keeps them current across edits the calculation does not need to see; invalidate(false)
  // drops both, and both go with the engine.
  std::optional<std::uint64_t> calculatedRevision;
  std::shared_ptr<const FormulaReadIndex> readIndex;
  // The read index of the owner's revision `readIndexBuild->revision()`, being built on a
  // worker (or built) for an edit to come; the owner drops it once its revision is not the
  // calculation's. invalidate(false) stops it, and so does the engine's end.
  std::unique_ptr<ReadIndexBuild> readIndexBuild;
  // Starts that build for `book`, the owner's revision `revision`, unless one for the
  // revision is under way. Only where calculations run in the background (an event loop to
  // come back to): a tool or test that calculates here and now may end at any moment.
  void buildReadIndexInBackground(const Workbook& book, std::uint64_t revision);
  // Which formulas read each cell, for the owner's revision `readersRevision` of the workbook;
  // made at the first edit that may be recalculated alone, then carried while only cell
  // contents change. Dropped with the engine.
  std::shared_ptr<FormulaReaders> formulaReaders;
  std::optional<std::uint64_t> readersRevision;

 private:
  void install(const CancellationToken& token, CalculationJobResult result, const Completion& completion);
  void installResult(CalculationJobResult result);
  SerialQueue* queue();  // null when no worker thread can be started
  Value evaluateFormulaCell(const CellKey& key, const Cell& cell, const Workbook& book);
  const Sheet* evaluationSheet(const std::string& sheetID);

  // The workbook one top-level cellValue call reads, taken from getBook once for the call.
  const Workbook* evaluationBook_ = nullptr;

  // Whether a reader elsewhere (a save) holds the last result: it must then not change.
  bool readersHoldPrepared() const {
    if (prepared_.use_count() == 1) {
      // A reader that has just let go did its reads before: they are seen as done here.
      std::atomic_thread_fence(std::memory_order_acquire);
      return false;
    }
    return true;
  }
  // The last result to change in place: a copy of its own first while a reader holds it.
  std::optional<CalculationSnapshot>& ownPrepared() {
    if (readersHoldPrepared()) prepared_ = std::make_shared<std::optional<CalculationSnapshot>>(*prepared_);
    return *prepared_;
  }
  // Drops the last result; one a reader holds stays as it is for that reader.
  void clearPrepared() {
    if (readersHoldPrepared()) {
      prepared_ = std::make_shared<std::optional<CalculationSnapshot>>();
    } else {
      prepared_->reset();
    }
  }
  // Replaces the last result; one a reader holds stays as it is for that reader.
  void setPrepared(std::optional<CalculationSnapshot> snapshot) {
    if (readersHoldPrepared()) {
      prepared_ = std::make_shared<std::optional<CalculationSnapshot>>(std::move(snapshot));
    } else {
      *prepared_ = std::move(snapshot);
    }
  }

  Services services_;
  // Never null; shared only with readers of sharedPrepared().
  std::shared_ptr<std::optional<CalculationSnapshot>> prepared_ = std::make_shared<std::optional<CalculationSnapshot>>();
  mutable std::optional<ResultFacts> facts_;  // unknown until asked
  mutable std::optional<ArrayAreas> arrays_;  // unknown until asked
  bool nativePending_ = false;
  bool isCalculating_ = false;
  std::optional<std::string> calculationWarning_;
  CancellationToken calculationToken_;
  // Background results find their engine through this; it dies with the engine, so a result
  // that arrives later finds nothing and is dropped.
  std::shared_ptr<FormulaEngine*> life_;
  std::unique_ptr<SerialQueue> calculationQueue_;  // made on first use, then kept
  std::string keptModelID_;
  std::optional<std::uint64_t> keptModelVersion_;
  std::uint64_t keptModelVersions_ = 0;
  // The keep request of a calculation about to start, when models are kept.
  std::optional<KeptModelRequest> nextKeepRequest();
};

}  // namespace tarnell
