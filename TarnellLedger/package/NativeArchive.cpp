#include "package/NativeArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "base/OperationCancellation.h"
#include "package/PartNames.h"

namespace tarnell {

namespace {

using namespace zip_messages;

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64RecordSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint64_t kMarker32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMarker16 = 0xFFFFu;

// The one way a parse step gives up inside this file; turned into a FileError at the
// boundary. Never leaves this translation unit.
struct ZipFailure {
  std::string sentence;
};

[[noreturn]] void fail(std::string sentence) { throw ZipFailure{std::move(sentence)}; }

// Field reads that can never leave the buffer.
class Fields {
 public:
  explicit Fields(const ByteBuffer& bytes) : bytes_(bytes) {}

  std::uint64_t size() const { return bytes_.size(); }

  bool tryRead(std::uint64_t offset, unsigned width, std::uint64_t& out) const {
    if (width < 1 || width > 8 || offset > bytes_.size() || bytes_.size() - offset < width) return false;
    std::uint64_t value = 0;
    for (unsigned k = width; k-- > 0;) value = (value << 8) | bytes_[static_cast<std::size_t>(offset) + k];
    out = value;
    return true;
  }

  std::uint64_t read(std::uint64_t offset, unsigned width) const {
    std::uint64_t value = 0;
    if (!tryRead(offset, width, value)) fail(kInvalidOffset);
    return value;
  }

 private:
  const ByteBuffer& bytes_;
};

// Whether a member name is plain: relative, no "..", no backslash, no NUL, valid UTF-8.
bool isPlainName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  if (!part_names::isValidUtf8(name)) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The same CRC-32 as zlib's, several times faster where the processor multiplies without
// carries: every part read or checked passes through it whole.
std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t size) { return libdeflate_crc32(0, bytes, size); }



FileError unreadable(int error) {
  return FileError(std::string(kUnreadableFile) + std::generic_category().message(error) + ".");
}

// A raw-deflate stream (no zlib header, as zip members are stored), ended when it goes.
struct RawInflater {
  z_stream stream{};
  bool ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
  RawInflater() = default;
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;
  ~RawInflater() {
    if (ready) inflateEnd(&stream);
  }
};

}  // namespace

Outcome<NativeArchive> NativeArchive::open(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before the type check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unreadable(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return unreadable(errno);
  if (S_ISDIR(info.st_mode)) return unreadable(EISDIR);
  // Only regular files: a pipe or device could block the reader or never end.
  if (!S_ISREG(info.st_mode)) return FileError(kBadFileSize);
  if (static_cast<std::uint64_t>(info.st_size) > zip_limits::kMaximumFileSize) return FileError(kBadFileSize);

  // The size may change under us; never read more than one byte past the limit.
  const std::size_t cap = static_cast<std::size_t>(zip_limits::kMaximumFileSize) + 1;
  auto bytes = std::make_shared<ByteBuffer>(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, cap));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes->size()) {
      if (bytes->size() >= cap) break;
      bytes->resize(std::min(cap, bytes->size() * 2 + 4096));
    }
    const ssize_t got = ::read(fd, bytes->data() + filled, bytes->size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes->resize(filled);
  // The buffer was sized from the file, one byte over to see its end: only a file that grew
  // while it was read leaves room worth a copy to give back.
  if (bytes->capacity() - filled > (std::size_t(1) << 16)) bytes->shrink_to_fit();
  return fromBytes(std::move(bytes));
}

Outcome<NativeArchive> NativeArchive::fromBytes(SharedBytes bytes) {
  NativeArchive archive;
  archive.data_ = bytes ? std::move(bytes) : std::make_shared<const ByteBuffer>();
  Outcome<void> parsed = archive.parse();
  if (!parsed) return parsed.error();
  return archive;
}

const NativeArchive::Entry* NativeArchive::entry(std::string_view name) const {
  const auto found = entries_.find(part_names::lookupKey(name));
  if (found != entries_.end()) return &found->second;
  // Part names of a package do not differ by case alone (such names are refused above), and
  // producers do not always agree with themselves on it: a sheet "Sheet1.xml" has its
  // relationships in "sheet1.xml.rels". A name missing as written is found without regard to
  // case, composition or empty segments.
  if (folded_.empty()) return nullptr;
  const auto folded = folded_.find(part_names::collisionKey(name));
  if (folded == folded_.end()) return nullptr;
  const auto member = entries_.find(folded->second);
  return member == entries_.end() ? nullptr : &member->second;
}

Outcome<std::uint64_t> NativeArchive::checkedOffset(std::uint64_t offset, unsigned width) const {
  std::uint64_t value = 0;
  if (!Fields(*data_).tryRead(offset, width, value)) return FileError(kInvalidOffset);
  return value;
}

Outcome<void> NativeArchive::parse() {
  try {
    const Fields f(*data_);
    const std::uint64_t length = f.size();
    if (length < zip_limits::kMinimumFileSize || length > zip_limits::kMaximumFileSize) fail(kBadFileSize);

    // The end record: the last position whose comment reaches exactly to the end of the file.
    const std::uint64_t lowest = length > zip_limits::kEndRecordWindow ? length - zip_limits::kEndRecordWindow : 0;
    std::uint64_t end = 0;
    bool found = false;
    for (std::uint64_t p = length - 22 + 1; p-- > lowest;) {
      if (f.read(p, 4) == kEndSignature && p + 22 + f.read(p + 20, 2) == length) {
        end = p;
        found = true;
        break;
      }
    }
    if (!found) fail(kNotSingleArchive);
    endRecord_ = end;
    if (f.read(end + 4, 2) != 0 || f.read(end + 6, 2) != 0 || f.read(end + 8, 2) != f.read(end + 10, 2))
      fail(kNotSingleArchive);

    std::uint64_t count = f.read(end + 10, 2);
    std::uint64_t directorySize = f.read(end + 12, 4);
    std::uint64_t directoryOffset = f.read(end + 16, 4);

    if (count == kMarker16 || directorySize == kMarker32 || directoryOffset == kMarker32) {
      if (end < 20) fail(kBadZip64Locator);
      const std::uint64_t locator = end - 20;
      if (f.read(locator, 4) != kZip64LocatorSignature || f.read(locator + 4, 4) != 0 || f.read(locator + 16, 4) != 1)
        fail(kBadZip64Locator);
      const std::uint64_t record = f.read(locator + 8, 8);
      if (length < 56 || record > length - 56) fail(kBadZip64Offset);
      if (f.read(record, 4) != kZip64RecordSignature || f.read(record + 4, 8) < 44 || f.read(record + 16, 4) != 0 ||
          f.read(record + 20, 4) != 0 || f.read(record + 24, 8) != f.read(record + 32, 8))
        fail(kBadZip64Record);
      count = f.read(record + 32, 8);
      directorySize = f.read(record + 40, 8);
      directoryOffset = f.read(record + 48, 8);
    }

    if (count > zip_limits::kMaximumMembers || end < directoryOffset || end - directoryOffset < directorySize)
      fail(kTooManyParts);

    std::uint64_t cursor = directoryOffset;
    std::uint64_t declaredTotal = 0;
    // Collision keys of the names seen, with whether that member is a folder entry.
    std::unordered_map<std::string, bool> unpackedNames;
    names_.reserve(static_cast<std::size_t>(count));
    entries_.reserve(static_cast<std::size_t>(count));

    for (std::uint64_t index = 0; index < count; ++index) {
      checkCancellation();
      if (f.read(cursor, 4) != kCentralSignature) fail(kBadEntry);
      const std::uint64_t flags = f.read(cursor + 8, 2);
      const std::uint64_t method = f.read(cursor + 10, 2);
      const std::uint64_t crc = f.read(cursor + 16, 4);
      const std::uint64_t storedCompressed = f.read(cursor + 20, 4);
      const std::uint64_t storedSize = f.read(cursor + 24, 4);
      const std::uint64_t nameLength = f.read(cursor + 28, 2);
      const std::uint64_t extraLength = f.read(cursor + 30, 2);
      const std::uint64_t commentLength = f.read(cursor + 32, 2);
      const std::uint64_t diskStart = f.read(cursor + 34, 2);
      const std::uint64_t external = f.read(cursor + 38, 4);
      const std::uint64_t storedOffset = f.read(cursor + 42, 4);

      const std::uint64_t recordLength = 46 + nameLength + extraLength + commentLength;
      if ((flags & 1u) != 0 || (diskStart != 0 && diskStart != kMarker16) || cursor > length ||
          length - cursor < recordLength)
        fail(kBadPaths);

      const auto* base = data_->data();
      std::string name(reinterpret_cast<const char*>(base + cursor + 46), static_cast<std::size_t>(nameLength));
      if (!isPlainName(name)) fail(kBadPaths);
      std::string key = part_names::lookupKey(name);
      if (entries_.count(key) != 0) fail(kBadPaths);
      // Names that differ only in case, composition or "." and empty segments land on the
      // same file once unpacked, and would be read ambiguously: refuse them.
      const bool folder = name.back() == '/';
      auto [slot, fresh] = unpackedNames.emplace(part_names::collisionKey(name), folder);
      if (!fresh && !(slot->second && folder)) fail(kCollidingNames);

      const std::uint64_t fileType = (external >> 28) & 0xFu;
      if (fileType != 0 && fileType != 8 && fileType != 4) fail(kSpecialFile);

      std::uint64_t size = storedSize;
      std::uint64_t compressed = storedCompressed;
      std::uint64_t offset = storedOffset;
      std::uint64_t extra = cursor + 46 + nameLength;
      const std::uint64_t extraEnd = extra + extraLength;
      while (extraEnd - extra >= 4) {
        const std::uint64_t id = f.read(extra, 2);
        const std::uint64_t dataSize = f.read(extra + 2, 2);
        const std::uint64_t dataStart = extra + 4;
        if (dataSize > extraEnd - dataStart) fail(kBadExtra);
        if (id == 1) {
          std::uint64_t field = dataStart;
          const std::uint64_t fieldEnd = dataStart + dataSize;
          auto take = [&](unsigned width, const char* shortSentence) {
            if (fieldEnd - field < width) fail(shortSentence);
            const std::uint64_t value = f.read(field, width);
            field += width;
            return value;
          };
          if (storedSize == kMarker32) size = take(8, kTruncatedZip64);
          if (storedCompressed == kMarker32) compressed = take(8, kTruncatedZip64);
          if (storedOffset == kMarker32) offset = take(8, kTruncatedZip64);
          if (diskStart == kMarker16 && take(4, kMultiDisk) != 0) fail(kMultiDisk);
        }
        extra = dataStart + dataSize;
      }

      if (size > zip_limits::kMaximumDeclaredTotal - declaredTotal || compressed > length || length < 30 ||
          offset > length - 30)
        fail(kLimits);
      declaredTotal += size;

      Entry entry;
      entry.offset = offset;
      entry.compressed = compressed;
      entry.size = size;
      entry.method = static_cast<std::uint32_t>(method);
      entry.flags = static_cast<std::uint32_t>(flags);
      entry.crc = static_cast<std::uint32_t>(crc);
      entry.central = cursor;
      if (!folder) folded_.emplace(slot->first, key);
      entries_.emplace(std::move(key), entry);
      names_.push_back(std::move(name));
      cursor += recordLength;
    }
    if (cursor > directoryOffset + directorySize) fail(kDirectorySize);
    return {};
  } catch (ZipFailure& failure) {
    names_.clear();
    entries_.clear();
    folded_.clear();
    return FileError(std::move(failure.sentence));
  }
}

Outcome<const std::uint8_t*> NativeArchive::entryData(std::string_view name, const Entry*& found) const {
  checkCancellation();
  found = entry(name);
  if (found == nullptr || found->size > zip_limits::kMaximumMemberSize)
    return FileError(std::string(kMissingOrLarge) + std::string(name));
  const Entry& e = *found;
  const Fields f(*data_);
  const std::uint64_t length = f.size();
  std::uint64_t signature = 0, localMethod = 0, nameLength = 0, extraLength = 0;
  if (!f.tryRead(e.offset, 4, signature) || signature != 0x04034b50u || !f.tryRead(e.offset + 8, 2, localMethod) ||
      localMethod != e.method)
    return FileError(kBadLocalHeader);
  if (!f.tryRead(e.offset + 26, 2, nameLength) || !f.tryRead(e.offset + 28, 2, extraLength))
    return FileError(kInvalidOffset);
  const std::uint64_t start = e.offset + 30 + nameLength + extraLength;
  if (start > length || length - start < e.compressed) return FileError(kTruncatedData);
  return data_->data() + start;
}

namespace {

// The whole raw stream into `Buffer` (bytes or text).
template <typename Buffer>
Outcome<Buffer> nativeArchiveInflate(const std::uint8_t* compressed, std::size_t length, const NativeArchive::Entry& entry) {
  // The declared size bounds the buffer; the caller has checked it against the limits.
  if (entry.size > zip_limits::kMaximumMemberSize || length > zip_limits::kMaximumFileSize)
    return FileError(kLimits);
  checkCancellation();
  // One byte more than declared: a stream that fills it says more than its record, one that
  // stops short or leaves input over is damaged. The whole part is inflated in one call, about
  // twice as fast as zlib's stream (at most 64 MB, a few tens of milliseconds).
  Buffer out(static_cast<std::size_t>(entry.size) + 1, typename Buffer::value_type{});
  struct Decompressor {
    libdeflate_decompressor* held = libdeflate_alloc_decompressor();
    ~Decompressor() {
      if (held) libdeflate_free_decompressor(held);
    }
  } decompressor;
  if (!decompressor.held) return FileError(kInflateInit);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const libdeflate_result result =
      libdeflate_deflate_decompress_ex(decompressor.held, compressed, length, reinterpret_cast<std::uint8_t*>(out.data()),
                                       out.size(), &consumed, &produced);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return FileError(kExpands);
  if (result != LIBDEFLATE_SUCCESS || produced != entry.size || consumed != length) return FileError(kDamagedDeflate);
  out.resize(static_cast<std::size_t>(entry.size));
  return out;
}

}  // namespace

Outcome<ByteBuffer> inflateRawPart(const std::uint8_t* compressed, std::size_t length,
                                   const NativeArchive::Entry& entry) {
  return nativeArchiveInflate<ByteBuffer>(compressed, length, entry);
}

namespace {

// One member's bytes into `Buffer` (bytes or text), checked as readEntry checks them.
template <typename Buffer>
Outcome<Buffer> nativeArchiveRead(const std::uint8_t* source, const NativeArchive::Entry& e) {
  Buffer result;
  if (e.method == 8) {
    Outcome<Buffer> inflated = nativeArchiveInflate<Buffer>(source, static_cast<std::size_t>(e.compressed), e);
    if (!inflated) return inflated;
    result = std::move(inflated).value();
  } else if (e.method == 0) {
    result.assign(source, source + e.compressed);
  } else {
    return FileError(kUnsupportedMethod);
  }
  if (result.size() != e.size) return FileError(kWrongSize);
  if (crcOf(reinterpret_cast<const std::uint8_t*>(result.data()), result.size()) != e.crc) return FileError(kBadCrc);
  return result;
}

}  // namespace

Outcome<ByteBuffer> NativeArchive::readEntry(std::string_view name) const {
  const Entry* found = nullptr;
  Outcome<const std::uint8_t*> data = entryData(name, found);
  if (!data) return data.error();
  return nativeArchiveRead<ByteBuffer>(*data, *found);
}

Outcome<std::string> NativeArchive::readEntryText(std::string_view name) const {
  const Entry* found = nullptr;
  Outcome<const std::uint8_t*> data = entryData(name, found);
  if (!data) return data.error();
  return nativeArchiveRead<std::string>(*data, *found);
}

Outcome<void> NativeArchive::checkEntry(std::string_view name) const {
  const Entry* found = nullptr;
  Outcome<const std::uint8_t*> data = entryData(name, found);
  if (!data) return data.error();
  const Entry& e = *found;
  if (e.method == 0) {
    if (e.compressed != e.size) return FileError(kWrongSize);
    if (crcOf(*data, static_cast<std::size_t>(e.compressed)) != e.crc) return FileError(kBadCrc);
    return {};
  }
  if (e.method != 8) return FileError(kUnsupportedMethod);
  if (e.compressed > zip_limits::kMaximumFileSize) return FileError(kLimits);

  RawInflater inflater;
  if (!inflater.ready) return FileError(kInflateInit);
  z_stream& stream = inflater.stream;
  stream.next_in = const_cast<Bytef*>(*data);
  stream.avail_in = static_cast<uInt>(e.compressed);
  ByteBuffer window(zip_limits::kInflateStep);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t produced = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    checkCancellation();
    // As readEntry: output past the declared size is refused, not counted on.
    if (produced > e.size) return FileError(kExpands);
    stream.next_out = window.data();
    stream.avail_out = static_cast<uInt>(window.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = window.size() - stream.avail_out;
    crc = libdeflate_crc32(static_cast<std::uint32_t>(crc), window.data(), got);
    produced += got;
  }
  if (produced > e.size) return FileError(kExpands);
  if (status != Z_STREAM_END || produced != e.size || stream.total_in != e.compressed)
    return FileError(kDamagedDeflate);
  if (static_cast<std::uint32_t>(crc) != e.crc) return FileError(kBadCrc);
  return {};
}

}  // namespace tarnell
