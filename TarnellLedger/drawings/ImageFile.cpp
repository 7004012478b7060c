/*
 * Opens the file once, checks type and reported size on that descriptor, then reads it to the end,
 * so the checks apply to the same file the bytes come from.
 */
#include "drawings/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tarnell {

Outcome<std::vector<std::uint8_t>> readImageFileData(const std::filesystem::path& file) {
  // Non-blocking: opening a FIFO must not wait for a writer.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return FileError(kImageUnavailableMessage);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return FileError(kImageUnavailableMessage);
  }
  if (status.st_size > static_cast<off_t>(kMaxInsertedImageBytes)) {
    ::close(descriptor);
    return FileError(kImageTooLargeMessage);
  }
  std::vector<std::uint8_t> bytes;
  // The spare byte lets a file of 100 bytes meet its end with room left, without growing the
  // buffer.
  bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  const std::size_t limit = kMaxInsertedImageBytes + 1;
  for (;;) {
    // A full buffer must grow first: a read of zero bytes would return 0 and pass for the end.
    if (filled == bytes.size()) {
      if (bytes.size() >= limit) break;
      // From a reported size of 0 the buffer goes 1, 4,098, 12,292.
      bytes.resize(std::min(limit, bytes.size() * 2 + 4'096));
    }
    const ssize_t read = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (read < 0) {
      if (errno == EINTR) continue;
      ::close(descriptor);
      return FileError(kImageUnavailableMessage);
    }
    if (read == 0) break;
    filled += static_cast<std::size_t>(read);
  }
  ::close(descriptor);
  bytes.resize(filled);
  return bytes;
}

}  // namespace tarnell
