/*
 * Turns the first scenarios element of a worksheet into model items, while one running flag
 * records anything the model cannot represent. Each scenario is checked on its own and against the
 * names already seen, and is listed even when a check fails. The current and shown indexes are
 * resolved after that, because they are positions in the finished list. The list, the result
 * ranges and a copy of the source XML then move into the sheet together, and the flag marks the
 * sheet at the end.
 */
#include "package-reader/ScenarioImport.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/Utf16Units.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// Scenarios past this count are not listed as items; they survive only in the container's source
// XML.
constexpr std::size_t kScenarioImportMaxItems = 256;
constexpr std::size_t kScenarioImportMaxInputs = 32;

// Decimal text with an optional sign and nothing else.
std::optional<std::int64_t> scenarioImportInteger(std::string_view text) {
  // A sign alone or an empty text gives nothing. At most 12 digits are accepted, leading zeros
  // included, so the largest value is 999,999,999,999 and the sum cannot overflow 64 bits. "-12"
  // goes through 1 and 12, then is negated.
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size() || text.size() - at > 12) return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

// An empty name makes every child element foreign, which is how an input cell is required to have
// none. Text and comments between elements are ignored, and a namespace prefix makes no
// difference.
bool scenarioImportHasForeignChild(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (name.empty() || xmlLocalName(child.name()) != name) return true;
  }
  return false;
}

std::string scenarioImportFragment(pugi::xml_node element) {
  XmlDocument copy = copyElementWithNamespaces(element);
  return xmlText(copy.root());
}

// Used only to compare names, so that "Best" and "BEST" count as repeated; the item keeps its own
// spelling.
std::string scenarioImportLower(std::string_view text) {
  std::string lower = unicode::utf8Text(unicode::utf16Units(text).toLower());
  return lower;
}

// The identifier of the item an index attribute names; absent attributes give none quietly.
std::optional<std::string> scenarioImportIndex(pugi::xml_node scenarios, const char* name,
                                               const std::vector<WorkbookScenario>& items, bool& unsupported) {
  const std::optional<std::string> text = xmlAttributeString(name, scenarios);
  if (!text) return std::nullopt;
  const std::optional<std::int64_t> index = scenarioImportInteger(*text);
  if (!index || *index < 0 || *index >= static_cast<std::int64_t>(items.size())) {
    unsupported = true;
    return std::nullopt;
  }
  return items[static_cast<std::size_t>(*index)].id;
}

}  // namespace

bool scenarioFlagAttribute(pugi::xml_node element, const char* name) {
  const std::optional<std::string> text = xmlAttributeString(name, element);
  return text && (*text == "1" || *text == "true");
}

std::string scenarioTextAttribute(pugi::xml_node element, const char* name) {
  const std::optional<std::string> text = xmlAttributeString(name, element);
  return text ? decodeEscapedText(*text) : std::string();
}

void readWorksheetScenarios(Sheet& sheet, pugi::xml_node worksheetRoot) {
  const std::vector<pugi::xml_node> containers = childElements(worksheetRoot, "scenarios");
  if (containers.empty()) return;
  const pugi::xml_node container = containers.front();
  const std::vector<pugi::xml_node> elements = childElements(container, "scenario");
  // From here on the flag is only ever raised, so one fault anywhere marks the whole sheet.
  bool unsupported = containers.size() > 1 || elements.empty() || elements.size() > kScenarioImportMaxItems ||
                     scenarioImportHasForeignChild(container, "scenario");

  WorksheetScenarios scenarios;
  std::set<std::string> names;
  for (std::size_t index = 0; index < elements.size() && index < kScenarioImportMaxItems; ++index) {
    const pugi::xml_node element = elements[index];
    WorkbookScenario item;
    item.id = newUUIDText();
    item.name = scenarioTextAttribute(element, "name");

    const std::vector<pugi::xml_node> cells = childElements(element, "inputCells");
    std::set<std::string> addresses;
    bool repeated = false;
    for (const pugi::xml_node cell : cells) {
      const std::optional<std::string> reference = xmlAttributeString("r", cell);
      const std::optional<std::string> stored = xmlAttributeString("val", cell);
      const std::optional<Address> address = reference ? parseAddress(*reference) : std::nullopt;
      const std::string value = stored ? decodeEscapedText(*stored) : std::string();
      const std::optional<double> number = stored ? doubleFromString(value) : std::nullopt;
      // A refused cell is left out of the inputs, though it remains in the scenario's source XML.
      if (!address || !number || !std::isfinite(*number) || scenarioFlagAttribute(cell, "deleted") ||
          scenarioFlagAttribute(cell, "undone") || scenarioImportHasForeignChild(cell, "")) {
        unsupported = true;
        continue;
      }
      // The number was parsed only as a check; the decoded text is what is kept, so its digits are
      // not reformatted.
      ScenarioInput input{cellKey(*address), value, scenarioImportFragment(cell)};
      if (!addresses.insert(input.address).second) repeated = true;
      item.inputs.push_back(std::move(input));
    }

    // Length is counted in UTF-16 units, so a character outside the basic plane counts as two
    // towards the 255.
    const std::int32_t nameLength = unicode::utf16Units(item.name).length();
    const std::optional<std::string> countText = xmlAttributeString("count", element);
    const std::optional<std::int64_t> count = countText ? scenarioImportInteger(*countText) : std::nullopt;
    if (nameLength == 0 || nameLength > 255 || item.inputs.empty() || item.inputs.size() > kScenarioImportMaxInputs ||
        item.inputs.size() != cells.size() || repeated || scenarioImportHasForeignChild(element, "inputCells") ||
        (count && *count != static_cast<std::int64_t>(item.inputs.size())) ||
        !names.insert(scenarioImportLower(item.name)).second) {
      unsupported = true;
    }
    item.locked = scenarioFlagAttribute(element, "locked");
    item.hidden = scenarioFlagAttribute(element, "hidden");
    item.comment = scenarioTextAttribute(element, "comment");
    item.sourceXML = scenarioImportFragment(element);
    // Added even when unsupported, so that positions here match the element order that the indexes
    // below count by.
    scenarios.items.push_back(std::move(item));
  }

  scenarios.currentID = scenarioImportIndex(container, "current", scenarios.items, unsupported);
  scenarios.shownID = scenarioImportIndex(container, "show", scenarios.items, unsupported);
  const std::string sqref = xmlAttributeString("sqref", container).value_or("");
  std::size_t start = 0;
  while (start < sqref.size()) {
    // Without the cap, a last piece with no separator after it would give npos, and adding one
    // would wrap start to zero and loop forever. For "B2 C3:D4" the ends are 2 and 8, and start
    // then becomes 9. Adjacent separators give an empty piece, which is skipped.
    const std::size_t end = std::min(sqref.find_first_of(" \t\r\n", start), sqref.size());
    if (end > start) {
      if (const auto range = parseRange(std::string_view(sqref).substr(start, end - start))) {
        scenarios.results.push_back(MergeRange{range->first, range->second});
      } else {
        unsupported = true;
      }
    }
    start = end + 1;
  }
  scenarios.sourceXML = scenarioImportFragment(container);
  sheet.scenarios = std::move(scenarios);
  if (unsupported) sheet.unmodeledScenarios = true;
}

}  // namespace tarnell
