#pragma once
// What a saved package says of its sheet tabs, read from its parts: each sheet's name in order,
// " (hidden)" after a hidden one's, "*" after one whose tab is selected; then "opens on" and the
// name of the sheet its first window shows, or "no window view" for a package without one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace testtabs {

// `part` gives a part's text by its name, or nothing when the package has no such part.
template <typename Part>
std::vector<std::string> savedTabs(Part&& part) {
  const auto parsed = [&](const std::string& name) {
    std::optional<tarnell::XmlDocument> document;
    if (const std::optional<std::string> text = part(name))
      if (tarnell::Outcome<tarnell::XmlDocument> made = tarnell::makeXMLDocument(
              reinterpret_cast<const std::uint8_t*>(text->data()), text->size()))
        document = std::move(*made);
    return document;
  };
  std::vector<std::string> tabs;
  const std::optional<tarnell::XmlDocument> workbook = parsed("xl/workbook.xml");
  const std::optional<tarnell::XmlDocument> relationships = parsed("xl/_rels/workbook.xml.rels");
  if (!workbook || !relationships) return {"(no workbook)"};
  std::vector<std::string> names;
  for (const pugi::xml_node& sheet : tarnell::childElements(tarnell::firstChildElement(workbook->root(), "sheets"), "sheet")) {
    std::string tab = sheet.attribute("name").value();
    names.push_back(tab);
    if (std::string_view(sheet.attribute("state").value()) == "hidden") tab += " (hidden)";
    for (const pugi::xml_node& relationship : tarnell::childElements(relationships->root(), "Relationship"))
      if (std::string_view(tarnell::attributeNode(sheet, "r:id").value()) == relationship.attribute("Id").value())
        if (const std::optional<tarnell::XmlDocument> worksheet =
                parsed(tarnell::resolvePartPath(relationship.attribute("Target").value(), "xl/workbook.xml"))) {
          const pugi::xml_node view =
              tarnell::firstChildElement(tarnell::firstChildElement(worksheet->root(), "sheetViews"), "sheetView");
          const std::string_view selected = view.attribute("tabSelected").value();
          if (selected == "1" || selected == "true") tab += "*";
        }
    tabs.push_back(tab);
  }
  const pugi::xml_node view =
      tarnell::firstChildElement(tarnell::firstChildElement(workbook->root(), "bookViews"), "workbookView");
  const std::size_t active = view.attribute("activeTab").as_uint();
  if (!view) tabs.push_back("no window view");
  else tabs.push_back("opens on " + (active < names.size() ? names[active] : std::string("(none)")));
  return tabs;
}

}  // namespace testtabs
