/*
 * Edits pugixml nodes of an already loaded worksheet in place, reaching each copy through a map
 * from id to node that the caller builds beforehand. Work comes in three stages that depend on
 * their order: each edited rule is carried into its copy, then links that would be held twice or
 * lead nowhere are dropped, and last the released copies are removed, judged by the links still
 * standing. The map holds handles, not data, so a copy that moves to another group is still found
 * through it, while the handle of a removed copy must not be used again.
 */
#include "package-writer/ConditionalCopyWriter.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "package-reader/ConditionalFormattingImport.h"
#include "package-reader/PackageFormulas.h"
#include "package-writer/ConditionalFormattingWriter.h"
#include "package-writer/StyleWriter.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// The namespace of the formulas and places inside the copies (`xm:f`, `xm:sqref`).
constexpr const char* kConditionalCopyFormulaNamespace = "http://schemas.microsoft.com/office/excel/2006/main";

// Counts elements only, so a container holding nothing but white space or XML comments is treated
// as empty and may be removed.
bool conditionalCopyHasElements(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return true;
  return false;
}

// Returns a null node when there is no element, which the data bar writer takes as "append at the
// end".
pugi::xml_node conditionalCopyFirstElement(pugi::xml_node node) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) return child;
  return {};
}

// Compares colour texts ignoring ASCII case, so `ff00aa` equals `FF00AA`. The lengths must agree
// first: six digits never match eight, even when they name the same colour.
bool conditionalCopySameColor(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// A formula or place element of the copies' own namespace, as a child of `parent`.
pugi::xml_node appendConditionalCopyFormulaChild(pugi::xml_node parent, std::string_view name) {
  // The prefix is looked up where the element will stand, because a worksheet may bind this
  // namespace to a prefix of its own choice.
  const std::string prefix = namespacePrefixAt(parent, kConditionalCopyFormulaNamespace, "xm");
  return parent.append_child((prefix + ":" + std::string(name)).c_str());
}

// The copy lists the rule's new places: alone in its group it rewrites the group's place list;
// sharing it, it leaves for a group of its own beside it, with the group's attributes (and so
// its namespace declarations).
void moveConditionalCopy(pugi::xml_node copy, const std::vector<MergeRange>& ranges) {
  pugi::xml_node group = copy.parent();
  // The count includes the copy itself, so more than one means that a sibling still needs the
  // group's present place list.
  if (childElements(group, "cfRule").size() > 1) {
    pugi::xml_node own = group.parent().insert_child_after(group.name(), group);
    for (pugi::xml_attribute attribute : group.attributes()) own.append_attribute(attribute.name()).set_value(attribute.value());
    own.append_move(copy);
    group = own;
  }
  // A group made just above received only attributes, so it has no place list yet; the new one is
  // appended after the moved rule.
  pugi::xml_node places = firstChildElement(group, "sqref");
  if (!places) places = appendConditionalCopyFormulaChild(group, "sqref");
  setXmlText(places, conditionalRangeList(ranges));
}

// A data bar's copy: the lengths, thresholds and colour the edit changed; its gradient, border,
// direction, negative bar and axis settings stay as they were. A border drawn in the bar's own
// colour keeps following it.
void writeConditionalCopyBar(pugi::xml_node bar, const ConditionalStyleRule& old, const ConditionalStyleRule& rule) {
  // Each part is written only when the edit changed it, so lengths the copy states differently
  // from the main rule survive an unrelated edit.
  if (old.barMinimumLength != rule.barMinimumLength)
    setXmlAttribute(bar, "minLength", conditionalBarLength(rule.barMinimumLength, 0));
  if (old.barMaximumLength != rule.barMaximumLength)
    setXmlAttribute(bar, "maxLength", conditionalBarLength(rule.barMaximumLength, 100));
  // The old thresholds go first, so that the first element left marks where they stood. With two
  // thresholds before a fill colour, the fill colour becomes `following`, and inserting each new
  // threshold directly before it keeps them in the rule's order and ahead of the colours.
  if (old.thresholds != rule.thresholds) {
    removeChildElements(bar, "cfvo");
    const pugi::xml_node following = conditionalCopyFirstElement(bar);
    const std::string name = childElementName(bar, "cfvo");
    for (const ConditionalThreshold& threshold : rule.thresholds.value_or(std::vector<ConditionalThreshold>{})) {
      pugi::xml_node cfvo = following ? bar.insert_child_before(name.c_str(), following) : bar.append_child(name.c_str());
      setXmlAttribute(cfvo, "type", threshold.kind);
      // In the copy a threshold's value is a child element, where the main rule uses the `val`
      // attribute. Kinds without a value get no child.
      if (threshold.value) setXmlFormulaText(appendConditionalCopyFormulaChild(cfvo, "f"), formulaForPackage(*threshold.value));
    }
  }
  if (old.colors != rule.colors && rule.colors && !rule.colors->empty()) {
    const std::string color = argbHexForColor(rule.colors->front());
    // All attributes are cleared before `rgb` is set, because a theme or tint left beside it would
    // compete with the new colour. A bar without a fill element gets none.
    if (pugi::xml_node fill = firstChildElement(bar, "fillColor")) {
      while (fill.first_attribute()) fill.remove_attribute(fill.first_attribute());
      setXmlAttribute(fill, "rgb", color);
    }
    // The border is compared with the old bar colour, not the new one. A border without an `rgb`
    // attribute compares as empty text, so a theme-coloured border is left alone.
    const pugi::xml_node border = firstChildElement(bar, "borderColor");
    if (border && old.colors && !old.colors->empty() &&
        conditionalCopySameColor(border.attribute("rgb").value(), argbHexForColor(old.colors->front())))
      setXmlAttribute(border, "rgb", color);
  }
}

// Climbs from the copy towards the worksheet and stops at the first container that still holds
// something. Each parent is fetched before its child is removed, since a removed node can no
// longer be asked for it. For a lone copy in a lone group, the group, the list of groups, the
// extension and the extension list all go.
void removeConditionalCopy(pugi::xml_node copy) {
  pugi::xml_node group = copy.parent();
  group.remove_child(copy);
  if (!childElements(group, "cfRule").empty()) return;
  pugi::xml_node formattings = group.parent();
  formattings.remove_child(group);
  if (!childElements(formattings, "conditionalFormatting").empty()) return;
  pugi::xml_node ext = formattings.parent();
  ext.remove_child(formattings);
  if (conditionalCopyHasElements(ext)) return;
  pugi::xml_node list = ext.parent();
  list.remove_child(ext);
  if (!conditionalCopyHasElements(list)) list.parent().remove_child(list);
}

// Removes only the extensions that carry an id, leaving others on the rule. The extension list
// goes only if this call emptied it; one that was empty already stays.
void dropConditionalCopyLink(pugi::xml_node cfRule) {
  pugi::xml_node list = firstChildElement(cfRule, "extLst");
  if (!list) return;
  bool dropped = false;
  for (pugi::xml_node ext : childElements(list, "ext"))
    if (firstChildElement(ext, "id")) {
      list.remove_child(ext);
      dropped = true;
    }
  if (dropped && !conditionalCopyHasElements(list)) cfRule.remove_child(list);
}

}  // namespace

void writeLinkedConditionalCopy(const std::map<std::string, pugi::xml_node>& copies, pugi::xml_node cfRule,
                                const ConditionalStyleRule& old, const ConditionalStyleRule& rule) {
  const std::optional<std::string> link = linkedConditionalCopyID(cfRule);
  if (!link) return;
  const auto found = copies.find(*link);
  if (found == copies.end()) return;
  const pugi::xml_node copy = found->second;
  // The copy's own type is compared, not just the old rule's. If `old.kind` and the copy are both
  // `dataBar` and the rule is now `colorScale`, the link is cut and the copy itself waits for the
  // removal of released copies.
  const std::string type = xmlAttributeString("type", copy).value_or("");
  // A data bar made into another kind of rule: its copy would go on drawing the bar.
  if (rule.kind != type && old.kind == type) {
    dropConditionalCopyLink(cfRule);
    return;
  }
  // Moving the copy first is harmless to the later steps, because pugixml moves the node itself
  // and `copy` still refers to it.
  if (old.ranges != rule.ranges) moveConditionalCopy(copy, rule.ranges);
  if (old.priority != rule.priority && copy.attribute("priority"))
    setXmlAttribute(copy, "priority", std::to_string(rule.priority));
  if (conditionalCopyWritable(rule.kind, copy)) writeConditionalCopyBar(firstChildElement(copy, "dataBar"), old, rule);
}

void settleTakenConditionalCopyLinks(const std::map<std::string, pugi::xml_node>& copies,
                                     const std::vector<pugi::xml_node>& readWith,
                                     const std::vector<pugi::xml_node>& takenOver) {
  std::set<std::string> held;
  for (const pugi::xml_node& cfRule : readWith)
    if (const std::optional<std::string> link = linkedConditionalCopyID(cfRule)) held.insert(*link);
  for (const pugi::xml_node& cfRule : takenOver) {
    const std::optional<std::string> link = linkedConditionalCopyID(cfRule);
    if (!link) continue;
    // The insertion both tests and claims the id, and is reached only when the copy exists. If two
    // pieces of a split rule carry the same id and no read rule holds it, the first insertion
    // succeeds and the second fails, so the second piece loses its link.
    if (copies.count(*link) && held.insert(*link).second) continue;
    dropConditionalCopyLink(cfRule);
  }
}

// Links are collected from the worksheet as it now stands, so this must run after the rules are
// back in their groups and taken links are settled. Only groups directly under the worksheet are
// searched; the copies' own groups lie deeper and do not count as links.
void removeReleasedConditionalCopies(pugi::xml_node worksheet, const std::map<std::string, pugi::xml_node>& copies,
                                     const std::set<std::string>& released) {
  if (released.empty()) return;
  std::set<std::string> linked;
  for (const pugi::xml_node& group : childElements(worksheet, "conditionalFormatting"))
    for (const pugi::xml_node& cfRule : childElements(group, "cfRule"))
      if (const std::optional<std::string> link = linkedConditionalCopyID(cfRule)) linked.insert(*link);
  for (const std::string& id : released) {
    if (linked.count(id)) continue;
    if (const auto found = copies.find(id); found != copies.end()) removeConditionalCopy(found->second);
  }
}

}  // namespace tarnell
