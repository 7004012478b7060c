/*
 * Brings a worksheet's conditional formatting and data validation elements into line with the
 * edited model, by comparing the sheet as it was read with the sheet as it is now. Both writers
 * copy the existing elements into a scratch document, take them out of the worksheet, and copy
 * them back rule by rule, so that settings the model does not know survive and an unchanged rule
 * returns as it was. Changed conditional styles become new formats at the end of the style sheet's
 * list. Conditional rules also pass through the writers of the linked copies, whose last steps
 * must wait until all the rules are back in place.
 */
#include "package-writer/ConditionalFormattingWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/number_text.h"
#include "model/Address.h"
#include "package-reader/ConditionalFormattingImport.h"
#include "model/ValidationRecord.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/ValidationImport.h"
#include "package-writer/ConditionalCopyWriter.h"
#include "package-writer/PartAccess.h"
#include "package-writer/StyleWriter.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// The children of a differential format, in the order the schema wants them.
constexpr std::array<std::string_view, 7> kConditionalDxfChildOrder = {"font", "numFmt",     "fill", "alignment",
                                                                       "border", "protection", "extLst"};
// Style fields and the font child each one is written to.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kConditionalFontTags = {{
    {"foreground", "color"},
    {"bold", "b"},
    {"italic", "i"},
    {"strike", "strike"},
    {"underline", "u"},
    {"fontName", "name"},
    {"fontSize", "sz"},
}};
// The order fields are written in.
constexpr std::array<std::string_view, 8> kConditionalFieldWriteOrder = {"fill",     "foreground", "italic", "underline",
                                                                         "fontName", "fontSize",   "bold",   "strike"};

// Only a missing value removes the attribute; an empty text is still written as an empty
// attribute.
void setOrRemoveConditionalAttribute(pugi::xml_node element, const char* name, const std::optional<std::string>& value) {
  if (value) setXmlAttribute(element, name, *value);
  else element.remove_attribute(name);
}

std::optional<std::int64_t> conditionalDecimal(const char* text) {
  const std::optional<long long> value = number_text::parse_integer(text);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Whole sizes get a decimal part, so `11` becomes `11.0`, while `10.5` or a text with an exponent
// stays. The `n` in the search keeps the suffix off non-finite texts, which the caller filters out
// anyway.
std::string conditionalFontSizeText(double size) {
  std::string text = number_text::shortest(size);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// The value a field's font child carries; nothing when the element itself must go (a font
// name or size the style does not have).
std::optional<std::string> conditionalFontValue(std::string_view field, const CellStyle& style) {
  // A flag that is off is written as `0` and not left out, so the format says "not bold" instead
  // of leaving the matter to the cell's own font.
  if (field == "bold") return std::string(style.bold ? "1" : "0");
  if (field == "italic") return std::string(style.italic.value_or(false) ? "1" : "0");
  if (field == "strike") return std::string(style.strike.value_or(false) ? "1" : "0");
  if (field == "underline") return style.underline.value_or("none");
  if (field == "fontName") return style.fontName;
  if (field == "fontSize") {
    if (!style.fontSize || !std::isfinite(*style.fontSize)) return std::nullopt;
    return conditionalFontSizeText(*style.fontSize);
  }
  return std::nullopt;
}

// Gives an empty view for a field with no font child, such as `fill`; `clearConditionalField`
// relies on that to stop.
std::string_view conditionalFontTag(std::string_view field) {
  for (const auto& [name, tag] : kConditionalFontTags)
    if (name == field) return tag;
  return {};
}

// Reusing an existing element keeps its other attributes and avoids a second element of the same
// name.
pugi::xml_node conditionalFirstOrNewChild(pugi::xml_node parent, std::string_view name) {
  if (pugi::xml_node found = firstChildElement(parent, name)) return found;
  return appendChildElement(parent, name);
}

// Fill and text colour are rebuilt from nothing, so no theme, tint or pattern of the earlier
// format mixes with the new colour. The remaining fields only set `val` on the element that is
// there. New elements land at the end of their parent; the caller puts the children of the format
// in order afterwards.
void writeConditionalField(pugi::xml_node dxf, std::string_view field, const CellStyle& style) {
  if (field == "fill") {
    removeChildElements(dxf, "fill");
    pugi::xml_node pattern = appendChildElement(appendChildElement(dxf, "fill"), "patternFill");
    setXmlAttribute(pattern, "patternType", "solid");
    setXmlAttribute(appendChildElement(pattern, "fgColor"), "rgb", argbHexForColor(style.fill));
    return;
  }
  pugi::xml_node font = conditionalFirstOrNewChild(dxf, "font");
  const std::string_view tag = conditionalFontTag(field);
  if (field == "foreground") {
    removeChildElements(font, tag);
    setXmlAttribute(appendChildElement(font, tag), "rgb", argbHexForColor(style.foreground));
    return;
  }
  const std::optional<std::string> value = conditionalFontValue(field, style);
  // A font name or a usable size that the style lacks removes the element, since an empty value
  // would not be a valid setting.
  if (!value) {
    removeChildElements(font, tag);
    return;
  }
  setXmlAttribute(conditionalFirstOrNewChild(font, tag), "val", *value);
}

// Takes a field out of the copied format so that the cell's own formatting shows through again. An
// unknown field changes nothing, and a font element that becomes empty stays.
void clearConditionalField(pugi::xml_node dxf, std::string_view field) {
  if (field == "fill") {
    removeChildElements(dxf, "fill");
    return;
  }
  const std::string_view tag = conditionalFontTag(field);
  if (tag.empty()) return;
  removeChildElements(firstChildElement(dxf, "font"), tag);
}

// Appends the rule's differential format (built on the one its element points to) and points
// the element at it.
void appendConditionalDxf(pugi::xml_node cfRule, const ConditionalStyleRule& rule,
                          const std::vector<std::string>& oldFields, pugi::xml_node styleSheet) {
  // Formats are addressed by position and several rules may share one, so an existing format is
  // never edited or removed here. With four formats and a rule pointing at 2, format 2 is copied
  // to position 4, the copy is changed, `count` becomes 5 and the rule's `dxfId` becomes 4.
  pugi::xml_node dxfs = firstChildElement(styleSheet, "dxfs");
  if (!dxfs) dxfs = insertChildInSchemaOrder(styleSheet, "dxfs", styleSheetChildOrder());
  const std::vector<pugi::xml_node> existing = childElements(dxfs, "dxf");
  const std::size_t count = existing.size();
  pugi::xml_node dxf;
  // An index that is unreadable, negative or past the end does not fail the write: the rule starts
  // from an empty format.
  const std::optional<std::int64_t> current = conditionalDecimal(cfRule.attribute("dxfId").value());
  if (current && *current >= 0 && static_cast<std::size_t>(*current) < count)
    dxf = dxfs.append_copy(existing[static_cast<std::size_t>(*current)]);
  else
    dxf = appendChildElement(dxfs, "dxf");
  // Only fields the rule had and has no longer are cleared. Anything else in the copied format,
  // such as a border the model does not list, is carried along.
  for (const std::string& field : oldFields)
    if (std::find(rule.fields.begin(), rule.fields.end(), field) == rule.fields.end()) clearConditionalField(dxf, field);
  for (std::string_view field : kConditionalFieldWriteOrder)
    if (std::find(rule.fields.begin(), rule.fields.end(), field) != rule.fields.end())
      writeConditionalField(dxf, field, rule.style);
  // Children again in schema order.
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child = dxf.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element) children.push_back(child);
  // The steps above append at the end, so a format that had only a fill gets its font after it,
  // where the schema wants it first. Sorting handles and moving each one to the end in turn yields
  // the sorted order, and the stable sort keeps equals as they were.
  std::stable_sort(children.begin(), children.end(), [](pugi::xml_node a, pugi::xml_node b) {
    return schemaRank(a, kConditionalDxfChildOrder) < schemaRank(b, kConditionalDxfChildOrder);
  });
  for (pugi::xml_node child : children) dxf.append_move(child);
  // `count` was taken before the append, so it is both the old size and the new format's
  // zero-based position.
  setXmlAttribute(dxfs, "count", std::to_string(count + 1));
  setXmlAttribute(cfRule, "dxfId", std::to_string(count));
}

bool isConditionalTextKind(std::string_view kind) {
  return kind == "containsText" || kind == "notContainsText" || kind == "beginsWith" || kind == "endsWith";
}

// Sets what the kind needs and removes what it does not, because the element may be a copy of a
// rule that was of another kind: a former `top10` rule loses `rank`, `bottom` and `percent`. Flags
// that are not true are left out, not written as `0`. `dxfId` is not touched here.
void writeConditionalAttributes(pugi::xml_node cfRule, const ConditionalStyleRule& rule) {
  setXmlAttribute(cfRule, "type", rule.kind);
  setXmlAttribute(cfRule, "priority", std::to_string(rule.priority));
  setOrRemoveConditionalAttribute(cfRule, "operator", rule.comparison);
  setOrRemoveConditionalAttribute(cfRule, "stopIfTrue",
                                  rule.stopIfTrue == true ? std::optional<std::string>("1") : std::nullopt);
  // A text rule with an empty text keeps the attribute with an empty value; the other kinds lose
  // it.
  setOrRemoveConditionalAttribute(cfRule, "text",
                                  isConditionalTextKind(rule.kind) ? std::optional<std::string>(rule.text) : std::nullopt);
  const bool top = rule.kind == "top10";
  setOrRemoveConditionalAttribute(cfRule, "rank",
                                  top ? std::optional<std::string>(std::to_string(rule.rank.value_or(10))) : std::nullopt);
  setOrRemoveConditionalAttribute(cfRule, "bottom", top && rule.bottom == true ? std::optional<std::string>("1") : std::nullopt);
  setOrRemoveConditionalAttribute(cfRule, "percent",
                                  top && rule.percent == true ? std::optional<std::string>("1") : std::nullopt);
}

// A new element goes before the element's extension list, which the schema keeps last.
pugi::xml_node appendConditionalChild(pugi::xml_node parent, std::string_view name) {
  // Repeated calls keep their order, since each new element goes directly before the extension
  // list and so after the ones added earlier.
  if (pugi::xml_node extension = firstChildElement(parent, "extLst"))
    return parent.insert_child_before(childElementName(parent, name).c_str(), extension);
  return appendChildElement(parent, name);
}

// Clears formulas and all three visual elements before writing any, so a rule that changed from
// `dataBar` to `colorScale` keeps no trace of the bar. Extension lists are not touched, because
// the link to the second copy lives there.
void writeConditionalVisuals(pugi::xml_node cfRule, const ConditionalStyleRule& rule) {
  for (std::string_view name : {"formula", "colorScale", "dataBar", "iconSet"}) removeChildElements(cfRule, name);
  if (rule.kind == "iconSet") {
    // Icon sets draw icons and apply no differential format, so a reference left from an earlier
    // kind has to go.
    cfRule.remove_attribute("dxfId");
    pugi::xml_node icons = appendConditionalChild(cfRule, "iconSet");
    setXmlAttribute(icons, "iconSet", rule.iconSet.value_or("3TrafficLights1"));
    if (rule.iconReverse == true) setXmlAttribute(icons, "reverse", "1");
    // The value is hidden only when the rule says so explicitly; an unset choice shows it.
    setXmlAttribute(icons, "showValue", rule.iconShowsValue == false ? "0" : "1");
    for (const ConditionalThreshold& threshold : rule.thresholds.value_or(std::vector<ConditionalThreshold>{})) {
      pugi::xml_node cfvo = appendChildElement(icons, "cfvo");
      setXmlAttribute(cfvo, "type", threshold.kind);
      if (threshold.value) setXmlAttribute(cfvo, "val", formulaForPackage(*threshold.value));
      // `gte` is written only for a strict comparison, because a missing attribute already means
      // "greater than or equal".
      if (threshold.greaterOrEqual == false) setXmlAttribute(cfvo, "gte", "0");
    }
  }
  if (rule.formulas)
    for (const std::string& formula : *rule.formulas) {
      std::string text = formulaForPackage(formula);
      // The package stores formulas without the leading equals sign: `=A1>5` is written as `A1>5`.
      // Only one sign is taken off.
      if (!text.empty() && text.front() == '=') text.erase(0, 1);
      setXmlFormulaText(appendConditionalChild(cfRule, "formula"), text);
    }
  // The remaining kinds are complete with their formulas; only colour scales and data bars have a
  // visual element, named exactly like the kind.
  if (rule.kind != "colorScale" && rule.kind != "dataBar") return;
  pugi::xml_node visual = appendConditionalChild(cfRule, rule.kind);
  if (rule.kind == "dataBar") {
    setXmlAttribute(visual, "showValue", rule.barShowsValue == false ? "0" : "1");
    setXmlAttribute(visual, "minLength", conditionalBarLength(rule.barMinimumLength, 0));
    setXmlAttribute(visual, "maxLength", conditionalBarLength(rule.barMaximumLength, 100));
  }
  // Thresholds must be written before the colours, as the schema wants all `cfvo` elements ahead
  // of the `color` elements. The two lists are matched by position, so neither may be reordered
  // alone.
  for (const ConditionalThreshold& threshold : rule.thresholds.value_or(std::vector<ConditionalThreshold>{})) {
    pugi::xml_node cfvo = appendChildElement(visual, "cfvo");
    setXmlAttribute(cfvo, "type", threshold.kind);
    if (threshold.value) setXmlAttribute(cfvo, "val", formulaForPackage(*threshold.value));
  }
  for (const std::string& color : rule.colors.value_or(std::vector<std::string>{}))
    setXmlAttribute(appendChildElement(visual, "color"), "rgb", argbHexForColor(color));
}

// The pointer leads into the given list and holds only while that list is unchanged. A missing
// list and an unknown id both give null, which callers read as "a new rule".
const ConditionalStyleRule* conditionalRuleWithID(const SharedOptional<std::vector<ConditionalStyleRule>>& rules,
                                                  const std::string& id) {
  if (!rules) return nullptr;
  for (const ConditionalStyleRule& rule : *rules)
    if (rule.id == id) return &rule;
  return nullptr;
}

// Accepts 0 up to size minus one: with three elements, position 2 is inside and 3 is not. A
// missing or negative position is outside, so callers may convert it to an index only after this
// test.
bool conditionalPositionInside(const std::optional<std::int64_t>& position, std::size_t size) {
  return position && *position >= 0 && static_cast<std::size_t>(*position) < size;
}

// A new group for a rule: from its portable group text when it has a usable one, with the
// attributes of its group in the source, its own range list and no rules yet.
pugi::xml_node newConditionalGroup(pugi::xml_node worksheet, const ConditionalStyleRule& rule, pugi::xml_node sourceGroup) {
  pugi::xml_node group = insertChildInSchemaOrder(worksheet, "conditionalFormatting", worksheetChildOrder());
  if (const std::optional<XmlDocument> portable =
          portableSpreadsheetElement(rule.portableGroupXML, "conditionalFormatting")) {
    // All attributes are taken over, which brings along the namespace declarations that the copied
    // children may need.
    for (pugi::xml_attribute attribute : portable->root().attributes())
      group.append_attribute(attribute.name()).set_value(attribute.value());
    // Rules in the portable text are skipped, since the caller adds the one rule this group is
    // for; other children, such as an extension list, are kept.
    for (pugi::xml_node child = portable->root().first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element && localNameOf(child) != "cfRule") group.append_copy(child);
  }
  // The source group comes second so that it wins where both name the same attribute.
  if (sourceGroup)
    for (pugi::xml_attribute attribute : sourceGroup.attributes()) {
      if (pugi::xml_attribute existing = group.attribute(attribute.name())) existing.set_value(attribute.value());
      else group.append_attribute(attribute.name()).set_value(attribute.value());
    }
  // Must come last: both attribute sets may carry the `sqref` of the old places, which this
  // replaces.
  setXmlAttribute(group, "sqref", conditionalRangeList(rule.ranges));
  return group;
}

}  // namespace

// Ranges are separated by a space and always written with both corners, so a single cell D5 after
// A1:B3 gives `A1:B3 D5:D5`. An empty list gives an empty text.
std::string conditionalRangeList(const std::vector<MergeRange>& ranges) {
  std::string text;
  for (const MergeRange& range : ranges) {
    if (!text.empty()) text.push_back(' ');
    text += cellKey(range.start) + ":" + cellKey(range.end);
  }
  return text;
}

// Cuts to a whole percentage between 0 and 100: 12.9 gives `12` and 150 gives `100`. A missing or
// non-finite length takes the fallback, so infinity does not become 100; the test must precede the
// clamp, which has no meaningful result for a NaN.
std::string conditionalBarLength(const std::optional<double>& length, double fallback) {
  double value = length && std::isfinite(*length) ? *length : fallback;
  value = std::clamp(value, 0.0, 100.0);
  return std::to_string(static_cast<int>(std::trunc(value)));
}

// Portable text counts only if it parses and its root has both the expected local name and the
// main spreadsheet namespace; otherwise the caller goes on as if there were none. The returned
// document owns its nodes, so it must outlive any node taken from it.
std::optional<XmlDocument> portableSpreadsheetElement(const std::optional<std::string>& text, std::string_view rootName) {
  if (!text || text->empty()) return std::nullopt;
  Outcome<XmlDocument> parsed = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  if (!parsed) return std::nullopt;
  const pugi::xml_node root = parsed->root();
  if (!root || localNameOf(root) != rootName) return std::nullopt;
  const std::optional<std::string> uri = elementNamespaceUri(root);
  if (!uri || *uri != kSpreadsheetNamespace) return std::nullopt;
  return std::move(parsed).value();
}

// Returns true only when a format was added to `styleSheet`, not whenever the worksheet changed. A
// rule that moved or got a new threshold can leave the result false.
bool writeConditionalFormatting(const Sheet& source, const Sheet& sheet, pugi::xml_node worksheet,
                                pugi::xml_node styleSheet) {
  const std::vector<ConditionalStyleRule> none;
  const std::vector<ConditionalStyleRule>& before = source.conditionalFormats ? *source.conditionalFormats : none;
  // A rule's place in the part is the baseline's: replayed row and column edits that removed
  // whole groups moved the positions of those after them there, not in the model.
  std::vector<ConditionalStyleRule> after = sheet.conditionalFormats ? *sheet.conditionalFormats : none;
  for (ConditionalStyleRule& rule : after)
    if (const ConditionalStyleRule* old = conditionalRuleWithID(source.conditionalFormats, rule.id)) {
      rule.sourceGroup = old->sourceGroup;
      rule.sourceIndex = old->sourceIndex;
    }
  // The comparison comes after the positions were restored, so shifted positions alone do not
  // count as an edit. The order of the rules does count.
  if (before == after) return false;

  // The second copies in the extension list, found before any element moves; the copies of
  // rules whose elements leave here and link to nothing afterwards go at the end.
  const std::map<std::string, pugi::xml_node> copies = conditionalExtensionCopies(worksheet);
  std::set<std::string> released;
  // Rules name their place by position in the part as it was read. These snapshots fix that
  // numbering before elements are removed and new groups are inserted.
  const std::vector<pugi::xml_node> groups = childElements(worksheet, "conditionalFormatting");
  std::vector<std::vector<pugi::xml_node>> elements;
  elements.reserve(groups.size());
  for (pugi::xml_node group : groups) elements.push_back(childElements(group, "cfRule"));

  // Every element a rule was read from leaves its group; unmodelled ones stay where they are.
  // Copies of the detached ones are held in a scratch document, where the rules copy them from.
  pugi::xml_document scratch;
  // A null entry means that no rule has claimed the element, so it is still in its group.
  std::vector<std::vector<pugi::xml_node>> detached(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) detached[g].resize(elements[g].size());
  for (const ConditionalStyleRule& rule : before) {
    if (!conditionalPositionInside(rule.sourceGroup, groups.size())) continue;
    const std::size_t g = static_cast<std::size_t>(*rule.sourceGroup);
    if (!conditionalPositionInside(rule.sourceIndex, elements[g].size())) continue;
    const std::size_t i = static_cast<std::size_t>(*rule.sourceIndex);
    // If two rules name the same place, the first detaches the element. The second must stop here,
    // because the original node is gone and its handle may no longer be read.
    if (detached[g][i]) continue;
    detached[g][i] = scratch.append_copy(elements[g][i]);
    // The link has to be read before the element is removed on the next lines.
    if (const std::optional<std::string> link = linkedConditionalCopyID(elements[g][i])) released.insert(*link);
    pugi::xml_node parent = groups[g];
    parent.remove_child(elements[g][i]);
  }

  bool appended = false;
  std::vector<pugi::xml_node> readWith;   // elements of rules read from this part
  std::vector<pugi::xml_node> takenOver;  // elements other rules took their source from
  for (const ConditionalStyleRule& rule : after) {
    const ConditionalStyleRule* old = conditionalRuleWithID(source.conditionalFormats, rule.id);
    const bool groupInside = conditionalPositionInside(rule.sourceGroup, groups.size());
    pugi::xml_node sourceElement;
    // A rule without a baseline may still point at a detached element, as a piece of a split rule
    // does. The element is copied and not moved below, so several rules can start from the same
    // one.
    if (groupInside && conditionalPositionInside(rule.sourceIndex, elements[static_cast<std::size_t>(*rule.sourceGroup)].size())) {
      const std::size_t g = static_cast<std::size_t>(*rule.sourceGroup);
      const std::size_t i = static_cast<std::size_t>(*rule.sourceIndex);
      if (detached[g][i]) sourceElement = detached[g][i];
    }
    // Declared outside the branch because `sourceElement` may point into this document and is used
    // until the rule has been copied into its group.
    std::optional<XmlDocument> portableRule;
    if (!sourceElement) {
      portableRule = portableSpreadsheetElement(rule.portableRuleXML, "cfRule");
      if (portableRule) sourceElement = portableRule->root();
    }

    pugi::xml_node group;
    // A rule returns to its old group only if its places are unchanged. If one of two rules on
    // A1:A10 is extended to A1:A20, it gets a new group and the other keeps the old range;
    // rewriting the shared `sqref` would have moved both.
    if (groupInside && old && old->ranges == rule.ranges) group = groups[static_cast<std::size_t>(*rule.sourceGroup)];
    else group = newConditionalGroup(worksheet, rule, groupInside ? groups[static_cast<std::size_t>(*rule.sourceGroup)] : pugi::xml_node());

    pugi::xml_node cfRule;
    if (sourceElement) {
      pugi::xml_node extension = firstChildElement(group, "extLst");
      cfRule = extension ? group.insert_copy_before(sourceElement, extension) : group.append_copy(sourceElement);
    } else {
      cfRule = appendConditionalChild(group, "cfRule");
    }
    (old ? readWith : takenOver).push_back(cfRule);
    // An unchanged rule is finished once its element is back: rewriting it could normalise details
    // the model does not hold.
    if (old && *old == rule) continue;

    writeConditionalAttributes(cfRule, rule);
    // These are the fields the starting format already expresses, and therefore the ones that may
    // have to be cleared. A rule from elsewhere brings that list with its portable text.
    const std::vector<std::string> oldFields =
        old ? old->fields : rule.portableFields.value_or(std::vector<std::string>{});
    // The present `dxfId` can stay if no style fields are involved before or after, or if style
    // and fields are unchanged and the element really came from a source. Without a source element
    // there is no reference to keep, so a format has to be written even for an unchanged style.
    const bool keepStyle = (oldFields.empty() && rule.fields.empty()) ||
                           (old && sourceElement && old->style == rule.style && old->fields == rule.fields);
    if (!keepStyle && rule.kind != "iconSet") {
      appendConditionalDxf(cfRule, rule, oldFields, styleSheet);
      appended = true;
    }
    writeConditionalVisuals(cfRule, rule);
    // Only rules read from this part edit their copy. New rules may have inherited a link from
    // another element, which is settled after the loop.
    if (old) writeLinkedConditionalCopy(copies, cfRule, *old, rule);
  }

  // Groups are removed only now, because one emptied during detaching may have received its rules
  // back, and later rules still needed its attributes.
  for (pugi::xml_node group : groups)
    if (childElements(group, "cfRule").empty()) worksheet.remove_child(group);
  // Links are settled before copies are removed: a link still held by a rule about to lose it
  // would otherwise keep a released copy alive.
  settleTakenConditionalCopyLinks(copies, readWith, takenOver);
  removeReleasedConditionalCopies(worksheet, copies, released);
  return appended;
}

// Here the whole list is rebuilt: every element is taken out and only those that a current rule
// starts from come back, so a deleted rule disappears by not being written. Attributes are then
// changed one by one against a baseline, which leaves the rest of the element as it was.
void writeDataValidations(const Sheet& source, const Sheet& sheet, pugi::xml_node worksheet) {
  const std::vector<ValidationRule> none;
  const std::vector<ValidationRule>& before = source.validations ? *source.validations : none;
  const std::vector<ValidationRule>& after = sheet.validations ? *sheet.validations : none;
  if (!source.validations && !sheet.validations) return;
  if (source.validations && sheet.validations && before == after) return;

  pugi::xml_node list = firstChildElement(worksheet, "dataValidations");
  if (!list) {
    // With no rules and no list there is nothing to write, and creating the list would leave an
    // empty element behind.
    if (after.empty()) return;
    list = insertChildInSchemaOrder(worksheet, "dataValidations", worksheetChildOrder());
  }
  pugi::xml_document scratch;
  std::vector<pugi::xml_node> sources;
  for (pugi::xml_node element : childElements(list, "dataValidation")) {
    // The copy has to be made before the removal, which destroys the original. Positions in
    // `sources` follow the document order that `sourceIndex` refers to.
    sources.push_back(scratch.append_copy(element));
    list.remove_child(element);
  }

  std::vector<ValidationFields> oldRules;
  oldRules.reserve(before.size());
  for (const ValidationRule& record : before) oldRules.push_back(validationFields(record));

  for (const ValidationRule& record : after) {
    const ValidationFields rule = validationFields(record);
    pugi::xml_node base;
    bool fromElement = false;
    // The source element of this part is preferred, the portable text is second, and a blank
    // element is the last choice.
    if (rule.sourceIndex && *rule.sourceIndex >= 0 && static_cast<std::size_t>(*rule.sourceIndex) < sources.size()) {
      base = list.append_copy(sources[static_cast<std::size_t>(*rule.sourceIndex)]);
      fromElement = true;
    } else if (const std::optional<XmlDocument> portable = portableSpreadsheetElement(rule.portableXML, "dataValidation")) {
      base = list.append_copy(portable->root());
      fromElement = true;
    } else {
      base = appendChildElement(list, "dataValidation");
    }

    std::optional<ValidationFields> baseline;
    for (const ValidationFields& candidate : oldRules)
      if (candidate.id == rule.id) {
        baseline = candidate;
        break;
      }
    // A rule unknown to the old sheet but built on an existing element is compared with what that
    // element says, so only real differences are written. Identity, position and portable text are
    // set equal first, because they are not in the element's content and would make every
    // comparison fail.
    if (!baseline && fromElement) {
      // What the element already says, read back as a rule of this identity.
      ValidationFields read = readValidationRule(base, rule.sourceIndex.value_or(0));
      read.id = rule.id;
      read.sourceIndex = rule.sourceIndex;
      read.portableXML = rule.portableXML;
      baseline = read;
    }
    if (baseline && *baseline == rule) continue;

    // True only for a blank element, since anything copied has a baseline by now. Every attribute
    // is then written.
    const bool fresh = !baseline;
    if (fresh || baseline->kind != rule.kind) setXmlAttribute(base, "type", rule.kind);
    // A change of kind also triggers this, even with the same comparison: `list` has no operator,
    // so a rule that stops being a list needs its operator written again.
    if (fresh || baseline->kind != rule.kind || baseline->comparison != rule.comparison) {
      if (rule.kind == "list") base.remove_attribute("operator");
      else setXmlAttribute(base, "operator", rule.comparison);
    }
    if (fresh || baseline->ranges != rule.ranges) setXmlAttribute(base, "sqref", conditionalRangeList(rule.ranges));
    if (fresh || baseline->allowBlank != rule.allowBlank) setXmlAttribute(base, "allowBlank", rule.allowBlank ? "1" : "0");
    if (fresh) {
      // Despite its name, `showDropDown` set to 0 shows the drop-down arrow; 1 would hide it.
      setXmlAttribute(base, "showDropDown", "0");
      setXmlAttribute(base, "showInputMessage", "1");
      setXmlAttribute(base, "errorTitle", "Invalid value");
    }
    // The error style is set together with enforcement, so an element with a warning or
    // information style keeps it until `enforce` changes.
    if (fresh || baseline->enforce != rule.enforce) {
      setXmlAttribute(base, "showErrorMessage", rule.enforce ? "1" : "0");
      setXmlAttribute(base, "errorStyle", "stop");
    }
    if (fresh || baseline->message != rule.message) setOrRemoveConditionalAttribute(base, "error", rule.message);
    if (fresh || baseline->prompt != rule.prompt) setOrRemoveConditionalAttribute(base, "prompt", rule.prompt);
    if (fresh || baseline->first != rule.first) {
      removeChildElements(base, "formula1");
      // The schema wants the first formula ahead of the second and both ahead of the extension
      // list, so the insertion point is whichever of those comes first, or the end.
      pugi::xml_node before = firstChildElement(base, "formula2");
      if (!before) before = firstChildElement(base, "extLst");
      const std::string name = childElementName(base, "formula1");
      pugi::xml_node formula = before ? base.insert_child_before(name.c_str(), before) : base.append_child(name.c_str());
      setXmlText(formula, rule.first);
    }
    // The old second formula is removed in any case; an empty text means the rule needs none, as
    // when "between" becomes "greater than".
    if (fresh || baseline->second != rule.second) {
      removeChildElements(base, "formula2");
      if (!rule.second.empty()) setXmlText(appendConditionalChild(base, "formula2"), rule.second);
    }
  }

  const std::size_t count = childElements(list, "dataValidation").size();
  // The list goes only if nothing at all is left in it. If it still holds another node, such as an
  // extension list, it stays with a count of 0.
  if (count == 0 && !list.first_child()) {
    worksheet.remove_child(list);
    return;
  }
  setXmlAttribute(list, "count", std::to_string(count));
}

}  // namespace tarnell
