#pragma once
// The decisions of the destination sheet (where a file is to be written), as functions on
// values: the folder and name it proposes, the check of what the person typed, the check of
// the destination on disk, and whether a folder's access lease covers the chosen file. The
// sheet itself lives in document/ui.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/FileError.h"

namespace tarnell {

inline constexpr const char* kDestinationBadName = "Enter a file name without / or :.";
inline constexpr const char* kDestinationLongName = "Enter a shorter file name.";
inline constexpr const char* kDestinationBadFolder = "Choose a folder or enter its full path.";
inline constexpr const char* kDestinationMissingFolder = "The destination folder does not exist. Choose a folder first.";
inline constexpr const char* kDestinationFolderInTheWay = "A folder already has that name. Choose another file name.";
inline constexpr const char* kDestinationChecking = "Checking folder\u2026";
inline constexpr const char* kDestinationPickerUnavailable = "The file browser is unavailable.";
inline constexpr const char* kDestinationReplaceInformative = "A file with this name already exists in this folder.";
inline constexpr const char* kDestinationHeading = "Save As";

// The line under the fields that says what the format keeps.
std::string destinationFormatLine(std::string_view extension);

// The folder the sheet starts in: the one holding the document's file; for a document without
// a file the "Desktop" folder of the home folder, or the home folder itself when it has none.
std::filesystem::path defaultDestinationFolder(const std::optional<std::filesystem::path>& fileURL,
                                               const std::filesystem::path& home);

// The proposed file name: the caller's, else the file's base name, the recovery title, the
// example's own name ("Monthly budget") or "Untitled", with the extension.
std::string defaultDestinationName(const std::optional<std::string>& defaultName,
                                   const std::optional<std::filesystem::path>& fileURL,
                                   const std::optional<std::string>& recoveryTitle, std::string_view extension,
                                   bool example = false);

// The destination of the typed name and folder: the name trimmed, checked and given the
// extension when it has none; the folder trimmed, "~" expanded against `home`, absolute.
Outcome<std::filesystem::path> validateDestinationName(std::string_view name, std::string_view folder,
                                                       std::string_view extension, const std::filesystem::path& home);

// What is at a destination (asked off the main thread: a network folder may be slow).
struct DestinationState {
  bool parentIsFolder = false;
  bool exists = false;
  bool isFolder = false;
};
DestinationState inspectDestination(const std::filesystem::path& url);

enum class DestinationVerdict { missingFolder, folderInTheWay, free, existingFile };
DestinationVerdict judgeDestination(const DestinationState& state);

// True when `url`'s folder is the leased folder or lies below it.
bool destinationInLeasedFolder(const std::filesystem::path& url, const std::filesystem::path& leasedFolder);

// The replace question's message text.
std::string replaceQuestionText(const std::filesystem::path& url);

// The close question's informative text.
std::string closeQuestionInformativeText(const std::optional<std::filesystem::path>& fileURL);
inline constexpr const char* kCloseQuestion = "Save changes before closing?";

}  // namespace tarnell
