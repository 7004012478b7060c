#pragma once
// Copy-on-write holders for the large parts of the model values.
//
// A model value (Workbook, Sheet, ...) is copied by every command and kept by every undo
// step, so its big collections live behind these holders: copying shares the storage, the
// first write through `edit()` on a shared holder clones it, and equality short-cuts when
// both sides share storage. A holder never hands out mutable access to shared storage.
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace tarnell {

namespace detail {
// True when `ptr` is the only holder, so its target may be written in place. The fence
// orders our writes after everything the last other holder did before letting go.
template <typename P>
bool soleHolder(const P& ptr) {
  if (ptr.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}
}  // namespace detail

// Always holds a value (a default-constructed one when nothing was given).
template <typename T>
class Shared {
 public:
  Shared() : ptr_(std::make_shared<T>()) {}
  Shared(T value) : ptr_(std::make_shared<T>(std::move(value))) {}  // NOLINT: implicit on purpose

  const T& get() const { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }

  // Mutable access; clones the storage first when another holder shares it.
  T& edit() {
    if (!detail::soleHolder(ptr_)) ptr_ = std::make_shared<T>(*ptr_);
    return *ptr_;
  }

  bool sharesStorageWith(const Shared& other) const { return ptr_ == other.ptr_; }

  friend bool operator==(const Shared& a, const Shared& b) {
    return a.ptr_ == b.ptr_ || *a.ptr_ == *b.ptr_;
  }

 private:
  std::shared_ptr<T> ptr_;  // never written while shared
};

// Like std::optional<T>, with the value held in shared copy-on-write storage.
template <typename T>
class SharedOptional {
 public:
  SharedOptional() = default;
  SharedOptional(std::nullopt_t) {}  // NOLINT: implicit on purpose
  SharedOptional(T value) : ptr_(std::make_shared<T>(std::move(value))) {}  // NOLINT
  SharedOptional(std::optional<T> value) {  // NOLINT
    if (value) ptr_ = std::make_shared<T>(std::move(*value));
  }

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return ptr_ != nullptr; }
  const T& value() const { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  const T* operator->() const { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }

  // Mutable access to a present value; clones shared storage first.
  T& edit() {
    if (!detail::soleHolder(ptr_)) ptr_ = std::make_shared<T>(*ptr_);
    return *ptr_;
  }
  // Mutable access, creating an empty value when absent.
  T& editOrCreate() {
    if (!ptr_) ptr_ = std::make_shared<T>();
    return edit();
  }
  void reset() { ptr_.reset(); }

  bool sharesStorageWith(const SharedOptional& other) const { return ptr_ == other.ptr_; }

  friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
    if (a.ptr_ == b.ptr_) return true;
    if (!a.ptr_ || !b.ptr_) return false;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::shared_ptr<T> ptr_;  // never written while shared
};

}  // namespace tarnell
