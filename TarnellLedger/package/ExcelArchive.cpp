/*
 * Reads package parts through NativeArchive and adds a byte budget, a cache and XML parsing. Both
 * ways of opening refuse an oversized package before its directory is parsed. partData serves a
 * part from the cache or decompresses it; xmlDocument and the smaller partText reads go through it
 * and so share its running total. Parsing also notes on the archive what form the text was in, and
 * those two flags are not cleared again.
 */
#include "package/ExcelArchive.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/OperationCancellation.h"
#include "common/utf8.h"
#include "package/PackageText.h"
#include "package/PartNames.h"
#include "package/XmlElements.h"

namespace tarnell {

using namespace archive_messages;

Outcome<ExcelArchive> ExcelArchive::open(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return FileError(std::string(zip_messages::kUnreadableFile) + std::generic_category().message(errno) + ".");
  // Tested here so that a file past the limit gets this message, not the general bad-size one of
  // NativeArchive::open. Folders, pipes and devices go on to be refused there.
  if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > zip_limits::kMaximumFileSize)
    return FileError(kFileTooLarge);
  Outcome<NativeArchive> native = NativeArchive::open(path);
  if (!native) return native.error();
  ExcelArchive archive(std::move(native).value());
  archive.path_ = path;
  return archive;
}

Outcome<ExcelArchive> ExcelArchive::fromBytes(SharedBytes bytes) {
  // A null pointer skips this test; NativeArchive takes it as an empty buffer. The path of an
  // archive opened this way stays empty.
  if (bytes && bytes->size() > zip_limits::kMaximumFileSize) return FileError(kFileTooLarge);
  Outcome<NativeArchive> native = NativeArchive::fromBytes(std::move(bytes));
  if (!native) return native.error();
  return ExcelArchive(std::move(native).value());
}

Outcome<SharedBytes> ExcelArchive::partData(std::string_view path) {
  checkCancellation();
  if (!native_.contains(path)) return FileError(std::string(kMissingPart) + std::string(path));
  std::string key = part_names::lookupKey(path);
  if (const auto hit = cached_.find(key); hit != cached_.end()) return hit->second;

  Outcome<ByteBuffer> read = native_.readEntry(path);
  if (!read) return read.error();
  auto bytes = std::make_shared<const ByteBuffer>(std::move(read).value());
  const std::uint64_t length = bytes->size();
  // Counted before the check and kept counted: once over, every later miss is refused too.
  total_ += length;
  if (total_ > archive_limits::kMaximumDecompressed) return FileError(kTooLargeAfterDecompression);

  if (length <= archive_limits::kMaximumCachedBytes) {
    // Drops the oldest parts until the new one fits: with 6,000,000 bytes held and 3,000,000
    // coming, at least 1,000,000 must go. A caller still holding a dropped part keeps its bytes
    // alive.
    while (cachedBytes_ + length > archive_limits::kMaximumCachedBytes && !cacheOrder_.empty()) {
      const auto oldest = cached_.find(cacheOrder_.front());
      cachedBytes_ -= oldest->second->size();
      cached_.erase(oldest);
      cacheOrder_.pop_front();
    }
    // The key is copied into the map before it is moved into the queue. Both must hold the same
    // keys, since eviction uses its lookup untested.
    cached_.emplace(key, bytes);
    cacheOrder_.push_back(std::move(key));
    cachedBytes_ += length;
  }
  return SharedBytes(std::move(bytes));
}

Outcome<std::string> ExcelArchive::partText(std::string_view path) {
  checkCancellation();
  const NativeArchive::Entry* entry = native_.entry(path);
  if (!entry) return FileError(std::string(kMissingPart) + std::string(path));
  if (entry->size <= archive_limits::kMaximumCachedBytes || cached_.count(part_names::lookupKey(path)) != 0) {
    Outcome<SharedBytes> bytes = partData(path);
    if (!bytes) return bytes.error();
    return std::string(packageText(**bytes));
  }
  // Nothing is cached on this path, so a repeated call decompresses the part and counts its size
  // again.
  Outcome<std::string> read = native_.readEntryText(path);
  if (!read) return read.error();
  total_ += read->size();
  if (total_ > archive_limits::kMaximumDecompressed) return FileError(kTooLargeAfterDecompression);
  return read;
}

Outcome<XmlDocument> ExcelArchive::xmlDocument(std::string_view path) {
  Outcome<SharedBytes> bytes = partData(path);
  if (!bytes) return bytes.error();
  return xmlDocumentOf(packageText(**bytes));
}

Outcome<XmlDocument> ExcelArchive::xmlDocumentOf(std::string_view text, XmlByteRange leftOut, bool validUtf8) {
  std::string rest;
  std::string_view parsed = text;
  if (!leftOut.empty()) {
    // For "<a>123</a>" with the range 3 to 6, the parser gets "<a></a>". The string is declared
    // outside this block because the view goes on pointing into it.
    rest.reserve(text.size() - leftOut.size());
    rest.append(text.substr(0, leftOut.begin));
    rest.append(text.substr(leftOut.end));
    parsed = rest;
  }
  Outcome<XmlDocument> document =
      makeXMLDocument(reinterpret_cast<const std::uint8_t*>(parsed.data()), parsed.size());
  if (!document) return document;
  // The bytes left out, parsed as the content of an element of their own, only where they
  // may hold what the two notes below look for.
  const std::string_view omitted = text.substr(leftOut.begin, leftOut.size());
  const auto omittedDocument = [&]() -> std::optional<XmlDocument> {
    // The content may be many sibling elements, so one root is put round them. This tree only
    // serves to set the flags; if it cannot be parsed, they stay as they are and the main document
    // is still returned.
    const std::string wrapped = "<x>" + std::string(omitted) + "</x>";
    Outcome<XmlDocument> content =
        makeXMLDocument(reinterpret_cast<const std::uint8_t*>(wrapped.data()), wrapped.size());
    if (!content) return std::nullopt;
    return std::move(content).value();
  };
  // Both walks run only for a part that may need them: most parts are transitional UTF-8.
  if (text.find(kStrictNamespaceStem) != std::string_view::npos) {
    if (mapStrictNamespaces(document->document())) strictForm_ = true;
    if (omitted.find(kStrictNamespaceStem) != std::string_view::npos) {
      std::optional<XmlDocument> content = omittedDocument();
      if (content && mapStrictNamespaces(content->document())) strictForm_ = true;
    }
  }
  // Text that is not UTF-8 would fail everything that reads it later (the calculation first).
  if (!validUtf8 && !utf8::is_valid(text)) {
    if (repairInvalidUtf8(document->document())) repairedText_ = true;
    if (!utf8::is_valid(omitted)) {
      std::optional<XmlDocument> content = omittedDocument();
      if (content && repairInvalidUtf8(content->document())) repairedText_ = true;
    }
  }
  return document;
}

}  // namespace tarnell
