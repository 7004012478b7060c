#include "platform/TemporaryFolder.h"

#include <cerrno>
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

Outcome<TemporaryFolder> TemporaryFolder::create(std::string_view prefix, const fs::path& parent) {
  const fs::path base = parent.empty() ? temporaryDirectory() : parent;
  std::string pattern = (base / std::string(prefix)).string() + "XXXXXX";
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
