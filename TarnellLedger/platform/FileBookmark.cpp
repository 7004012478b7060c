/*
 * Ties a path to the device and inode it named when chosen, and later checks that it still names
 * them. Making a bookmark takes both numbers from stat; encoding packs them with the path into
 * bytes, which become base64 text. Resolving runs the same steps backwards, then calls stat again
 * and compares.
 */
#include "platform/FileBookmark.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "model/WorkbookJSON.h"

namespace tarnell {

namespace {

constexpr char kBookmarkMagic[4] = {'T', 'L', 'B', '1'};
// 4 bytes of magic and two 8-byte numbers make 20; the path fills the rest, so its length is not
// stored.
constexpr std::size_t kBookmarkHeaderBytes = sizeof(kBookmarkMagic) + 16;

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Starts at the highest byte, so bytes 01 02 followed by six zeros give 0x0201, or 513. The caller
// must ensure that eight bytes exist from offset.
std::uint64_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (int index = 7; index >= 0; --index) value = (value << 8) | bytes[offset + static_cast<std::size_t>(index)];
  return value;
}

}  // namespace

Outcome<FileBookmark> makeFileBookmark(const std::filesystem::path& path) {
  struct stat status {};
  if (path.empty() || !path.is_absolute()) return FileError(kBookmarkInvalid);
  if (::stat(path.c_str(), &status) != 0) {
    return FileError("The selected item could not be read: " + std::string(std::strerror(errno)) + ".");
  }
  return FileBookmark{path.string(), static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

std::vector<std::uint8_t> encodeFileBookmark(const FileBookmark& bookmark) {
  std::vector<std::uint8_t> bytes(std::begin(kBookmarkMagic), std::end(kBookmarkMagic));
  appendLittleEndian(bytes, bookmark.device);
  appendLittleEndian(bytes, bookmark.inode);
  bytes.insert(bytes.end(), bookmark.path.begin(), bookmark.path.end());
  return bytes;
}

Outcome<FileBookmark> decodeFileBookmark(const std::vector<std::uint8_t>& bytes) {
  // A record of exactly 20 bytes has no path and is refused too, so front() below never meets an
  // empty string.
  if (bytes.size() <= kBookmarkHeaderBytes || std::memcmp(bytes.data(), kBookmarkMagic, sizeof(kBookmarkMagic)) != 0) {
    return FileError(kBookmarkInvalid);
  }
  FileBookmark bookmark;
  bookmark.device = readLittleEndian(bytes, sizeof(kBookmarkMagic));
  bookmark.inode = readLittleEndian(bytes, sizeof(kBookmarkMagic) + 8);
  bookmark.path.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kBookmarkHeaderBytes), bytes.end());
  // A NUL would end the path early in stat, so the item checked would differ from the path
  // returned.
  if (bookmark.path.front() != '/' || bookmark.path.find('\0') != std::string::npos) return FileError(kBookmarkInvalid);
  return bookmark;
}

std::string fileBookmarkText(const FileBookmark& bookmark) { return base64Encode(encodeFileBookmark(bookmark)); }

Outcome<std::filesystem::path> resolveFileBookmark(std::string_view base64Text) {
  const std::optional<std::vector<std::uint8_t>> bytes = base64Decode(base64Text);
  if (!bytes) return FileError(kBookmarkInvalid);
  Outcome<FileBookmark> bookmark = decodeFileBookmark(*bytes);
  if (!bookmark) return bookmark.error();
  struct stat status {};
  // Any stat failure counts as stale, a denied folder as much as a deleted item.
  if (::stat(bookmark->path.c_str(), &status) != 0 || static_cast<std::uint64_t>(status.st_dev) != bookmark->device ||
      static_cast<std::uint64_t>(status.st_ino) != bookmark->inode) {
    return FileError(kBookmarkStale);
  }
  return std::filesystem::path(bookmark->path);
}

}  // namespace tarnell
