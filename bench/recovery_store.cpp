// The local recovery store with the standard workload: a recovery copy of w196k (encoding,
// storing with retention), the main-thread part of a copy (taking the workbook value), keeping
// the replaced file as a version on save, and listing a store of 1,000 items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "document/DirectOpen.h"
#include "document/TarnellDocument.h"
#include "model/Uuid.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "platform/FileAccess.h"
#include "platform/TaskQueues.h"
#include "platform/TemporaryFolder.h"
#include "recovery/LocalRecoveryStore.h"
#include "support/workload_file.h"

namespace {

using namespace tarnell;
namespace fs = std::filesystem;

// The same workload file in two forms: its raw bytes and the workbook imported from it.
struct RecoveryWorkload {
  std::string bytes;
  Workbook book;
};

const std::optional<RecoveryWorkload>& recoveryWorkload() {
  // The static is initialised on the first call, so the file is read and imported once for all
  // benchmarks that use it. A failure is kept as well: after one nullopt, later calls return
  // nullopt without trying again.
  static const std::optional<RecoveryWorkload> workload = []() -> std::optional<RecoveryWorkload> {
    const std::string path = bench::workloadFile(TARNELL_BENCH_WORKLOAD).string();
    Outcome<std::string> bytes = readFileBytes(path, 60'000'000);
    if (!bytes) return std::nullopt;
    ImportOutcome book = importExcelWorkbook(path);
    if (!book) return std::nullopt;
    return RecoveryWorkload{std::move(*bytes), std::move(*book)};
  }();
  return workload;
}

void BM_RecoveryCopyOfW196k(benchmark::State& state) {
  const auto& workload = recoveryWorkload();
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-recovery-");
  if (!workload || !folder) {
    state.SkipWithError("The workload ../shared/bench/w196k.xlsx could not be opened.");
    return;
  }
  // The store lives inside the temporary folder. As the folder is declared first, it is destroyed
  // after the store.
  LocalRecoveryStore store(folder->path() / "Recovery");
  // One owner serves all iterations, so each round saves a draft for the same owner instead of
  // starting a new one.
  const std::string owner = newUUIDText();
  for (auto _ : state) {
    SaveOptions options;
    options.importer = importSavedPackage;
    // Encoding runs again in every iteration, so the measured time covers both the encoding and
    // the storing that follows.
    Outcome<SharedBytes> bytes = encodeWorkbookPackage(workload->book, options);
    if (!bytes) {
      state.SkipWithError(bytes.error().message.c_str());
      return;
    }
    // The encoded package is copied into a string for the call, and that copy is part of the
    // timing too.
    Outcome<void> stored =
        store.lockedSaveDraft(owner, std::string(packageText(**bytes)), recoveryNow(), "w196k.xlsx", std::nullopt, std::nullopt);
    if (!stored) {
      state.SkipWithError(stored.error().message.c_str());
      return;
    }
  }
}
// The iteration count is fixed at five, so the library does not repeat this slow body until its
// usual minimum time is reached.
BENCHMARK(BM_RecoveryCopyOfW196k)->Unit(benchmark::kMillisecond)->Iterations(5);

// What a copy does on the main thread: the workbook value it hands to the encoding queue.
void BM_RecoveryCopyMainThreadPart(benchmark::State& state) {
  const auto& workload = recoveryWorkload();
  if (!workload) {
    state.SkipWithError("The workload ../shared/bench/w196k.xlsx could not be opened.");
    return;
  }
  for (auto _ : state) {
    // The copy goes out of scope at the end of each round, so the time includes destroying it as
    // well as making it.
    Workbook copy = workload->book;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_RecoveryCopyMainThreadPart)->Unit(benchmark::kMillisecond);

// Keeping the file a save replaces, alternating two contents so that each one is stored.
void BM_KeepVersionOfW196k(benchmark::State& state) {
  const auto& workload = recoveryWorkload();
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-recovery-");
  if (!workload || !folder) {
    state.SkipWithError("The workload ../shared/bench/w196k.xlsx could not be opened.");
    return;
  }
  // The second content is the same workbook encoded anew. This happens before the loop, so only
  // the retention is timed.
  Outcome<SharedBytes> other = encodeWorkbookPackage(workload->book);
  if (!other) {
    state.SkipWithError(other.error().message.c_str());
    return;
  }
  // Index 0 holds the bytes of the workload file and index 1 the newly encoded package.
  const std::string contents[2] = {workload->bytes, std::string(packageText(**other))};
  LocalRecoveryStore store(folder->path() / "Recovery");
  const fs::path file = folder->path() / "w196k.xlsx";
  int round = 0;
  for (auto _ : state) {
    // Even rounds pass the file's own bytes and odd rounds the encoded package. Rounds 0, 1 and 2
    // use contents 0, 1 and 0, so a round never hands over the same content as the one before it,
    // and ten iterations pass each content five times.
    Outcome<void> kept = store.lockedRetainVersion(file, contents[round++ % 2], "w196k.xlsx");
    if (!kept) {
      state.SkipWithError(kept.error().message.c_str());
      return;
    }
  }
}
BENCHMARK(BM_KeepVersionOfW196k)->Unit(benchmark::kMillisecond)->Iterations(10);

// Listing (with its retention pass) a store of 1,000 versions of 1,000 files.
void BM_ListThousandItems(benchmark::State& state) {
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-recovery-");
  if (!folder) {
    state.SkipWithError(folder.error().message.c_str());
    return;
  }
  LocalRecoveryStore store(folder->path() / "Recovery");
  // The items below are written straight into the store's folder and not through its own methods,
  // so this call goes first and the run ends here if it fails.
  if (!store.lockedReadPolicy()) {
    state.SkipWithError("The store could not be made.");
    return;
  }
  const RecoveryDate now = recoveryNow();
  for (int i = 0; i < 1'000; ++i) {
    LocalWorkbookEntry entry;
    entry.id = newUUIDText();
    // Each date lies one step before the previous one: entry 0 is dated now and entry 999 is the
    // oldest, at now - 999.
    entry.date = now - i;
    entry.title = "Book " + std::to_string(i);
    // Hashing the index gives each entry a source key of its own, so the entries count as versions
    // of 1,000 different files. The digest below is the same 64 characters for all of them.
    entry.sourceKey = sha256Hex(std::to_string(i));
    entry.digest = std::string(64, 'a');
    entry.bytes = 1'000;
    // The item folder is named after the entry's id, and Entry.json inside it records the same id.
    const fs::path item = store.root() / "Items" / entry.id;
    fs::create_directories(item);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the listing reads the file.
    std::ofstream(item / "Entry.json") << *encodeEntry(entry);
    std::ofstream(item / "Workbook.xlsx").close();
    // The workbook file is created empty and then extended to 1,000 bytes, the size recorded in
    // entry.bytes. It holds no real package; only its presence and size are set up here.
    fs::resize_file(item / "Workbook.xlsx", 1'000);
  }
  for (auto _ : state) {
    Outcome<std::vector<LocalWorkbookEntry>> listed = store.lockedListEntries(recoveryNow(), std::nullopt, false);
    // The listing runs a retention pass, so the count is checked in every round. If items were
    // dropped, later rounds would measure a smaller store.
    if (!listed || listed->size() != 1'000) {
      state.SkipWithError("The listing lost items.");
      return;
    }
  }
}
BENCHMARK(BM_ListThousandItems)->Unit(benchmark::kMillisecond);

// Refresh from File of w196k: the read and import off the main thread and the installation,
// after an edit so that the file's workbook is installed rather than found unchanged.
void BM_RefreshW196kFromFile(benchmark::State& state) {
  const fs::path path = bench::workloadFile(TARNELL_BENCH_WORKLOAD);
  Outcome<TemporaryFolder> folder = TemporaryFolder::create("tarnell-bench-refresh-");
  if (!folder || !fs::exists(path)) {
    state.SkipWithError("The workload ../shared/bench/w196k.xlsx could not be opened.");
    return;
  }
  const fs::path file = folder->path() / "w196k.xlsx";
  // The document opens a copy in the temporary folder, so the shared workload file is not the one
  // being refreshed.
  fs::copy_file(path, file);
  auto loop = std::make_shared<MainThreadLoop>();
  // The poster is installed before the document is opened, so that work posted to the main thread
  // reaches this loop, which the benchmark runs itself. Every way out after this point sets it
  // back to nullptr.
  setMainThreadPoster(loop);
  Outcome<std::shared_ptr<TarnellDocument>> opened = openWorkbookFileDirectly(file);
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    setMainThreadPoster(nullptr);
    return;
  }
  TarnellDocument& document = **opened;
  for (auto _ : state) {
    // The edit is made outside the timing and repeated in every round, because each refresh
    // installs the file's workbook again and so removes the previous edit.
    state.PauseTiming();
    Cell cell = document.book().sheets[0].cellAt(0, 0);
    cell.retype("edited");
    document.applyCellChanges(document.book().sheets[0].id, {{Address{0, 0}, cell}}, "Edit Cell");
    state.ResumeTiming();
    document.refreshFromFile(nullptr);
    // The refresh finishes through work posted to this thread, so the loop is run until the state
    // is idle again, for at most 60 seconds. This wait is inside the timing, as it contains the
    // import and the installation.
    loop->runUntil([&] { return document.refreshState == WorkbookRefreshState::idle; }, std::chrono::seconds(60));
  }
  // The document is closed while the poster is still installed; only then is the poster removed.
  document.close();
  setMainThreadPoster(nullptr);
}
BENCHMARK(BM_RefreshW196kFromFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
