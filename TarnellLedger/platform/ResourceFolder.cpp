/*
 * Builds resource paths from the executable's folder and returns them only when they exist on
 * disk.
 */
#include "platform/ResourceFolder.h"

namespace tarnell {

std::optional<std::filesystem::path> resourceFolderFor(const std::filesystem::path& executableFolder) {
  std::error_code error;
  // Resolved as text, without following symbolic links: /opt/app/bin gives
  // /opt/app/share/tarnell-ledger.
  const std::filesystem::path folder = (executableFolder / ".." / kResourceSubfolder).lexically_normal();
  // With the error_code a failed lookup counts as absent instead of throwing.
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> resourceFile(const std::filesystem::path& executableFolder,
                                                  const std::filesystem::path& name) {
  const std::optional<std::filesystem::path> folder = resourceFolderFor(executableFolder);
  if (!folder) return std::nullopt;
  std::error_code error;
  const std::filesystem::path file = *folder / name;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace tarnell
