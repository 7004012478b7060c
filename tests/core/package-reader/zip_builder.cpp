/*
 * Writes ZIP archives in memory, field by field, so that tests can make archives whose headers
 * disagree with their contents. build walks the members once, appending each local header and its
 * data to the output while collecting the matching directory entry in a second buffer, then joins
 * the two and closes with the end records. Members come from stored or deflated, and compression
 * happens only inside build. A finished archive can be damaged further by finding a record with
 * findLast and reading or overwriting its fields with get and put.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

namespace {

// Appends the low width bytes, lowest first, so 0x04034b50 in 4 bytes becomes 50 4b 03 04. Higher
// bits are dropped silently.
void add(ByteBuffer& out, std::uint64_t value, unsigned width) {
  for (unsigned k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

void addText(ByteBuffer& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

constexpr std::uint64_t kMarker = 0xFFFFFFFFu;

}  // namespace

ByteBuffer deflateRaw(const ByteBuffer& data, int level) {
  z_stream stream{};
  // Negative window bits make zlib emit a bare deflate stream without its header and checksum, the
  // form a ZIP member holds.
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  ByteBuffer out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Released before the status check, so a failed run frees the stream too.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  return out;
}

ByteBuffer build(const std::vector<Member>& members, const Options& options) {
  ByteBuffer out;
  ByteBuffer directory;
  for (const Member& m : members) {
    const std::uint64_t offset = out.size();
    // rawData wins over the method, and neither changes the checksum or size below, which are
    // taken from m.data.
    const ByteBuffer data = m.rawData ? *m.rawData : (m.method == 8 ? deflateRaw(m.data) : m.data);
    const std::uint32_t crc =
        m.crc ? *m.crc : static_cast<std::uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
    const std::uint64_t size = m.declaredSize ? *m.declaredSize : m.data.size();
    // Without an override this is the length of the bytes really written. An override goes into
    // both headers and leaves the data as it is.
    const std::uint64_t compressed = m.declaredCompressed ? *m.declaredCompressed : data.size();

    add(out, 0x04034b50, 4);
    add(out, 20, 2);
    add(out, m.flags, 2);
    // Only the local header takes localMethod, so the two headers can name different methods.
    add(out, static_cast<std::uint64_t>(m.localMethod ? *m.localMethod : m.method), 2);
    add(out, 0, 4);  // time and date
    add(out, crc, 4);
    add(out, m.zip64 ? kMarker : compressed, 4);
    add(out, m.zip64 ? kMarker : size, 4);
    add(out, m.name.size(), 2);
    add(out, 0, 2);
    addText(out, m.name);
    out.insert(out.end(), data.begin(), data.end());

    ByteBuffer extra;
    if (m.zip64) {
      ByteBuffer record;
      // The values carry no tags, so their order matters. With offset and disk the record is 8 + 8
      // + 8 + 4 = 28 bytes; with zip64OmitOffset the entry still shows the offset marker but has
      // no value for it.
      add(record, size, 8);
      add(record, compressed, 8);
      if (!m.zip64OmitOffset) add(record, offset, 8);
      if (m.zip64Disk) add(record, *m.zip64Disk, 4);
      add(extra, 1, 2);
      add(extra, record.size(), 2);
      extra.insert(extra.end(), record.begin(), record.end());
    }
    extra.insert(extra.end(), m.extra.begin(), m.extra.end());

    add(directory, 0x02014b50, 4);
    add(directory, (3u << 8) | 45u, 2);
    add(directory, m.zip64 ? 45 : 20, 2);
    add(directory, m.flags, 2);
    add(directory, static_cast<std::uint64_t>(m.method), 2);
    add(directory, 0, 4);
    add(directory, crc, 4);
    add(directory, m.zip64 ? kMarker : compressed, 4);
    add(directory, m.zip64 ? kMarker : size, 4);
    add(directory, m.name.size(), 2);
    add(directory, extra.size(), 2);
    add(directory, 0, 2);  // comment
    add(directory, m.diskStart, 2);
    add(directory, 0, 2);  // internal attributes
    add(directory, m.externalAttributes, 4);
    add(directory, m.zip64 ? kMarker : offset, 4);
    addText(directory, m.name);
    directory.insert(directory.end(), extra.begin(), extra.end());
  }
  // Taken before the directory is appended, so it is where the directory starts.
  const std::uint64_t directoryOffset = out.size();
  out.insert(out.end(), directory.begin(), directory.end());
  const std::uint64_t count = options.declaredCount ? *options.declaredCount : members.size();

  if (options.zip64End) {
    const std::uint64_t record = out.size();
    add(out, 0x06064b50, 4);
    // Counts the bytes after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    add(out, 44, 8);
    add(out, 45, 2);
    add(out, 45, 2);
    add(out, 0, 4);
    add(out, 0, 4);
    add(out, count, 8);
    add(out, count, 8);
    add(out, directory.size(), 8);
    add(out, directoryOffset, 8);
    add(out, 0x07064b50, 4);
    add(out, 0, 4);
    // The locator points back to the start of the ZIP64 end record.
    add(out, record, 8);
    add(out, 1, 4);
  }
  add(out, 0x06054b50, 4);
  add(out, 0, 2);
  add(out, 0, 2);
  add(out, options.zip64End ? 0xFFFF : count, 2);
  add(out, options.zip64End ? 0xFFFF : count, 2);
  add(out, options.zip64End ? kMarker : directory.size(), 4);
  add(out, options.zip64End ? kMarker : directoryOffset, 4);
  // Counts the comment alone, so trailing bytes lie beyond the archive's declared end.
  add(out, options.comment.size(), 2);
  addText(out, options.comment);
  out.insert(out.end(), options.trailing.begin(), options.trailing.end());
  return out;
}

ByteBuffer bytes(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }

Member stored(std::string name, std::string_view text) {
  Member m;
  m.name = std::move(name);
  m.data = bytes(text);
  m.method = 0;
  return m;
}

Member deflated(std::string name, std::string_view text) {
  Member m = stored(std::move(name), text);
  m.method = 8;
  return m;
}

tarnell::SharedBytes share(ByteBuffer buffer) { return std::make_shared<const ByteBuffer>(std::move(buffer)); }

// Overwrites in place and never grows the buffer; at() throws when a byte falls outside it.
void put(ByteBuffer& buffer, std::size_t offset, std::uint64_t value, unsigned width) {
  for (unsigned k = 0; k < width; ++k) buffer.at(offset + k) = static_cast<std::uint8_t>(value >> (8 * k));
}

std::uint64_t get(const ByteBuffer& buffer, std::size_t offset, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned k = width; k-- > 0;) value = (value << 8) | buffer.at(offset + k);
  return value;
}

// Searches backwards from the last position with room for 4 bytes, such as 6 in a 10-byte buffer.
// A match inside the comment or trailing bytes is found before the real end record.
std::size_t findLast(const ByteBuffer& buffer, std::uint32_t signature) {
  for (std::size_t p = buffer.size() - 4 + 1; p-- > 0;)
    if (get(buffer, p, 4) == signature) return p;
  throw std::runtime_error("signature not found");
}

}  // namespace ziptest
