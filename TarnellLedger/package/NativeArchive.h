#pragma once
// The ZIP container reader of workbook packages: our own code on zlib (raw inflate, CRC-32).
//
// Narrow and strict: a single-volume, unencrypted archive of at most 50,000,000 bytes with at
// most 20,000 plainly named members, stored or deflated. Every number read from the file is
// bounds-checked before use and the declared sizes are capped, so a hostile file cannot make
// the reader allocate or decompress without limit. Every failure is one FileError sentence;
// a stopped cancellation token ends the work with UserCancelledError at the next safe point.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

using ByteBuffer = std::vector<std::uint8_t>;
// Package and part bytes are shared, never copied: the archive, its part cache and the
// workbook's source all hold the same buffers.
using SharedBytes = std::shared_ptr<const ByteBuffer>;

// Package or part bytes as the text that parsers, scanners and file writes take (a view, not
// a copy).
inline std::string_view packageText(const ByteBuffer& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

namespace zip_limits {
inline constexpr std::uint64_t kMinimumFileSize = 22;
inline constexpr std::uint64_t kMaximumFileSize = 50'000'000;
inline constexpr std::uint64_t kEndRecordWindow = 22 + 65'535;
inline constexpr std::uint64_t kMaximumMembers = 20'000;
inline constexpr std::uint64_t kMaximumDeclaredTotal = 150'000'000;
inline constexpr std::uint64_t kMaximumMemberSize = 64'000'000;
inline constexpr std::size_t kInflateStep = 65'536;
}  // namespace zip_limits

class NativeArchive {
 public:
  struct Entry {
    std::uint64_t offset = 0;      // of the member's local header
    std::uint64_t compressed = 0;  // final values: ZIP64 extra data already applied
    std::uint64_t size = 0;
    std::uint32_t method = 0;
    std::uint32_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t central = 0;  // of the member's central-directory record
  };

  // Reads the file (at most 50,000,001 bytes of it) and its central directory.
  static Outcome<NativeArchive> open(const std::string& path);
  // Parses a package already in memory; the archive keeps (shares) exactly these bytes.
  static Outcome<NativeArchive> fromBytes(SharedBytes bytes);

  // The package bytes as read.
  const SharedBytes& data() const { return data_; }
  // The member names as written, in central-directory order.
  const std::vector<std::string>& names() const { return names_; }
  // The member of that name (canonically equivalent), else the one whose name differs from it
  // only in case or empty segments, or null.
  const Entry* entry(std::string_view name) const;
  bool contains(std::string_view name) const { return entry(name) != nullptr; }

  // The uncompressed bytes of one member, checked against its declared size and CRC-32.
  Outcome<ByteBuffer> readEntry(std::string_view name) const;
  // The same as text: a large part read to be edited as text is inflated straight into it.
  Outcome<std::string> readEntryText(std::string_view name) const;
  // Checks one member as readEntry does (its data, declared size and CRC-32) without keeping
  // its bytes: a deflated member is inflated in steps of at most 65,536 bytes into one window.
  Outcome<void> checkEntry(std::string_view name) const;

  // The member's data: its compressed bytes (`found->compressed` of them), found through its
  // local header and checked against the file's bounds as readEntry checks them.
  Outcome<const std::uint8_t*> entryData(std::string_view name, const Entry*& found) const;

  // Where the end-of-central-directory record starts (the archive's comment ends the file).
  std::uint64_t endRecord() const { return endRecord_; }

  // The unsigned little-endian number of `width` (1 to 8) bytes at `offset`.
  Outcome<std::uint64_t> checkedOffset(std::uint64_t offset, unsigned width) const;

 private:
  NativeArchive() = default;
  Outcome<void> parse();

  SharedBytes data_;
  std::uint64_t endRecord_ = 0;
  std::vector<std::string> names_;
  std::unordered_map<std::string, Entry> entries_;  // keyed by part_names::lookupKey
  std::unordered_map<std::string, std::string> folded_;  // part_names::collisionKey -> lookupKey, parts only
};

// Raw-deflate decompression of one member into a buffer of its declared size, in steps of at
// most 65,536 bytes of output with a cancellation check before each.
Outcome<ByteBuffer> inflateRawPart(const std::uint8_t* compressed, std::size_t length,
                                   const NativeArchive::Entry& entry);

// The sentences of the reader.
namespace zip_messages {
inline constexpr const char* kBadFileSize = "The Excel archive is empty, damaged or larger than 50 MB.";
inline constexpr const char* kNotSingleArchive = "Use a single, unencrypted Excel ZIP archive.";
inline constexpr const char* kBadZip64Locator = "Invalid Excel ZIP64 directory.";
inline constexpr const char* kBadZip64Offset = "Invalid Excel ZIP64 offset.";
inline constexpr const char* kBadZip64Record = "Invalid Excel ZIP64 record.";
inline constexpr const char* kTooManyParts = "Excel contains too many parts or an invalid ZIP directory.";
inline constexpr const char* kInvalidOffset = "The Excel archive contains an invalid offset.";
inline constexpr const char* kBadEntry = "Invalid Excel ZIP entry.";
inline constexpr const char* kBadPaths = "Excel contains encrypted, duplicate or invalid paths.";
inline constexpr const char* kCollidingNames =
    "This archive contains file names that collide when unpacked. The original workbook remains unchanged.";
inline constexpr const char* kSpecialFile = "Excel archives cannot contain symbolic links or special files.";
inline constexpr const char* kBadExtra = "Invalid Excel ZIP extra data.";
inline constexpr const char* kTruncatedZip64 = "Truncated ZIP64 entry.";
inline constexpr const char* kMultiDisk = "Multi-disk ZIP64 files are unsupported.";
inline constexpr const char* kLimits = "The Excel workbook exceeds its decompression or offset limits.";
inline constexpr const char* kDirectorySize = "Invalid Excel central-directory size.";
inline constexpr const char* kMissingOrLarge = "Missing Excel part or a part exceeds 64 MB: ";
inline constexpr const char* kBadLocalHeader = "Invalid local Excel ZIP header.";
inline constexpr const char* kTruncatedData = "Truncated Excel ZIP data.";
inline constexpr const char* kUnsupportedMethod =
    "This Excel ZIP compression method is unsupported. Standard stored and deflated XLSX parts are supported.";
inline constexpr const char* kInflateInit = "Unable to initialize Excel decompression.";
inline constexpr const char* kExpands = "An Excel part expands beyond its declared size.";
inline constexpr const char* kDamagedDeflate = "Damaged Excel deflate data.";
inline constexpr const char* kWrongSize = "An Excel ZIP part has an incorrect size.";
inline constexpr const char* kBadCrc = "An Excel ZIP part failed its CRC integrity check.";
// A file that cannot be read at all; the system's reason follows.
inline constexpr const char* kUnreadableFile = "The Excel file could not be read: ";
}  // namespace zip_messages

}  // namespace tarnell
