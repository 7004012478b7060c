#pragma once
// Opening a hyperlink's external destination. The destination is resolved to one URL (against
// the workbook's folder and its hyperlink base where it is relative) and the final URL is what
// is checked: only web, mail and local file addresses leave the program, a file address with a
// host never does, and a local file opens only when it is a document or folder (no program,
// no desktop entry) the person has confirmed by its full path.
#include <filesystem>
#include <optional>
#include <string>

#include "base/FileError.h"
#include "model/Annotations.h"

namespace tarnell {

namespace link_messages {
inline constexpr const char* kInternal = "This is an internal workbook link.";
inline constexpr const char* kProtocol = "This link\u2019s protocol is preserved but is not opened by Tarnell.";
inline constexpr const char* kUnsaved = "Save the workbook before opening a relative file link.";
inline constexpr const char* kInvalid = "The link destination is invalid.";
inline constexpr const char* kNotOpened = "The system could not open this link.";
inline constexpr const char* kProgram = "This link leads to a program or launcher, which Tarnell does not open.";
}  // namespace link_messages

// Where a link leads: a URL to hand to the system, and for a local file its path.
struct ResolvedLink {
  std::string url;                  // absolute, with the location as its fragment
  std::optional<std::string> path;  // a local file or folder (a file URL without host)
};

// The link's destination as one absolute URL, or the sentence that refuses it.
Outcome<ResolvedLink> resolveHyperlinkTarget(const HyperlinkFields& link,
                                             const std::optional<std::filesystem::path>& documentFile,
                                             const std::optional<std::string>& hyperlinkBase);

// Nothing when the local path may be opened; else the sentence ("unavailable at …" when
// nothing is there, the program sentence for an executable file, a desktop entry, a device
// or a socket).
std::optional<std::string> localLinkRefusal(const std::string& path);

}  // namespace tarnell
