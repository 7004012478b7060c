#pragma once
// Access bookmarks: an opaque record of a chosen item's path, device and inode, carried as
// base64 text between the file-picker helper and the application. Resolving one checks that
// the path still names the very item that was chosen; an item moved, deleted or replaced
// under the same name is reported stale, never silently taken for the new one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

inline constexpr const char* kBookmarkInvalid = "The selected file access data is invalid.";
inline constexpr const char* kBookmarkStale =
    "The selected item was moved or replaced after it was chosen. Choose it again.";

struct FileBookmark {
  std::string path;  // absolute
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileBookmark&) const = default;
};

// The bookmark of an existing item (symbolic links followed), or the system's reason.
Outcome<FileBookmark> makeFileBookmark(const std::filesystem::path& path);

// The record as bytes, and back (fails on anything that is not such a record).
std::vector<std::uint8_t> encodeFileBookmark(const FileBookmark& bookmark);
Outcome<FileBookmark> decodeFileBookmark(const std::vector<std::uint8_t>& bytes);

// Standard base64 with padding and without line breaks, as the protocol carries it.
std::string fileBookmarkText(const FileBookmark& bookmark);

// The path of the bookmarked item when it is still the same one; kBookmarkInvalid for text
// that is not a bookmark, kBookmarkStale for an item that is gone or replaced.
Outcome<std::filesystem::path> resolveFileBookmark(std::string_view base64Text);

}  // namespace tarnell
