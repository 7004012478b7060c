#include "package-writer/ArchiveUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "package-writer/ArchiverProcess.h"
#include "package-writer/ZlibStreamPool.h"

namespace tarnell {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint64_t kNoOffset32 = 0xFFFFFFFFu;
// Pieces are compressed side by side; the window before each primes it.
constexpr std::size_t kShortestDeflatePiece = std::size_t(1) << 18;
constexpr std::size_t kLongestDeflatePiece = std::size_t(1) << 20;
constexpr std::uint64_t kDeflatePiecesWanted = 32;
constexpr std::size_t kDeflateWindow = 32768;
constexpr unsigned kMostDeflateThreads = 8;

struct DeflatedPiece {
  // Made by the calling thread, left uninitialised: only the bytes zlib writes are touched.
  std::unique_ptr<Bytef[]> out;
  std::size_t length = 0;  // of the piece's input
  std::size_t room = 0;
  std::size_t size = 0;
  std::uint32_t crc = 0;
  bool ok = false;
};

// What one worker needs, made by the calling thread before the workers start.
struct WorkerMemory {
  std::string text;  // a piece and the window before it
  ZlibStreamPool pool;  // zlib's state: one stream at a time
};
// zlib's state for one raw stream of window 2^15 and memory level 8, and its own bookkeeping.
constexpr std::size_t kDeflateStateBytes = (std::size_t(1) << 17) + (std::size_t(1) << 17) + 16384;

// `text` holds the piece and, before it, the `window` bytes that prime it; `last` ends the
// stream. The piece's output room is already made.
void deflatePiece(std::string_view text, std::size_t window, bool last, int level, WorkerMemory& memory,
                  DeflatedPiece& piece) {
  const auto* data = reinterpret_cast<const Bytef*>(text.data());
  const std::size_t length = text.size() - window;
  z_stream stream{};
  memory.pool.lend(stream);
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
  struct Ender {
    z_stream& stream;
    ~Ender() { deflateEnd(&stream); }
  } ender{stream};
  if (window > 0 && deflateSetDictionary(&stream, data, static_cast<uInt>(window)) != Z_OK) return;
  stream.next_in = const_cast<Bytef*>(data + window);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = piece.out.get();
  stream.avail_out = static_cast<uInt>(piece.room);
  // Every piece but the last ends on a byte boundary without the final-block mark, so the
  // pieces joined are one stream.
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool finished = last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0);
  if (!finished) return;
  piece.size = piece.room - stream.avail_out;
  piece.crc = static_cast<std::uint32_t>(crc32_z(0L, data + window, length));
  piece.ok = true;
}

void put16(ByteBuffer& out, std::uint64_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(ByteBuffer& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

void patch32(ByteBuffer& out, std::size_t at, std::uint64_t value) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
}

void patch64(ByteBuffer& out, std::size_t at, std::uint64_t value) {
  for (int k = 0; k < 8; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
}

struct Failed {};

// Reads from the source package; every read is bounds-checked by the archive.
struct SourceFields {
  const NativeArchive& archive;
  std::uint64_t operator()(std::uint64_t offset, unsigned width) const {
    Outcome<std::uint64_t> value = archive.checkedOffset(offset, width);
    if (!value) throw Failed{};
    return *value;
  }
};

// The ZIP64 extended-information field (id 1) among the extra fields at [start, end), or none.
std::optional<std::uint64_t> zip64Field(const SourceFields& read, std::uint64_t start, std::uint64_t end) {
  while (end - start >= 4) {
    const std::uint64_t id = read(start, 2);
    const std::uint64_t size = read(start + 2, 2);
    if (size > end - start - 4) throw Failed{};
    if (id == 1) return start + 4;
    start += 4 + size;
  }
  return std::nullopt;
}

// The length of the data descriptor that follows a member's data at `at`: an optional
// signature, the CRC-32 and both sizes (eight bytes each when the local header carries a ZIP64
// field). Taken only where those fields match the member's record; 0 when neither form does,
// so that no byte of the next member is ever taken for it.
std::uint64_t descriptorLength(const NativeArchive& source, const NativeArchive::Entry& entry, std::uint64_t at,
                               std::uint64_t extraStart, std::uint64_t extraLength) {
  const SourceFields read{source};
  const unsigned width = zip64Field(read, extraStart, extraStart + extraLength) ? 8 : 4;
  const auto matches = [&](std::uint64_t fields) {
    const Outcome<std::uint64_t> crc = source.checkedOffset(fields, 4);
    const Outcome<std::uint64_t> compressed = source.checkedOffset(fields + 4, width);
    const Outcome<std::uint64_t> size = source.checkedOffset(fields + 4 + width, width);
    return crc && compressed && size && *crc == entry.crc && *compressed == entry.compressed && *size == entry.size;
  };
  const Outcome<std::uint64_t> first = source.checkedOffset(at, 4);
  if (first && *first == kDescriptorSignature && matches(at + 4)) return 4 + 4 + 2 * width;
  if (matches(at)) return 4 + 2 * width;
  return 0;
}

// The time and date fields of a member written now, in local time as the zip tool writes them.
std::pair<std::uint16_t, std::uint16_t> dosTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  const auto time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  const auto date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return {time, date};
}

DeflatedBytes deflateRawParallelOnto(std::uint64_t size, const PartReader& read, int level, ByteBuffer& out);

// Appends a written part's local header and data, and its central-directory record to `central`;
// the pieces of a part deflated in more than one go to `pieces` when given.
void appendWrittenMember(const WrittenMember& member, ByteBuffer& out, ByteBuffer& central,
                         std::pair<std::uint16_t, std::uint16_t> when, std::vector<DeflatedMemberPieces>* pieces) {
  if (member.size >= kNoOffset32 || member.name.size() > 0xFFFF || out.size() >= kNoOffset32) throw Failed{};
  const std::uint64_t offset = out.size();
  // The local header's place is kept and filled in once the data behind it is known: the
  // compressed stream goes straight into the package.
  const std::size_t dataStart = static_cast<std::size_t>(offset) + 30 + member.name.size();
  out.resize(dataStart);
  DeflatedBytes deflated = deflateRawParallelOnto(member.size, member.read, kPackageDeflateLevel, out);
  if (!deflated.complete) throw Failed{};
  const std::uint64_t deflatedSize = out.size() - dataStart;
  // As the zip tool does, a part that does not shrink is stored.
  const bool stored = deflatedSize >= member.size;
  if (pieces && !stored && deflated.pieces.size() > 1) pieces->push_back({member.name, std::move(deflated.pieces)});
  if (stored) {
    out.resize(dataStart);
    std::string storedBytes;
    if (!member.read(0, static_cast<std::size_t>(member.size), storedBytes)) throw Failed{};
    out.insert(out.end(), storedBytes.begin(), storedBytes.end());
  }
  const std::uint64_t method = stored ? 0 : 8;
  const std::uint64_t needed = stored ? 10 : 20;
  const std::uint64_t compressedSize = stored ? member.size : deflatedSize;
  const bool utf8 = std::any_of(member.name.begin(), member.name.end(), [](char c) { return (c & 0x80) != 0; });
  const std::uint64_t flags = utf8 ? 0x0800 : 0;

  // The fields the local header and the central-directory record share, in their order.
  const auto putShared = [&](ByteBuffer& into) {
    put16(into, needed);
    put16(into, flags);
    put16(into, method);
    put16(into, when.first);
    put16(into, when.second);
    put32(into, deflated.crc);
    put32(into, compressedSize);
    put32(into, member.size);
    put16(into, member.name.size());
    put16(into, 0);  // extra
  };
  ByteBuffer header;
  header.reserve(30 + member.name.size());
  put32(header, kLocalHeaderSignature);
  putShared(header);
  header.insert(header.end(), member.name.begin(), member.name.end());
  std::copy(header.begin(), header.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));

  put32(central, kCentralHeaderSignature);
  put16(central, 0x031E);  // made by: Unix, version 3.0
  putShared(central);
  put16(central, 0);  // comment
  put16(central, 0);  // disk
  put16(central, 0);  // internal attributes
  put32(central, 0x81A40000u);  // a regular file, rw-r--r--
  put32(central, offset);
  central.insert(central.end(), member.name.begin(), member.name.end());
}

// Appends the source member's bytes as they stand, and its central-directory record, pointed at
// its new place, to `central`.
void appendSourceMember(const NativeArchive& source, const NativeArchive::Entry& entry, ByteBuffer& out,
                        ByteBuffer& central) {
  const SourceFields read{source};
  const ByteBuffer& bytes = *source.data();
  if (read(entry.offset, 4) != kLocalHeaderSignature) throw Failed{};
  const std::uint64_t nameLength = read(entry.offset + 26, 2);
  const std::uint64_t extraLength = read(entry.offset + 28, 2);
  const std::uint64_t extraStart = entry.offset + 30 + nameLength;
  std::uint64_t end = extraStart + extraLength + entry.compressed;
  if (end > bytes.size()) throw Failed{};
  if ((entry.flags & 0x8u) != 0) end += descriptorLength(source, entry, end, extraStart, extraLength);
  const std::uint64_t offset = out.size();
  if (offset >= kNoOffset32) throw Failed{};
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(entry.offset),
             bytes.begin() + static_cast<std::ptrdiff_t>(end));

  const std::uint64_t record = entry.central;
  const std::uint64_t recordLength = 46 + read(record + 28, 2) + read(record + 30, 2) + read(record + 32, 2);
  if (record + recordLength > bytes.size()) throw Failed{};
  const std::size_t at = central.size();
  central.insert(central.end(), bytes.begin() + static_cast<std::ptrdiff_t>(record),
                 bytes.begin() + static_cast<std::ptrdiff_t>(record + recordLength));
  if (read(record + 42, 4) != kNoOffset32) {
    patch32(central, at + 42, offset);
    return;
  }
  // The offset lives in the ZIP64 field, after the sizes that are marked there.
  const std::uint64_t extraOfRecord = record + 46 + read(record + 28, 2);
  const std::optional<std::uint64_t> field = zip64Field(read, extraOfRecord, extraOfRecord + read(record + 30, 2));
  if (!field) throw Failed{};
  std::uint64_t position = *field;
  if (read(record + 24, 4) == kNoOffset32) position += 8;
  if (read(record + 20, 4) == kNoOffset32) position += 8;
  if (position + 8 > extraOfRecord + read(record + 30, 2)) throw Failed{};
  patch64(central, at + static_cast<std::size_t>(position - record), offset);
}

}  // namespace

std::size_t deflatePieceLength(std::uint64_t size) {
  const std::uint64_t even = (size + kDeflatePiecesWanted - 1) / kDeflatePiecesWanted;
  // Whole 64 KiB, so that a piece's end does not depend on the last few bytes of the part.
  const std::uint64_t rounded = (even + 0xFFFF) & ~std::uint64_t(0xFFFF);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(rounded, kShortestDeflatePiece, kLongestDeflatePiece));
}

namespace {

// Deflates the part as deflateRawParallel does, appending the stream to `out` (left as it was
// when the part cannot be deflated); `result.compressed` stays empty and the pieces' ends count
// from where the stream starts. Appending in place spares the package a second copy of the stream.
DeflatedBytes deflateRawParallelOnto(std::uint64_t size, const PartReader& read, int level, ByteBuffer& out) {
  DeflatedBytes result;
  const std::size_t pieceLength = deflatePieceLength(size);
  const std::size_t pieces = std::max<std::size_t>(1, static_cast<std::size_t>((size + pieceLength - 1) / pieceLength));
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>({pieces, std::max(1u, std::thread::hardware_concurrency()),
                                                   kMostDeflateThreads}));
  std::vector<DeflatedPiece> done(pieces);
  std::vector<WorkerMemory> memory;
  try {
    memory.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) memory.push_back(WorkerMemory{std::string(), ZlibStreamPool(kDeflateStateBytes)});
    for (std::size_t i = 0; i < pieces; ++i) {
      done[i].length = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{i + 1} * pieceLength) -
                                                std::uint64_t{i} * pieceLength);
      // The worst case of one deflate call over the piece, and the flush marker after it.
      done[i].room = compressBound(static_cast<uLong>(done[i].length)) + 64;
      done[i].out.reset(new Bytef[done[i].room]);
    }
    for (WorkerMemory& worker : memory) worker.text.reserve(pieceLength + kDeflateWindow);
  } catch (const std::bad_alloc&) {
    return result;
  }
  std::atomic<std::size_t> next{0};
  auto worker = [&](WorkerMemory& own) {
    for (std::size_t index = next++; index < pieces; index = next++) {
      const std::uint64_t begin = std::uint64_t{index} * pieceLength;
      const std::uint64_t end = begin + done[index].length;
      const std::uint64_t window = std::min<std::uint64_t>(kDeflateWindow, begin);
      const std::size_t wanted = static_cast<std::size_t>(end - begin + window);
      if (!read(begin - window, wanted, own.text) || own.text.size() != wanted) continue;
      deflatePiece(own.text, static_cast<std::size_t>(window), end == size, level, own, done[index]);
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(worker, std::ref(memory[t]));
  } catch (const std::system_error&) {
    // Fewer threads than hoped: the pieces are shared among those that started.
  }
  worker(memory[0]);
  for (std::thread& helper : helpers) helper.join();
  memory.clear();

  std::size_t total = 0;
  for (const DeflatedPiece& piece : done) {
    if (!piece.ok) return result;
    total += piece.size;
  }
  const std::size_t start = out.size();
  try {
    // Room for the stream at once; growing as a vector does when the package is still to grow.
    if (out.capacity() - start < total) out.reserve(std::max(start + total, 2 * out.capacity()));
    result.pieces.reserve(pieces);
  } catch (const std::bad_alloc&) {
    return result;
  }
  uLong crc = crc32_z(0L, Z_NULL, 0);
  std::uint64_t partEnd = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    out.insert(out.end(), done[i].out.get(), done[i].out.get() + done[i].size);
    done[i].out.reset();
    crc = crc32_combine(crc, done[i].crc, static_cast<z_off_t>(done[i].length));
    partEnd += done[i].length;
    result.pieces.push_back({out.size() - start, partEnd});
  }
  result.crc = static_cast<std::uint32_t>(crc);
  result.complete = true;
  return result;
}

}  // namespace

DeflatedBytes deflateRawParallel(std::uint64_t size, const PartReader& read, int level) {
  ByteBuffer compressed;
  DeflatedBytes result = deflateRawParallelOnto(size, read, level, compressed);
  result.compressed = std::move(compressed);
  return result;
}

WrittenMember writtenMemberFromBytes(std::string name, std::shared_ptr<const std::string> bytes) {
  WrittenMember member;
  member.name = std::move(name);
  member.size = bytes->size();
  member.read = [bytes](std::uint64_t offset, std::size_t length, std::string& into) {
    if (offset > bytes->size() || bytes->size() - offset < length) return false;
    into.assign(*bytes, static_cast<std::size_t>(offset), length);
    return true;
  };
  return member;
}

std::optional<WrittenMember> writtenMemberFromFile(std::string name, const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::nullopt;
  const std::shared_ptr<const int> fd(new int(descriptor), [](const int* held) {
    ::close(*held);
    delete held;
  });
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  WrittenMember member;
  member.name = std::move(name);
  member.size = static_cast<std::uint64_t>(info.st_size);
  member.read = [fd](std::uint64_t offset, std::size_t length, std::string& into) {
    into.resize(length);
    std::size_t got = 0;
    while (got < length) {
      const ssize_t step = ::pread(*fd, into.data() + got, length - got, static_cast<off_t>(offset + got));
      if (step < 0 && errno == EINTR) continue;
      if (step <= 0) return false;
      got += static_cast<std::size_t>(step);
    }
    return true;
  };
  return member;
}

Outcome<ByteBuffer> updateArchiveInMemory(const NativeArchive& source, const std::vector<WrittenMember>& written,
                                          const std::vector<std::string>& removed,
                                          std::vector<DeflatedMemberPieces>* pieces) {
  try {
    const std::unordered_set<std::string> leftOut(removed.begin(), removed.end());
    std::unordered_map<std::string_view, const WrittenMember*> byName;
    std::size_t writtenBytes = 0;
    for (const WrittenMember& member : written) {
      byName.emplace(member.name, &member);
      writtenBytes += static_cast<std::size_t>(member.size / 4);
    }
    const auto when = dosTimeNow();
    ByteBuffer out;
    ByteBuffer central;
    out.reserve(source.data()->size() + writtenBytes);
    std::unordered_set<std::string_view> placed;
    std::uint64_t count = 0;
    for (const std::string& name : source.names()) {
      if (leftOut.count(name) != 0) continue;
      ++count;
      if (const auto found = byName.find(name); found != byName.end()) {
        appendWrittenMember(*found->second, out, central, when, pieces);
        placed.insert(found->first);
        continue;
      }
      const NativeArchive::Entry* entry = source.entry(name);
      if (!entry) throw Failed{};
      appendSourceMember(source, *entry, out, central);
    }
    for (const WrittenMember& member : written) {
      if (placed.count(member.name) != 0) continue;
      appendWrittenMember(member, out, central, when, pieces);
      ++count;
    }
    const std::uint64_t directoryOffset = out.size();
    if (count > 0xFFFF || central.size() >= kNoOffset32 || directoryOffset >= kNoOffset32) throw Failed{};
    out.insert(out.end(), central.begin(), central.end());

    // The end record, with the source's archive comment.
    const SourceFields read{source};
    const std::uint64_t end = source.endRecord();
    const std::uint64_t commentLength = read(end + 20, 2);
    if (end + 22 + commentLength > source.data()->size()) throw Failed{};
    put32(out, kEndOfDirectorySignature);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, central.size());
    put32(out, directoryOffset);
    put16(out, commentLength);
    const ByteBuffer& bytes = *source.data();
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end + 22),
               bytes.begin() + static_cast<std::ptrdiff_t>(end + 22 + commentLength));
    if (out.size() > kArchiverOutputCap) return FileError(kArchiverOutputLimitMessage);
    return out;
  } catch (const Failed&) {
    return FileError(kArchiverFailedMessage);
  } catch (const std::bad_alloc&) {
    return FileError(kArchiverFailedMessage);
  }
}

}  // namespace tarnell
