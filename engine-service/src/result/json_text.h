#pragma once
// Pieces of compact JSON text for the result writers that write field by field.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnell::service::json {

// Appends `text` as a JSON string: quote, backslash and control characters escaped, every
// other character kept as UTF-8. Bytes that are not UTF-8 become U+FFFD, so the result is
// always valid JSON.
template <typename Out>
void append_string(Out& out, std::string_view text);

template <typename Out>
void append_integer(Out& out, long long value);

// The shortest decimal text that reads back as the same finite double, never in exponent
// notation ("1", "0.30000000000000004", "0.0000001", "1000000000000000000000"). Zero of
// either sign is "0". The caller keeps non-finite values away.
std::string plain_decimal(double value);
// The same text appended to `out`.
template <typename Out>
void append_plain_decimal(Out& out, double value);

// Text written straight into a buffer of the C allocator, so that a result of tens of
// megabytes is handed across the exported interface as it stands instead of copied there
// (the copy costs as much as the writing: every page of it is fresh memory). The appenders
// above take it as they take a std::string; a failed allocation throws std::bad_alloc.
class MallocText {
 public:
  MallocText() = default;
  MallocText(const MallocText&) = delete;
  MallocText& operator=(const MallocText&) = delete;
  MallocText(MallocText&& other) noexcept;
  MallocText& operator=(MallocText&& other) noexcept;
  ~MallocText();

  void reserve(std::size_t size);
  void push_back(char c) {
    if (size_ + 2 > capacity_) grow(size_ + 1);
    data_[size_++] = c;
  }
  void append(const char* text, std::size_t length);
  // Inline, so that a literal's length is known where it is written.
  void append(const char* text) { append(text, std::strlen(text)); }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void append(std::size_t count, char c);
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_ == nullptr ? "" : data_, size_}; }

  // Adds `count` bytes at the end, left for the caller to fill, and gives where they start.
  char* extend(std::size_t count);
  // Drops the bytes from `size` on (a size above the present one changes nothing).
  void truncate(std::size_t size) { size_ = size < size_ ? size : size_; }

  // The text, NUL-terminated, for std::free; this object is empty after.
  char* release();

 private:
  void grow(std::size_t needed);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // bytes allocated, the terminating NUL's included
};

// Takes the appenders' writes and only counts their bytes: the size of a text before it is
// written.
class CountedText {
 public:
  void push_back(char) { ++size_; }
  void append(const char*, std::size_t length) { size_ += length; }
  void append(const char* text) { size_ += std::strlen(text); }
  void append(std::string_view text) { size_ += text.size(); }
  void append(std::size_t count, char) { size_ += count; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Writes the appenders' bytes into room of a known size that another buffer holds. A write past
// its end is not made: the text is then marked overrun, and the room's content is not to be used.
class PlacedText {
 public:
  PlacedText(char* room, std::size_t size) : at_(room), end_(room + size) {}
  void push_back(char c) {
    if (at_ == end_) {
      overrun_ = true;
      return;
    }
    *at_++ = c;
  }
  void append(const char* text, std::size_t length) {
    if (length > static_cast<std::size_t>(end_ - at_)) {
      overrun_ = true;
      return;
    }
    if (length != 0) std::memcpy(at_, text, length);
    at_ += length;
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void append(std::size_t count, char c);
  // Whether the room was filled exactly, with no write past it.
  bool filled() const { return !overrun_ && at_ == end_; }

 private:
  char* at_;
  char* end_;
  bool overrun_ = false;
};

}  // namespace tarnell::service::json
