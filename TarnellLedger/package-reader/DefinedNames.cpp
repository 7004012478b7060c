/*
 * Converts definedName elements into model names, one for each element. There is no error path: a
 * missing attribute or an unusable sheet index leaves its field at the default, and the list
 * reader calls the single reader in a loop that can be cancelled.
 */
#include "package-reader/DefinedNames.h"

#include <string_view>

#include "base/OperationCancellation.h"
#include "model/Uuid.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/SheetLayout.h"
#include "package/XmlStream.h"

namespace tarnell {

DefinedName readDefinedName(pugi::xml_node element, const std::vector<Sheet>& sheets) {
  DefinedName name;
  if (const pugi::xml_attribute scope = element.attribute("localSheetId")) {
    // The index is a zero-based position in `sheets`, so with three sheets 0 to 2 set a scope,
    // while 3, -1 or text that is no integer leaves the name without one.
    const std::optional<std::int64_t> index = readIntegerText(scope.value());
    if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < sheets.size())
      name.sheetID = sheets[static_cast<std::size_t>(*index)].id;
  }
  name.name = element.attribute("name").value();
  name.formula = formulaFromPackage(xmlNodeText(element));
  if (const pugi::xml_attribute hidden = element.attribute("hidden")) name.hidden = isTrueFlag(hidden.value());
  if (const pugi::xml_attribute comment = element.attribute("comment")) name.comment = std::string(comment.value());
  name.id = newUUIDText();
  return name;
}

std::vector<DefinedName> readDefinedNames(const std::vector<pugi::xml_node>& elements, const std::vector<Sheet>& sheets) {
  std::vector<DefinedName> names;
  names.reserve(elements.size());
  for (const pugi::xml_node& element : elements) {
    // Polls once in 1,024 names, first after 1,023 are read, so a shorter list is read without a
    // poll.
    if (names.size() % 1024 == 1023) checkCancellation();
    names.push_back(readDefinedName(element, sheets));
  }
  return names;
}

}  // namespace tarnell
