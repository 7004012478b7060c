#pragma once
// What the package holds around its list of sheets besides the workbook part: the parts that
// only deleted sheets reached, the shared strings only their cells named, the document
// properties' list of sheet names, and the content types of the relationship parts a save adds.
// Each throws PackageWriteError with its sentence.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/Workbook.h"

namespace tarnell {

class ExcelArchive;

inline constexpr const char* kRelationshipsContentType = "application/vnd.openxmlformats-package.relationships+xml";

// The parts the source package reaches from the sheet parts of sheets the book no longer has:
// those parts, and every part their relationships lead to, in turn (external targets aside).
std::set<std::string> removedSheetParts(const Workbook& book, const ExcelSource& source, ExcelArchive& archive);

// Removes each of `candidates` (the parts of deleted sheets, charts and pictures) that no
// relationship reached from the package's root relationships leads to any more, with its own
// relationships part and its content-type override. A part another kept part still reaches
// stays; a package without root relationships keeps everything.
void removeUnreachedParts(const std::set<std::string>& candidates, const std::filesystem::path& folder);

// Once the book has lost sheets of its source, empties in place (`<si><t/></si>`) every item
// of the shared strings part that no cell left in the package names: the cells of every
// worksheet and macro sheet part (the parts of `sheetParts`, the book's sheets, and every part
// declared as one), of revision logs and of external links, as the package folder holds them
// now. Every item keeps its place, so no cell is renumbered; the other items stay byte for
// byte, and the root's `count` becomes the number of sheet cells that name an item. Nothing is
// written where no sheet was lost, where the package has no shared strings, or where no item is
// left to empty.
void emptyUnreferencedSharedStrings(const Workbook& book, const ExcelSource& source,
                                    const std::vector<std::string>& sheetParts, const std::filesystem::path& folder);

// Brings the worksheet and chart sheet titles of "docProps/app.xml" (`TitlesOfParts`, and the
// counts of `HeadingPairs`) in line with the book's sheets, in order. The part is rewritten
// only where a group of titles changed, and only those titles and counts: a package without
// the part, without those elements, or whose lists no longer name the source's sheets, is
// left as it is.
void writeSheetTitles(const Workbook& book, const ExcelSource& source, const std::filesystem::path& folder);

// Gives every part of `parts` that is a relationships part and that "[Content_Types].xml"
// declares neither by its extension nor by its name an override of its own.
void declareRelationshipParts(const std::vector<std::string>& parts, const std::filesystem::path& folder);

// The content type "[Content_Types].xml" (its root `types`) gives the part `path`: the override
// of its name, else the default for its extension (both compared without regard to case).
std::optional<std::string> declaredContentType(pugi::xml_node types, std::string_view path);

}  // namespace tarnell
