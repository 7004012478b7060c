#include "package-writer/MovedCells.h"

#include <set>

#include "base/OperationCancellation.h"
#include "model/Address.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"

namespace tarnell {

Outcome<MovedCellTemplates> copyMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict) {
  std::map<std::int64_t, std::map<Address, std::uint64_t>> bySheet;
  std::size_t wanted = 0;
  for (std::uint64_t location : locations) {
    if (location == 0 || location == ~std::uint64_t{0}) continue;
    const std::optional<SourceCellLocation> at =
        SourceCellLocation::isValid(location) ? SourceCellLocation::unpack(location) : std::nullopt;
    if (!at || at->sheetPosition >= static_cast<std::int64_t>(source.sheets.size())) {
      if (strict) return FileError(kMovedCellIdentityMessage);
      continue;
    }
    if (bySheet[at->sheetPosition].emplace(Address{at->row, at->col}, location).second) ++wanted;
  }
  MovedCellTemplates templates;
  if (bySheet.empty()) return templates;
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(source.archive.shared());
  if (!archive) {
    if (strict) return archive.error();
    return templates;
  }
  for (const auto& [position, cells] : bySheet) {
    checkCancellation();
    const Sheet& sheet = source.sheets[static_cast<std::size_t>(position)];
    const auto path = source.paths.find(sheet.id);
    Outcome<XmlDocument> document =
        path == source.paths.end() ? Outcome<XmlDocument>(FileError(kMovedCellWorksheetMessage))
                                   : archive->xmlDocument(path->second);
    if (!document || !document->root()) {
      if (strict) return document ? FileError(kMovedCellWorksheetMessage) : document.error();
      continue;
    }
    const pugi::xml_node sheetData = firstChildElement(document->root(), "sheetData");
    for (const pugi::xml_node row : childElements(sheetData, "row")) {
      for (const pugi::xml_node c : childElements(row, "c")) {
        const std::optional<Address> address = parseAddress(c.attribute("r").value());
        if (!address) continue;
        const auto found = cells.find(*address);
        if (found == cells.end()) continue;
        templates.nodes[found->second] = c;
        templates.cells[found->second] = sheet.cellAt(address->row, address->col);
      }
    }
    templates.documents.push_back(std::move(*document));
  }
  if (strict && templates.nodes.size() != wanted) return FileError(kMovedCellXMLMessage);
  return templates;
}

}  // namespace tarnell
