#pragma once
// The plain stretch of a JSON text: printable ASCII other than the quote and the backslash,
// which a reader takes as it stands. The engine's answers are mostly such stretches (formula
// texts, error literals), so they are passed over eight bytes at a time.
#include <cstdint>
#include <cstring>

namespace tarnell::jsontext {

// The first byte from `p` on, before `end`, that is a quote, a backslash, a control character
// or not ASCII; `end` when there is none.
inline const char* plainRunEnd(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // Any byte equal to zero after the exclusive or (a quote or a backslash), below 0x20, or
    // with its high bit set; the bytes of such a word are then looked at one by one below.
    const std::uint64_t flagged =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word) | word;
    if ((flagged & kHighs) != 0) break;
    p += sizeof word;
  }
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return p;
}

}  // namespace tarnell::jsontext
