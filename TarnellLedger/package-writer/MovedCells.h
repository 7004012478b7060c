#pragma once
// The original `c` elements of cells that moved away from where the package held them, so a
// moved cell is written as its source element was (its attributes, shared-string index and
// children the model does not hold) and only what the model changed is written anew.
#include <cstdint>
#include <deque>
#include <string>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/Cell.h"
#include "model/Workbook.h"
#include "package/XmlDocument.h"
#include "package-writer/SheetDataLayout.h"

namespace tarnell {

inline constexpr const char* kMovedCellIdentityMessage = "A cell\u2019s original workbook identity is invalid.";
inline constexpr const char* kMovedCellWorksheetMessage = "A moved cell\u2019s original worksheet is missing.";
inline constexpr const char* kMovedCellXMLMessage =
    "A moved cell\u2019s original XML is missing. The workbook has not been overwritten.";
inline constexpr const char* kMovedCellRelationshipMessage =
    "A moved cell refers to a missing relationship. The original file has not been overwritten.";
inline constexpr const char* kMovedCellRelatedPartMessage =
    "A moved cell\u2019s related part is missing. The original file has not been overwritten.";

// A moved cell's source element and cell. A save may move a great many cells, so an element is
// held as its bytes, copied out of its worksheet; only one whose relationship ids are rewritten
// is held as a tree.
struct MovedCellTemplate {
  std::uint64_t location = 0;
  std::string_view bytes;     // the source `c` element, in MovedCellTemplates' blocks or a known part
  pugi::xml_node tree;        // set instead when the element was edited (its relationships)
  const Cell* cell = nullptr;  // the source sheet's cell there (the source's own, or in `absent`)
};

struct MovedCellTemplates {
  std::vector<MovedCellTemplate> templates;  // by source location
  // The template of a location; null when there is none.
  const MovedCellTemplate* find(std::uint64_t location) const;

  std::deque<std::string> blocks;     // the elements' bytes, back to back; never grown past capacity
  std::deque<Cell> absent;            // the cells a source sheet does not store (its empty cell there)
  std::vector<XmlDocument> documents;  // the trees of edited elements
};

// A worksheet part the caller holds already, with its layout: where a moved cell's source
// worksheet is that very part (the same path, its bytes as the source has them), its elements
// are taken from it rather than read and scanned again. The templates then point into `bytes`,
// which must outlive them.
struct KnownSourcePart {
  std::string path;
  std::string_view bytes;
  const SheetDataLayout* layout = nullptr;
};

// Finds, for every location (0 and the pasted mark skipped), the source worksheet's `c` element
// whose reference reads as that cell ("b2" and "$B$2" name B2 as the reader reads them).
// Strict (when a move is made): fails with one of the sentences above when a location is
// invalid or its element cannot be found. Otherwise (at save, where a pasted cell may carry
// another package's location) such a location simply has no template.
Outcome<MovedCellTemplates> copyMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict, const KnownSourcePart* known = nullptr);
// A moved cell's element from another worksheet may name that worksheet's relationships (an
// attribute in the relationships namespace, on the element or inside it). Each relationship so
// named is copied once into the relationships part of the target worksheet (`targetPath` in the
// package folder), under the first free id, an internal target made package-absolute, and the
// attributes take the new ids; a cell moved within its own worksheet keeps its ids. Run before
// the sheet's other writers choose their ids. `targetRoot` is the target worksheet's open tree:
// where it binds the attributes' prefix otherwise, the element declares it itself. Throws
// PackageWriteError with one of the two sentences above.
void copyMovedCellRelationships(MovedCellTemplates& templates, const ExcelSource& source, std::string_view targetPath,
                                pugi::xml_node targetRoot, const std::filesystem::path& folder);

// The strict search without keeping the elements: passes, or the sentence of the first missing.
Outcome<void> checkMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations);

}  // namespace tarnell
