#pragma once
// The package through which the application reads an .xlsx file: part bytes by package path,
// a small first-in-first-out cache of decoded parts, and a cap on the bytes one opened package
// may decompress. One archive is used by one thread at a time (the job that opened it).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/FileError.h"
#include "package/NativeArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"

namespace tarnell {

namespace archive_limits {
inline constexpr std::uint64_t kMaximumDecompressed = 150'000'000;
inline constexpr std::uint64_t kMaximumCachedBytes = 8'000'000;
}  // namespace archive_limits

namespace archive_messages {
inline constexpr const char* kFileTooLarge = "Excel files are limited to 50 MB in this version.";
inline constexpr const char* kMissingPart = "A required Excel part is missing: ";
inline constexpr const char* kTooLargeAfterDecompression = "The Excel workbook is too large after decompression.";
}  // namespace archive_messages

class ExcelArchive {
 public:
  // Opens a package file. The file is read once; its bytes stay available through packageBytes().
  static Outcome<ExcelArchive> open(const std::string& path);
  // Opens a package already in memory (shared, not copied).
  static Outcome<ExcelArchive> fromBytes(SharedBytes bytes);

  const std::string& path() const { return path_; }
  // The part paths in central-directory order.
  const std::vector<std::string>& names() const { return native_.names(); }
  // Whether the package has that part (canonically equivalent, else differing only in case).
  bool hasPart(std::string_view path) const { return native_.contains(path); }
  // The uncompressed size the package directory records for a part, without reading it.
  std::optional<std::uint64_t> partSize(std::string_view path) const {
    const NativeArchive::Entry* entry = native_.entry(path);
    if (!entry) return std::nullopt;
    return entry->size;
  }
  // Exactly the bytes the archive was parsed from; the workbook's source holds these.
  const SharedBytes& packageBytes() const { return native_.data(); }
  // The container as parsed: its members' places and records.
  const NativeArchive& native() const { return native_; }

  // The bytes of one part, from the cache or decompressed (and then counted and cached).
  Outcome<SharedBytes> partData(std::string_view path);
  // The same bytes as text, for a part about to be edited as text: a part too large for the
  // cache is inflated straight into the text (counted as partData counts it), never into a
  // buffer that would then be copied.
  Outcome<std::string> partText(std::string_view path);
  // The part parsed as an XML document (prefixes, CDATA and whitespace kept; no entities loaded).
  // A part in the Strict form is read with its namespaces mapped to the transitional ones, and
  // text that is not UTF-8 with U+FFFD in place of each ill-formed sequence.
  Outcome<XmlDocument> xmlDocument(std::string_view path);
  // The same for part bytes already read, leaving out the bytes of `leftOut` (the content of a
  // worksheet's sheetData, which its own scanner reads): the Strict form and text that is not
  // UTF-8 are noted as they would be for the whole part. `leftOut` must be content that stands
  // on its own as the content of an element. `validUtf8`: the caller has found the whole part
  // valid UTF-8, which is then not checked again (a large part takes milliseconds).
  Outcome<XmlDocument> xmlDocumentOf(std::string_view part, XmlByteRange leftOut = {}, bool validUtf8 = false);
  // Whether a part parsed so far was in the Strict form.
  bool strictForm() const { return strictForm_; }
  // Whether a part parsed so far held text that is not UTF-8 (read with U+FFFD in its place).
  bool repairedText() const { return repairedText_; }

  // Bytes decompressed so far (every read that missed the cache).
  std::uint64_t decompressedTotal() const { return total_; }
  std::uint64_t cachedBytes() const { return cachedBytes_; }
  // The cached paths, oldest first.
  std::vector<std::string> cachedPaths() const { return {cacheOrder_.begin(), cacheOrder_.end()}; }

 private:
  explicit ExcelArchive(NativeArchive native) : native_(std::move(native)) {}

  std::string path_;
  NativeArchive native_;
  std::uint64_t total_ = 0;
  std::unordered_map<std::string, SharedBytes> cached_;  // keyed by part_names::lookupKey
  std::deque<std::string> cacheOrder_;  // the same keys, oldest first
  std::uint64_t cachedBytes_ = 0;
  bool strictForm_ = false;
  bool repairedText_ = false;
};

}  // namespace tarnell
