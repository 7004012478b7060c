#pragma once
// Incremental decoding of imported bytes into UTF-8, chunk by chunk, so a file is never held
// twice: once as bytes and once as text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "delimited/ImportColumnType.h"

namespace tarnell {

class TextDecoder {
 public:
  explicit TextDecoder(ImportTextEncoding encoding);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Appends the UTF-8 text of `bytes` to `out`; a sequence cut at the end of a chunk waits for
  // the next one. False when the bytes do not decode in this encoding (ill-formed UTF-8 or
  // UTF-16, a byte the code page leaves undefined).
  bool decode(std::string_view bytes, std::string& out);
  // The end of the data: false when a cut sequence is still waiting.
  bool finish();

 private:
  bool decodeUtf8(std::string_view bytes, std::string& out);
  bool decodeUtf16(std::string_view bytes, std::string& out);
  bool decodeCodePage(std::string_view bytes, std::string& out);

  ImportTextEncoding encoding_;
  std::string pending_;          // bytes of a sequence cut at a chunk's end
  bool started_ = false;         // the first bytes (a byte-order mark) have been seen
  bool bigEndian_ = false;       // UTF-16 byte order
  char16_t highSurrogate_ = 0;   // UTF-16: a high surrogate waiting for its low half
  struct CodePage;
  std::unique_ptr<CodePage> codePage_;
};

}  // namespace tarnell
