/*
 * Decodes imported bytes to UTF-8 chunk by chunk, appending to the caller's string. decode picks
 * one of three routes by encoding: UTF-8 is checked and copied, UTF-16 is combined from byte pairs
 * and surrogate pairs, and the Windows code pages go through a table. A character cut by a chunk's
 * end waits in pending_ or highSurrogate_, so chunks must come in order and finish must be asked
 * at the end. When decode returns false, the output may already hold the text before the bad
 * bytes.
 */
#include "delimited/TextDecoder.h"

#include <array>
#include <mutex>

#include <unicode/ucnv.h>

#include "common/utf8.h"

namespace tarnell {

namespace {

// Lies above U+10FFFF, the last code point, so no real table entry can equal it.
constexpr char32_t kUndefined = 0xFFFFFFFF;
using ByteTable = std::array<char32_t, 256>;

// A single-byte code page as a table from byte to code point, read once from ICU's converter.
// Bytes the converter leaves undefined are refused.
ByteTable loadByteTable(const char* name) {
  ByteTable table;
  table.fill(kUndefined);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  // If the converter cannot be opened, every entry stays undefined, and decodeCodePage then
  // refuses every byte from 0x80 up.
  if (U_FAILURE(status) || !converter) return table;
  // ICU by default puts a substitute character in place of an unmapped byte. Stopping instead
  // turns it into an error the loop can see.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  for (int byte = 0; byte < 256; ++byte) {
    const char in = static_cast<char>(byte);
    const char* source = &in;
    UChar out[4];
    UChar* target = out;
    UErrorCode step = U_ZERO_ERROR;
    ucnv_reset(converter);
    ucnv_toUnicode(converter, &target, out + 4, &source, &in + 1, nullptr, true, &step);
    // Only a byte that gives exactly one non-surrogate UTF-16 unit is entered, because such a unit
    // is itself the code point.
    if (U_SUCCESS(step) && target == out + 1 && !U16_IS_SURROGATE(out[0])) table[byte] = out[0];
  }
  ucnv_close(converter);
  return table;
}

const ByteTable& byteTable(ImportTextEncoding encoding) {
  // Both tables are filled on first use, even if several threads arrive together, and are only
  // read afterwards. Being static, they outlive the decoders that keep a pointer to them.
  static std::once_flag once;
  static ByteTable western;
  static ByteTable arabic;
  std::call_once(once, [] {
    western = loadByteTable("windows-1252");
    arabic = loadByteTable("windows-1256");
  });
  return encoding == ImportTextEncoding::arabic1256 ? arabic : western;
}

}  // namespace

struct TextDecoder::CodePage {
  const ByteTable* table = nullptr;
};

TextDecoder::TextDecoder(ImportTextEncoding encoding) : encoding_(encoding) {
  // Only these two encodings may ask for a table, as byteTable answers any value other than
  // arabic1256 with the western one.
  if (encoding == ImportTextEncoding::windows1252 || encoding == ImportTextEncoding::arabic1256) {
    codePage_ = std::make_unique<CodePage>();
    codePage_->table = &byteTable(encoding);
  }
  bigEndian_ = encoding == ImportTextEncoding::utf16BE;
}

TextDecoder::~TextDecoder() = default;

bool TextDecoder::decode(std::string_view bytes, std::string& out) {
  switch (encoding_) {
    case ImportTextEncoding::utf8: return decodeUtf8(bytes, out);
    case ImportTextEncoding::utf16:
    case ImportTextEncoding::utf16LE:
    case ImportTextEncoding::utf16BE: return decodeUtf16(bytes, out);
    default: return decodeCodePage(bytes, out);
  }
}

// False means the input ended inside a character: leftover bytes, or a high surrogate whose
// partner did not come.
bool TextDecoder::finish() { return pending_.empty() && highSurrogate_ == 0; }

bool TextDecoder::decodeUtf8(std::string_view bytes, std::string& out) {
  // Complete a sequence cut at the end of the previous chunk.
  while (!pending_.empty() && !bytes.empty()) {
    // Bytes are added one at a time until they form a whole sequence: with E2 82 waiting, AC
    // completes three bytes. Four bytes that still form none are an error.
    pending_.push_back(bytes.front());
    bytes.remove_prefix(1);
    const auto* p = reinterpret_cast<const unsigned char*>(pending_.data());
    if (utf8::sequence_length(p, pending_.size()) == pending_.size()) {
      out += pending_;
      pending_.clear();
    } else if (pending_.size() >= 4) {
      return false;
    }
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t runStart = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8::sequence_length(p + i, n - i);
    if (length == 0) {
      // A lead byte whose sequence runs past the chunk waits; anything else is ill-formed.
      const unsigned char lead = p[i];
      // The lead byte tells the length needed, and 0 marks a byte that cannot lead. If that many
      // bytes are present, the sequence is wrong rather than cut. E2 82 at the end has two of
      // three bytes, so it waits.
      const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
      if (wanted == 0 || n - i >= wanted) return false;
      for (std::size_t k = i + 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return false;
      out.append(bytes.substr(runStart, i - runStart));
      pending_.assign(bytes.substr(i));
      return true;
    }
    i += length;
  }
  // Valid UTF-8 needs no conversion, so the checked bytes are copied in one go.
  out.append(bytes.substr(runStart));
  return true;
}

bool TextDecoder::decodeUtf16(std::string_view bytes, std::string& out) {
  std::string_view data = bytes;
  std::string joined;
  // Puts a byte left from the last chunk in front of this one, so that pairs stay aligned.
  if (!pending_.empty()) {
    joined.reserve(pending_.size() + bytes.size());
    joined.append(pending_);
    joined.append(bytes);
    pending_.clear();
    data = joined;
  }
  std::size_t i = 0;
  if (!started_ && encoding_ == ImportTextEncoding::utf16) {
    // started_ stays false here, so the mark is still looked for once two bytes have arrived. For
    // utf16LE and utf16BE a leading mark is decoded as U+FEFF, which QuotedFieldSplitter drops
    // from the start of its text.
    if (data.size() < 2) {
      pending_.clear();
      pending_.append(data.data(), data.size());
      return true;
    }
    const auto b0 = static_cast<unsigned char>(data[0]);
    const auto b1 = static_cast<unsigned char>(data[1]);
    // The byte-order mark decides and is dropped; without one the bytes are read big-endian.
    if (b0 == 0xFF && b1 == 0xFE) bigEndian_ = false, i = 2;
    else if (b0 == 0xFE && b1 == 0xFF) bigEndian_ = true, i = 2;
    else bigEndian_ = true;
  }
  started_ = true;
  out.reserve(out.size() + data.size());
  for (; i + 1 < data.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(data[i]);
    const auto b1 = static_cast<unsigned char>(data[i + 1]);
    const char16_t unit = bigEndian_ ? static_cast<char16_t>(b0 << 8 | b1) : static_cast<char16_t>(b1 << 8 | b0);
    // The high half may come from an earlier chunk. Anything but a low half after it is an error.
    if (highSurrogate_ != 0) {
      if (unit < 0xDC00 || unit > 0xDFFF) return false;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
      const char32_t code = 0x10000 + ((static_cast<char32_t>(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
      highSurrogate_ = 0;
      utf8::append(out, code);
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    } else if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else {
      utf8::append(out, unit);
    }
  }
  // An odd last byte is half a unit and waits for the next chunk.
  if (i < data.size()) pending_.assign(data.substr(i));
  return true;
}

bool TextDecoder::decodeCodePage(std::string_view bytes, std::string& out) {
  const ByteTable& table = *codePage_->table;
  out.reserve(out.size() + bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII is copied without the table, since both code pages agree with it below 0x80.
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    const char32_t code = table[byte];
    if (code == kUndefined) return false;
    utf8::append(out, code);
  }
  return true;
}

}  // namespace tarnell
