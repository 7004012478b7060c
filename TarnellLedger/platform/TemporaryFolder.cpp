#include "platform/TemporaryFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <vector>

#include "platform/SystemError.h"

namespace tarnell {
namespace fs = std::filesystem;

fs::path temporaryDirectory() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') {
    std::error_code error;
    if (fs::is_directory(tmpdir, error)) return fs::path(tmpdir);
  }
  return fs::path("/tmp");
}

namespace {

// Gives the owner full access to every folder below `root` (not following links), so that a
// normal user can remove folders that something inside made read-only.
void openUpFolders(const fs::path& root) noexcept {
  std::error_code error;
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ::chmod(root.c_str(), (info.st_mode & 07777) | S_IRWXU);
  std::vector<fs::path> pending{root};
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator it(folder, error);
    if (error) continue;
    for (; it != fs::directory_iterator(); it.increment(error)) {
      if (error) break;
      const fs::path& child = it->path();
      if (::lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        ::chmod(child.c_str(), (info.st_mode & 07777) | S_IRWXU);
        pending.push_back(child);
      }
    }
  }
}

}  // namespace

void removeTemporaryItem(const fs::path& path) noexcept {
  if (path.empty()) return;
  try {
    std::error_code error;
    fs::remove_all(path, error);
    if (!error) return;
    openUpFolders(path);
    fs::remove_all(path, error);
  } catch (...) {
    // Allocation failure while walking: the item stays; nothing else can be done here.
  }
}

namespace {

constexpr std::string_view kOwnPrefix = "tarnell-";
constexpr std::size_t kRandomPartLength = 6;  // mkdtemp's XXXXXX

// The process id in a folder name made by TemporaryFolder::create, or 0 when the name is not
// one of ours.
pid_t ownerOfFolderName(std::string_view name) {
  if (name.rfind(kOwnPrefix, 0) != 0 || name.size() < kOwnPrefix.size() + kRandomPartLength + 2) return 0;
  const std::size_t dash = name.size() - kRandomPartLength - 1;
  if (name[dash] != '-') return 0;
  const std::string_view head = name.substr(0, dash);
  const std::size_t start = head.find_last_of('-') + 1;
  if (start <= kOwnPrefix.size() - 1 || start >= head.size()) return 0;
  long long pid = 0;
  for (const char c : head.substr(start)) {
    if (c < '0' || c > '9' || pid > 100'000'000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::size_t removeAbandonedTemporaryFolders(const fs::path& folder) {
  const fs::path base = folder.empty() ? temporaryDirectory() : folder;
  std::size_t removed = 0;
  std::error_code error;
  fs::directory_iterator it(base, error);
  if (error) return 0;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path path = it->path();
    const pid_t owner = ownerOfFolderName(path.filename().string());
    if (owner <= 0 || owner == ::getpid() || processRuns(owner)) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) continue;
    removeTemporaryItem(path);
    ++removed;
  }
  return removed;
}

Outcome<TemporaryFolder> TemporaryFolder::create(std::string_view prefix, const fs::path& parent) {
  const fs::path base = parent.empty() ? temporaryDirectory() : parent;
  std::string pattern = (base / std::string(prefix)).string() + std::to_string(::getpid()) + "-XXXXXX";
  // mkdtemp picks an unused random name and makes the folder with mode 0700 (less any umask
  // bits, which chmod puts back), so no other user can look inside or plant files.
  if (::mkdtemp(pattern.data()) == nullptr)
    return fileErrorFromSystem("A temporary folder could not be created", errno);
  if (::chmod(pattern.c_str(), S_IRWXU) != 0) {
    const int error = errno;
    ::rmdir(pattern.c_str());
    return fileErrorFromSystem("A temporary folder could not be created", error);
  }
  return TemporaryFolder(fs::path(pattern));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TemporaryFolder::~TemporaryFolder() { remove(); }

void TemporaryFolder::remove() noexcept {
  removeTemporaryItem(path_);
  path_.clear();
}

}  // namespace tarnell
