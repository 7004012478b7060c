#include "package-writer/MovedCells.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "base/OperationCancellation.h"
#include "model/Address.h"
#include "package/ExcelArchive.h"
#include "package/XmlElements.h"
#include "package-writer/SheetDataLayout.h"

namespace tarnell {

namespace {

// The cell addresses one source worksheet holds (row and column packed, sorted). The source's
// bytes never change, so a package's index is made once: the check made at every cell move
// otherwise inflated and scanned the whole worksheet again.
struct MovedCellIndex {
  bool worksheet = false;
  std::vector<std::uint64_t> cells;
};

std::uint64_t movedCellKey(std::int64_t row, std::int64_t col) {
  return (static_cast<std::uint64_t>(row) << 14) | static_cast<std::uint64_t>(col);
}

Outcome<std::shared_ptr<const MovedCellIndex>> movedCellIndex(const ExcelSource& source, std::int64_t position) {
  static std::mutex lock;
  static std::vector<std::tuple<std::weak_ptr<const ByteBuffer>, std::int64_t, std::shared_ptr<const MovedCellIndex>>>
      cache;
  const SharedBytes& bytes = source.archive.shared();
  {
    std::lock_guard<std::mutex> held(lock);
    std::erase_if(cache, [](const auto& entry) { return std::get<0>(entry).expired(); });
    for (const auto& entry : cache)
      if (std::get<1>(entry) == position && std::get<0>(entry).lock() == bytes) return std::get<2>(entry);
  }
  Outcome<ExcelArchive> archive = ExcelArchive::fromBytes(bytes);
  if (!archive) return archive.error();
  const Sheet& sheet = source.sheets[static_cast<std::size_t>(position)];
  const auto path = source.paths.find(sheet.id);
  if (path == source.paths.end()) return FileError(kMovedCellWorksheetMessage);
  Outcome<SharedBytes> part = archive->partData(path->second);
  if (!part) return part.error();
  Outcome<SheetDataLayout> layout = scanSheetDataLayout(packageText(**part));
  if (!layout) return layout.error();
  auto index = std::make_shared<MovedCellIndex>();
  index->worksheet = layout->rootIsWorksheet;
  index->cells.reserve(layout->cells.size());
  for (const SheetDataLayout::Cell& cell : layout->cells)
    if (cell.row >= 0) index->cells.push_back(movedCellKey(cell.row, cell.col));
  std::sort(index->cells.begin(), index->cells.end());
  std::lock_guard<std::mutex> held(lock);
  if (cache.size() >= 16) cache.erase(cache.begin());
  cache.emplace_back(bytes, position, index);
  return std::shared_ptr<const MovedCellIndex>(index);
}

// Finds the elements; `parse` false only counts them (the check made when cells move).
Outcome<MovedCellTemplates> findMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict, bool parse) {
  if (!parse && strict) {
    // The check made when cells move reads each location against its worksheet's index, with
    // no map of the (often many thousand) moved cells: every location is read first, then each
    // worksheet in order with its cells.
    std::vector<SourceCellLocation> cells;
    std::set<std::int64_t> positions;
    cells.reserve(locations.size());
    for (std::uint64_t location : locations) {
      if (location == 0 || location == ~std::uint64_t{0}) continue;
      const std::optional<SourceCellLocation> at =
          SourceCellLocation::isValid(location) ? SourceCellLocation::unpack(location) : std::nullopt;
      if (!at || at->sheetPosition >= static_cast<std::int64_t>(source.sheets.size()))
        return FileError(kMovedCellIdentityMessage);
      cells.push_back(*at);
      positions.insert(at->sheetPosition);
    }
    for (std::int64_t position : positions) {
      checkCancellation();
      Outcome<std::shared_ptr<const MovedCellIndex>> index = movedCellIndex(source, position);
      if (!index) return index.error();
      if (!(*index)->worksheet) return FileError(kMovedCellWorksheetMessage);
      for (const SourceCellLocation& cell : cells)
        if (cell.sheetPosition == position &&
            !std::binary_search((*index)->cells.begin(), (*index)->cells.end(), movedCellKey(cell.row, cell.col)))
          return FileError(kMovedCellXMLMessage);
    }
    return MovedCellTemplates{};
  }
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
    // The part is scanned as bytes, and only the wanted elements are parsed.
    Outcome<SharedBytes> bytes = path == source.paths.end() ? Outcome<SharedBytes>(FileError(kMovedCellWorksheetMessage))
                                                            : archive->partData(path->second);
    Outcome<SheetDataLayout> layout =
        bytes ? scanSheetDataLayout(packageText(**bytes)) : Outcome<SheetDataLayout>(bytes.error());
    if (!layout || !layout->rootIsWorksheet) {
      if (strict) return layout ? FileError(kMovedCellWorksheetMessage) : layout.error();
      continue;
    }
    const std::string_view part = packageText(**bytes);
    XmlDocument holder;
    const pugi::xml_node root = holder.document().append_child("cells");
    for (const SheetDataLayout::Cell& cell : layout->cells) {
      if (cell.row < 0) continue;
      const auto found = cells.find(Address{cell.row, cell.col});
      if (found == cells.end()) continue;
      if (!parse) {
        templates.nodes[found->second] = pugi::xml_node();
        continue;
      }
      Outcome<pugi::xml_node> element = appendXmlFragment(root, part.substr(cell.begin, cell.end - cell.begin));
      if (!element) {
        if (strict) return element.error();
        continue;
      }
      templates.nodes[found->second] = *element;
      templates.cells[found->second] = sheet.cellAt(cell.row, cell.col);
    }
    templates.documents.push_back(std::move(holder));
  }
  if (strict && templates.nodes.size() != wanted) return FileError(kMovedCellXMLMessage);
  return templates;
}

}  // namespace

Outcome<MovedCellTemplates> copyMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations,
                                             bool strict) {
  return findMovedCellXML(source, locations, strict, true);
}

Outcome<void> checkMovedCellXML(const ExcelSource& source, const std::vector<std::uint64_t>& locations) {
  Outcome<MovedCellTemplates> found = findMovedCellXML(source, locations, true, false);
  if (!found) return found.error();
  return {};
}

}  // namespace tarnell
