/*
 * Turns strings, integers and doubles into JSON text, appended to whichever sink the caller
 * passes: std::string, MallocText, CountedText or PlacedText. One template body serves all four,
 * so the size CountedText arrives at is the size PlacedText needs for the same values, and a
 * result can be measured first and then written into exact stretches. Doubles go through the
 * integer path when they are whole and small enough, and otherwise through the shortest-digits
 * conversion with its exponent written out. MallocText owns its buffer until release() passes it
 * to the caller.
 */
#include "result/json_text.h"
#include "common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/number_text.h"

namespace tarnell::service::json {
namespace {


}  // namespace

// Bytes that need no change are not copied one by one: they gather in a run from `run` to `i`,
// which goes out in a single append when a byte must be replaced or the text ends.
template <typename Out>
void append_string(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  auto flush = [&](std::size_t i) { out.append(text.data() + run, i - run); };
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // A length of 0 means no valid sequence starts here; a valid one stays in the pending run
      // and is copied unchanged.
      const std::size_t length = utf8::sequence_length(p + i, n - i);
      if (length != 0) {
        i += length;
        continue;
      }
      flush(i);
      out.append("\xEF\xBF\xBD");
      // Only the one bad byte is skipped, so the byte after it is examined afresh: 'a', 0xFF, 'b'
      // gives 'a', U+FFFD, 'b'.
      run = ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        break;
    }
    run = ++i;
  }
  flush(n);
  out.push_back('"');
}

template <typename Out>
void append_integer(Out& out, long long value) {
  if (value >= 0 && value < 10) {
    out.push_back(static_cast<char>('0' + value));
    return;
  }
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
  // and its error code needs no check.
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

std::string plain_decimal(double value) {
  std::string out;
  append_plain_decimal(out, value);
  return out;
}

template <typename Out>
void append_plain_decimal(Out& out, double value) {
  if (value == 0) {
    out.push_back('0');
    return;
  }
  // A whole number below 2^53 has neighbours one apart, so its shortest text is all its
  // digits: the integer's own text, without a round through the shortest-digits search.
  if (std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value) {
    append_integer(out, static_cast<long long>(value));
    return;
  }
  // Infinities and NaN fail the magnitude test above, so they come this far without being cast to
  // an integer.
  if (!std::isfinite(value)) {
    const std::string text = number_text::shortest(value);
    out.append(text.data(), text.size());
    return;
  }
  // The shortest form, as number_text::shortest writes it, in place: most results are written
  // here, and a text on the heap for each would be an allocation per cell.
  char shortest[64];
  const std::to_chars_result written =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::general);
  const std::string_view text(shortest, written.ec == std::errc() ? static_cast<std::size_t>(written.ptr - shortest) : 0);
  // The shortest form writes its exponent, when it has one, with a lower-case e.
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) {
    out.append(text.data(), text.size());
    return;
  }

  // Rewrite d.ddde±x as plain digits with the point moved x places.
  const bool negative = text[0] == '-';
  const std::string_view mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  std::string_view exponent_text = text.substr(e + 1);
  bool exponent_negative = false;
  // std::from_chars does not accept a leading '+', so the sign is taken off by hand and applied
  // afterwards.
  if (!exponent_text.empty() && (exponent_text[0] == '+' || exponent_text[0] == '-')) {
    exponent_negative = exponent_text[0] == '-';
    exponent_text.remove_prefix(1);
  }
  long exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (exponent_negative) exponent = -exponent;

  std::string digits;
  const std::size_t dot = mantissa.find('.');
  long integer_digits = static_cast<long>(dot == std::string_view::npos ? mantissa.size() : dot);
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  // For 1.5e-07 the digits are "15" and the point is 1 - 7 = -6, which gives "0.", six zeros and
  // "15". For 1e+22 the point is 23 with one digit, so 22 zeros follow the "1".
  const long point = integer_digits + exponent;  // digits before the decimal point
  const long count = static_cast<long>(digits.size());

  if (negative) out.push_back('-');
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits.data(), digits.size());
  } else if (point >= count) {
    out.append(digits.data(), digits.size());
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits.data(), static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits.data() + point, digits.size() - static_cast<std::size_t>(point));
  }
}

MallocText::MallocText(MallocText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

MallocText& MallocText::operator=(MallocText&& other) noexcept {
  // Without this test a self-move would free the buffer and then keep the pointer to it.
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

MallocText::~MallocText() { std::free(data_); }

void MallocText::grow(std::size_t needed) {
  // Room for `needed` bytes and the NUL, at least doubling so appends stay amortised.
  std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
  while (capacity < needed + 1) capacity *= 2;
  // The result is held apart from data_ because a failed realloc leaves the old block allocated,
  // and the destructor must still free it.
  char* grown = static_cast<char*>(std::realloc(data_, capacity));
  if (grown == nullptr) throw std::bad_alloc();
  data_ = grown;
  capacity_ = capacity;
}

// Allocates exactly the size asked for plus the NUL, without doubling, and never shrinks.
void MallocText::reserve(std::size_t size) {
  if (size + 1 > capacity_) {
    char* grown = static_cast<char*>(std::realloc(data_, size + 1));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = grown;
    capacity_ = size + 1;
  }
}

void MallocText::append(const char* text, std::size_t length) {
  // An empty text may have a null pointer, which memcpy must not be given even for zero bytes.
  if (length == 0) return;
  if (size_ + length + 1 > capacity_) grow(size_ + length);
  std::memcpy(data_ + size_, text, length);
  size_ += length;
}

void MallocText::append(std::size_t count, char c) {
  if (count == 0) return;
  if (size_ + count + 1 > capacity_) grow(size_ + count);
  std::memset(data_ + size_, c, count);
  size_ += count;
}

// The new bytes count towards size() at once though they are not yet written. The pointer holds
// only until the buffer next grows, since realloc may move it.
char* MallocText::extend(std::size_t count) {
  if (size_ + count + 1 > capacity_) grow(size_ + count);
  char* start = data_ + size_;
  size_ += count;
  return start;
}

char* MallocText::release() {
  // Every growth leaves a spare byte for the NUL, so this allocates only when there is no buffer
  // yet; an empty text is therefore still a real, freeable block.
  if (size_ + 1 > capacity_) grow(size_);
  data_[size_] = '\0';
  size_ = 0;
  capacity_ = 0;
  return std::exchange(data_, nullptr);
}

void PlacedText::append(std::size_t count, char c) {
  // Compares with the room left instead of advancing the pointer first, which could take it beyond
  // the buffer. A run that does not fit is dropped whole.
  if (count > static_cast<std::size_t>(end_ - at_)) {
    overrun_ = true;
    return;
  }
  std::memset(at_, c, count);
  at_ += count;
}

// The template bodies are visible only here, so other sources link against these instantiations; a
// new sink type needs its own three.
template void append_string<std::string>(std::string&, std::string_view);
template void append_string<MallocText>(MallocText&, std::string_view);
template void append_integer<std::string>(std::string&, long long);
template void append_integer<MallocText>(MallocText&, long long);
template void append_plain_decimal<std::string>(std::string&, double);
template void append_plain_decimal<MallocText>(MallocText&, double);
template void append_string<CountedText>(CountedText&, std::string_view);
template void append_integer<CountedText>(CountedText&, long long);
template void append_plain_decimal<CountedText>(CountedText&, double);
template void append_string<PlacedText>(PlacedText&, std::string_view);
template void append_integer<PlacedText>(PlacedText&, long long);
template void append_plain_decimal<PlacedText>(PlacedText&, double);

}  // namespace tarnell::service::json
