#pragma once
// Whole-file reads and writes with the guarantees a save needs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

// Replaces (or creates) `destination` so that at every moment it holds either its old contents
// or all of `bytes`, also across a crash: the bytes go to a new file beside it, which is flushed
// to the disk and renamed over the destination, and then the folder itself is flushed. A
// replaced file keeps its permission bits (and its owner where the process may set it); a new
// one gets the usual mode for the umask. A symbolic link is followed and the file it names is
// replaced, so the link survives. On failure the destination is untouched and nothing is left
// behind. `beforeReplace`, when given, runs once the new file is complete and flushed, just
// before the rename; an error from it abandons the write (the destination stays as it was).
using BeforeReplace = std::function<Outcome<void>()>;
Outcome<void> replaceFileAtomically(const std::filesystem::path& destination, std::string_view bytes,
                                    const BeforeReplace& beforeReplace = {});

// A read that stops one byte past its limit. The file is opened without waiting (a FIFO never
// blocks the reader), checked through its descriptor to be a regular file, and read until its
// end or until more than `maxBytes` bytes came, however large the file claims to be or grows.
struct BoundedRead {
  std::string bytes;      // everything read; empty when over the limit
  bool overLimit = false; // the file holds more than the limit
};
Outcome<BoundedRead> readFileUpTo(const std::filesystem::path& path, std::uint64_t maxBytes);

// The whole contents of a regular file of at most `maxBytes` bytes.
Outcome<std::string> readFileBytes(const std::filesystem::path& path, std::uint64_t maxBytes);
// The same as bytes, the form a package is held in.
Outcome<std::vector<std::uint8_t>> readFileByteVector(const std::filesystem::path& path, std::uint64_t maxBytes);

// Writes `bytes` to the file at `relativePath` under `root`, making the folders on the way
// (`root` itself included).
// `relativePath` is "/"-separated and must stay inside `root`: no leading "/", no empty, "." or
// ".." component, no NUL. The file is created or truncated; a symbolic link in its place is
// refused, not followed. Meant for private folders, so nothing is flushed to the disk.
Outcome<void> writeFileInside(const std::filesystem::path& root, std::string_view relativePath, std::string_view bytes);

// As writeFileInside, for contents made a piece at a time: `produce` hands each piece in turn
// to the function it is given, which gathers them into large writes and returns false once
// writing has failed; `produce` then stops and returns false. The contents never need to be
// held whole.
using PieceSink = std::function<bool(std::string_view piece)>;
using PieceProducer = std::function<bool(const PieceSink& put)>;
Outcome<void> writeFileInsideInPieces(const std::filesystem::path& root, std::string_view relativePath,
                                      const PieceProducer& produce);

}  // namespace tarnell
