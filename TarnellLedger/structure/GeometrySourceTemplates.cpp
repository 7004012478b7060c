/*
 * Copies the XML that a conditional-format or validation rule was imported from into the rule
 * itself, so that the rule no longer depends on its position in a worksheet part. Both capture
 * methods go through `worksheetRoot`, which opens the archive and parses a part on first request
 * and keeps both for later calls. Positions are counted from 0 among the matching child elements.
 * The outcome is the rule unchanged, the rule with its definition added, or an error.
 */
#include "structure/GeometrySourceTemplates.h"

#include <nlohmann/json.hpp>

#include "package-reader/WorkbookPart.h"
#include "package/XmlElements.h"
#include "structure/StructureGuards.h"

namespace tarnell {

namespace {

namespace tmsg = template_messages;

// A position read from the model counts only inside 0 ..< count.
std::optional<std::size_t> positionWithin(const std::optional<std::int64_t>& position, std::size_t count) {
  if (!position || *position < 0 || static_cast<std::uint64_t>(*position) >= count) return std::nullopt;
  return static_cast<std::size_t>(*position);
}

}  // namespace

GeometrySourceTemplates::GeometrySourceTemplates(const Workbook& book) : source_(book.source) {}

// The returned node points into a document held in `documents_`, so it can be used only while this
// object lives. The part is looked up by `sourceSheetID` where the sheet has one, else by its own
// id.
Outcome<pugi::xml_node> GeometrySourceTemplates::worksheetRoot(const Sheet& sheet) {
  if (!source_) return pugi::xml_node();
  const auto path = source_->paths.find(sheet.sourceSheetID ? *sheet.sourceSheetID : sheet.id);
  if (path == source_->paths.end()) return pugi::xml_node();
  if (const auto held = documents_.find(path->second); held != documents_.end()) return held->second.root();
  if (!archive_) {
    Outcome<ExcelArchive> opened = ExcelArchive::fromBytes(source_->archive.shared());
    if (!opened) return opened.error();
    archive_.emplace(std::move(opened).value());
  }
  Outcome<SharedBytes> bytes = archive_->partData(path->second);
  if (!bytes) return bytes.error();
  // The rules lie outside the cells, so the sheet's cells are not built into the tree.
  Outcome<OpenedSheetPart> part = readSheetPart(*archive_, path->second, std::move(bytes).value());
  if (!part) return part.error();
  // A `std::map` leaves its elements where they are as others are added, so roots handed out
  // earlier stay valid when another part is parsed.
  return documents_.emplace(path->second, std::move(part->document)).first->second.root();
}

Outcome<ConditionalStyleRule> GeometrySourceTemplates::portableConditionalRule(ConditionalStyleRule rule,
                                                                               const Sheet& sheet) {
  if (rule.portableRuleXML) return rule;
  Outcome<pugi::xml_node> root = worksheetRoot(sheet);
  if (!root) return root.error();
  if (!*root) return rule;
  const std::vector<pugi::xml_node> groups = childElements(*root, "conditionalFormatting");
  const std::optional<std::size_t> g = positionWithin(rule.sourceGroup, groups.size());
  if (!g || !rule.sourceIndex) return rule;
  const pugi::xml_node group = groups[*g];
  const std::vector<pugi::xml_node> rules = childElements(group, "cfRule");
  const std::optional<std::size_t> i = positionWithin(rule.sourceIndex, rules.size());
  // Unlike an unknown group, a position past the last rule of a known group is an error: a group
  // of 3 rules takes 0 to 2.
  if (!i) return FileError(tmsg::kConditionalMissing);
  for (pugi::xml_node child = group.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && xmlLocalName(child.name()) != "cfRule") return FileError(tmsg::kConditionalExtensions);
  rule.portableRuleXML = xmlText(copyElementWithNamespaces(rules[*i]).root());
  // The group is captured without its rules: every `cfRule` is removed from a copy, which leaves
  // the parsed document as it was for the next rule of the same group.
  XmlDocument bare = copyElementWithNamespaces(group);
  for (pugi::xml_node child : childElements(bare.root(), "cfRule")) bare.root().remove_child(child);
  rule.portableGroupXML = xmlText(bare.root());
  // The present fields may have been edited since the import, so they serve only when the snapshot
  // holds no rule with the same group and index.
  rule.portableFields = rule.fields;
  if (const Sheet* snapshot = sourceSnapshotSheet(source_->sheets, sheet); snapshot && snapshot->conditionalFormats)
    for (const ConditionalStyleRule& imported : *snapshot->conditionalFormats)
      if (imported.sourceGroup == rule.sourceGroup && imported.sourceIndex == rule.sourceIndex) {
        rule.portableFields = imported.fields;
        break;
      }
  return rule;
}

Outcome<ValidationRule> GeometrySourceTemplates::portableValidationRule(const ValidationRule& rule, const Sheet& sheet) {
  const nlohmann::json& record = rule.json();
  if (record.contains("portableXML") && record["portableXML"].is_string()) return rule;
  const auto index = record.find("sourceIndex");
  if (index == record.end() || !index->is_number_integer()) return rule;
  Outcome<pugi::xml_node> root = worksheetRoot(sheet);
  if (!root) return root.error();
  if (!*root) return rule;
  std::vector<pugi::xml_node> candidates;
  if (const pugi::xml_node list = firstChildElement(*root, "dataValidations"))
    candidates = childElements(list, "dataValidation");
  // Without a `dataValidations` list there are no candidates, so any position fails here instead
  // of leaving the rule unchanged.
  const std::optional<std::size_t> i = positionWithin(index->get<std::int64_t>(), candidates.size());
  if (!i) return FileError(tmsg::kValidationMissing);
  for (pugi::xml_node child = candidates[*i].first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = xmlLocalName(child.name());
    if (name != "formula1" && name != "formula2") return FileError(structure_messages::kValidationFormulas);
  }
  nlohmann::json captured = record;
  captured["portableXML"] = xmlText(copyElementWithNamespaces(candidates[*i]).root());
  return ValidationRule(std::move(captured));
}

}  // namespace tarnell
