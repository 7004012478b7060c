#pragma once
// The workbook part and its relationships: where each sheet part lies, the sheet list with its
// count and names, the start of each Sheet, the kind of a sheet part, protection attributes,
// and the package paths that relationships name.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"
#include "package/NativeArchive.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"

namespace tarnell {

class ExcelArchive;

inline constexpr const char* kWorkbookPartPath = "xl/workbook.xml";
inline constexpr const char* kWorkbookRelationshipsPath = "xl/_rels/workbook.xml.rels";
inline constexpr const char* kAppPropertiesPath = "docProps/app.xml";

inline constexpr const char* kSheetCountMessage = "Workbooks must contain 1\u2013100 sheets.";
inline constexpr const char* kMissingSheetMessage = "An Excel sheet is missing.";
// A sheet list whose names are not all valid and distinct (ignoring case) is refused rather
// than opened with names that formulas could not tell apart.
inline constexpr const char* kInvalidSheetsMessage = "This workbook has an unsupported version or invalid sheets.";
inline constexpr const char* kReadOnlySheetReason =
    "This Excel sheet type is preserved read-only. Worksheet cells can be edited on the other sheets.";

// A relationship target of the workbook part as a package path: "/x" from the package root,
// anything else from the folder "xl"; empty and "." components dropped, ".." removing the
// component before it (nothing at the root).
std::string normalizePackagePath(std::string_view target);
// The relationships part of a part: "a/b/c.xml" gives "a/b/_rels/c.xml.rels".
std::string relationshipsPartPath(std::string_view partPath);

// Relationship Id to the package path of its target, from a relationships part of the workbook
// part. External, Id-less and Target-less relationships are passed over; a later Id wins.
std::map<std::string, std::string> readRelationshipMap(pugi::xml_node relationshipsRoot);

// The `sheet` children of the workbook's first `sheets`; fails with the sheet-count sentence
// unless there are 1 to 100.
Outcome<std::vector<pugi::xml_node>> readSheetList(pugi::xml_node workbookRoot);

// The name a `sheet` element gives its sheet: its `name` decoded from the package's escapes,
// "Sheet" when absent.
std::string sheetNameOfElement(pugi::xml_node sheetElement);
// 1 to 31 characters (code points), no [ ] : * ? / \ or NUL, not beginning or ending with "'".
bool isValidSheetName(std::string_view name);
// Refuses a sheet list whose names are invalid or repeat (case-insensitively).
Outcome<void> checkSheetNames(const std::vector<pugi::xml_node>& sheetElements);

// An opened sheet part. Its sheetData is not part of the parsed document: its rows and cells
// are scanned from the bytes (package/SheetDataScanner.h), so that the tree of a large sheet
// holds only the few elements around them.
struct OpenedSheetPart {
  std::string path;
  XmlDocument document;  // the part, sheetData left empty
  // UTF-8 bytes that hold the sheetData: the part's own, or, for a part in another encoding,
  // the parsed part written out again as UTF-8.
  SharedBytes bytes;
  // Where the sheetData lies in `bytes`; nothing for a part without one.
  std::optional<SheetDataBounds> sheetData;
  // The part is not UTF-8: texts read from `bytes` are repaired as the parsed document's are.
  bool repairUtf8 = false;
  // The end of sheetData was taken from the last end tag of its name, not found by reading the
  // sheetData through: the reading of its rows must meet that end, or the part is opened again
  // the checked way (openSheetPart with `guessEnd` false).
  bool sheetDataEndGuessed = false;

  std::string_view text() const {
    return bytes ? packageText(*bytes) : std::string_view();
  }
};
// Whether the part's bytes can be scanned as they stand: UTF-8 by the parser's own reckoning
// (no byte-order mark of UTF-16 or UTF-32, and a declaration naming no other encoding).
bool isPlainUtf8Part(std::string_view part);
// The path of a sheet's part, through its r:id in the workbook's relationships; without
// either, kMissingSheetMessage.
Outcome<std::string> sheetPartPath(pugi::xml_node sheetElement, const std::map<std::string, std::string>& relationships);
// Finds the part through the sheet's r:id, checks and locates its sheetData and parses the
// rest. Bytes that are not well-formed (sheetData included) fail as a parsed part would.
// With `guessEnd`, a plain UTF-8 part in the transitional form has the end of its sheetData
// taken from the last end tag of that name instead of read through (sheetDataEndGuessed): the
// reading of the rows, which reads it through anyway, then confirms it.
Outcome<OpenedSheetPart> openSheetPart(pugi::xml_node sheetElement, const std::map<std::string, std::string>& relationships,
                                       ExcelArchive& archive, bool guessEnd = false);
// The same for the bytes of the part at `path`, already read.
Outcome<OpenedSheetPart> readSheetPart(ExcelArchive& archive, std::string path, SharedBytes bytes, bool guessEnd = false);

// A new sheet with the element's name and visibility.
Sheet startSheet(pugi::xml_node sheetElement);
// Marks a sheet whose part is not a worksheet read-only.
void applySheetKind(pugi::xml_node sheetRoot, Sheet& sheet);

// Every attribute of an element (namespace declarations aside) as written.
std::map<std::string, std::string> attributeDictionary(pugi::xml_node element);
// The workbook's protection: the first `workbookProtection` child's attributes, or nothing.
std::optional<EditingProtection> readWorkbookProtection(pugi::xml_node workbookRoot);
// The worksheet's protection: the first `sheetProtection` child's attributes, or nothing.
std::optional<EditingProtection> readSheetProtection(pugi::xml_node worksheetRoot);
// The `date1904` flag of the first `workbookPr`: "1" or "true" true, other text false.
std::optional<bool> readDate1904(pugi::xml_node workbookRoot);
// Whether the workbook's calculation properties allow iteration (calcPr iterate), as written.
std::optional<bool> readIterate(pugi::xml_node workbookRoot);

}  // namespace tarnell
