#pragma once
// Decoding of the binary calculation request. Every read is bounds-checked against the
// buffer; no count or length from the buffer is trusted before it is checked against the
// limits and against the bytes that remain.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "request/calc_request.h"
#include "request/request_format.h"

namespace tarnell::service::bridge {

// The bytes being read and the read position, which starts at 0.
struct RequestCursor {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::size_t position = 0;

  std::size_t remaining() const { return length - position; }
};

// A little-endian u32: "Input overflow" or "Truncated input" when it does not fit.
vantrel::Result<std::uint32_t> read_request_u32(RequestCursor& cursor);

// A u32 byte count then that many bytes of UTF-8: "Cell text exceeds limit" over `limit`
// bytes (a cell's text: 1,000,000), "Input overflow", "Truncated text", or "Invalid UTF-8".
vantrel::Result<std::string> read_request_text(RequestCursor& cursor,
                                               std::size_t limit = request_format::kMaxTextBytes);
// The same text as a view into the request's own bytes, valid as long as they are: a long
// command is read where the caller wrote it instead of in a copy.
vantrel::Result<std::string_view> read_request_view(RequestCursor& cursor,
                                                    std::size_t limit = request_format::kMaxTextBytes);

// The whole request, or the first failure's message. A failure decodes nothing.
vantrel::Result<CalcRequest> decode_calc_request(const std::uint8_t* data, std::size_t length);

}  // namespace tarnell::service::bridge
