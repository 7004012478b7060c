#pragma once
// Updating a package in memory. The source archive's members are carried over as their bytes
// stand (local header, compressed data and data descriptor, and their central-directory
// records), the removed ones are left out, a written part takes the place of the member of its
// name or follows the others, and only the written parts are compressed. The result is what
// the zip tool's update leaves, without a process, a copy of the source on disk or a read-back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "package/NativeArchive.h"

namespace tarnell {

// The compression level the package's written parts get (the zip tool's "-4").
inline constexpr int kPackageDeflateLevel = 4;

// Copies bytes [offset, offset + length) of a part into `into` (replacing what it held);
// false when they cannot be read. Called from several threads at once.
using PartReader = std::function<bool(std::uint64_t offset, std::size_t length, std::string& into)>;

// A part to put into the package: its path there, its size and where its bytes are read from.
// A large part is never held whole: it is read and compressed a piece at a time.
struct WrittenMember {
  std::string name;
  std::uint64_t size = 0;
  PartReader read;
};
// The part whose bytes are `bytes`.
WrittenMember writtenMemberFromBytes(std::string name, std::shared_ptr<const std::string> bytes);
// The part held by `file` (opened now; read while the member lives); absent when it cannot be
// opened.
std::optional<WrittenMember> writtenMemberFromFile(std::string name, const std::filesystem::path& file);

// Where one piece of a stream compressed in pieces ends: in the compressed stream and in the part.
// Every piece but the last ends on a byte boundary after an empty stored block, so a piece can be
// inflated on its own from the 32 KiB of the part before it.
struct DeflatedPieceEnd {
  std::uint64_t compressed = 0;
  std::uint64_t part = 0;
  bool operator==(const DeflatedPieceEnd&) const = default;
};

// The length of the pieces a part of `size` bytes is compressed in: about 32 pieces, each of
// 256 KiB to 1 MiB, so that the threads share the work evenly and a piece's window is a small
// part of its work. The pieces do not depend on the machine, so neither does the stream.
std::size_t deflatePieceLength(std::uint64_t size);

// Raw deflate (as zip members hold it) of a part of `size` bytes, and its CRC-32. A large part
// is compressed in pieces on several threads, each piece primed with the 32 KiB before it,
// and the pieces form one stream that inflates to the part.
struct DeflatedBytes {
  ByteBuffer compressed;
  std::uint32_t crc = 0;
  std::vector<DeflatedPieceEnd> pieces;  // in order; the last ends both the stream and the part
  bool complete = false;  // false when the part could not be read or zlib refused
};
DeflatedBytes deflateRawParallel(std::uint64_t size, const PartReader& read, int level);

// The pieces of one written part that the update compressed, for a check that inflates them
// side by side.
struct DeflatedMemberPieces {
  std::string name;
  std::vector<DeflatedPieceEnd> pieces;
};

// `source` with the members named in `removed` left out and each of `written` replacing the
// member of exactly its name, in its place, or added after the others in the order given.
// Fails with kArchiverFailedMessage when a member of the source cannot be carried over as it
// stands or the result would need ZIP64 records. `pieces`, when given, receives the pieces of
// every written part that was deflated in more than one.
Outcome<ByteBuffer> updateArchiveInMemory(const NativeArchive& source, const std::vector<WrittenMember>& written,
                                          const std::vector<std::string>& removed,
                                          std::vector<DeflatedMemberPieces>* pieces = nullptr);

}  // namespace tarnell
