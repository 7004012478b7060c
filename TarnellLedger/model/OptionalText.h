#pragma once
// Compact optional members for the stored cell, which is kept once per cell of every sheet.
//
// `OptionalText` holds an optional text in eight bytes: a text of up to seven bytes (the cached
// types "n", "str", "e", the formula kinds "normal", "shared", "array", most error codes and
// short numbers) sits in place, a longer one in a heap block of its own. It reads like
// std::optional<std::string>, except that a read gives a `TextRef`: a string view of the held
// bytes that also converts to std::string where one is wanted.
//
// `IndirectOptional<T>` is an optional whose value lives on the heap (one pointer when absent),
// for members that few cells fill, such as rich-text runs.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/packed_text.h"

namespace tarnell {

// A view of text held elsewhere, convertible to an owned std::string.
class TextRef : public std::string_view {
 public:
  constexpr TextRef() noexcept = default;
  constexpr TextRef(std::string_view text) noexcept : std::string_view(text) {}  // NOLINT: implicit on purpose
  operator std::string() const { return std::string(data(), size()); }         // NOLINT: implicit on purpose

  // Joined onto an owned string, as a std::string would be.
  friend std::string operator+(std::string left, TextRef right) { return left.append(right); }
  friend std::string operator+(TextRef left, std::string_view right) { return std::string(left).append(right); }
};

class OptionalText {
 public:
  static constexpr std::size_t kInlineCapacity = packed_text::kInlineCapacity;

  constexpr OptionalText() noexcept = default;
  constexpr OptionalText(std::nullopt_t) noexcept {}                   // NOLINT: implicit on purpose
  OptionalText(std::string_view text) { assign(text); }                // NOLINT: implicit on purpose
  OptionalText(const std::string& text) { assign(text); }              // NOLINT: implicit on purpose
  OptionalText(const char* text) { assign(std::string_view(text)); }   // NOLINT: implicit on purpose
  OptionalText(const std::optional<std::string>& text) {               // NOLINT: implicit on purpose
    if (text) assign(*text);
  }
  OptionalText(const OptionalText& other) : word_(packed_text::copy(other.word_)) {}
  OptionalText(OptionalText&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
  ~OptionalText() { release(); }

  OptionalText& operator=(const OptionalText& other) {
    if (this != &other) {
      const std::uint64_t next = packed_text::copy(other.word_);
      release();
      word_ = next;
    }
    return *this;
  }
  OptionalText& operator=(OptionalText&& other) noexcept {
    if (this != &other) {
      release();
      word_ = std::exchange(other.word_, 0);
    }
    return *this;
  }
  OptionalText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  OptionalText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  OptionalText& operator=(const std::string& text) { return *this = std::string_view(text); }
  OptionalText& operator=(const char* text) { return *this = std::string_view(text); }
  OptionalText& operator=(const std::optional<std::string>& text) {
    if (text) {
      assign(*text);
    } else {
      reset();
    }
    return *this;
  }

  bool has_value() const noexcept { return word_ != 0; }
  explicit operator bool() const noexcept { return word_ != 0; }

  // The held text; only when one is held.
  TextRef operator*() const noexcept { return packed_text::view(word_); }
  struct Arrow {
    TextRef text;
    const TextRef* operator->() const noexcept { return &text; }
  };
  Arrow operator->() const noexcept { return Arrow{**this}; }

  TextRef value() const {
    if (!has_value()) throw std::bad_optional_access();
    return **this;
  }
  std::string value_or(std::string_view fallback) const { return std::string(has_value() ? **this : fallback); }

  void reset() noexcept {
    release();
    word_ = 0;
  }
  template <typename... Args>
  TextRef emplace(Args&&... args) {
    assign(std::string(std::forward<Args>(args)...));
    return **this;
  }

  // The same text as an owned optional string.
  operator std::optional<std::string>() const {  // NOLINT: implicit on purpose
    if (!has_value()) return std::nullopt;
    return std::string(**this);
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    if (a.word_ == b.word_) return true;  // both absent, or the same text in place
    if (!a.has_value() || !b.has_value()) return false;
    return std::string_view(*a) == std::string_view(*b);
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend bool operator==(const OptionalText& a, std::string_view b) noexcept {
    return a.has_value() && std::string_view(*a) == b;
  }
  friend bool operator==(const OptionalText& a, const std::string& b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const OptionalText& a, const char* b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
    return b ? a == std::string_view(*b) : !a.has_value();
  }

  // Diagnostics and tests: whether the text lives in a heap block.
  bool onHeap() const noexcept { return packed_text::on_heap(word_); }

 private:
  // Absent: zero; a text (an empty one too) as common/packed_text.h holds it.
  std::uint64_t word_ = 0;

  void release() noexcept { packed_text::release(word_); }

  void assign(std::string_view text) {
    const std::uint64_t next = packed_text::make(text);
    release();  // after the copy: `text` may view this very block
    word_ = next;
  }
};

template <typename T>
class IndirectOptional {
 public:
  IndirectOptional() noexcept = default;
  IndirectOptional(std::nullopt_t) noexcept {}                                   // NOLINT: implicit on purpose
  IndirectOptional(T value) : ptr_(std::make_unique<T>(std::move(value))) {}     // NOLINT: implicit on purpose
  IndirectOptional(std::optional<T> value) {                                      // NOLINT: implicit on purpose
    if (value) ptr_ = std::make_unique<T>(std::move(*value));
  }
  IndirectOptional(const IndirectOptional& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  IndirectOptional(IndirectOptional&&) noexcept = default;
  ~IndirectOptional() = default;

  IndirectOptional& operator=(const IndirectOptional& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  IndirectOptional& operator=(IndirectOptional&&) noexcept = default;
  IndirectOptional& operator=(std::nullopt_t) noexcept {
    ptr_.reset();
    return *this;
  }
  IndirectOptional& operator=(T value) {
    ptr_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  IndirectOptional& operator=(std::optional<T> value) {
    if (value) {
      ptr_ = std::make_unique<T>(std::move(*value));
    } else {
      ptr_.reset();
    }
    return *this;
  }

  bool has_value() const noexcept { return ptr_ != nullptr; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  const T& operator*() const noexcept { return *ptr_; }
  T& operator*() noexcept { return *ptr_; }
  const T* operator->() const noexcept { return ptr_.get(); }
  T* operator->() noexcept { return ptr_.get(); }
  const T& value() const {
    if (!ptr_) throw std::bad_optional_access();
    return *ptr_;
  }
  T& value() {
    if (!ptr_) throw std::bad_optional_access();
    return *ptr_;
  }
  void reset() noexcept { ptr_.reset(); }
  template <typename... Args>
  T& emplace(Args&&... args) {
    ptr_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *ptr_;
  }

  operator std::optional<T>() const {  // NOLINT: implicit on purpose
    if (!ptr_) return std::nullopt;
    return *ptr_;
  }

  friend bool operator==(const IndirectOptional& a, const IndirectOptional& b) {
    if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }
  friend bool operator==(const IndirectOptional& a, std::nullopt_t) noexcept { return !a.ptr_; }
  friend bool operator==(const IndirectOptional& a, const T& b) { return a.ptr_ && *a.ptr_ == b; }
  friend bool operator==(const IndirectOptional& a, const std::optional<T>& b) {
    if (!a.ptr_ || !b) return !a.ptr_ && !b;
    return *a.ptr_ == *b;
  }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace tarnell
