#pragma once
// Private temporary folders that never outlive their owner.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/FileError.h"

namespace tarnell {

// The folder for temporary items: $TMPDIR when it names an existing folder by an absolute
// path, else /tmp.
std::filesystem::path temporaryDirectory();

// Removes a file or a folder with everything in it, without following symbolic links; folders
// inside that were made read-only are opened up first. Errors are ignored.
void removeTemporaryItem(const std::filesystem::path& path) noexcept;

// Removes the private working folders ("tarnell-…-<pid>-XXXXXX") that processes of this user
// left in the temporary directory when they were killed, once those processes no longer run;
// folders of running processes, of other users and anything else are left alone. An empty
// `folder` means temporaryDirectory(). Returns how many were removed.
std::size_t removeAbandonedTemporaryFolders(const std::filesystem::path& folder = {});

// A folder only its owner can enter (mode 0700, whatever the umask), made with a name no other
// process can predict or take first. The folder and everything in it are removed when the
// object is destroyed or `remove` is called, on every path out of the code that made it.
class TemporaryFolder {
 public:
  // Makes "<parent>/<prefix><pid>-XXXXXX"; an empty parent means temporaryDirectory(). The
  // process id in the name lets a later start tell a folder whose owner was killed.
  static Outcome<TemporaryFolder> create(std::string_view prefix, const std::filesystem::path& parent = {});

  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }
  void remove() noexcept;

 private:
  explicit TemporaryFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tarnell
