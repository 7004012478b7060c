#pragma once
// The package's list of sheets brought in line with the model's: names, hidden states,
// order, removed sheets, and parts for new and duplicated sheets.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// What a copy of a worksheet part would lose or break of what its relationships hold: the
// kind of object as a person knows it ("a pivot table", "a form control"); an empty kind where
// nothing better than kUnsafeDuplicateMessage can be said.
struct UncopiedRelationship {
  std::string what;
  bool operator==(const UncopiedRelationship&) const = default;
};
// The first relationship of `relationshipsRoot` (the relationships of a worksheet part whose
// root as read is `worksheetRoot`) that a copy cannot carry; nothing when it
// can carry them all. A copy gets its tables, drawing, notes and hyperlinks anew from the
// model; of the rest of the part it keeps, printer settings and custom properties are copied,
// a background picture shares its image and a hyperlink's target is kept as written. Anything
// else a kept element or the relationships alone hold (pivot tables, external data queries,
// controls, embedded objects, slicers, threaded comments, header and footer pictures) cannot
// be copied yet.
std::optional<UncopiedRelationship> uncopiedRelationship(pugi::xml_node worksheetRoot, pugi::xml_node relationshipsRoot);
// The refusal of a duplicate of the sheet `sheetName`: "The sheet “Data” holds a pivot table,
// which a copy cannot carry yet. Copy the sheet’s cells to a new sheet instead.", or
// kUnsafeDuplicateMessage.
std::string unsafeDuplicateSentence(std::string_view sheetName, const UncopiedRelationship& uncopied);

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
