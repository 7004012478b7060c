/*
 * Collects a worksheet's watched addresses in document order and keeps one `modeled` verdict
 * beside them. An irregularity turns the verdict false but does not stop the walk, so the readable
 * entries are still listed.
 */
#include "package-reader/CellWatchesImport.h"

#include <set>
#include <string>
#include <vector>

#include "model/Address.h"
#include "package/XmlElements.h"

namespace tarnell {

void readCellWatches(Sheet& sheet, pugi::xml_node worksheet) {
  const std::vector<pugi::xml_node> groups = childElements(worksheet, "cellWatches");
  std::vector<std::string> texts;
  std::set<std::string> seen;
  bool modeled = groups.size() <= 1;
  for (pugi::xml_node group : groups) {
    for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (xmlLocalName(child.name()) != "cellWatch") {
        modeled = false;
        continue;
      }
      const pugi::xml_attribute reference = child.attribute("r");
      const std::optional<Address> address = reference ? parseAddress(reference.value()) : std::nullopt;
      if (!address) {
        modeled = false;
        continue;
      }
      // The text is rebuilt from the parsed address, so two spellings of the same cell compare
      // equal in `seen`.
      std::string text = cellKey(*address);
      // A repeated cell stays in the list but marks the sheet.
      if (!seen.insert(text).second) modeled = false;
      texts.push_back(std::move(text));
    }
  }
  if (texts.size() > 1'000) {
    modeled = false;
    texts.resize(1'000);
  }
  if (!modeled) sheet.unmodeledWatches = true;
  if (!texts.empty()) sheet.watchedCells = std::move(texts);
}

}  // namespace tarnell
