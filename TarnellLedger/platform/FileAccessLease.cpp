/*
 * Keeps one process-wide count of active leases per path, guarded by a mutex. A lease's
 * constructor adds one if its item exists, and its destructor takes one away only if the
 * constructor added it.
 */
#include "platform/FileAccessLease.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace tarnell {

namespace {

struct LeaseRegistry {
  std::mutex lock;
  std::map<std::string, std::size_t> held;  // guarded by lock
};

LeaseRegistry& leaseRegistry() {
  static LeaseRegistry registry;
  return registry;
}

// Links are not resolved: "/a/b/../c" and "/a/c" share a key, but a link and its target count
// apart. A relative path depends on the working folder at each call.
std::string leaseKey(const std::filesystem::path& url) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(url, error);
  if (error) absolute = url;
  return absolute.lexically_normal().string();
}

bool startFileAccess(const std::filesystem::path& url) {
  std::error_code error;
  if (url.empty() || !std::filesystem::exists(url, error)) return false;
  LeaseRegistry& registry = leaseRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  ++registry.held[leaseKey(url)];
  return true;
}

void stopFileAccess(const std::filesystem::path& url) {
  LeaseRegistry& registry = leaseRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  const auto found = registry.held.find(leaseKey(url));
  if (found == registry.held.end()) return;
  // Erasing at zero keeps every stored count at one or more.
  if (--found->second == 0) registry.held.erase(found);
}

}  // namespace

// url_ is declared before active_, so it is already set when startFileAccess reads it.
FileAccessLease::FileAccessLease(std::filesystem::path url) : url_(std::move(url)), active_(startFileAccess(url_)) {}

FileAccessLease::~FileAccessLease() {
  if (active_) stopFileAccess(url_);
}

std::size_t activeFileAccessCount(const std::filesystem::path& url) {
  LeaseRegistry& registry = leaseRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  const auto found = registry.held.find(leaseKey(url));
  return found == registry.held.end() ? 0 : found->second;
}

}  // namespace tarnell
