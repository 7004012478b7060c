#pragma once
// The general pasteboard the copy and paste commands read and write: entries by MIME type,
// written together, and a change count that rises whenever anything replaces the contents
// (this program or another). The window installs the desktop's clipboard; until then (and in
// the command-line runner and tests) a pasteboard in memory serves.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarnell {

inline constexpr const char* kPlainTextMimeType = "text/plain";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Replaces the whole contents with these entries (MIME type to bytes); the change count rises.
  virtual void write(const std::map<std::string, std::string>& entries) = 0;
  // Empties the pasteboard; the change count rises.
  virtual void clear() = 0;
  // The bytes of one type, at most `limit` of them; none when absent or larger than the limit.
  virtual std::optional<std::string> read(std::string_view mimeType, std::size_t limit) const = 0;
  virtual bool has(std::string_view mimeType) const = 0;
  // Holds nothing of any type.
  virtual bool empty() const = 0;
  virtual std::uint64_t changeCount() const = 0;
};

// A pasteboard held in memory, safe from any thread.
class MemoryPasteboard final : public Pasteboard {
 public:
  void write(const std::map<std::string, std::string>& entries) override;
  void clear() override;
  std::optional<std::string> read(std::string_view mimeType, std::size_t limit) const override;
  bool has(std::string_view mimeType) const override;
  bool empty() const override;
  std::uint64_t changeCount() const override;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::uint64_t changes_ = 0;
};

// The pasteboard in use; a memory pasteboard until one is installed. Main thread.
Pasteboard& generalPasteboard();
// Installs the pasteboard (null goes back to a fresh memory pasteboard).
void setGeneralPasteboard(std::shared_ptr<Pasteboard> pasteboard);

}  // namespace tarnell
