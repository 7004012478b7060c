#pragma once
// The package's list of sheets brought in line with the model's: names, hidden states,
// order, removed sheets, and parts for new and duplicated sheets.
#include <filesystem>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

class ExcelArchive;

inline constexpr const char* kManifestInconsistentMessage = "The source sheet manifest is inconsistent.";
inline constexpr const char* kMissingSheetIdentityMessage = "Missing source worksheet identity.";
inline constexpr const char* kUnsafeDuplicateMessage =
    "This sheet has related objects that cannot be safely duplicated yet.";
inline constexpr const char* kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kWorksheetRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Whether a copy of a worksheet may carry the relationship: external hyperlinks, and its
// tables, drawings and notes (which the copy gets anew); anything else cannot be copied yet.
bool duplicableRelationship(pugi::xml_node relationship);

// One model sheet as the save rewrites it.
struct ExcelPreparedSheet {
  std::string path;  // its worksheet part
  Sheet baseline;    // what that part holds
  bool moved = false;
};

// Updates "xl/workbook.xml" and its relationships for added, removed, renamed, hidden, shown,
// reordered and duplicated sheets, replays each sheet's recorded row and column edits on its
// part and baseline, and returns the prepared sheet of every model sheet by id.
// Throws PackageWriteError.
std::map<std::string, ExcelPreparedSheet> writeWorkbookManifest(const Workbook& book, const ExcelSource& source,
                                                                const std::filesystem::path& folder,
                                                                ExcelArchive& archive);

}  // namespace tarnell
