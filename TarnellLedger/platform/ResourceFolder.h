#pragma once
// Where the program finds what ships with it (fonts, the Quick Start text, the example
// workbook file): "share/tarnell-ledger" beside the folder of the executable, the same in the
// build tree (build/bin, build/share) and in an installed prefix (bin, share).
#include <filesystem>
#include <optional>

namespace tarnell {

inline constexpr const char* kResourceSubfolder = "share/tarnell-ledger";

// The resource folder for an executable in `executableFolder`; absent when it does not exist.
std::optional<std::filesystem::path> resourceFolderFor(const std::filesystem::path& executableFolder);

// A file among the resources; absent when the folder or the file is missing.
std::optional<std::filesystem::path> resourceFile(const std::filesystem::path& executableFolder,
                                                  const std::filesystem::path& name);

}  // namespace tarnell
