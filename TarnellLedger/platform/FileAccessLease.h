#pragma once
// Access held to a file or folder the user chose. Creating a lease starts the access; the
// last reference going away stops it, exactly once. Several leases of one path may live side
// by side, each balancing its own start.
//
// On this system a chosen item needs no grant to be read, so "access" is the process's own
// record of what it holds: a lease is active when its item existed at creation, and the
// registry counts the active leases per path, so that a lease that is never ended, or ended
// twice, shows.
#include <cstddef>
#include <filesystem>
#include <memory>

namespace tarnell {

class FileAccessLease {
 public:
  explicit FileAccessLease(std::filesystem::path url);
  ~FileAccessLease();
  FileAccessLease(const FileAccessLease&) = delete;
  FileAccessLease& operator=(const FileAccessLease&) = delete;

  const std::filesystem::path& url() const { return url_; }
  bool active() const { return active_; }

 private:
  const std::filesystem::path url_;
  const bool active_;
};

using FileAccessLeaseRef = std::shared_ptr<const FileAccessLease>;

inline FileAccessLeaseRef makeFileAccessLease(std::filesystem::path url) {
  return std::make_shared<const FileAccessLease>(std::move(url));
}

// Active leases of a path (standardized) that have not ended. Any thread.
std::size_t activeFileAccessCount(const std::filesystem::path& url);

}  // namespace tarnell
