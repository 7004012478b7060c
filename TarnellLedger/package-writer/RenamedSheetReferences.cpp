#include "package-writer/RenamedSheetReferences.h"

#include <string_view>

#include "calculation/FormulaRewrite.h"
#include "package/XmlElements.h"

namespace tarnell {

std::vector<std::pair<std::string, std::string>> renamedSheets(const Workbook& book,
                                                               const std::vector<Sheet>& sourceSheets) {
  std::vector<std::pair<std::string, std::string>> renamed;
  for (const Sheet& sheet : book.sheets)
    for (const Sheet& old : sourceSheets)
      if (old.id == sheet.id && old.name != sheet.name) renamed.emplace_back(old.name, sheet.name);
  return renamed;
}

std::string renamedSheetFormula(std::string text, const std::vector<std::pair<std::string, std::string>>& renamed) {
  for (const auto& [before, after] : renamed) text = renameSheetInFormula(text, before, after);
  return text;
}

bool renameSheetsInWorksheetExtensions(pugi::xml_node worksheet,
                                       const std::vector<std::pair<std::string, std::string>>& renamed) {
  if (renamed.empty()) return false;
  bool changed = false;
  for (const pugi::xml_node& list : childElements(worksheet, "extLst"))
    for (const pugi::xml_node& ext : childElements(list, "ext"))
      for (const pugi::xml_node& container : ext.children()) {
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

}  // namespace tarnell
