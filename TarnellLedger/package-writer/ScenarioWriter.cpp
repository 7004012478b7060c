/*
 * Turns a changed scenario model into XML under the worksheet node. writeScenarios compares the
 * two sheets and returns early when nothing changed, when the scenarios cannot be replaced, or
 * when none remain. Otherwise it appends a container, fills it level by level (container,
 * scenarios, input cells) and finally moves it into position. The helpers above it create each
 * element from its kept fragment or afresh, and touch an attribute only where its decoded value
 * differs from the model's.
 */
#include "package-writer/ScenarioWriter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "package/PackageText.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "package-reader/ScenarioImport.h"
#include "package-writer/PartAccess.h"

namespace tarnell {

namespace {

// A kept fragment declares every namespace in scope where it was read; once back in the
// worksheet the declarations the new parent already makes are dropped again.
void scenarioWriterDropRedundantNamespaces(pugi::xml_node element) {
  const pugi::xml_node parent = element.parent();
  // Collected first and removed after the walk, because removing an attribute during it would
  // invalidate the handle next_attribute continues from.
  std::vector<pugi::xml_attribute> redundant;
  for (pugi::xml_attribute attribute = element.first_attribute(); attribute; attribute = attribute.next_attribute()) {
    const std::string_view name = attribute.name();
    // An empty prefix stands for the default namespace and no value for an ordinary attribute:
    // "xmlns:a" gives "a", "name" gives none.
    std::optional<std::string_view> prefix;
    if (name == "xmlns") prefix = std::string_view();
    else if (name.substr(0, 6) == "xmlns:") prefix = name.substr(6);
    if (!prefix || !parent || parent.type() != pugi::node_element) continue;
    const std::optional<std::string> inScope = namespaceUriForPrefix(parent, *prefix);
    // A prefix the parent binds to another URI keeps its declaration, since names using it would
    // otherwise change meaning.
    if (inScope && *inScope == attribute.value()) redundant.push_back(attribute);
  }
  for (const pugi::xml_attribute& attribute : redundant) element.remove_attribute(attribute);
  // Children come after their parent is trimmed, so their lookup climbs past the dropped
  // declarations to the ancestor that makes them.
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) scenarioWriterDropRedundantNamespaces(child);
}

// The element parsed from a kept fragment and appended to `parent`, or a new child.
Outcome<pugi::xml_node> scenarioWriterElement(pugi::xml_node parent, const std::optional<std::string>& fragment,
                                              const char* name) {
  if (!fragment) return appendChildElement(parent, name);
  Outcome<pugi::xml_node> parsed = appendXmlFragment(parent, *fragment);
  if (!parsed) return parsed.error();
  // Works only once the fragment is attached, since it compares against the new parent's scope.
  scenarioWriterDropRedundantNamespaces(*parsed);
  return *parsed;
}

void scenarioWriterSetText(pugi::xml_node element, const char* name, const std::string& value, bool removeEmpty) {
  // Equal text is left alone, except that an attribute present but empty goes on to be removed
  // when removeEmpty is set.
  if (scenarioTextAttribute(element, name) == value && (!removeEmpty || !value.empty() || !attributeNode(element, name)))
    return;
  if (value.empty() && removeEmpty) {
    setAttributeValue(element, name, std::nullopt);
  } else {
    setAttributeValue(element, name, encodeEscapedText(value));
  }
}

void scenarioWriterSetFlag(pugi::xml_node element, const char* name, bool value) {
  if (attributeNode(element, name)) {
    // A stored spelling that already reads as the wanted value stays, and an absent flag is added
    // only for true.
    if (scenarioFlagAttribute(element, name) != value) setAttributeValue(element, name, value ? "1" : "0");
  } else if (value) {
    setAttributeValue(element, name, "1");
  }
}

std::optional<std::string> scenarioWriterIndex(const std::optional<std::string>& id,
                                                const std::vector<WorkbookScenario>& items) {
  if (!id) return std::nullopt;
  // The file refers to scenarios by zero-based position, the model by id: with ids a, b, c, the id
  // c gives "2". An id no item has gives no value.
  for (std::size_t index = 0; index < items.size(); ++index)
    if (items[index].id == *id) return std::to_string(index);
  return std::nullopt;
}

void scenarioWriterRemoveChildren(pugi::xml_node element, std::string_view name) {
  for (const pugi::xml_node child : childElements(element, name)) element.remove_child(child);
}

}  // namespace

Outcome<void> writeScenarios(const Sheet& baseline, const Sheet& current, pugi::xml_node worksheet) {
  // Tested before the refusal below, so a sheet with unmodeled definitions passes while its
  // scenarios are unchanged.
  if (baseline.scenarios == current.scenarios) return {};
  if (baseline.unmodeledScenarios.value_or(false) || current.unmodeledScenarios.value_or(false))
    return FileError(kUnsupportedScenariosSaveSentence);

  // Looked up before the new container is appended, while the name can only find the existing
  // element.
  const pugi::xml_node old = firstChildElement(worksheet, "scenarios");
  if (!current.scenarios || current.scenarios->items.empty()) {
    if (old) worksheet.remove_child(old);
    return {};
  }
  const WorksheetScenarios& model = *current.scenarios;

  // Built at the end of the worksheet, then moved to its place: a parse failure leaves only a
  // tree the failed save throws away.
  Outcome<pugi::xml_node> made = scenarioWriterElement(worksheet, model.sourceXML, "scenarios");
  if (!made) return made.error();
  const pugi::xml_node container = *made;
  // The kept fragment may still hold the scenarios it was read with; the loop below appends the
  // model's, so leaving them would write them twice.
  scenarioWriterRemoveChildren(container, "scenario");
  setAttributeValue(container, "current", scenarioWriterIndex(model.currentID, model.items));
  setAttributeValue(container, "show", scenarioWriterIndex(model.shownID, model.items));
  std::string sqref;
  for (const MergeRange& range : model.results) {
    if (!sqref.empty()) sqref += ' ';
    sqref += cellKey(range.start) + ":" + cellKey(range.end);
  }
  setAttributeValue(container, "sqref", sqref.empty() ? std::nullopt : std::optional<std::string_view>(sqref));

  for (const WorkbookScenario& item : model.items) {
    Outcome<pugi::xml_node> scenario = scenarioWriterElement(container, item.sourceXML, "scenario");
    if (!scenario) return scenario.error();
    scenarioWriterSetText(*scenario, "name", item.name, false);
    scenarioWriterSetFlag(*scenario, "locked", item.locked);
    scenarioWriterSetFlag(*scenario, "hidden", item.hidden);
    scenarioWriterSetText(*scenario, "comment", item.comment, true);
    scenarioWriterRemoveChildren(*scenario, "inputCells");
    setAttributeValue(*scenario, "count", std::to_string(item.inputs.size()));
    for (const ScenarioInput& input : item.inputs) {
      Outcome<pugi::xml_node> cell = scenarioWriterElement(*scenario, input.sourceXML, "inputCells");
      if (!cell) return cell.error();
      setAttributeValue(*cell, "r", input.address);
      // An empty value can equal what a missing attribute reads as, so presence is tested too and
      // val is always written.
      if (scenarioTextAttribute(*cell, "val") != input.value || !attributeNode(*cell, "val"))
        setAttributeValue(*cell, "val", encodeEscapedText(input.value));
    }
  }

  if (old) {
    // The old element marks the position, so it is removed only after the move.
    worksheet.insert_move_before(container, old);
    worksheet.remove_child(old);
  } else {
    const std::span<const std::string_view> order = worksheetChildOrder();
    const std::size_t rank = schemaRank(container, order);
    // Goes before the first sibling of higher rank: with rank 9 among siblings 5, 8 and 14, before
    // 14. With none higher it stays at the end.
    for (pugi::xml_node child = worksheet.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element || child == container) continue;
      if (schemaRank(child, order) > rank) {
        worksheet.insert_move_before(container, child);
        break;
      }
    }
  }
  return {};
}

}  // namespace tarnell
