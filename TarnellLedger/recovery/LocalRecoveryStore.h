#pragma once
// The private folder where unsaved work and earlier saves of workbooks are kept, shared by
// every running instance of the user. Every operation opens and locks "store.lock" of its own,
// so operations of all threads and processes run one after the other; each process holds the
// lock of its session file for its whole life, which is how others tell it is running.
//
// root/store.lock, root/Policy.json, root/Sessions/<session>.lock,
// root/Items/<entry>/{Entry.json, Workbook.xlsx, Cell Draft.json}, root/Staging/<entry>/...
// Folders are 0700 and files 0600. Items are built in Staging and moved whole into Items.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "document/DocumentWriteSnapshot.h"
#include "model/Workbook.h"
#include "recovery/RecoveryRecords.h"

namespace tarnell {

struct LocalStorageSummary {
  std::int64_t historyBytes = 0;
  std::int64_t draftBytes = 0;
  std::int64_t metadataBytes = 0;
  std::int64_t otherBytes = 0;
  std::int64_t versions = 0;
  std::int64_t drafts = 0;
  bool operator==(const LocalStorageSummary&) const = default;
};

// A stored workbook read back, with the unfinished cell text kept beside a draft.
struct RetainedWorkbook {
  Workbook book;
  std::optional<RecoveryCellDraft> cellDraft;
};

inline constexpr const char* kRecoveryApplicationID = "local.tarnellledger.app";

class LocalRecoveryStore final : public LocalWorkbookStore {
 public:
  explicit LocalRecoveryStore(std::filesystem::path root);
  ~LocalRecoveryStore() override;
  LocalRecoveryStore(const LocalRecoveryStore&) = delete;
  LocalRecoveryStore& operator=(const LocalRecoveryStore&) = delete;

  // $XDG_DATA_HOME (or ~/.local/share) + "/Tarnell Ledger/" + application id + "/Recovery".
  static std::filesystem::path defaultRoot(const std::string& applicationID = kRecoveryApplicationID);
  // The store of the process, made on first use with the default root.
  static std::shared_ptr<LocalRecoveryStore> shared();

  const std::filesystem::path& root() const { return root_; }
  const std::string& sessionID() const { return sessionID_; }
  // How long an operation waits for another holder of the store lock (5 s).
  void setLockWaitLimit(std::chrono::milliseconds limit) { lockWait_ = limit; }

  // The save path's entry: keeps `previous` as a version of the file at `url`.
  Outcome<void> lockedRetainVersion(const std::filesystem::path& url, const std::string& previous,
                                    const std::string& title) override;
  // The same with the time given; the new entry id, or nothing when the bytes equal the
  // newest version of the file.
  Outcome<std::optional<std::string>> lockedRetainVersionAt(const std::filesystem::path& url,
                                                            const std::string& previous, RecoveryDate now,
                                                            const std::string& title);
  Outcome<void> lockedSaveDraft(const std::string& owner, const std::string& bytes, RecoveryDate now,
                                const std::string& title, const std::optional<std::filesystem::path>& source,
                                const std::optional<RecoveryCellDraft>& cellDraft) override;
  Outcome<void> lockedDeleteEntry(const std::string& owner) override;
  Outcome<void> lockedClaimOwnership(const std::string& entryID, const std::string& newOwner);
  Outcome<std::vector<LocalWorkbookEntry>> lockedListEntries(RecoveryDate now,
                                                             const std::optional<std::filesystem::path>& source,
                                                             bool recoverableOnly);
  Outcome<RetainedWorkbook> lockedOpenRetained(const std::string& entryID);
  Outcome<LocalVersionPolicy> lockedReadPolicy();
  Outcome<LocalStorageSummary> lockedUsageSummary();
  Outcome<void> setPolicy(std::int64_t versionsPerFile, std::int64_t days, std::int64_t historyBytes,
                          RecoveryDate now);

  // Whether the session of that id is running. It counts as ended only when its lock file is
  // gone or a try-lock on it is granted; any other failure counts as running, so that a live
  // instance's work is never taken or deleted. This process's own session is always alive.
  bool isSessionActive(const std::string& sessionID) const;
  // The sessions of other instances that hold drafts and are running now, as far as their locks
  // tell: a killed instance holds its lock until the system has ended it, which may come after
  // another instance has looked.
  Outcome<std::vector<std::string>> lockedRunningDraftSessions();
  // Blocks the calling thread until the session of that id has ended (at once when it has); no
  // store lock is held meanwhile.
  void awaitSessionEnd(const std::string& sessionID) const;

 private:
  // Runs `body` holding the store lock, after the session lock is taken and staging completed.
  Outcome<void> withStoreLock(const std::function<Outcome<void>()>& body);

  Outcome<void> completeStaging();
  Outcome<std::vector<LocalWorkbookEntry>> loadEntries() const;
  Outcome<LocalVersionPolicy> readPolicy() const;
  Outcome<void> prune(RecoveryDate now);
  // Retention, giving the items it kept, newest first.
  Outcome<std::vector<LocalWorkbookEntry>> pruneKeeping(RecoveryDate now);
  Outcome<std::vector<LocalWorkbookEntry>> listEntries(RecoveryDate now,
                                                       const std::optional<std::filesystem::path>& source,
                                                       bool recoverableOnly);
  Outcome<LocalStorageSummary> usageSummary() const;
  Outcome<void> writeCheckpoint(const std::string& bytes, const LocalWorkbookEntry& entry,
                                const std::optional<RecoveryCellDraft>& cellDraft);
  Outcome<std::optional<std::string>> retainVersion(const std::filesystem::path& source, const std::string& bytes,
                                                    RecoveryDate now, const std::string& title);
  Outcome<void> saveRecoveryDraft(const std::string& owner, const std::string& bytes, RecoveryDate now,
                                  const std::string& title, const std::optional<std::filesystem::path>& source,
                                  const std::optional<RecoveryCellDraft>& cellDraft);
  Outcome<void> deleteEntry(const std::string& owner);
  Outcome<void> claimOwnership(const std::string& entryID, const std::string& newOwner);
  Outcome<RetainedWorkbook> openRetained(const std::string& entryID);
  Outcome<void> removeStaleSessionFiles(const std::vector<LocalWorkbookEntry>& remaining);

  std::filesystem::path items() const { return root_ / "Items"; }
  std::filesystem::path sessions() const { return root_ / "Sessions"; }
  std::filesystem::path staging() const { return root_ / "Staging"; }

  const std::filesystem::path root_;
  const std::string sessionID_;
  int sessionFD_ = -1;  // read and written only while the store lock is held
  std::chrono::milliseconds lockWait_{5000};
};

}  // namespace tarnell
