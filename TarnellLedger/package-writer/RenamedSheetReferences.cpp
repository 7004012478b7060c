/*
 * Carries sheet renames into formulas and links that are edited where they stand. Sheets matched
 * by id give the list of old and new names, and one function applies that list to a single text.
 * The pass over worksheet extensions and the pass over hyperlinks both send their texts through it
 * and set only those that come back different. The first changes just the tree it is given, so its
 * caller has to save it, while the second loads and writes the relationship parts itself.
 */
#include "package-writer/RenamedSheetReferences.h"

#include <cstdint>
#include <string_view>

#include "calculation/FormulaRewrite.h"
#include "model/UnicodeText.h"
#include "package-writer/PartAccess.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

std::vector<std::pair<std::string, std::string>> renamedSheets(const Workbook& book,
                                                               const std::vector<Sheet>& sourceSheets) {
  std::vector<std::pair<std::string, std::string>> renamed;
  // Sheets added or deleted since the source was read have no partner by id and give no entry.
  // Names are compared exactly, so a change of case alone counts as a rename.
  for (const Sheet& sheet : book.sheets)
    for (const Sheet& old : sourceSheets)
      if (old.id == sheet.id && old.name != sheet.name) renamed.emplace_back(old.name, sheet.name);
  return renamed;
}

std::string renamedSheetFormula(std::string text, const std::vector<std::pair<std::string, std::string>>& renamed) {
  // Set when a new name equals an old one, ignoring case. With A renamed to B and B to C, going
  // through the list in order would turn a reference to A into B and then wrongly into C.
  bool chained = false;
  for (const auto& [before, after] : renamed)
    for (const auto& other : renamed)
      chained = chained || unicode::foldCase(after) == unicode::foldCase(other.first);
  if (!chained) {
    for (const auto& [before, after] : renamed) text = renameSheetInFormula(text, before, after);
    return text;
  }
  // Each old name becomes a name neither the text nor a renamed sheet holds, then its new name,
  // so that a name given to one sheet is not taken again for the sheet that had it.
  std::string stem = "Renaming sheet ";
  // Looks for the stem anywhere in the text and the names, ignoring case. The temporary names
  // begin with the stem, so once it is found nowhere they cannot clash either.
  const auto taken = [&](const std::string& candidate) {
    const std::string folded = unicode::foldCase(candidate);
    bool found = unicode::foldCase(text).find(folded) != std::string::npos;
    for (const auto& [before, after] : renamed)
      found = found || unicode::foldCase(before).find(folded) != std::string::npos ||
              unicode::foldCase(after).find(folded) != std::string::npos;
    return found;
  };
  while (taken(stem)) stem += "~";
  // With A and B swapped, references to A go to the stem with 0 and those to B to the stem with 1;
  // the second loop then turns 0 into B and 1 into A. All old names must be gone before the first
  // new one is put in.
  for (std::size_t i = 0; i < renamed.size(); ++i)
    text = renameSheetInFormula(text, renamed[i].first, stem + std::to_string(i));
  for (std::size_t i = 0; i < renamed.size(); ++i)
    text = renameSheetInFormula(text, stem + std::to_string(i), renamed[i].second);
  return text;
}

bool renameSheetsInWorksheetExtensions(pugi::xml_node worksheet,
                                       const std::vector<std::pair<std::string, std::string>>& renamed) {
  if (renamed.empty()) return false;
  bool changed = false;
  for (const pugi::xml_node& list : childElements(worksheet, "extLst"))
    for (const pugi::xml_node& ext : childElements(list, "ext"))
      for (const pugi::xml_node& container : ext.children()) {
        // Compared without the prefix, as extension elements usually carry one.
        const std::string_view name = xmlLocalName(container.name());
        if (name != "conditionalFormattings" && name != "dataValidations") continue;
        for (pugi::xml_node formula : descendantElements(container, "f")) {
          const std::string text = formula.child_value();
          const std::string written = renamedSheetFormula(text, renamed);
          if (written == text) continue;
          formula.text().set(written.c_str());
          changed = true;
        }
      }
  return changed;
}

void renameSheetsInHyperlinkTargets(const std::vector<std::pair<std::string, std::string>>& renamed,
                                    const std::filesystem::path& folder) {
  if (renamed.empty()) return;
  for (const std::string& name : packagePartNames(folder)) {
    if (!name.ends_with(".rels")) continue;
    // Only a part that may hold such a link is read.
    const std::string bytes = loadPackagePartBytes(name, folder);
    if (bytes.find("hyperlink") == std::string::npos || bytes.find('#') == std::string::npos) continue;
    XmlDocument links = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    bool changed = false;
    for (pugi::xml_node link : childElements(links.root(), "Relationship")) {
      const std::string_view target = link.attribute("Target").value();
      if (relationshipKind(link) != "hyperlink" || std::string_view(link.attribute("TargetMode").value()) == "External" ||
          !target.starts_with('#'))
        continue;
      // The place is rewritten without its '#', so that it reads like a formula: "#Old!A1" is
      // handled as "Old!A1" and stored as "#New!A1".
      const std::string place(target.substr(1));
      const std::string written = renamedSheetFormula(place, renamed);
      if (written == place) continue;
      link.attribute("Target").set_value(("#" + written).c_str());
      changed = true;
    }
    if (changed) writePartDocument(links, name, folder);
  }
}

}  // namespace tarnell
