/*
 * Holds pasteboard entries in memory under a lock, and keeps the pasteboard in use in a static
 * slot that starts with such a memory pasteboard. Each write or clear raises the change count,
 * even if the contents end up the same.
 */
#include "platform/Pasteboard.h"

#include <utility>

namespace tarnell {

void MemoryPasteboard::write(const std::map<std::string, std::string>& entries) {
  std::lock_guard<std::mutex> guard(lock_);
  // Types missing from the new entries must not survive from the last write.
  entries_.clear();
  for (const auto& [type, bytes] : entries) entries_.emplace(type, bytes);
  ++changes_;
}

void MemoryPasteboard::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
  ++changes_;
}

std::optional<std::string> MemoryPasteboard::read(std::string_view mimeType, std::size_t limit) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = entries_.find(mimeType);
  // Exactly `limit` bytes still pass; one more reads as absent, though has() says true.
  if (found == entries_.end() || found->second.size() > limit) return std::nullopt;
  return found->second;
}

bool MemoryPasteboard::has(std::string_view mimeType) const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.find(mimeType) != entries_.end();
}

bool MemoryPasteboard::empty() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entries_.empty();
}

std::uint64_t MemoryPasteboard::changeCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return changes_;
}

namespace {
std::shared_ptr<Pasteboard>& installedPasteboard() {
  static std::shared_ptr<Pasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  return pasteboard;
}
}  // namespace

// The reference owns nothing: fetch it anew after setGeneralPasteboard, which may destroy the old
// object.
Pasteboard& generalPasteboard() { return *installedPasteboard(); }

void setGeneralPasteboard(std::shared_ptr<Pasteboard> pasteboard) {
  // Null never reaches the slot, so generalPasteboard can dereference it unchecked.
  installedPasteboard() = pasteboard ? std::move(pasteboard) : std::make_shared<MemoryPasteboard>();
}

}  // namespace tarnell
