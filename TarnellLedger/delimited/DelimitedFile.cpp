/*
 * Loads a whole file into memory under a byte limit and makes a workbook from it.
 * importDelimitedFile() chains the steps: read the bytes, choose starting options from them and
 * the path, then build; a failed read ends the chain with its own error.
 */
#include "delimited/DelimitedFile.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "delimited/DelimitedImport.h"
#include "platform/SystemError.h"

namespace tarnell {

namespace {

// Closes the descriptor on every way out of the reading function, errors included. It cannot be
// copied, since two owners would close the same number twice. A failed open leaves a negative
// number, which is not closed.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Outcome<std::string> readDelimitedFile(const std::string& path) {
  const std::string action = "The file " + quotedFileName(path) + " could not be read";
  // Opening a FIFO for reading waits for a writer unless the open does not block.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return fileErrorFromSystem(action, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fileErrorFromSystem(action, errno);
  if (S_ISDIR(info.st_mode)) return fileErrorFromSystem(action, EISDIR);
  if (!S_ISREG(info.st_mode)) return fileErrorFromSystem(action, EINVAL);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImportBytes) return FileError(kImportFileTooLargeMessage);
  // Not blocking mattered only for the open; the flag is cleared before the reads of what is now
  // known to be a regular file.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

  // The spare byte leaves room for the read that finds the end: a 10-byte file gets 11 bytes, the
  // first read can fill 10, and the next returns 0 without growing the buffer.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    // A full buffer means the file holds more than it reported. The buffer doubles, say from 11 to
    // 22 bytes, but stops at one byte over the limit; filling that byte proves the file is too
    // large.
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxImportBytes) return FileError(kImportFileTooLargeMessage);
      bytes.resize(std::min(bytes.size() * 2, kMaxImportBytes + 1));
    }
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      // A signal interrupted the read before it delivered anything, so it is simply repeated.
      if (errno == EINTR) continue;
      return fileErrorFromSystem(action, errno);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > kMaxImportBytes) return FileError(kImportFileTooLargeMessage);
  bytes.resize(filled);
  return bytes;
}

// Only the last extension goes: "sales.2.csv" gives "sales.2".
std::string importBaseName(const std::string& path) { return std::filesystem::path(path).stem().string(); }

Outcome<Workbook> importDelimitedFile(const std::string& path) {
  Outcome<std::string> bytes = readDelimitedFile(path);
  if (!bytes) return bytes.error();
  return buildImportedWorkbook(*bytes, importBaseName(path), initialImportOptions(*bytes, path));
}

}  // namespace tarnell
