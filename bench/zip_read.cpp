// Reading every member of a package near the 50 MB limit through the package archive, beside
// plain zlib inflation of the same members: the reader should run close to zlib's own speed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/ExcelArchive.h"

namespace {

using tarnell::ByteBuffer;

// Holds one sheet both ways the benchmarks need it: deflated is the raw compressed stream, while
// crc and size describe the uncompressed bytes, as the zip headers require. The zlib benchmark
// sizes its output buffer from size.
struct Member {
  std::string name;
  ByteBuffer deflated;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Appends the low width bytes of value, least significant first, as zip fields are stored:
// 0x04034b50 with width 4 gives 50 4b 03 04. Higher bytes are dropped silently, so the value must
// fit the width.
void add(ByteBuffer& out, std::uint64_t value, unsigned width) {
  for (unsigned k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Negative window bits give a deflate stream without zlib header or trailer, the form a zip member
// holds. The buffer starts at deflateBound, so a single Z_FINISH call can complete the stream, and
// is then cut to total_out.
ByteBuffer deflateRaw(const ByteBuffer& data) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  ByteBuffer out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Worksheet-like XML of long random numbers: poorly compressible, so that a package near the
// 50 MB file limit stays within the 150 MB decompression limit.
ByteBuffer sheetXml(std::mt19937_64& random, std::size_t size) {
  ByteBuffer xml;
  xml.reserve(size + 64);
  std::uniform_int_distribution<int> digit(0, 9);
  int row = 1;
  // The size is tested before each cell, so the result passes it by less than one cell, about 115
  // bytes.
  while (xml.size() < size) {
    const std::string head = "<c r=\"B" + std::to_string(row++) + "\"><v>";
    xml.insert(xml.end(), head.begin(), head.end());
    // A random decimal digit carries about 3.3 bits, so the 90 digits need some 37 bytes however
    // well the surrounding markup compresses.
    for (int k = 0; k < 90; ++k) xml.push_back(static_cast<std::uint8_t>('0' + digit(random)));
    const std::string tail = "</v></c>";
    xml.insert(xml.end(), tail.begin(), tail.end());
  }
  return xml;
}

// Keeps the members beside the finished archive so that both benchmarks work on identical
// compressed data. uncompressed is the sum of the member sizes.
struct Package {
  tarnell::SharedBytes bytes;
  std::vector<Member> members;
  std::uint64_t uncompressed = 0;
};

const Package& package() {
  // Built on the first call and then shared. Both benchmarks call this before their timing loop,
  // so building is not measured.
  static const Package built = [] {
    Package p;
    // The fixed seed repeats the same digits in each run, which keeps timings comparable.
    std::mt19937_64 random(20261212);
    std::size_t compressed = 0;
    // Both totals are tested before a member is added, so the last one may carry uncompressed from
    // just under 140 MB to about 142.5 MB, still below the 150 MB limit.
    while (compressed < 48'000'000 && p.uncompressed < 140'000'000) {
      const ByteBuffer xml = sheetXml(random, 2'500'000);
      Member m;
      m.name = "xl/worksheets/sheet" + std::to_string(p.members.size() + 1) + ".xml";
      m.deflated = deflateRaw(xml);
      m.crc = static_cast<std::uint32_t>(crc32(0, xml.data(), static_cast<uInt>(xml.size())));
      m.size = xml.size();
      compressed += m.deflated.size() + 100;
      p.uncompressed += m.size;
      p.members.push_back(std::move(m));
    }
    ByteBuffer out, directory;
    for (const Member& m : p.members) {
      // Taken before the local header is written, because the directory entry must point at that
      // header's first byte.
      const std::uint64_t offset = out.size();
      // The zero flags say that the checksum and sizes stand in this header rather than after the
      // data; method 8 is deflate.
      add(out, 0x04034b50, 4), add(out, 20, 2), add(out, 0, 2), add(out, 8, 2), add(out, 0, 4);
      add(out, m.crc, 4), add(out, m.deflated.size(), 4), add(out, m.size, 4), add(out, m.name.size(), 2), add(out, 0, 2);
      out.insert(out.end(), m.name.begin(), m.name.end());
      out.insert(out.end(), m.deflated.begin(), m.deflated.end());
      // The directory entry repeats the local header's values and ends with the offset. Entries
      // gather in their own buffer because they must follow all member data.
      add(directory, 0x02014b50, 4), add(directory, 20, 2), add(directory, 20, 2), add(directory, 0, 2);
      add(directory, 8, 2), add(directory, 0, 4), add(directory, m.crc, 4), add(directory, m.deflated.size(), 4);
      add(directory, m.size, 4), add(directory, m.name.size(), 2), add(directory, 0, 2), add(directory, 0, 2);
      add(directory, 0, 2), add(directory, 0, 2), add(directory, 0, 4), add(directory, offset, 4);
      directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const std::uint64_t directoryOffset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    // The end record gives the member count twice, for this disk and for the whole archive. At 2.5
    // MB or more each, there are at most 56 members, well within two bytes.
    add(out, 0x06054b50, 4), add(out, 0, 2), add(out, 0, 2), add(out, p.members.size(), 2);
    add(out, p.members.size(), 2), add(out, directory.size(), 4), add(out, directoryOffset, 4), add(out, 0, 2);
    p.bytes = std::make_shared<const ByteBuffer>(std::move(out));
    return p;
  }();
  return built;
}

void BM_ReadEveryMember(benchmark::State& state) {
  const Package& p = package();
  for (auto _ : state) {
    // Opening stays inside the loop, so its cost counts along with reading the parts.
    tarnell::Outcome<tarnell::ExcelArchive> archive = tarnell::ExcelArchive::fromBytes(p.bytes);
    if (!archive) {
      // SkipWithError does not leave the loop by itself; the return does.
      state.SkipWithError(archive.error().message.c_str());
      return;
    }
    for (const std::string& name : archive->names()) {
      tarnell::Outcome<tarnell::SharedBytes> part = archive->partData(name);
      if (!part) {
        state.SkipWithError(part.error().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(part->get());
    }
  }
  // Both benchmarks count uncompressed bytes, so their throughput figures compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.uncompressed));
  state.counters["package_MB"] = static_cast<double>(p.bytes->size()) / 1e6;
}
BENCHMARK(BM_ReadEveryMember)->Unit(benchmark::kMillisecond);

// zlib alone: one inflate call per member into a buffer of its size, no checks.
void BM_ZlibInflateOnly(benchmark::State& state) {
  const Package& p = package();
  for (auto _ : state) {
    for (const Member& m : p.members) {
      // A fresh buffer per member is part of the measured time.
      ByteBuffer out(m.size);
      uLongf length = static_cast<uLongf>(m.size);
      z_stream stream{};
      // The window bits must match those of deflateRaw, since the stream has no header to announce
      // its format.
      inflateInit2(&stream, -MAX_WBITS);
      stream.next_in = const_cast<Bytef*>(m.deflated.data());
      stream.avail_in = static_cast<uInt>(m.deflated.size());
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(length);
      inflate(&stream, Z_FINISH);
      inflateEnd(&stream);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.uncompressed));
}
BENCHMARK(BM_ZlibInflateOnly)->Unit(benchmark::kMillisecond);

}  // namespace
