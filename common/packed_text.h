#pragma once
// A text in one 64-bit word, for the compact members the engine and the application keep per
// cell: up to seven bytes in place (the word's lowest byte is 1 + 2 * length, the bytes above
// it the text), a longer text in a heap block of its own (the word is the block's address,
// always even; the block holds the length, then the bytes). The word zero is left to the holder:
// the application's optional text reads it as absent, the engine's text as empty.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace packed_text {

static_assert(std::endian::native == std::endian::little, "the in-place tag is the word's lowest byte");
static_assert(sizeof(void*) <= sizeof(std::uint64_t));

inline constexpr std::size_t kInlineCapacity = 7;

// Whether the word addresses a heap block.
inline bool on_heap(std::uint64_t word) noexcept { return word != 0 && (word & 1) == 0; }

// The text of a word other than zero; it lives in the word itself or in its block.
inline std::string_view view(const std::uint64_t& word) noexcept {
  if (on_heap(word)) {
    const char* block = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(word));
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return std::string_view(block + sizeof size, size);
  }
  return std::string_view(reinterpret_cast<const char*>(&word) + 1, (word & 0xff) >> 1);
}

// The word holding a text (an empty one in place, never zero).
inline std::uint64_t make(std::string_view text) {
  if (text.size() <= kInlineCapacity) {
    std::uint64_t word = 1 | (static_cast<std::uint64_t>(text.size()) << 1);
    if (!text.empty()) std::memcpy(reinterpret_cast<char*>(&word) + 1, text.data(), text.size());
    return word;
  }
  const std::size_t size = text.size();
  auto* block = static_cast<char*>(::operator new(sizeof size + size));
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, text.data(), size);
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
}

// Frees the word's block, if it has one.
inline void release(std::uint64_t word) noexcept {
  if (on_heap(word)) ::operator delete(reinterpret_cast<char*>(static_cast<std::uintptr_t>(word)));
}

// A word of its own holding the same text (zero stays zero).
inline std::uint64_t copy(const std::uint64_t& word) { return on_heap(word) ? make(view(word)) : word; }

}  // namespace packed_text
