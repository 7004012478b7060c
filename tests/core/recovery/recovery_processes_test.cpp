#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "document/ExampleWorkbook.h"
#include "model/Uuid.h"
#include "package-writer/SavePipeline.h"
#include "platform/FileAccess.h"
#include "platform/TaskQueues.h"
#include "platform/TemporaryFolder.h"
#include "protection/PasswordDigest.h"
#include "recovery/LocalRecoveryStore.h"
#include "recovery/RecoveryRecords.h"
#include "corpus_folder.h"
#include "heavy_test.h"
#include "parallel_work.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string processTestPackage(const Workbook& book) {
  Outcome<SharedBytes> encoded = encodeWorkbookPackage(book);
  return encoded ? std::string(packageText(**encoded)) : std::string();
}

// Waits for the child's progress byte, however busy the machine: a child that ends first closes
// the pipe and the wait ends at once; one that hangs meets the test's own time limit.
bool awaitChildByte(int pipe) {
  pollfd wanted{pipe, POLLIN, 0};
  char mark = 0;
  return ::poll(&wanted, 1, -1) == 1 && ::read(pipe, &mark, 1) == 1;
}

// A forked child inherits every lock another thread held at the fork; work an earlier test of
// the shard left on the global queue (a document being let go) is let end first, however long
// a busy machine takes (work that never ends meets the test's own time limit).
bool quietBeforeFork() { return waitForGlobalQueue(std::chrono::hours(1)); }

// Forks a child that runs `body` with the write end of a pipe for its progress bytes and never
// returns; the parent gets the read end.
template <typename Body>
pid_t forkWithProgress(int& progressRead, Body body) {
  int progress[2];
  if (!quietBeforeFork() || ::pipe(progress) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(progress[0]);
    body(progress[1]);
    ::_exit(0);
  }
  ::close(progress[1]);
  progressRead = progress[0];
  return child;
}

// The SHA-256 of a stored file in hexadecimal, read through one small buffer; empty when it
// cannot be read. A test that hashes thousands of copies of a large workbook would otherwise
// spend more on fresh memory for each whole copy than on the hashing.
std::string storedFileDigest(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::array<char, 1 << 16> piece;
  while (in.read(piece.data(), piece.size()) || in.gcount() > 0) {
    if (EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(in.gcount())) != 1) return {};
  }
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (in.bad() || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) return {};
  return sha256Hex(digest);
}

void killAndReap(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

class RecoveryProcesses : public ::testing::Test {
 public:
  void SetUp() override {
    auto made = TemporaryFolder::create("recovery-processes-");
    ASSERT_TRUE(made);
    folder_.emplace(std::move(*made));
    root_ = folder_->path() / "Recovery";
  }
  std::optional<TemporaryFolder> folder_;
  fs::path root_;
};

TARNELL_HEAVY_TEST_F(RecoveryProcesses, ARunningInstancesDraftIsItsOwnUntilTheInstanceIsKilled) {
  const std::string bytes = processTestPackage(makeExampleWorkbook());
  int progress = -1;
  const pid_t child = forkWithProgress(progress, [&](int report) {
    LocalRecoveryStore store(root_);
    if (!store.lockedSaveDraft(newUUIDText(), bytes, recoveryNow(), "Child", std::nullopt, std::nullopt)) ::_exit(3);
    const char mark = 1;
    if (::write(report, &mark, 1) != 1) ::_exit(4);
    for (;;) ::pause();
  });
  ASSERT_GT(child, 0);
  ASSERT_TRUE(awaitChildByte(progress));
  ::close(progress);

  LocalRecoveryStore parent(root_);
  Outcome<std::vector<LocalWorkbookEntry>> all = parent.lockedListEntries(recoveryNow(), std::nullopt, false);
  ASSERT_TRUE(all && all->size() == 1);
  const LocalWorkbookEntry draft = (*all)[0];
  ASSERT_TRUE(draft.sessionID);
  EXPECT_TRUE(parent.isSessionActive(*draft.sessionID));
  Outcome<std::vector<LocalWorkbookEntry>> offered = parent.lockedListEntries(recoveryNow(), std::nullopt, true);
  ASSERT_TRUE(offered);
  EXPECT_TRUE(offered->empty());
  Outcome<void> claimed = parent.lockedClaimOwnership(draft.id, newUUIDText());
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().message, "This recovery copy is already owned by another open workbook.");
  EXPECT_TRUE(fs::exists(root_ / "Sessions" / (*draft.sessionID + ".lock")));

  killAndReap(child);
  EXPECT_FALSE(parent.isSessionActive(*draft.sessionID));
  offered = parent.lockedListEntries(recoveryNow(), std::nullopt, true);
  ASSERT_TRUE(offered);
  ASSERT_EQ(offered->size(), 1u);
  EXPECT_EQ((*offered)[0].id, draft.id);
  EXPECT_TRUE(parent.lockedClaimOwnership(draft.id, newUUIDText()));
}

TARNELL_HEAVY_TEST_F(RecoveryProcesses, TwoInstancesWritingAtOnceLoseNothing) {
  constexpr int kRounds = 200;  // each round flushes several files to the disk
  const std::string first = processTestPackage(makeExampleWorkbook());
  const std::string second = processTestPackage(newWorkbook());
  const auto writer = [&](int which) -> pid_t {
    if (!quietBeforeFork()) return -1;
    const pid_t child = ::fork();
    if (child != 0) return child;
    LocalRecoveryStore store(root_);
    const std::string owner = newUUIDText();
    const fs::path file = folder_->path() / ("book" + std::to_string(which) + ".xlsx");
    // The store waits a bounded time for its lock, and a busy machine may keep the other writer
    // and the reader in it longer: the operation is then refused with its sentence and the store
    // left as it was, which a document shows in its status until its next copy goes through. The
    // writer makes the same round again, as that next copy; anything else ends it.
    const auto untilStored = [](const auto& operation) {
      Outcome<void> done = operation();
      while (!done && done.error().message == recovery_messages::kNotLocked) done = operation();
      if (!done) std::fprintf(stderr, "%s\n", done.error().message.c_str());
      return static_cast<bool>(done);
    };
    for (int round = 0; round < kRounds; ++round) {
      const std::string& bytes = round % 2 ? first : second;
      if (!untilStored([&] {
            return store.lockedSaveDraft(owner, bytes, recoveryNow(), "Draft", std::nullopt, std::nullopt);
          }))
        ::_exit(3);
      if (!untilStored([&] { return store.lockedRetainVersion(file, bytes, "book.xlsx"); })) ::_exit(4);
    }
    ::_exit(0);
  };
  const pid_t a = writer(1);
  const pid_t b = writer(2);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  LocalRecoveryStore reader(root_);
  for (int look = 0; look < 50; ++look) {
    Outcome<std::vector<LocalWorkbookEntry>> listed = reader.lockedListEntries(recoveryNow(), std::nullopt, false);
    // Two writers flushing without pause may hold the lock past the reader's bound (slow disks,
    // sanitizer builds): that look is refused with its sentence. Whatever is listed must be whole.
    if (!listed) {
      EXPECT_EQ(listed.error().message, "Local recovery storage could not be locked.");
      continue;
    }
    std::set<std::string> owners;
    for (const LocalWorkbookEntry& entry : *listed) {
      if (entry.kind == LocalWorkbookEntry::Kind::draft) {
        EXPECT_TRUE(owners.insert(*entry.ownerID).second);
      }
    }
  }
  for (pid_t child : {a, b}) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Outcome<std::vector<LocalWorkbookEntry>> listed = reader.lockedListEntries(recoveryNow(), std::nullopt, false);
  ASSERT_TRUE(listed);
  int drafts = 0;
  int versions = 0;
  for (const LocalWorkbookEntry& entry : *listed) {
    if (entry.kind == LocalWorkbookEntry::Kind::draft) {
      ++drafts;
    } else {
      ++versions;
    }
    Outcome<std::string> stored = readFileBytes(root_ / "Items" / entry.id / "Workbook.xlsx", 60'000'000);
    ASSERT_TRUE(stored);
    EXPECT_EQ(sha256Hex(*stored), entry.digest);
  }
  // Each instance's last draft survives its end; each file keeps its alternating versions.
  EXPECT_EQ(drafts, 2);
  EXPECT_EQ(versions, 2 * 20);
  EXPECT_TRUE(!fs::exists(root_ / "Staging") || fs::is_empty(root_ / "Staging"));
}

TARNELL_HEAVY_TEST_F(RecoveryProcesses, AKilledWriterAlwaysLeavesTheNewestCompleteCopy) {
  const fs::path large = fs::path(TARNELL_CORPUS_DIR).parent_path().parent_path() / "bench" / "w196k.xlsx";
  if (!fs::is_regular_file(large)) GTEST_SKIP() << "The shared workload w196k.xlsx is absent.";
  Outcome<std::string> largeBytes = readFileBytes(large, 60'000'000);
  ASSERT_TRUE(largeBytes);
  const std::string small = processTestPackage(makeExampleWorkbook());
  const std::string largeDigest = sha256Hex(*largeBytes);
  const std::string smallDigest = sha256Hex(small);
  std::mt19937 random(46);
  // Every killed writer's copies stay, so the list grows with each kill: a stored workbook is
  // hashed again only when its file changed since it was last hashed.
  std::map<std::string, std::pair<fs::file_time_type, std::string>> hashed;
  for (int kill = 0; kill < 100; ++kill) {
    int progress = -1;
    const pid_t child = forkWithProgress(progress, [&](int report) {
      LocalRecoveryStore store(root_);
      const std::string largeOwner = newUUIDText();
      const std::string smallOwner = newUUIDText();
      const char mark = 1;
      for (;;) {
        if (!store.lockedSaveDraft(largeOwner, *largeBytes, recoveryNow(), "Large", std::nullopt, std::nullopt)) ::_exit(3);
        if (!store.lockedSaveDraft(smallOwner, small, recoveryNow(), "Small", std::nullopt, std::nullopt)) ::_exit(4);
        if (::write(report, &mark, 1) != 1) ::_exit(5);
      }
    });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(awaitChildByte(progress)) << kill;
    // Somewhere inside a later write, by the child's own pace.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
    killAndReap(child);
    ::close(progress);

    LocalRecoveryStore fresh(root_);
    Outcome<std::vector<LocalWorkbookEntry>> offered = fresh.lockedListEntries(recoveryNow(), std::nullopt, true);
    ASSERT_TRUE(offered) << offered.error().message;
    ASSERT_FALSE(offered->empty()) << kill;
    // The copies are hashed several at once.
    const std::vector<std::string> storedDigests = testparallel::eachInParallel<std::string>(
        *offered, [&](const LocalWorkbookEntry& entry, std::string& digest) {
          const fs::path stored = root_ / "Items" / entry.id / "Workbook.xlsx";
          std::error_code error;
          const fs::file_time_type written = fs::last_write_time(stored, error);
          const auto known = hashed.find(entry.id);
          digest = !error && known != hashed.end() && known->second.first == written ? known->second.second
                                                                                     : storedFileDigest(stored);
        });
    for (std::size_t i = 0; i < offered->size(); ++i) {
      std::error_code error;
      const fs::file_time_type written = fs::last_write_time(root_ / "Items" / (*offered)[i].id / "Workbook.xlsx", error);
      if (!error) hashed[(*offered)[i].id] = {written, storedDigests[i]};
    }
    bool sawLarge = false;
    for (std::size_t i = 0; i < offered->size(); ++i) {
      const LocalWorkbookEntry& entry = (*offered)[i];
      EXPECT_EQ(storedDigests[i], entry.digest) << kill << " " << entry.id;
      EXPECT_TRUE(entry.digest == largeDigest || entry.digest == smallDigest) << kill;
      sawLarge = sawLarge || entry.digest == largeDigest;
    }
    EXPECT_TRUE(sawLarge) << kill;  // its first complete copy came before the first progress byte
    EXPECT_TRUE(!fs::exists(root_ / "Staging") || fs::is_empty(root_ / "Staging")) << kill;
    if (kill % 25 == 0) {
      const auto smallEntry = std::find_if(offered->begin(), offered->end(),
                                           [&](const LocalWorkbookEntry& entry) { return entry.digest == smallDigest; });
      if (smallEntry != offered->end()) {
        Outcome<RetainedWorkbook> opened = fresh.lockedOpenRetained(smallEntry->id);
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_EQ(opened->book.sheets.size(), makeExampleWorkbook().sheets.size());
      }
    }
  }
}

TARNELL_HEAVY_TEST_F(RecoveryProcesses, AKilledVersionWriteLeavesEveryListedVersionWhole) {
  // A saving child keeps the file's previous contents as versions, two packages in turn, and is
  // killed at random points; each time the store opens again and lists only whole versions.
  const fs::path url = folder_->path() / "budget.xlsx";
  Workbook other = makeExampleWorkbook();
  Cell changed = other.sheets[0].cellAt(0, 0);
  changed.retype("Changed");
  other.sheets[0].setCell(0, 0, changed);
  const std::string first = processTestPackage(makeExampleWorkbook());
  const std::string second = processTestPackage(other);
  ASSERT_NE(first, second);
  const std::set<std::string> digests{sha256Hex(first), sha256Hex(second)};
  std::mt19937 random(71);
  for (int kill = 0; kill < 100; ++kill) {
    int progress = -1;
    const pid_t child = forkWithProgress(progress, [&](int report) {
      LocalRecoveryStore store(root_);
      const char mark = 1;
      for (int round = 0;; ++round) {
        if (!store.lockedRetainVersionAt(url, round % 2 == 0 ? first : second, recoveryNow(), "Budget")) ::_exit(3);
        if (::write(report, &mark, 1) != 1) ::_exit(5);
      }
    });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(awaitChildByte(progress)) << kill;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20'000)(random)));
    killAndReap(child);
    ::close(progress);

    LocalRecoveryStore fresh(root_);
    Outcome<std::vector<LocalWorkbookEntry>> listed = fresh.lockedListEntries(recoveryNow(), url, false);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_FALSE(listed->empty()) << kill;  // the first version was whole before the first progress byte
    for (const LocalWorkbookEntry& entry : *listed) {
      Outcome<std::string> stored = readFileBytes(root_ / "Items" / entry.id / "Workbook.xlsx", 60'000'000);
      ASSERT_TRUE(stored) << kill;
      EXPECT_EQ(sha256Hex(*stored), entry.digest) << kill;
      EXPECT_TRUE(digests.contains(entry.digest)) << kill;
    }
    EXPECT_TRUE(!fs::exists(root_ / "Staging") || fs::is_empty(root_ / "Staging")) << kill;
  }
}

}  // namespace
}  // namespace tarnell
