#include "platform/FileCoordination.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarnell {
namespace fs = std::filesystem;

namespace {

std::mutex registryLock;
// One lock per canonical path, made on first use and kept (a handful of files per session).
std::map<std::string, std::shared_ptr<std::mutex>>& pathLocks() {
  static std::map<std::string, std::shared_ptr<std::mutex>> locks;
  return locks;
}

std::shared_ptr<std::mutex> lockFor(const fs::path& canonical) {
  std::lock_guard<std::mutex> guard(registryLock);
  std::shared_ptr<std::mutex>& slot = pathLocks()[canonical.string()];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// An advisory lock on an existing regular file, released when the object goes. A file that is
// missing or cannot be opened is simply not locked across processes.
//
// A save replaces the file by renaming a new one over its path, so the inode a waiter locked
// may no longer be the file by the time the lock is granted: a process that opens the path
// afterwards locks the new inode without waiting. The lock therefore counts only when the path
// still names the locked inode; otherwise it is let go and taken again on what the path names now.
class AdvisoryLock {
 public:
  explicit AdvisoryLock(const fs::path& path) {
    for (;;) {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
      if (fd_ < 0) return;
      struct stat locked {};
      if (::fstat(fd_, &locked) != 0 || !S_ISREG(locked.st_mode)) {
        release();
        return;
      }
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
      struct stat current {};
      if (::stat(path.c_str(), &current) != 0) {
        release();  // removed while waiting: nothing left to lock
        return;
      }
      if (current.st_dev == locked.st_dev && current.st_ino == locked.st_ino) return;
      release();
    }
  }
  AdvisoryLock(const AdvisoryLock&) = delete;
  AdvisoryLock& operator=(const AdvisoryLock&) = delete;
  ~AdvisoryLock() { release(); }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    fd_ = -1;
  }

  int fd_ = -1;
};

}  // namespace

fs::path canonicalFilePath(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal();
  return resolved.lexically_normal();
}

bool isSameFile(const fs::path& a, const fs::path& b) {
  if (canonicalFilePath(a) == canonicalFilePath(b)) return true;
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::vector<fs::path> coordinationOrder(const std::vector<fs::path>& paths) {
  std::vector<fs::path> ordered;
  for (const fs::path& path : paths) {
    const fs::path canonical = canonicalFilePath(path);
    const bool known = std::any_of(ordered.begin(), ordered.end(),
                                   [&](const fs::path& held) { return held == canonical || isSameFile(held, canonical); });
    if (!known) ordered.push_back(canonical);
  }
  std::sort(ordered.begin(), ordered.end(), [](const fs::path& x, const fs::path& y) { return x.string() < y.string(); });
  return ordered;
}

Outcome<void> coordinateFiles(const std::vector<fs::path>& paths, const std::function<Outcome<void>()>& body) {
  const std::vector<fs::path> ordered = coordinationOrder(paths);
  std::vector<std::unique_lock<std::mutex>> held;
  std::vector<std::unique_ptr<AdvisoryLock>> advisory;
  std::vector<std::shared_ptr<std::mutex>> keep;
  for (const fs::path& path : ordered) {
    keep.push_back(lockFor(path));
    held.emplace_back(*keep.back());
    advisory.push_back(std::make_unique<AdvisoryLock>(path));
  }
  Outcome<void> result = body();
  // Release in the reverse order of taking.
  while (!advisory.empty()) advisory.pop_back();
  while (!held.empty()) held.pop_back();
  return result;
}

}  // namespace tarnell
