/*
 * Proposes a folder and name for a save, checks what was typed and judges the place it leads to.
 * validateDestinationName turns the typed texts into a path without looking at the disk;
 * inspectDestination then reads the file system, and judgeDestination turns those facts into a
 * verdict. The facts hold for the moment they were read, as another program may change the folder
 * afterwards. Besides inspectDestination, only defaultDestinationFolder asks the file system
 * anything.
 */
#include "document/FileDestination.h"

#include <system_error>

#include "base/AsciiText.h"
#include "document/ExampleWorkbook.h"

namespace tarnell {

namespace fs = std::filesystem;

namespace {

bool isDestinationSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trimDestinationText(std::string_view text) {
  while (!text.empty() && isDestinationSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isDestinationSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string lowerDestinationText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii::toLower(c);
  return lower;
}

// The part after the last dot, as file names carry an extension; none for a name that ends
// with its dot.
std::optional<std::string_view> nameExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  return name.substr(dot + 1);
}

fs::path standardizedDestination(const fs::path& path) {
  // Works on the text alone, so symbolic links are not resolved: "/a/b/../c/" becomes "/a/c". The
  // length test below keeps the root "/" from becoming empty.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

}  // namespace

std::string destinationFormatLine(std::string_view extension) {
  if (extension == "xlsx") return "Excel workbook (.xlsx) \u00B7 Keeps workbook styling and formulas.";
  if (extension == "csv") return "CSV \u00B7 Values only. Formatting and other sheets are not included.";
  if (extension == "json") return "Local timings only. No workbook contents or file paths are included.";
  return "Save a ." + std::string(extension) + " file.";
}

fs::path defaultDestinationFolder(const std::optional<fs::path>& fileURL, const fs::path& home) {
  if (fileURL && fileURL->has_parent_path()) return fileURL->parent_path();
  std::error_code error;
  const fs::path desktop = home / "Desktop";
  // The error_code form returns false for a missing or unreadable Desktop instead of throwing,
  // which leads to the home folder.
  if (fs::is_directory(desktop, error)) return desktop;
  return home;
}

std::string defaultDestinationName(const std::optional<std::string>& defaultName, const std::optional<fs::path>& fileURL,
                                   const std::optional<std::string>& recoveryTitle, std::string_view extension,
                                   bool example) {
  // A given name is returned as it stands, with no extension added.
  if (defaultName) return *defaultName;
  std::string base;
  if (fileURL) {
    // Drops the last extension only: "plan.v2.csv" saved as xlsx is offered as "plan.v2.xlsx".
    base = fileURL->stem().string();
  } else if (recoveryTitle && !recoveryTitle->empty()) {
    base = *recoveryTitle;
  } else if (example) {
    base = kExampleSheetName;  // the example is saved under its own name
  } else {
    base = "Untitled";
  }
  return base + "." + std::string(extension);
}

Outcome<fs::path> validateDestinationName(std::string_view name, std::string_view folder, std::string_view extension,
                                          const fs::path& home) {
  std::string fileName(trimDestinationText(name));
  // The explicit length 3 brings the NUL into the refused set; a bare literal would end before it.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of(std::string_view("/:\0", 3)) != std::string::npos) {
    return FileError(kDestinationBadName);
  }
  // Case is ignored and kept as typed, so "Plan.XLSX" passes unchanged. "Plan" gains ".xlsx",
  // while "Plan.v2" is refused because "v2" counts as its extension.
  if (const std::optional<std::string_view> typed = nameExtension(fileName)) {
    if (lowerDestinationText(*typed) != lowerDestinationText(extension)) {
      return FileError("Use the ." + std::string(extension) + " file extension.");
    }
  } else {
    fileName += "." + std::string(extension);
  }
  // Longer names are refused by the file system itself (255 bytes on every Linux one).
  if (fileName.size() > 255) return FileError(kDestinationLongName);

  std::string folderText(trimDestinationText(folder));
  // Expands "~" and "~/Docs" only; substr(1) keeps the slash, giving the home path plus "/Docs". A
  // form like "~name" stays as typed and fails the next test.
  if (!folderText.empty() && folderText.front() == '~' && (folderText.size() == 1 || folderText[1] == '/')) {
    folderText = home.string() + folderText.substr(1);
  }
  // A relative folder is refused, since it would otherwise depend on the process's current
  // directory.
  if (folderText.empty() || folderText.front() != '/' || folderText.find('\0') != std::string::npos) {
    return FileError(kDestinationBadFolder);
  }
  return fs::path(folderText) / fileName;
}

DestinationState inspectDestination(const fs::path& url) {
  DestinationState state;
  std::error_code error;
  state.parentIsFolder = fs::is_directory(url.parent_path(), error);
  // Follows symbolic links, so a link to a folder counts as a folder. A failed lookup does not
  // throw; it leaves exists and isFolder false.
  const fs::file_status status = fs::status(url, error);
  state.exists = fs::exists(status);
  state.isFolder = fs::is_directory(status);
  return state;
}

DestinationVerdict judgeDestination(const DestinationState& state) {
  // Comes first because the other facts mean little without a parent folder.
  if (!state.parentIsFolder) return DestinationVerdict::missingFolder;
  if (state.exists && state.isFolder) return DestinationVerdict::folderInTheWay;
  if (!state.exists) return DestinationVerdict::free;
  return DestinationVerdict::existingFile;
}

// True for the leased folder itself and for folders at any depth below it, compared as normalized
// text.
bool destinationInLeasedFolder(const fs::path& url, const fs::path& leasedFolder) {
  const std::string folder = standardizedDestination(url.parent_path()).string();
  const std::string leased = standardizedDestination(leasedFolder).string();
  if (folder == leased) return true;
  // The closing slash stops "/a/bc" from matching a lease on "/a/b". The root already ends with
  // one, and a second would match nothing.
  const std::string prefix = leased == "/" ? leased : leased + "/";
  return folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0;
}

std::string replaceQuestionText(const fs::path& url) { return "Replace " + url.filename().string() + "?"; }

std::string closeQuestionInformativeText(const std::optional<fs::path>& fileURL) {
  const std::string name = fileURL ? fileURL->filename().string() : std::string("this workbook");
  return "Your latest edits to " + name + " have not been saved.";
}

}  // namespace tarnell
