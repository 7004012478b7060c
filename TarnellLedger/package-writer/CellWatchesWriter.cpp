/*
 * Brings the watch elements into the order of the edited list, reusing the element of a cell that
 * is still watched. Existing elements are indexed by normalised address, moved or created in list
 * order, and the unclaimed ones are removed last.
 */
#include "package-writer/CellWatchesWriter.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/Address.h"
#include "package-writer/PartAccess.h"
#include "package/XmlElements.h"

namespace tarnell {
namespace {

std::string cellWatchKey(pugi::xml_node watch) {
  const std::optional<Address> address = parseAddress(watch.attribute("r").value());
  return address ? cellKey(*address) : std::string();
}

}  // namespace

void writeCellWatches(const Sheet& loaded, const Sheet& edited, pugi::xml_node worksheet) {
  if (edited.watchedCells == loaded.watchedCells) return;
  if (loaded.unmodeledWatches.value_or(false) || edited.unmodeledWatches.value_or(false)) return;
  const bool empty = !edited.watchedCells || edited.watchedCells->empty();
  pugi::xml_node watches = firstChildElement(worksheet, "cellWatches");
  if (empty) {
    if (watches) worksheet.remove_child(watches);
    return;
  }
  if (!watches) watches = insertChildInSchemaOrder(worksheet, "cellWatches", worksheetChildOrder());
  // Several elements may name one cell; each is used once, in document order.
  std::map<std::string, std::vector<pugi::xml_node>> existing;
  const std::vector<pugi::xml_node> before = childElements(watches, "cellWatch");
  for (pugi::xml_node watch : before) existing[cellWatchKey(watch)].push_back(watch);
  std::set<pugi::xml_node> kept;
  for (const std::string& text : *edited.watchedCells) {
    pugi::xml_node watch;
    std::vector<pugi::xml_node>& same = existing[text];
    if (!same.empty()) {
      // Moving to the end gives list order: with A1, B2 in the file and B2, C3 wanted, B2 moves
      // behind A1, C3 is appended, and A1 goes below.
      watch = watches.append_move(same.front());
      same.erase(same.begin());
      kept.insert(watch);
    } else {
      watch = appendChildElement(watches, "cellWatch");
    }
    if (pugi::xml_attribute reference = watch.attribute("r"))
      reference.set_value(text.c_str());
    else
      watch.append_attribute("r").set_value(text.c_str());
  }
  for (pugi::xml_node watch : before)
    if (!kept.contains(watch)) watches.remove_child(watch);
}

}  // namespace tarnell
