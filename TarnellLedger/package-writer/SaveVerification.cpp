#include "package-writer/SaveVerification.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "common/thread_shares.h"

#include "package-reader/PackageStrings.h"
#include "package-reader/StylesImport.h"
#include "package-reader/WorkbookPart.h"
#include "package/ExcelArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "package-writer/ZlibStreamPool.h"
#include "platform/FileAccess.h"

namespace tarnell {

namespace {

constexpr std::string_view kVerifiedStylesPart = "xl/styles.xml";

bool isXmlPartName(std::string_view name) {
  return name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
}

// Whether a written part is well-formed XML, and has a root. A worksheet's sheetData, nearly
// all of a large sheet, is checked by the scanner the open reads it with, which holds no tree;
// only the rest of the part is parsed, as the open parses it.
Outcome<bool> checkWrittenXmlPart(const SharedBytes& bytes) {
  const std::string_view text = packageText(*bytes);
  if (isPlainUtf8Part(text) && text.find("sheetData") != std::string_view::npos) {
    SheetDataScanner scanner(text);
    if (scanner.skipToEnd()) {
      const XmlByteRange content = scanner.bounds().content();
      std::string rest;
      rest.reserve(text.size() - content.size());
      rest.append(text.substr(0, content.begin)).append(text.substr(content.end));
      return checkXmlPart(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    }
    if (scanner.found()) return FileError(std::string(kUnreadableXmlMessage) + scanner.error() + ".");
  }
  return checkXmlPart(bytes->data(), bytes->size());
}

// What the importer reads before any sheet's cells, and where it finds each sheet: the content
// types, the styles when the save rewrote them, the workbook part, its relationships and the
// sheet list, and every sheet's part through its relationship. A failure carries the
// importer's sentence for the same fault. Parts the save did not rewrite were read when the
// source was opened and keep their bytes; they are not parsed again (`empty` holds the rewritten
// XML parts that have no root element, which the importer refuses as sheets).
Outcome<void> checkWorkbookStructure(ExcelArchive& archive, const std::set<std::string>& rewritten,
                                     const std::set<std::string>& empty) {
  if (Outcome<void> types = checkContentTypes(archive); !types) return types.error();
  if (rewritten.count(std::string(kVerifiedStylesPart)) != 0) {
    Outcome<ImportedStyles> styles = importStyles(archive);
    if (!styles) return styles.error();
  }
  Outcome<XmlDocument> workbook = archive.xmlDocument(kWorkbookPartPath);
  if (!workbook) return workbook.error();
  Outcome<XmlDocument> relationships = archive.xmlDocument(kWorkbookRelationshipsPath);
  if (!relationships) return relationships.error();
  const std::map<std::string, std::string> targets = readRelationshipMap(relationships->root());
  Outcome<std::vector<pugi::xml_node>> sheets = readSheetList(workbook->root());
  if (!sheets) return sheets.error();
  if (Outcome<void> names = checkSheetNames(*sheets); !names) return names.error();
  for (const pugi::xml_node& sheet : *sheets) {
    const Outcome<std::string> path = sheetPartPath(sheet, targets);
    if (!path) return path.error();
    if (!archive.hasPart(*path)) return FileError(std::string(archive_messages::kMissingPart) + *path);
    if (empty.count(*path) != 0) return FileError(kMissingSheetMessage);
  }
  return {};
}

constexpr std::size_t kPieceCheckWindow = 32768;
// zlib's state for one raw inflate stream (about 7 KB) and its 32 KiB window.
constexpr std::size_t kPieceCheckStateBytes = std::size_t(48) << 10;
constexpr std::size_t kPieceCheckOutput = std::size_t(64) << 10;
constexpr unsigned kMostPieceCheckThreads = 8;

// Inflates the compressed bytes [from, to) of a member on their own, primed with the 32 KiB of
// `part` before `begin`, and compares them with `part` up to `end`. A piece that is not the last
// must end exactly at a block boundary on a byte boundary, outside the final block: that is
// where a one-pass inflate of the whole member stands after it, with the same window, so the
// pieces checked one by one are the member checked in one pass. The last must end the stream
// exactly at its last byte.
bool saveVerificationPieceMatches(const std::uint8_t* from, const std::uint8_t* to, std::string_view part,
                                  std::size_t begin, std::size_t end, bool last, ZlibStreamPool& pool,
                                  std::uint8_t* output) {
  z_stream stream{};
  pool.lend(stream);
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  struct Ender {
    z_stream& stream;
    ~Ender() { inflateEnd(&stream); }
  } ender{stream};
  const std::size_t window = std::min(kPieceCheckWindow, begin);
  if (window > 0 && inflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(part.data() + begin - window),
                                         static_cast<uInt>(window)) != Z_OK)
    return false;
  stream.next_in = const_cast<Bytef*>(from);
  stream.avail_in = static_cast<uInt>(to - from);
  std::size_t at = begin;
  for (;;) {
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(kPieceCheckOutput);
    // Block by block, so that the state after the piece's last block can be read.
    const int status = inflate(&stream, Z_BLOCK);
    const std::size_t got = kPieceCheckOutput - stream.avail_out;
    if (got > end - at || std::memcmp(output, part.data() + at, got) != 0) return false;
    at += got;
    if (status == Z_STREAM_END) return last && stream.avail_in == 0 && at == end;
    if (status != Z_OK) return false;
    if (!last && stream.avail_in == 0 && stream.avail_out != 0) {
      // 128: just after a block's end (or a stored block's header); 64: in the final block;
      // below 8: the bits of the last byte not used.
      return at == end && stream.data_type == 128;
    }
    // The last piece goes on past its final block to the stream's end; a call that can make no
    // progress says so (Z_BUF_ERROR) and ends the loop above.
  }
}

}  // namespace

std::optional<CheckedWrittenPart> checkWrittenPartFile(std::string name, const std::filesystem::path& file) {
  Outcome<ByteBuffer> read = readFileByteVector(file, zip_limits::kMaximumMemberSize);
  if (!read) return std::nullopt;
  CheckedWrittenPart checked;
  checked.name = std::move(name);
  checked.bytes = std::make_shared<const ByteBuffer>(std::move(read).value());
  checked.crc = libdeflate_crc32(0, checked.bytes->data(), checked.bytes->size());
  if (isXmlPartName(checked.name)) checked.xml = checkWrittenXmlPart(checked.bytes);
  return checked;
}

bool memberInflatesTo(const NativeArchive& archive, const std::string& name, const CheckedWrittenPart& part) {
  const NativeArchive::Entry* entry = nullptr;
  const Outcome<const std::uint8_t*> data = archive.entryData(name, entry);
  if (!data || !part.bytes || entry->method != 8 || entry->size != part.bytes->size() || entry->crc != part.crc)
    return false;
  const std::vector<DeflatedPieceEnd>& pieces = part.pieces;
  if (pieces.empty() || pieces.back() != DeflatedPieceEnd{entry->compressed, entry->size}) return false;
  for (std::size_t i = 1; i < pieces.size(); ++i)
    if (pieces[i].compressed <= pieces[i - 1].compressed || pieces[i].part <= pieces[i - 1].part) return false;
  if (pieces.front().compressed == 0 || pieces.front().part == 0) return false;

  const std::string_view text = packageText(*part.bytes);
  const unsigned shares = threadShareCount(pieces.size(), 2, kMostPieceCheckThreads);
  struct ShareMemory {
    ZlibStreamPool pool{kPieceCheckStateBytes};
    std::unique_ptr<std::uint8_t[]> output{new std::uint8_t[kPieceCheckOutput]};
  };
  std::vector<ShareMemory> memory;
  try {
    memory.resize(shares);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> matches{true};
  runInThreadShares(shares, [&](unsigned share, bool) {
    ShareMemory& own = memory[share];
    for (std::size_t index = next++; index < pieces.size() && matches; index = next++) {
      const std::uint64_t fromByte = index == 0 ? 0 : pieces[index - 1].compressed;
      const std::uint64_t begin = index == 0 ? 0 : pieces[index - 1].part;
      if (!saveVerificationPieceMatches(*data + fromByte, *data + pieces[index].compressed, text,
                                        static_cast<std::size_t>(begin), static_cast<std::size_t>(pieces[index].part),
                                        index + 1 == pieces.size(), own.pool, own.output.get()))
        matches = false;
    }
  });
  return matches;
}

Outcome<std::vector<std::string>> verifyWrittenPackage(const SharedBytes& result, const SharedBytes& source,
                                                       const std::vector<CheckedWrittenPart>& checked) {
  if (result && result->size() > zip_limits::kMaximumFileSize) return FileError(archive_messages::kFileTooLarge);
  Outcome<ExcelArchive> opened = ExcelArchive::fromBytes(result);
  if (!opened) return std::move(opened).error();
  std::optional<NativeArchive> original;
  if (source && !source->empty()) {
    Outcome<NativeArchive> parsed = NativeArchive::fromBytes(source);
    if (parsed) original = std::move(parsed).value();
  }
  Outcome<NativeArchive> written = NativeArchive::fromBytes(result);
  if (!written) return std::move(written).error();
  std::vector<std::string> rewritten;
  std::set<std::string> rewrittenNames;
  std::set<std::string> empty;
  for (const std::string& name : opened->names()) {
    if (name.ends_with("/")) continue;
    const NativeArchive::Entry* entry = written->entry(name);
    const NativeArchive::Entry* before = original ? original->entry(name) : nullptr;
    if (entry && before && entry->crc == before->crc && entry->size == before->size) {
      // A part the save kept: its bytes are the source's, and only their integrity is checked
      // (inflated through a small window, never held or parsed), so that a damaged part is
      // not delivered as if it were sound.
      if (Outcome<void> intact = written->checkEntry(name); !intact) return intact.error();
      continue;
    }
    rewritten.push_back(name);
    rewrittenNames.insert(name);
    // Checked before it was packed: its member need only be shown to inflate to those bytes.
    // Every part the check reads is counted once against the reader's limit on inflated bytes,
    // which the declared sizes the archive accepted never reach: leaving one out changes nothing.
    const auto ahead = std::find_if(checked.begin(), checked.end(),
                                    [&name](const CheckedWrittenPart& part) { return part.name == name; });
    if (ahead != checked.end() && ahead->xml && memberInflatesTo(*written, name, *ahead)) {
      if (!*ahead->xml) empty.insert(name);
      continue;
    }
    // Inflated (and so checked against its size and checksum) and, when XML, parsed.
    Outcome<SharedBytes> bytes = opened->partData(name);
    if (!bytes) return std::move(bytes).error();
    if (!isXmlPartName(name)) continue;
    Outcome<bool> hasRoot = checkWrittenXmlPart(*bytes);
    if (!hasRoot) return std::move(hasRoot).error();
    if (!*hasRoot) empty.insert(name);
  }
  // Well-formed parts are not enough: the result must open as a workbook again. What the save
  // can have changed about that is checked; the rest of the package is the source's, byte for
  // byte, and opened before.
  if (Outcome<void> structure = checkWorkbookStructure(*opened, rewrittenNames, empty); !structure) {
    if (structure.error().message.empty()) return FileError(kResultDoesNotOpenMessage);
    return structure.error();
  }
  return rewritten;
}

std::optional<std::string> firstDifferingPart(const SharedBytes& first, const SharedBytes& second) {
  Outcome<NativeArchive> one = NativeArchive::fromBytes(first);
  Outcome<NativeArchive> other = NativeArchive::fromBytes(second);
  if (!one || !other) return std::string("(archive)");
  for (const std::string& name : one->names()) {
    Outcome<ByteBuffer> a = one->readEntry(name);
    Outcome<ByteBuffer> b = other->readEntry(name);
    if (!a && !b) {
      // A part neither inflates (a damaged part carried over as it is) is compared as stored.
      const NativeArchive::Entry* first = one->entry(name);
      const NativeArchive::Entry* second = other->entry(name);
      if (!first || !second || first->crc != second->crc || first->size != second->size ||
          first->compressed != second->compressed || first->method != second->method)
        return name;
      continue;
    }
    if (!a || !b || *a != *b) return name;
  }
  for (const std::string& name : other->names())
    if (!one->contains(name)) return name;
  return std::nullopt;
}

}  // namespace tarnell
