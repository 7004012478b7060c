#include "platform/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/SystemError.h"

namespace tarnell {
namespace fs = std::filesystem;
namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the close's own error (a delayed write error shows up here).
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

// Writes all bytes, resuming after interruptions and short writes; 0 or the errno.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::string writeAction(const fs::path& path) {
  return "The file " + quotedFileName(path.string()) + " could not be written";
}

// Hidden files a save writes beside its destination: ".tarnell-save-<pid>-<random>@<host>".
constexpr std::string_view kSavePrefix = ".tarnell-save-";

// This machine's name as save files carry it: the characters a file name can hold safely, so a
// folder shared between machines tells whose process a file belongs to.
const std::string& saveHostName() {
  static const std::string name = [] {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return std::string("unknown");
    std::string host;
    for (const char* c = buffer; *c != '\0'; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' ||
                         *c == '-' || *c == '_';
      host += plain ? *c : '_';
    }
    if (host.size() > 64) host.resize(64);  // the whole name stays within a file name's limit
    return host.empty() ? std::string("unknown") : host;
  }();
  return name;
}

// Removes the files that saves of ended processes of this user on this machine left in
// `folder` when they were killed between writing and renaming. A process id says nothing
// about another machine's processes, so a file made elsewhere (or without its machine's name)
// is left alone: on a shared folder it may be another machine's save in progress.
void removeAbandonedSaveFiles(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.rfind(kSavePrefix, 0) != 0) continue;
    const std::size_t at = name.rfind('@');
    if (at == std::string::npos || name.compare(at + 1, std::string::npos, saveHostName()) != 0) continue;
    const std::size_t dash = name.find('-', kSavePrefix.size());
    if (dash == std::string::npos || dash == kSavePrefix.size() || dash > at) continue;
    long long pid = 0;
    bool digits = true;
    for (std::size_t i = kSavePrefix.size(); i < dash; ++i) {
      if (name[i] < '0' || name[i] > '9' || pid > 100'000'000) {
        digits = false;
        break;
      }
      pid = pid * 10 + (name[i] - '0');
    }
    if (!digits || pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) continue;
    ::unlink(it->path().c_str());
  }
}

std::string randomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += kLetters[device() % (sizeof(kLetters) - 1)];
  return suffix;
}

}  // namespace

Outcome<void> replaceFileAtomically(const fs::path& destination, std::string_view bytes,
                                    const BeforeReplace& beforeReplace) {
  if (destination.empty() || !destination.has_filename()) return fileErrorFromSystem(writeAction(destination), EINVAL);

  // A link is followed to the file it names, so the rename replaces that file, not the link.
  fs::path target = destination;
  struct stat info {};
  bool exists = false;
  if (::lstat(destination.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    std::error_code error;
    target = fs::canonical(destination, error);
    if (error) return fileErrorFromSystem(writeAction(destination), error.value());
  }
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return fileErrorFromSystem(writeAction(destination), S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    // A file its owner made read-only is not silently replaced.
    if (::access(target.c_str(), W_OK) != 0) return fileErrorFromSystem(writeAction(destination), errno);
    exists = true;
  } else if (errno != ENOENT) {
    return fileErrorFromSystem(writeAction(destination), errno);
  }

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The new file lies beside the destination (same file system, so the rename is atomic) under
  // a hidden name taken exclusively; a new file gets 0666 less the umask like any other.
  removeAbandonedSaveFiles(folder);
  fs::path temporary;
  Descriptor file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary =
        folder / (std::string(kSavePrefix) + std::to_string(::getpid()) + "-" + randomSuffix() + "@" + saveHostName());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd >= 0) {
      file.reset(fd);
    } else if (errno != EEXIST) {
      return fileErrorFromSystem(writeAction(destination), errno);
    }
  }
  if (!file) return fileErrorFromSystem(writeAction(destination), EEXIST);

  const auto fail = [&](int error) -> Outcome<void> {
    file.reset();
    ::unlink(temporary.c_str());
    return fileErrorFromSystem(writeAction(destination), error);
  };
  if (exists) {
    // Owner first: changing it can clear set-id bits, which the mode then restores. A process
    // that may not give the file away keeps its own ownership; that is not a failure.
    if (::fchown(file.get(), info.st_uid, info.st_gid) != 0 && errno != EPERM) return fail(errno);
    if (::fchmod(file.get(), info.st_mode & 07777) != 0) return fail(errno);
  }
  if (const int error = writeAll(file.get(), bytes); error != 0) return fail(error);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (const int error = file.close(); error != 0) return fail(error);
  if (beforeReplace) {
    if (Outcome<void> allowed = beforeReplace(); !allowed) {
      ::unlink(temporary.c_str());
      return allowed.error();
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);

  // Flush the folder so the rename itself survives a crash. The destination already holds the
  // new contents, so a file system that cannot flush folders is not reported as a failure.
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
  return {};
}

namespace {

// Reads the regular file at `path` into `bytes` (a text or a byte vector) and returns whether
// it holds more than `maxBytes` bytes (then `bytes` is left empty).
template <typename Bytes>
Outcome<bool> readBoundedInto(const fs::path& path, std::uint64_t maxBytes, Bytes& bytes) {
  const std::string action = "The file " + quotedFileName(path.string()) + " could not be read";
  // Without O_NONBLOCK, opening a FIFO waits for a writer before anything can be checked.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file) return fileErrorFromSystem(action, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fileErrorFromSystem(action, errno);
  if (S_ISDIR(info.st_mode)) return fileErrorFromSystem(action, EISDIR);
  if (!S_ISREG(info.st_mode)) return fileErrorFromSystem(action, EINVAL);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return true;

  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    // Never ask for more than one byte past the limit: a file that grows while it is read (or
    // a file system that reports no size) cannot make the read run on.
    const std::uint64_t room = maxBytes + 1 - bytes.size();
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, room));
    const ssize_t count = ::read(file.get(), buffer, want);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fileErrorFromSystem(action, errno);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
    if (bytes.size() > maxBytes) {
      bytes.clear();
      bytes.shrink_to_fit();
      return true;
    }
  }
  return false;
}

template <typename Bytes>
Outcome<Bytes> readWholeFile(const fs::path& path, std::uint64_t maxBytes) {
  Bytes bytes;
  Outcome<bool> overLimit = readBoundedInto(path, maxBytes, bytes);
  if (!overLimit) return overLimit.error();
  if (*overLimit) return fileErrorFromSystem("The file " + quotedFileName(path.string()) + " could not be read", EFBIG);
  return bytes;
}

}  // namespace

Outcome<BoundedRead> readFileUpTo(const fs::path& path, std::uint64_t maxBytes) {
  BoundedRead result;
  Outcome<bool> overLimit = readBoundedInto(path, maxBytes, result.bytes);
  if (!overLimit) return overLimit.error();
  result.overLimit = *overLimit;
  return result;
}

Outcome<std::string> readFileBytes(const fs::path& path, std::uint64_t maxBytes) {
  return readWholeFile<std::string>(path, maxBytes);
}

Outcome<std::vector<std::uint8_t>> readFileByteVector(const fs::path& path, std::uint64_t maxBytes) {
  return readWholeFile<std::vector<std::uint8_t>>(path, maxBytes);
}

Outcome<void> writeFileInside(const fs::path& root, std::string_view relativePath, std::string_view bytes) {
  return writeFileInsideInPieces(root, relativePath, [bytes](const PieceSink& put) { return put(bytes); });
}

Outcome<void> writeFileInsideInPieces(const fs::path& root, std::string_view relativePath, const PieceProducer& produce) {
  const std::string action = "The file " + quotedFileName(relativePath) + " could not be written";
  std::vector<std::string> components;
  bool safe = !relativePath.empty() && relativePath.front() != '/' && relativePath.find('\0') == std::string_view::npos;
  for (std::size_t start = 0; safe;) {
    const std::size_t slash = relativePath.find('/', start);
    const std::string_view component =
        relativePath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (component.empty() || component == "." || component == "..") safe = false;
    components.emplace_back(component);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!safe) return fileErrorFromSystem(action, EINVAL);

  // Walk down one folder at a time, never through a symbolic link.
  Descriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder && errno == ENOENT) {
    std::error_code error;
    fs::create_directories(root, error);
    folder.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!folder) return fileErrorFromSystem(action, errno);
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    const char* name = components[i].c_str();
    if (::mkdirat(folder.get(), name, 0777) != 0 && errno != EEXIST) return fileErrorFromSystem(action, errno);
    const int next = ::openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fileErrorFromSystem(action, errno == ELOOP ? ENOTDIR : errno);
    folder.reset(next);
  }
  Descriptor file(::openat(folder.get(), components.back().c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file) return fileErrorFromSystem(action, errno);
  // Small pieces are gathered so that a part made of many short texts is still a few writes.
  constexpr std::size_t kGathered = 1 << 20;
  std::string gathered;
  int error = 0;
  const auto flush = [&] {
    if (error == 0 && !gathered.empty()) error = writeAll(file.get(), gathered);
    gathered.clear();
    return error == 0;
  };
  const bool produced = produce([&](std::string_view piece) {
    if (error != 0) return false;
    if (gathered.size() + piece.size() <= kGathered) {
      gathered.append(piece);
      return true;
    }
    if (!flush()) return false;
    if (piece.size() < kGathered) {
      gathered.append(piece);
      return true;
    }
    error = writeAll(file.get(), piece);
    return error == 0;
  });
  flush();
  if (error != 0) return fileErrorFromSystem(action, error);
  if (!produced) return fileErrorFromSystem(action, EIO);
  if (const int closed = file.close(); closed != 0) return fileErrorFromSystem(action, closed);
  return {};
}

}  // namespace tarnell
