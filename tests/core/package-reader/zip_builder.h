#pragma once
// A small ZIP writer for the package reader's tests: builds well-formed archives and, through
// its knobs, the damaged and hostile ones the reader must refuse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/NativeArchive.h"

namespace ziptest {

using tarnell::ByteBuffer;

struct Member {
  std::string name;
  ByteBuffer data;
  int method = 8;  // 0 stored, 8 deflated (any other value is written as stored bytes)
  // Overrides of what the central directory declares.
  std::optional<std::uint32_t> crc;
  std::optional<std::uint64_t> declaredSize;
  std::optional<std::uint64_t> declaredCompressed;
  // Bytes written as the member's data instead of the stored or deflated form.
  std::optional<ByteBuffer> rawData;
  std::optional<int> localMethod;
  std::uint16_t flags = 0;
  std::uint32_t externalAttributes = 0;
  std::uint16_t diskStart = 0;
  // Sizes and offset written as 0xFFFFFFFF markers with their values in an id-1 extra record.
  bool zip64 = false;
  bool zip64OmitOffset = false;
  std::optional<std::uint32_t> zip64Disk;  // appended to the id-1 record when set
  ByteBuffer extra;                        // further central-directory extra bytes
};

struct Options {
  std::string comment;
  bool zip64End = false;  // ZIP64 end record and locator, with markers in the classic end record
  std::optional<std::uint64_t> declaredCount;
  ByteBuffer trailing;  // bytes after the end record
};

ByteBuffer deflateRaw(const ByteBuffer& data, int level = 6);
ByteBuffer build(const std::vector<Member>& members, const Options& options = {});

ByteBuffer bytes(std::string_view text);
Member stored(std::string name, std::string_view text);
Member deflated(std::string name, std::string_view text);
tarnell::SharedBytes share(ByteBuffer bytes);

// Little-endian patching of built archives.
void put(ByteBuffer& buffer, std::size_t offset, std::uint64_t value, unsigned width);
std::uint64_t get(const ByteBuffer& buffer, std::size_t offset, unsigned width);
// Offset of the last occurrence of a 4-byte signature.
std::size_t findLast(const ByteBuffer& buffer, std::uint32_t signature);

}  // namespace ziptest
