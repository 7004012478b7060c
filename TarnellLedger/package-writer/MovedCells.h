#pragma once
// The original `c` elements of cells that moved away from where the package held them, so a
// moved cell is written as its source element was (its attributes, shared-string index and
// children the model does not hold) and only what the model changed is written anew.
#include <cstdint>
#include <map>
#include <vector>

#include <pugixml.hpp>

#include "base/FileError.h"
#include "model/Cell.h"
#include "model/Workbook.h"
#include "package/XmlDocument.h"

namespace tarnell {

inline constexpr const char* kMovedCellIdentityMessage = "A cell\u2019s original workbook identity is invalid.";
inline constexpr const char* kMovedCellWorksheetMessage = "A moved cell\u2019s original worksheet is missing.";
inline constexpr const char* kMovedCellXMLMessage =
    "A moved cell\u2019s original XML is missing. The workbook has not been overwritten.";

struct MovedCellTemplates {
  std::vector<XmlDocument> documents;            // the parsed source worksheets the nodes live in
  std::map<std::uint64_t, pugi::xml_node> nodes;  // by source location
  std::map<std::uint64_t, Cell> cells;            // the source sheet's cell at each location
};

// Finds, for every location (0 and the pasted mark skipped), the source worksheet's `c` element
// whose reference reads as that cell ("b2" and "$B$2" name B2 as the reader reads them).
// Strict (when a move is made): fails with one of the sentences above when a location is
// invalid or its element cannot be found. Otherwise (at save, where a pasted cell may carry
// another package's location) such a location simply has no template.
Outcome<MovedCellTemplates> copyMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict);
// The strict search without keeping the elements: passes, or the sentence of the first missing.
Outcome<void> checkMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations);

}  // namespace tarnell
