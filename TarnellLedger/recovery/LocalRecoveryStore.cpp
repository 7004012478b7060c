/*
 * Stores copies of workbooks on the local disk: versions of files and drafts of unsaved work, each
 * in a folder named by a UUID. The methods named locked, and setPolicy, do their work inside
 * withStoreLock, which makes the folders, takes a file lock shared between processes, marks this
 * session as running and finishes interrupted writes; the methods they call rely on that lock. A
 * copy is built in staging and moved into items by one rename, then pruning applies the limits.
 * Lock files held by running sessions tell live drafts from abandoned ones.
 */
#include "recovery/LocalRecoveryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "model/Uuid.h"
#include "package-reader/ExcelImport.h"
#include "package/ExcelArchive.h"
#include "platform/SystemError.h"

namespace tarnell {
namespace {

namespace fs = std::filesystem;

// These names are the layout on disk. loadEntries passes over a folder without the first two, so a
// new name would hide the items already stored.
constexpr const char* kEntryFile = "Entry.json";
constexpr const char* kWorkbookFile = "Workbook.xlsx";
constexpr const char* kCellDraftFile = "Cell Draft.json";
constexpr const char* kPolicyFile = "Policy.json";

FileError recoveryErrno(std::string_view action, int error) { return fileErrorFromSystem(action, error); }

// Closes a descriptor when it goes out of scope.
struct RecoveryDescriptor {
  // -1 means nothing is held, and the destructor then closes nothing.
  int fd = -1;
  explicit RecoveryDescriptor(int descriptor) : fd(descriptor) {}
  ~RecoveryDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  RecoveryDescriptor(const RecoveryDescriptor&) = delete;
  RecoveryDescriptor& operator=(const RecoveryDescriptor&) = delete;
  int release() {
    const int held = fd;
    fd = -1;
    return held;
  }
};

// O_CLOEXEC matters for the locks: a child process that inherited the descriptor would keep the
// lock after this process ended. Without create, a missing file stays missing, which
// isSessionActive reads as an ended session.
int openLockFile(const fs::path& path, bool create) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  return ::open(path.c_str(), flags, 0600);
}

// Folders of the store, with any missing folder on the way, owner only. An existing folder is
// accepted as it is.
Outcome<void> createPrivateDirectory(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return {};
  std::vector<fs::path> missing;
  // Walks up to the first path that exists, then creates from the top down: with only /a present,
  // /a/b/c collects c and b and makes b first. symlink_status counts a dangling link as existing,
  // and the last check then refuses it.
  for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another instance may make the same folder at the same moment;
    // this runs before the store lock is held.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return recoveryErrno("The folder " + quotedFileName(it->string()) + " could not be created", errno);
  }
  if (!fs::is_directory(folder, error))
    return recoveryErrno("The folder " + quotedFileName(folder.string()) + " could not be created", ENOTDIR);
  return {};
}

// Flushing the folder makes a finished rename survive a power loss. It is a best effort: the file
// is already in place, so a failure is not reported.
void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a private file in one step: a new 0600 file beside it, flushed, renamed over it.
Outcome<void> writeRecoveryFile(const fs::path& destination, std::string_view bytes) {
  // The temporary file sits in the destination's folder because rename works only within one file
  // system. Readers then see the whole old file or the whole new one.
  const fs::path temporary = destination.parent_path() / ("." + newUUIDText() + ".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return recoveryErrno("The file " + quotedFileName(destination.string()) + " could not be written", errno);
  std::size_t written = 0;
  int failure = 0;
  while (written < bytes.size()) {
    // write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from what was written.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // The flush comes before the rename. Otherwise a power loss could leave the final name on a file
  // whose bytes never reached the disk.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // close can report a write error too. An earlier failure is kept, since it is the cause.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return recoveryErrno("The file " + quotedFileName(destination.string()) + " could not be written", failure);
  }
  syncFolder(destination.parent_path());
  return {};
}

// A regular file read through a descriptor that never follows a link: nothing when it is a
// link, not a regular file, or larger than `limit`.
struct RecoveryRead {
  std::string bytes;
  bool refused = false;  // a link, not a regular file, or over the limit
};

Outcome<RecoveryRead> readRecoveryFile(const fs::path& path, std::uint64_t limit) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the check for a
  // regular file then refuses the pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return RecoveryRead{{}, true};
    return recoveryErrno("The file " + quotedFileName(path.string()) + " could not be read", errno);
  }
  RecoveryDescriptor held(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return recoveryErrno("The file " + quotedFileName(path.string()) + " could not be read", errno);
  // Type and size come from the open descriptor, not from the path, so they describe the very file
  // that is read even if the name is replaced meanwhile.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > limit) return RecoveryRead{{}, true};
  RecoveryRead read;
  read.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < read.bytes.size()) {
    const ssize_t n = ::read(fd, read.bytes.data() + got, read.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return recoveryErrno("The file " + quotedFileName(path.string()) + " could not be read", errno);
    }
    // The file ended before its stated size. The buffer is cut to what was read, and the caller's
    // own checks judge the content.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  read.bytes.resize(got);
  char extra = 0;
  if (::read(fd, &extra, 1) > 0) return RecoveryRead{{}, true};  // grew past its size
  return read;
}

// The names in a folder ("." and ".." left out), in listing order.
Outcome<std::vector<std::string>> listRecoveryFolder(const fs::path& folder, std::size_t stopAfter = SIZE_MAX) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return recoveryErrno("The folder " + quotedFileName(folder.string()) + " could not be read", errno);
  std::vector<std::string> names;
  while (const dirent* child = ::readdir(dir)) {
    const std::string_view name = child->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    // Up to stopAfter + 1 names come back, so a caller can tell a full folder from an overfull one
    // without listing all of it. With a limit of 10, eleven names mean too many.
    if (names.size() > stopAfter) break;
  }
  ::closedir(dir);
  return names;
}

// lstat looks at the link itself. Any failure counts as missing, and isDirectory is false for a
// link even if it leads to a folder.
bool isLinkOrMissing(const fs::path& path, bool& isDirectory) {
  struct stat info {};
  isDirectory = false;
  if (::lstat(path.c_str(), &info) != 0) return true;
  isDirectory = S_ISDIR(info.st_mode);
  return S_ISLNK(info.st_mode);
}

// remove_all deletes links without following them and treats a missing path as success, so a
// removal can be repeated.
Outcome<void> removeRecoveryTree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) return recoveryErrno("The item " + quotedFileName(path.string()) + " could not be removed", error.value());
  return {};
}

// Waits for the lock until `limit`, so that a stopped instance or a stalled home folder delays
// a save by seconds, never forever. The wait is a blocking lock (the kernel queues waiters, so a
// busy instance cannot starve this one as retried try-locks would be) taken by a helper thread
// on a duplicate of the descriptor; when the limit passes first, the helper releases the lock
// as soon as it gets it.
struct StoreLockWait {
  // Shared by the waiting caller and the helper thread, and kept alive by whichever finishes last.
  // The mutex guards the three flags, so the two sides agree on whether the lock was delivered or
  // given up.
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  bool granted = false;
  bool abandoned = false;
};

bool lockWithin(int fd, std::chrono::milliseconds limit) {
  // The common case takes the lock at once and starts no thread. Only a lock held elsewhere leads
  // to waiting; other errors fail straight away.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) return false;
  // A duplicate shares the open file description, and a flock belongs to that description. A lock
  // the helper gets is therefore held through fd as well, and stays when the helper closes its
  // copy.
  const int waiterFD = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (waiterFD < 0) return false;
  auto wait = std::make_shared<StoreLockWait>();
  std::thread([wait, waiterFD] {
    int result = 0;
    do {
      result = ::flock(waiterFD, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    std::unique_lock<std::mutex> guard(wait->mutex);
    wait->finished = true;
    wait->granted = result == 0;
    // The unlock is explicit because closing this copy would not release the lock while another
    // descriptor of the same description is open.
    if (wait->abandoned && wait->granted) ::flock(waiterFD, LOCK_UN);
    ::close(waiterFD);
    wait->changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> guard(wait->mutex);
  wait->changed.wait_for(guard, limit, [&] { return wait->finished; });
  if (wait->finished) return wait->granted;
  // Set under the mutex after finished was seen false, so a helper that gets the lock later is
  // sure to see it and let go.
  wait->abandoned = true;
  return false;
}

}  // namespace

// Each store object is a session of its own. Its lock file is made on the first withStoreLock, not
// here.
LocalRecoveryStore::LocalRecoveryStore(fs::path root) : root_(std::move(root)), sessionID_(newUUIDText()) {}

LocalRecoveryStore::~LocalRecoveryStore() {
  // Closing the descriptor ends the session: its lock is released, and other instances may then
  // offer its drafts for recovery.
  if (sessionFD_ >= 0) ::close(sessionFD_);
}

fs::path LocalRecoveryStore::defaultRoot(const std::string& applicationID) {
  fs::path data;
  // Only an absolute XDG_DATA_HOME is used; a relative one would make the store depend on the
  // current folder. HOME comes next, then the temporary folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    data = fs::path(home) / ".local" / "share";
  } else {
    data = fs::temp_directory_path();
  }
  return data / "Tarnell Ledger" / (applicationID.empty() ? std::string(kRecoveryApplicationID) : applicationID) /
         "Recovery";
}

std::shared_ptr<LocalRecoveryStore> LocalRecoveryStore::shared() {
  // One store, and so one session, serves the callers of shared in this process. The static is
  // initialised once even when several threads arrive together.
  static const std::shared_ptr<LocalRecoveryStore> store = std::make_shared<LocalRecoveryStore>(defaultRoot());
  return store;
}

// Runs body with the store to itself, across processes and threads. Body must not call
// withStoreLock again: the second open of store.lock has its own description, so it would wait on
// the first until the limit and fail.
Outcome<void> LocalRecoveryStore::withStoreLock(const std::function<Outcome<void>()>& body) {
  for (const fs::path& folder : {root_, items(), sessions()})
    if (Outcome<void> made = createPrivateDirectory(folder); !made) return made;
  const int fd = openLockFile(root_ / "store.lock", true);
  if (fd < 0) return FileError(recovery_messages::kUnavailable);
  RecoveryDescriptor held(fd);
  if (!lockWithin(fd, lockWait_)) return FileError(recovery_messages::kNotLocked);
  // Closing the descriptor releases the lock, on every path below.
  if (sessionFD_ < 0) {
    // The session's lock is taken under the store lock and kept until the object is destroyed.
    // removeStaleSessionFiles also runs under the store lock, so it cannot delete the file between
    // its creation and its locking.
    const int session = openLockFile(sessions() / (sessionID_ + ".lock"), true);
    if (session < 0) return FileError(recovery_messages::kSessionUnprotected);
    if (::flock(session, LOCK_EX | LOCK_NB) != 0) {
      ::close(session);
      return FileError(recovery_messages::kSessionUnprotected);
    }
    sessionFD_ = session;
  }
  // Interrupted writes are settled before body runs, so body does not meet half-finished items
  // from an earlier run.
  if (Outcome<void> completed = completeStaging(); !completed) return completed;
  return body();
}

// Asks the kernel instead of trusting a record: a running session holds an exclusive lock on its
// file, and the lock vanishes even if the process crashes. The id is checked first because it
// becomes part of a path.
bool LocalRecoveryStore::isSessionActive(const std::string& sessionID) const {
  if (!isUUIDText(sessionID)) return false;
  if (sessionID == sessionID_) return true;
  const int fd = openLockFile(sessions() / (sessionID + ".lock"), false);
  // A missing file means the session ended. Any other failure counts as running, so that a draft
  // in use is not offered to someone else.
  if (fd < 0) return errno != ENOENT;
  RecoveryDescriptor held(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;  // nobody holds it: ended; closing releases it
  return true;
}

// Blocks without a time limit until the other session ends. Called inside withStoreLock it would
// hold up the other instances for as long. It returns at once for an invalid id, for this session,
// or when the file cannot be opened.
void LocalRecoveryStore::awaitSessionEnd(const std::string& sessionID) const {
  if (!isUUIDText(sessionID) || sessionID == sessionID_) return;
  const int fd = openLockFile(sessions() / (sessionID + ".lock"), false);
  if (fd < 0) return;
  RecoveryDescriptor held(fd);
  // A shared lock is granted once the session's own exclusive one is gone; closing releases it.
  int result = 0;
  do {
    // The lock is shared so that several waiters can be let through together instead of one after
    // another.
    result = ::flock(fd, LOCK_SH);
  } while (result != 0 && errno == EINTR);
}

// Lists the other sessions that still run and own a draft. This session is left out, as are
// versions and drafts without a session.
Outcome<std::vector<std::string>> LocalRecoveryStore::lockedRunningDraftSessions() {
  std::vector<std::string> running;
  Outcome<void> done = withStoreLock([&]() -> Outcome<void> {
    Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
    if (!entries) return entries.error();
    std::set<std::string> seen;
    for (const LocalWorkbookEntry& entry : *entries) {
      if (entry.kind != LocalWorkbookEntry::Kind::draft || !entry.sessionID || *entry.sessionID == sessionID_) continue;
      // Inserting into seen first means a session with several drafts is probed and listed once.
      if (seen.insert(*entry.sessionID).second && isSessionActive(*entry.sessionID)) running.push_back(*entry.sessionID);
    }
    return {};
  });
  if (!done) return done.error();
  return running;
}

// Settles what an interrupted writeCheckpoint left in staging. A folder with a usable workbook is
// given an entry if it lacks one and is moved into items; one without is removed. Names that are
// not UUIDs, and links, are left alone.
Outcome<void> LocalRecoveryStore::completeStaging() {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(staging(), error))) return {};
  Outcome<std::vector<std::string>> children = listRecoveryFolder(staging());
  if (!children) return children.error();
  for (const std::string& name : *children) {
    if (!isUUIDText(name)) continue;
    const fs::path child = staging() / name;
    bool isDirectory = false;
    if (isLinkOrMissing(child, isDirectory)) continue;
    const fs::path workbook = child / kWorkbookFile;
    Outcome<RecoveryRead> read = isDirectory ? readRecoveryFile(workbook, recovery_limits::kMaximumWorkbookBytes)
                                             : Outcome<RecoveryRead>(RecoveryRead{{}, true});
    // "PK" begins a ZIP package, which an .xlsx file is. writeRecoveryFile gives a file its final
    // name only when it is complete, so a half-written workbook does not appear under this name.
    if (!read || read->refused || read->bytes.size() < 2 || read->bytes.compare(0, 2, "PK") != 0) {
      if (Outcome<void> removed = removeRecoveryTree(child); !removed) return removed;
      continue;
    }
    // The write stopped before the entry, so what it held is unknown. It becomes a draft, which
    // pruning does not drop for age. The fresh owner keeps it from competing with another draft,
    // and without a session it counts as recoverable.
    if (!fs::exists(fs::symlink_status(child / kEntryFile, error))) {
      LocalWorkbookEntry entry;
      entry.id = name;
      entry.kind = LocalWorkbookEntry::Kind::draft;
      entry.date = recoveryNow();
      entry.title = recovery_messages::kRecoveredTitle;
      entry.ownerID = newUUIDText();
      entry.digest = sha256Hex(read->bytes);
      entry.bytes = static_cast<std::int64_t>(read->bytes.size());
      entry.hasCellDraft = fs::exists(fs::symlink_status(child / kCellDraftFile, error));
      Outcome<std::string> encoded = encodeEntry(entry);
      if (!encoded) return encoded.error();
      if (Outcome<void> written = writeRecoveryFile(child / kEntryFile, *encoded); !written) return written;
    }
    const fs::path target = items() / name;
    // RENAME_NOREPLACE protects an item already stored under this id. In that case the staged copy
    // is the one that goes.
    if (::renameat2(AT_FDCWD, child.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EEXIST) return recoveryErrno("The recovery copy could not be completed", errno);
      if (Outcome<void> removed = removeRecoveryTree(child); !removed) return removed;
      continue;
    }
    syncFolder(items());
  }
  return {};
}

// Reads the entries, newest first. A folder that fails a check is skipped and neither removed nor
// reported, so one damaged item does not block the rest. Too many items fail the whole call.
Outcome<std::vector<LocalWorkbookEntry>> LocalRecoveryStore::loadEntries() const {
  Outcome<std::vector<std::string>> children = listRecoveryFolder(items(), recovery_limits::kMaximumItems);
  if (!children) return children.error();
  if (children->size() > recovery_limits::kMaximumItems) return FileError(recovery_messages::kTooManyEntries);
  std::vector<LocalWorkbookEntry> entries;
  for (const std::string& name : *children) {
    if (!isUUIDText(name)) continue;
    const fs::path folder = items() / name;
    bool isDirectory = false;
    if (isLinkOrMissing(folder, isDirectory) || !isDirectory) continue;
    Outcome<RecoveryRead> record = readRecoveryFile(folder / kEntryFile, recovery_limits::kMaximumEntryRecord);
    if (!record || record->refused) continue;
    Outcome<LocalWorkbookEntry> entry = decodeEntry(record->bytes);
    // The id must match the folder's name, because later code builds the paths it deletes and
    // rewrites from entry.id.
    if (!entry || entry->id != name) continue;
    if (entry->bytes < 1 || entry->bytes > recovery_limits::kMaximumWorkbookBytes) continue;
    if (entry->title.size() > recovery_limits::kTitleBytesRead || entry->digest.size() != 64) continue;
    struct stat info {};
    // Only the type and size of the workbook are compared here, which avoids reading every file.
    // openRetained checks the digest.
    if (::lstat((folder / kWorkbookFile).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != entry->bytes)
      continue;
    // pruneKeeping dereferences the ownerID of drafts without a test and relies on this check.
    if (entry->kind == LocalWorkbookEntry::Kind::draft && !(entry->ownerID && isUUIDText(*entry->ownerID))) continue;
    entries.push_back(std::move(*entry));
  }
  // The order is more than display: pruneKeeping and retainVersion both take the first match as
  // the newest.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LocalWorkbookEntry& a, const LocalWorkbookEntry& b) { return a.date > b.date; });
  return entries;
}

// A missing file gives the default policy, but an unreadable or out-of-range one is an error.
// Falling back to defaults there could make pruning delete versions the chosen policy keeps.
Outcome<LocalVersionPolicy> LocalRecoveryStore::readPolicy() const {
  const fs::path path = root_ / kPolicyFile;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return LocalVersionPolicy{};
  Outcome<RecoveryRead> read = readRecoveryFile(path, recovery_limits::kMaximumPolicyRecord);
  if (!read) return read.error();
  if (read->refused) return FileError(recovery_messages::kPolicyUnreadable);
  Outcome<LocalVersionPolicy> policy = decodePolicy(read->bytes);
  if (!policy) return policy.error();
  if (!policyInRange(*policy)) return FileError(recovery_messages::kPolicyRange);
  return policy;
}

Outcome<void> LocalRecoveryStore::prune(RecoveryDate now) {
  Outcome<std::vector<LocalWorkbookEntry>> kept = pruneKeeping(now);
  if (!kept) return kept.error();
  return {};
}

// Applies the limits and gives back the entries that stay, still newest first. If a removal fails
// the call stops with an error, and the items already removed stay removed.
Outcome<std::vector<LocalWorkbookEntry>> LocalRecoveryStore::pruneKeeping(RecoveryDate now) {
  Outcome<LocalVersionPolicy> policy = readPolicy();
  if (!policy) return policy.error();
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  std::map<std::string, std::int64_t> versionsPerKey;
  std::int64_t versionBytes = 0;
  std::set<std::string> owners;
  // Dates count in seconds, so 30 days put the cutoff 2,592,000 seconds before now.
  const double versionCutoff = now - static_cast<double>(policy->days) * 86'400.0;
  std::vector<LocalWorkbookEntry> remaining;
  for (LocalWorkbookEntry& entry : *entries) {
    bool keep = false;
    if (entry.kind == LocalWorkbookEntry::Kind::version) {
      std::int64_t& count = versionsPerKey[entry.sourceKey.value_or("")];
      // A version that does not fit the byte budget is dropped without ending the search. With a
      // budget of 100 and sizes 60, 50 and 30 from newest to oldest, 60 and 30 stay, as 60 + 50 is
      // too much and 60 + 30 is not.
      keep = entry.date >= versionCutoff && count < policy->versionsPerFile &&
             versionBytes + entry.bytes <= policy->historyBytes;
      if (keep) {
        ++count;
        versionBytes += entry.bytes;
      }
    } else {
      // A draft is the only copy of work that exists nowhere else, whether its instance runs or
      // ended without saving: it stays, however many others there are and however old, until a
      // newer copy of the same workbook replaces it or the person saves, recovers or discards the
      // work. Only the newest draft of each owner is kept.
      keep = owners.insert(*entry.ownerID).second;
    }
    if (keep) {
      remaining.push_back(std::move(entry));
    } else if (Outcome<void> removed = removeRecoveryTree(items() / entry.id); !removed) {
      return removed.error();
    }
  }
  // Session files are swept last, when it is known which sessions the remaining entries still
  // name.
  if (Outcome<void> swept = removeStaleSessionFiles(remaining); !swept) return swept.error();
  return remaining;
}

// Deletes lock files of ended sessions that no remaining entry names. This session's own file is
// kept too. The caller must hold the store lock, so that no new session can open a file between
// the probe and the unlink.
Outcome<void> LocalRecoveryStore::removeStaleSessionFiles(const std::vector<LocalWorkbookEntry>& remaining) {
  std::set<std::string> named;
  for (const LocalWorkbookEntry& entry : remaining)
    if (entry.sessionID) named.insert(*entry.sessionID);
  Outcome<std::vector<std::string>> children = listRecoveryFolder(sessions());
  if (!children) return children.error();
  for (const std::string& name : *children) {
    const fs::path file(name);
    if (file.extension() != ".lock") continue;
    const std::string id = file.stem().string();
    if (!isUUIDText(id) || named.contains(id) || id == sessionID_) continue;
    const int fd = openLockFile(sessions() / name, false);
    // A file that cannot be opened is left for a later sweep; it does not fail the pruning.
    if (fd < 0) continue;
    RecoveryDescriptor held(fd);
    // Removed only while this process holds its lock: a file whose lock cannot be had for any
    // reason may belong to a running instance.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    if (::unlink((sessions() / name).c_str()) != 0 && errno != ENOENT)
      return recoveryErrno("The session file " + quotedFileName(name) + " could not be removed", errno);
  }
  return {};
}

// Listing also prunes, so it can delete items. With recoverableOnly the source is ignored: the
// result is the drafts without a session or whose session has ended. Otherwise a source narrows
// the list to entries with its key, and no source gives them all.
Outcome<std::vector<LocalWorkbookEntry>> LocalRecoveryStore::listEntries(RecoveryDate now,
                                                                         const std::optional<fs::path>& source,
                                                                         bool recoverableOnly) {
  // The items retention kept are the items as they now stand: nothing else runs inside the lock.
  Outcome<std::vector<LocalWorkbookEntry>> entries = pruneKeeping(now);
  if (!entries) return entries.error();
  std::optional<std::string> key;
  if (source) key = recoverySourceKey(source->string());
  std::vector<LocalWorkbookEntry> chosen;
  for (LocalWorkbookEntry& entry : *entries) {
    bool keep = true;
    if (recoverableOnly) {
      keep = entry.kind == LocalWorkbookEntry::Kind::draft && !(entry.sessionID && isSessionActive(*entry.sessionID));
    } else if (key) {
      keep = entry.sourceKey && *entry.sourceKey == *key;
    }
    if (keep) chosen.push_back(std::move(entry));
  }
  return chosen;
}

// The counts come from the entries that pass loadEntries and the sizes on disk from a walk over
// the whole root, so the two can differ; otherBytes takes up the difference.
Outcome<LocalStorageSummary> LocalRecoveryStore::usageSummary() const {
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  LocalStorageSummary summary;
  for (const LocalWorkbookEntry& entry : *entries) {
    if (entry.kind == LocalWorkbookEntry::Kind::version) {
      ++summary.versions;
      summary.historyBytes += entry.bytes;
    } else {
      ++summary.drafts;
      summary.draftBytes += entry.bytes;
    }
  }
  std::int64_t total = 0;
  std::error_code error;
  fs::recursive_directory_iterator walk(root_, fs::directory_options::skip_permission_denied, error);
  if (!error) {
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      // An error while walking ends the walk and keeps the totals so far, so the summary may come
      // out low rather than fail.
      if (error) break;
      std::error_code statError;
      const fs::file_status status = walk->symlink_status(statError);
      if (statError || !fs::is_regular_file(status)) continue;
      const std::uintmax_t size = walk->file_size(statError);
      const std::int64_t bytes = statError ? 0 : static_cast<std::int64_t>(size);
      total += bytes;
      // Whatever is not a workbook file counts as metadata, including lock files and the policy.
      if (walk->path().filename() != kWorkbookFile) summary.metadataBytes += bytes;
    }
  }
  // What is left is workbook files that no valid entry accounts for. With 105 bytes in total, 80
  // in listed workbooks and 5 of metadata, 20 are other. The floor of 0 covers files that change
  // during the walk.
  summary.otherBytes = std::max<std::int64_t>(0, total - summary.historyBytes - summary.draftBytes - summary.metadataBytes);
  return summary;
}

// Stores one item so that it appears in items whole or not at all. entry.id must be new, and
// entry.bytes must equal the size of bytes, or loadEntries will skip the item. Checks and encoding
// come first, so a refusal there leaves nothing on disk.
Outcome<void> LocalRecoveryStore::writeCheckpoint(const std::string& bytes, const LocalWorkbookEntry& entry,
                                                  const std::optional<RecoveryCellDraft>& cellDraft) {
  if (bytes.size() > static_cast<std::size_t>(recovery_limits::kMaximumWorkbookBytes) || bytes.size() < 2 ||
      bytes.compare(0, 2, "PK") != 0)
    return FileError(recovery_messages::kCheckpointSize);
  if (cellDraft)
    if (Outcome<void> valid = validatePendingDrafts(*cellDraft); !valid) return valid;
  // The package's directory is checked in memory, before anything is written.
  {
    auto shared = std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end());
    Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(shared);
    if (!archive) return archive.error();
    const std::vector<std::string>& names = archive->names();
    // These two parts are required of an Excel workbook package; a ZIP file without them is
    // refused before it can replace a good draft.
    if (std::find(names.begin(), names.end(), "xl/workbook.xml") == names.end() ||
        std::find(names.begin(), names.end(), "[Content_Types].xml") == names.end())
      return FileError(recovery_messages::kCheckpointNotExcel);
  }
  std::optional<std::string> draftText;
  if (cellDraft) {
    Outcome<std::string> encoded = encodeCellDraft(*cellDraft);
    if (!encoded) return encoded.error();
    if (encoded->size() > recovery_limits::kMaximumCellDraftRecord) return FileError(recovery_messages::kCellDraftTooLarge);
    draftText = std::move(*encoded);
  }
  Outcome<std::string> record = encodeEntry(entry);
  if (!record) return record.error();

  if (Outcome<void> made = createPrivateDirectory(staging()); !made) return made;
  const fs::path folder = staging() / entry.id;
  // An existing folder is an error too, so an id used twice cannot mix the files of two items.
  if (::mkdir(folder.c_str(), 0700) != 0)
    return recoveryErrno("The recovery folder " + quotedFileName(entry.id) + " could not be created", errno);
  const auto written = [&]() -> Outcome<void> {
    // The order lets completeStaging recover from a stop at any point: without the workbook the
    // folder is worthless and is removed, while with the workbook but no entry it can still become
    // a draft. The entry therefore comes last.
    if (Outcome<void> ok = writeRecoveryFile(folder / kWorkbookFile, bytes); !ok) return ok;
    if (draftText)
      if (Outcome<void> ok = writeRecoveryFile(folder / kCellDraftFile, *draftText); !ok) return ok;
    if (Outcome<void> ok = writeRecoveryFile(folder / kEntryFile, *record); !ok) return ok;
    const fs::path target = items() / entry.id;
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
      return recoveryErrno("The recovery copy could not be stored", errno);
    // The rename changed both folders, so both are flushed.
    syncFolder(items());
    syncFolder(staging());
    return {};
  }();
  if (!written) {
    std::error_code ignored;
    // The first error is the one reported. If this clean-up fails as well, the next withStoreLock
    // deals with the folder.
    fs::remove_all(folder, ignored);
  }
  return written;
}

// Gives the id of the stored version, or an empty optional when the newest version of this source
// already has the same content.
Outcome<std::optional<std::string>> LocalRecoveryStore::retainVersion(const fs::path& source, const std::string& bytes,
                                                                      RecoveryDate now, const std::string& title) {
  const std::string key = recoverySourceKey(source.string());
  const std::string digest = sha256Hex(bytes);
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  for (const LocalWorkbookEntry& entry : *entries) {
    if (entry.kind != LocalWorkbookEntry::Kind::version || entry.sourceKey != key) continue;
    if (entry.digest == digest) return std::optional<std::string>();
    // Only the newest version of the source is compared. After contents A and then B, saving A
    // again is stored, as it is a new step in the history.
    break;
  }
  Outcome<LocalVersionPolicy> policy = readPolicy();
  if (!policy) return policy.error();
  // Checked before writing, because pruning would delete a version larger than the whole budget
  // right after it was stored.
  if (static_cast<std::int64_t>(bytes.size()) > policy->historyBytes) return FileError(recovery_messages::kHistoryBudget);
  LocalWorkbookEntry entry;
  entry.id = newUUIDText();
  entry.kind = LocalWorkbookEntry::Kind::version;
  entry.date = now;
  entry.title = shortenedRecoveryTitle(title);
  entry.sourcePath = source.string();
  entry.sourceKey = key;
  entry.digest = digest;
  entry.bytes = static_cast<std::int64_t>(bytes.size());
  if (Outcome<void> stored = writeCheckpoint(bytes, entry, std::nullopt); !stored) return stored.error();
  if (Outcome<void> pruned = prune(now); !pruned) return pruned.error();
  return std::optional<std::string>(entry.id);
}

// Stores a new draft beside the owner's older one and lets pruning remove the older, so a complete
// copy exists throughout. This depends on now being later than the older draft's date, since
// pruning keeps the newest by date.
Outcome<void> LocalRecoveryStore::saveRecoveryDraft(const std::string& owner, const std::string& bytes,
                                                    RecoveryDate now, const std::string& title,
                                                    const std::optional<fs::path>& source,
                                                    const std::optional<RecoveryCellDraft>& cellDraft) {
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  // The budget counts this draft and those of other owners in running sessions. The owner's
  // earlier draft is left out because this one replaces it, and drafts of ended sessions do not
  // use up the budget.
  std::int64_t others = 0;
  for (const LocalWorkbookEntry& entry : *entries)
    if (entry.kind == LocalWorkbookEntry::Kind::draft && entry.ownerID != owner && entry.sessionID &&
        isSessionActive(*entry.sessionID))
      others += entry.bytes;
  if (others + static_cast<std::int64_t>(bytes.size()) > recovery_limits::kDraftBudget)
    return FileError(recovery_messages::kDraftBudget);
  LocalWorkbookEntry entry;
  entry.id = newUUIDText();
  entry.kind = LocalWorkbookEntry::Kind::draft;
  entry.date = now;
  entry.title = shortenedRecoveryTitle(title);
  if (source) {
    entry.sourcePath = source->string();
    entry.sourceKey = recoverySourceKey(source->string());
  }
  entry.ownerID = owner;
  entry.sessionID = sessionID_;
  entry.digest = sha256Hex(bytes);
  entry.bytes = static_cast<std::int64_t>(bytes.size());
  entry.hasCellDraft = cellDraft.has_value();
  if (Outcome<void> stored = writeCheckpoint(bytes, entry, cellDraft); !stored) return stored;
  return prune(now);
}

// Removes the owner's drafts written by this session. Versions and drafts of other sessions stay
// even if the owner matches, and finding nothing is a success.
Outcome<void> LocalRecoveryStore::deleteEntry(const std::string& owner) {
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  for (const LocalWorkbookEntry& entry : *entries)
    if (entry.kind == LocalWorkbookEntry::Kind::draft && entry.ownerID == owner && entry.sessionID == sessionID_)
      if (Outcome<void> removed = removeRecoveryTree(items() / entry.id); !removed) return removed;
  return {};
}

// Takes over a draft whose session has ended. The check and the rewrite happen under one store
// lock, so of two instances claiming the same draft the second finds the first one's session
// active and is refused. Only the entry is replaced; the workbook is not touched.
Outcome<void> LocalRecoveryStore::claimOwnership(const std::string& entryID, const std::string& newOwner) {
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  const auto found = std::find_if(entries->begin(), entries->end(), [&](const LocalWorkbookEntry& entry) {
    return entry.id == entryID && entry.kind == LocalWorkbookEntry::Kind::draft;
  });
  if (found == entries->end() || (found->sessionID && isSessionActive(*found->sessionID)))
    return FileError(recovery_messages::kAlreadyOwned);
  LocalWorkbookEntry claimed = *found;
  claimed.ownerID = newOwner;
  claimed.sessionID = sessionID_;
  Outcome<std::string> record = encodeEntry(claimed);
  if (!record) return record.error();
  return writeRecoveryFile(items() / entryID / kEntryFile, *record);
}

Outcome<RetainedWorkbook> LocalRecoveryStore::openRetained(const std::string& entryID) {
  Outcome<std::vector<LocalWorkbookEntry>> entries = loadEntries();
  if (!entries) return entries.error();
  const auto found = std::find_if(entries->begin(), entries->end(),
                                  [&](const LocalWorkbookEntry& entry) { return entry.id == entryID; });
  if (found == entries->end()) return FileError(recovery_messages::kNoLongerAvailable);
  const fs::path folder = items() / entryID;
  Outcome<RecoveryRead> read = readRecoveryFile(folder / kWorkbookFile, recovery_limits::kMaximumWorkbookBytes);
  if (!read) return read.error();
  // The digest catches changes that keep the size, which loadEntries cannot see.
  if (read->refused || sha256Hex(read->bytes) != found->digest) return FileError(recovery_messages::kChangedOutside);
  // Read from memory: the stored workbook is never written to a shared temporary folder.
  auto shared = std::make_shared<const ByteBuffer>(read->bytes.begin(), read->bytes.end());
  ImportOutcome imported = importExcelWorkbook(shared);
  if (!imported) return imported.error().error;
  RetainedWorkbook retained{std::move(*imported), std::nullopt};
  // An entry that promises a cell draft must have a readable one. Otherwise the open fails, so the
  // person is not handed the workbook with that part silently left out.
  if (found->hasCellDraft) {
    Outcome<RecoveryRead> draft = readRecoveryFile(folder / kCellDraftFile, recovery_limits::kMaximumCellDraftRecord);
    if (!draft) return draft.error();
    if (draft->refused) return FileError(recovery_messages::kCellDraftUnreadable);
    Outcome<RecoveryCellDraft> decoded = decodeCellDraft(draft->bytes);
    if (!decoded) return decoded.error();
    if (Outcome<void> valid = validatePendingDrafts(*decoded); !valid) return valid.error();
    retained.cellDraft = std::move(*decoded);
  }
  return retained;
}

// The locked entries.

Outcome<void> LocalRecoveryStore::lockedRetainVersion(const fs::path& url, const std::string& previous,
                                                      const std::string& title) {
  Outcome<std::optional<std::string>> kept = lockedRetainVersionAt(url, previous, recoveryNow(), title);
  if (!kept) return kept.error();
  return {};
}

Outcome<std::optional<std::string>> LocalRecoveryStore::lockedRetainVersionAt(const fs::path& url,
                                                                              const std::string& previous,
                                                                              RecoveryDate now,
                                                                              const std::string& title) {
  // withStoreLock passes on only success or failure, so results leave through a captured local. It
  // is read only after success; the locked methods below that give a value work the same way.
  std::optional<std::string> id;
  Outcome<void> done = withStoreLock([&]() -> Outcome<void> {
    Outcome<std::optional<std::string>> kept = retainVersion(url, previous, now, title);
    if (!kept) return kept.error();
    id = std::move(*kept);
    return {};
  });
  if (!done) return done.error();
  return id;
}

Outcome<void> LocalRecoveryStore::lockedSaveDraft(const std::string& owner, const std::string& bytes, RecoveryDate now,
                                                  const std::string& title, const std::optional<fs::path>& source,
                                                  const std::optional<RecoveryCellDraft>& cellDraft) {
  // The budget check, the write and the pruning run under one lock, so two instances saving
  // together each count what the other has stored.
  return withStoreLock([&] { return saveRecoveryDraft(owner, bytes, now, title, source, cellDraft); });
}

Outcome<void> LocalRecoveryStore::lockedDeleteEntry(const std::string& owner) {
  return withStoreLock([&] { return deleteEntry(owner); });
}

Outcome<void> LocalRecoveryStore::lockedClaimOwnership(const std::string& entryID, const std::string& newOwner) {
  return withStoreLock([&] { return claimOwnership(entryID, newOwner); });
}

Outcome<std::vector<LocalWorkbookEntry>> LocalRecoveryStore::lockedListEntries(RecoveryDate now,
                                                                               const std::optional<fs::path>& source,
                                                                               bool recoverableOnly) {
  std::vector<LocalWorkbookEntry> listed;
  Outcome<void> done = withStoreLock([&]() -> Outcome<void> {
    Outcome<std::vector<LocalWorkbookEntry>> entries = listEntries(now, source, recoverableOnly);
    if (!entries) return entries.error();
    listed = std::move(*entries);
    return {};
  });
  if (!done) return done.error();
  return listed;
}

Outcome<RetainedWorkbook> LocalRecoveryStore::lockedOpenRetained(const std::string& entryID) {
  // Optional because there is no workbook to hold before the read. Success of the locked body
  // means it was filled, so the dereference at the end is sound.
  std::optional<RetainedWorkbook> opened;
  Outcome<void> done = withStoreLock([&]() -> Outcome<void> {
    Outcome<RetainedWorkbook> read = openRetained(entryID);
    if (!read) return read.error();
    opened = std::move(*read);
    return {};
  });
  if (!done) return done.error();
  return std::move(*opened);
}

Outcome<LocalVersionPolicy> LocalRecoveryStore::lockedReadPolicy() {
  LocalVersionPolicy policy;
  Outcome<void> done = withStoreLock([&]() -> Outcome<void> {
    Outcome<LocalVersionPolicy> read = readPolicy();
    if (!read) return read.error();
    policy = *read;
    return {};
  });
  if (!done) return done.error();
  return policy;
}

Outcome<LocalStorageSummary> LocalRecoveryStore::lockedUsageSummary() {
  LocalStorageSummary summary;
  Outcome<void> done = withStoreLock([&]() -> Outcome<void> {
    Outcome<LocalStorageSummary> read = usageSummary();
    if (!read) return read.error();
    summary = *read;
    return {};
  });
  if (!done) return done.error();
  return summary;
}

Outcome<void> LocalRecoveryStore::setPolicy(std::int64_t versionsPerFile, std::int64_t days, std::int64_t historyBytes,
                                            RecoveryDate now) {
  const LocalVersionPolicy policy{versionsPerFile, days, historyBytes};
  // The range is tested before the lock is taken, so a refused policy neither waits nor touches
  // the disk.
  if (!policyInRange(policy)) return FileError(recovery_messages::kPolicyRange);
  return withStoreLock([&]() -> Outcome<void> {
    Outcome<std::string> encoded = encodePolicy(policy);
    if (!encoded) return encoded.error();
    if (Outcome<void> written = writeRecoveryFile(root_ / kPolicyFile, *encoded); !written) return written;
    // The new limits apply at once, so lowering them deletes versions in this call. If writing the
    // policy fails, pruning does not run and the old limits stand.
    return prune(now);
  });
}

}  // namespace tarnell
