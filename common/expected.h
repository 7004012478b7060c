/*
 * The variant's index is the sole record of the outcome, 0 for a value and 1 for an error, and
 * callers test it before using either accessor. The void form keeps a flag beside the error
 * instead.
 */
#pragma once
// A value or an error, for operations that fail with one message rather than throw.
#include <cassert>
#include <utility>
#include <variant>

template <typename T, typename E>
class [[nodiscard]] Expected {
 public:
  // Implicit, so a function can return a plain value or error; the index picks the slot without
  // relying on conversions.
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  // On a temporary, the value is moved out.
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// Success without a value, or an error.
template <typename E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  Expected(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(failed_); return error_; }

 private:
  // Default-constructed on success, so E needs a default constructor here.
  E error_{};
  bool failed_ = false;
};
