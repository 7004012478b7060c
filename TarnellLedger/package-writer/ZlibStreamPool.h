#pragma once
// Memory for one zlib stream at a time, made by the thread that starts the workers using it.
// The process has one heap arena: workers that allocated their own would wait on each other and
// leave fresh pages with the process, while the calling thread's heap holds freed memory enough.
#include <zlib.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace tarnell {

class ZlibStreamPool {
 public:
  explicit ZlibStreamPool(std::size_t bytes) : bytes_(bytes), pool_(new std::byte[bytes]) {}

  // Lends the pool to `stream`, before its init call; the stream it last lent to must have ended.
  void lend(z_stream& stream) {
    used_ = 0;
    stream.zalloc = allocate;
    stream.zfree = release;
    stream.opaque = this;
  }

 private:
  static voidpf allocate(voidpf opaque, uInt items, uInt size) {
    auto* pool = static_cast<ZlibStreamPool*>(opaque);
    const std::size_t bytes = (static_cast<std::size_t>(items) * size + 15) & ~std::size_t(15);
    if (bytes > pool->bytes_ - pool->used_) return std::calloc(items, size);  // never expected
    void* at = pool->pool_.get() + pool->used_;
    pool->used_ += bytes;
    return at;
  }
  static void release(voidpf opaque, voidpf address) {
    auto* pool = static_cast<ZlibStreamPool*>(opaque);
    const auto* at = static_cast<const std::byte*>(address);
    if (at < pool->pool_.get() || at >= pool->pool_.get() + pool->bytes_) std::free(address);
  }

  std::size_t bytes_;
  std::unique_ptr<std::byte[]> pool_;
  std::size_t used_ = 0;
};

}  // namespace tarnell
