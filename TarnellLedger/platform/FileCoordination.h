#pragma once
// Keeping writers of one file apart. Inside the process every file has a lock of its own,
// keyed by its canonical path; across processes an advisory lock on the file itself keeps
// another Tarnell process from writing it at the same moment. Work that touches several files
// takes their locks in one order (canonical path order), so two such works can never wait on
// each other forever.
#include <filesystem>
#include <functional>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

// The path with every symbolic link resolved and "." and ".." removed; for a file that does
// not exist yet, its existing folder resolved and the rest appended.
std::filesystem::path canonicalFilePath(const std::filesystem::path& path);

// Two paths name one file: the same canonical path, or the same device and inode.
bool isSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Runs `body` while holding the locks of every path (duplicates and paths that name one file
// count once). Waits for other holders; the body's result is the result.
Outcome<void> coordinateFiles(const std::vector<std::filesystem::path>& paths,
                              const std::function<Outcome<void>()>& body);

// The canonical paths of `paths` in the order their locks are taken (for tests).
std::vector<std::filesystem::path> coordinationOrder(const std::vector<std::filesystem::path>& paths);

}  // namespace tarnell
