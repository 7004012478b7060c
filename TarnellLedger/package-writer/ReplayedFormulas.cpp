// After a worksheet's rows or columns moved: the formulas of its conditional rules and tables
// written as the model holds them, removed tables dropped, and shared formula members whose
// group no longer reads as the model says written as their own formulas.
#include "package-writer/WorksheetStructureEdits.h"
#include "package-writer/WorksheetReplay.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/WorkbookPart.h"
#include "platform/FileAccess.h"
#include "package-writer/KeptObjectAnchors.h"
#include "package-writer/PartAccess.h"
#include "package-writer/PlainMarkup.h"
#include "package-writer/SheetDataLayout.h"
#include "package-writer/StructureShift.h"
#include "package/PackageText.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell::worksheetreplay {

namespace {

// Replaces whatever the child holds with a single text. A missing child is created with its
// parent's prefix, because an unprefixed name under a prefixed parent could fall into another
// namespace: below "x:tableColumn" the new element is "x:calculatedColumnFormula".
void setChildText(pugi::xml_node parent, const char* name, const std::string& text) {
  pugi::xml_node child = firstChildElement(parent, name);
  if (!child) {
    std::string qualified = name;
    const std::string_view prefix = xmlPrefix(parent.name());
    if (!prefix.empty()) qualified = std::string(prefix) + ":" + qualified;
    child = parent.prepend_child(qualified.c_str());
  }
  while (child.first_child()) child.remove_child(child.first_child());
  child.append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace

// The formulas the model holds for its rules and tables where they differ from what the part
// held: the engine rewrote them with the edit.
void writeConditionalFormulas(pugi::xml_node worksheet, const Sheet& sheet, const Sheet& baseline) {
  // Rules are found by position: sourceGroup counts the conditionalFormatting elements and
  // sourceIndex the cfRule elements within one. The worksheet must therefore still hold them in
  // the order in which those positions were taken.
  if (!sheet.conditionalFormats) return;
  const std::vector<pugi::xml_node> groups = childElements(worksheet, "conditionalFormatting");
  for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) {
    // A rule without a source position has no element here to rewrite.
    if (!rule.sourceGroup || !rule.sourceIndex) continue;
    if (*rule.sourceGroup < 0 || *rule.sourceGroup >= static_cast<std::int64_t>(groups.size())) continue;
    const ConditionalStyleRule* before = nullptr;
    if (baseline.conditionalFormats)
      for (const ConditionalStyleRule& candidate : *baseline.conditionalFormats)
        if (candidate.sourceGroup == rule.sourceGroup && candidate.sourceIndex == rule.sourceIndex) before = &candidate;
    // A rule whose formulas and thresholds equal the baseline's keeps its markup as read, and so
    // does one the baseline does not know.
    if (!before || (before->formulas == rule.formulas && before->thresholds == rule.thresholds)) continue;
    const std::vector<pugi::xml_node> rules = childElements(groups[static_cast<std::size_t>(*rule.sourceGroup)], "cfRule");
    if (*rule.sourceIndex < 0 || *rule.sourceIndex >= static_cast<std::int64_t>(rules.size())) continue;
    const pugi::xml_node element = rules[static_cast<std::size_t>(*rule.sourceIndex)];
    // Formula thresholds of a colour scale, data bar or icon set sit in its cfvo values.
    if (rule.thresholds) {
      for (std::string_view visual : {"colorScale", "dataBar", "iconSet"}) {
        const std::vector<pugi::xml_node> values = childElements(firstChildElement(element, visual), "cfvo");
        // Thresholds and cfvo elements pair up by position, and the shorter list ends the loop.
        // Values that are not formulas keep their attribute untouched.
        for (std::size_t i = 0; i < values.size() && i < rule.thresholds->size(); ++i) {
          const ConditionalThreshold& threshold = (*rule.thresholds)[i];
          if (threshold.kind == "formula" && threshold.value)
            setReplayAttribute(values[i], "val", formulaForPackage(*threshold.value));
        }
      }
    }
    if (!rule.formulas) continue;
    const std::vector<pugi::xml_node> formulas = childElements(element, "formula");
    for (std::size_t i = 0; i < formulas.size() && i < rule.formulas->size(); ++i) {
      std::string text = formulaForPackage((*rule.formulas)[i]);
      // The element's text carries no leading '=': "=A1>5" is stored as "A1>5".
      if (!text.empty() && text.front() == '=') text.erase(0, 1);
      pugi::xml_node node = formulas[i];
      while (node.first_child()) node.remove_child(node.first_child());
      node.append_child(pugi::node_pcdata).set_value(text.c_str());
    }
  }
}

void writeTableFormulas(ReplayTablePart& part, const Sheet& sheet, const Sheet& baseline) {
  // The table is looked up by the path of its part in both the model and the baseline. Without
  // both there is nothing to compare, and the part stays as it is.
  if (!sheet.tables || !baseline.tables) return;
  const SpreadsheetTable* model = nullptr;
  const SpreadsheetTable* before = nullptr;
  for (const SpreadsheetTable& table : *sheet.tables)
    if (table.sourcePath == part.path) model = &table;
  for (const SpreadsheetTable& table : *baseline.tables)
    if (table.sourcePath == part.path) before = &table;
  if (!model || !before) return;
  const pugi::xml_node columns = firstChildElement(part.document.root(), "tableColumns");
  const std::vector<pugi::xml_node> elements = childElements(columns, "tableColumn");
  const TableArea area{model->name, model->range.start, model->range.end};
  // Columns pair up by position across the part, the model and the baseline. The three must
  // already agree on which columns exist and in what order, or a formula would be compared with,
  // or written to, a different column.
  for (std::size_t i = 0; i < elements.size() && i < model->columns.size() && i < before->columns.size(); ++i) {
    const TableColumn& now = model->columns[i];
    const TableColumn& then = before->columns[i];
    // Compared with the baseline rather than with the element's text, so a formula the edit did
    // not touch keeps its spelling in the part.
    if (now.formula && now.formula != then.formula)
      setChildText(elements[i], "calculatedColumnFormula", tableColumnFormulaForPackage(*now.formula, area));
    if (now.totalFormula && now.totalFormula != then.totalFormula)
      setChildText(elements[i], "totalsRowFormula", tableColumnFormulaForPackage(*now.totalFormula, area));
  }
}

// Follows each tablePart's r:id through the worksheet's relationships to the table part and loads
// it. Entries whose id, relationship or part cannot be found are passed over, so the list can be
// shorter than the tableParts element. Each result keeps its relationship id, by which a dropped
// table is later unhooked.
std::vector<ReplayTablePart> loadTableParts(pugi::xml_node worksheet, const std::string& partPath,
                                            const std::filesystem::path& folder) {
  std::vector<ReplayTablePart> parts;
  const pugi::xml_node tableParts = firstChildElement(worksheet, "tableParts");
  if (!tableParts) return parts;
  const std::string relsPath = relationshipsPartPath(partPath);
  if (!packagePartExists(relsPath, folder)) return parts;
  const XmlDocument relationships = loadPackagePart(relsPath, folder);
  for (const pugi::xml_node& tablePart : childElements(tableParts, "tablePart")) {
    const pugi::xml_attribute id = attributeNode(tablePart, "r:id");
    if (!id) continue;
    for (const pugi::xml_node& relationship : childElements(relationships.root(), "Relationship")) {
      if (std::string_view(relationship.attribute("Id").value()) != id.value()) continue;
      if (!std::string_view(relationship.attribute("Type").value()).ends_with(kTableRelationshipSuffix)) continue;
      // Targets are resolved against the worksheet's own part: "../tables/table1.xml" seen from
      // "xl/worksheets/sheet1.xml" is "xl/tables/table1.xml".
      const std::string path = resolvePartPath(relationship.attribute("Target").value(), partPath);
      if (path.empty() || !packagePartExists(path, folder)) continue;
      parts.push_back(ReplayTablePart{path, id.value(), loadPackagePart(path, folder), false});
    }
  }
  return parts;
}

void dropRemovedTables(pugi::xml_node worksheet, const std::string& partPath, std::vector<ReplayTablePart>& parts,
                       const std::filesystem::path& folder) {
  // With no table marked as removed, neither the relationships nor the content types are written
  // again. Otherwise a removed table has to go from four places: the tableParts element, the
  // relationships, the folder and the content types. Its entry stays in `parts` with the mark set;
  // writing that document later would bring the part back with nothing pointing to it.
  if (std::none_of(parts.begin(), parts.end(), [](const ReplayTablePart& p) { return p.removed; })) return;
  pugi::xml_node tableParts = firstChildElement(worksheet, "tableParts");
  const std::string relsPath = relationshipsPartPath(partPath);
  XmlDocument relationships = loadPackagePart(relsPath, folder);
  XmlDocument types = loadPackagePart("[Content_Types].xml", folder);
  for (const ReplayTablePart& part : parts) {
    if (!part.removed) continue;
    // childElements gives a finished list, so removing a node does not disturb the loop.
    for (pugi::xml_node element : childElements(tableParts, "tablePart"))
      if (std::string_view(attributeNode(element, "r:id").value()) == part.relationshipID) tableParts.remove_child(element);
    for (pugi::xml_node relationship : childElements(relationships.root(), "Relationship"))
      if (std::string_view(relationship.attribute("Id").value()) == part.relationshipID)
        relationships.root().remove_child(relationship);
    removePackagePart(part.path, folder);
    // Content types name a part with a leading slash, as in "/xl/tables/table1.xml", unlike the
    // paths used for the folder.
    const std::string name = absolutePartName(part.path);
    for (pugi::xml_node entry : childElements(types.root(), "Override"))
      if (std::string_view(entry.attribute("PartName").value()) == name) types.root().remove_child(entry);
  }
  // Counted after the removals, so that the count attribute matches what is left: three tables
  // less one gives 2.
  const std::size_t left = childElements(tableParts, "tablePart").size();
  if (left == 0) worksheet.remove_child(tableParts);
  else setReplayAttribute(tableParts, "count", std::to_string(left));
  // The relationships and content types are saved here, but the worksheet is changed only in its
  // tree and still has to be written by the caller.
  writePartDocument(relationships, relsPath, folder);
  writePartDocument(types, "[Content_Types].xml", folder);
}

// Visits shared formulas in document order. Cells without a readable address and formulas without
// a group id are passed over, as they could not be matched with a group or with the model.
void forEachReplaySharedFormula(pugi::xml_node sheetData,
                                const std::function<void(const Address&, pugi::xml_node)>& visit) {
  for (const pugi::xml_node& row : childElements(sheetData, "row"))
    for (const pugi::xml_node& cell : childElements(row, "c")) {
      const pugi::xml_node formula = firstChildElement(cell, "f");
      if (!formula || std::string_view(formula.attribute("t").value()) != "shared") continue;
      const std::optional<Address> at = parseAddress(cell.attribute("r").value());
      if (!formula.attribute("si") || !at) continue;
      visit(*at, formula);
    }
}

// Copies the attributes and text into strings, so that groups can be compared without the tree. A
// missing text or ref becomes an empty string, which is how a member that does not define its
// group is recognised later.
ReplaySharedFormula replaySharedFormulaOf(const Address& at, pugi::xml_node formula) {
  return ReplaySharedFormula{at, formula.attribute("si").value(), formula.text().get(), formula.attribute("ref").value()};
}

// Decides for each member whether it can stay in its group. It stays when the master's formula,
// moved by the distance between the two cells, equals what the model holds for the member;
// otherwise it gets a formula of its own. The results refer to `found` by index and come group by
// group, not in document order. The baseline is changed too, for the cells whose formulas the
// group still gives correctly.
std::vector<ReplaySharedFormulaChange> separatedSharedFormulas(const std::vector<ReplaySharedFormula>& found,
                                                               const Sheet& sheet, Sheet& baseline) {
  struct Group {
    std::vector<std::size_t> members;
    std::optional<std::size_t> master;  // the last member that defines the group, as a reader takes it
  };
  std::map<std::string, Group> groups;
  for (std::size_t i = 0; i < found.size(); ++i) {
    Group& entry = groups[found[i].group];
    entry.members.push_back(i);
    // Only a member with text defines the group; if several have one, the later replaces the
    // earlier.
    if (!found[i].text.empty()) entry.master = i;
  }
  const auto modelFormula = [&sheet](const Address& at) -> const std::string* {
    const Cell* cell = sheet.cells.find(at);
    return cell && !cell->input.empty() && cell->input.front() == '=' ? &cell->input : nullptr;
  };
  const auto packageText = [](const std::string& input) {
    std::string text = formulaForPackage(input);
    if (!text.empty() && text.front() == '=') text.erase(0, 1);
    return text;
  };
  // Gives the baseline the model's formula, so that a later comparison of the two finds no
  // difference in this cell and the shared form can stay. Members that leave their group are not
  // adopted.
  const auto adopt = [&baseline](const Address& at, const std::string& input) {
    if (Cell* before = baseline.cells.findMutable(at)) before->input = input;
  };
  std::vector<ReplaySharedFormulaChange> changes;
  for (auto& [id, group] : groups) {
    // A group whose master the edit deleted has lost its formula: every member is written as
    // its own.
    const std::optional<std::size_t> master = group.master;
    const std::optional<MergeRange> range = master ? readReplayRange(found[*master].ref) : std::nullopt;
    const std::string* masterInput = master ? modelFormula(found[*master].at) : nullptr;
    // The group survives only if its master still has a readable range and the model still holds a
    // formula in the master's cell. If not, the master goes through the loop below like the other
    // members and leaves as well.
    const bool grouped = range && masterInput;
    for (std::size_t index : group.members) {
      if (grouped && index == *master) continue;
      const ReplaySharedFormula& member = found[index];
      const std::string* input = modelFormula(member.at);
      const bool inRange = range && member.at.row >= range->start.row && member.at.row <= range->end.row &&
                           member.at.col >= range->start.col && member.at.col <= range->end.col;
      // With the master in C2 holding "=A2*2", a member in C4 lies 2 rows and 0 columns away,
      // which gives "=A4*2". If the model holds just that, the member stays; if it holds "=A5*2",
      // or the cell lies outside the master's range, it leaves.
      if (grouped && inRange && input &&
          *input == offsetFormulaReferences(*masterInput, static_cast<int>(member.at.row - found[*master].at.row),
                                            static_cast<int>(member.at.col - found[*master].at.col))) {
        adopt(member.at, *input);
        continue;
      }
      // A member the model no longer holds as a formula is written by the cell rewrite.
      std::string own = input ? *input : std::string("=");
      if (!input) own += formulaFromPackage(member.text);
      changes.push_back(ReplaySharedFormulaChange{index, true, packageText(own)});
    }
    if (!grouped) continue;
    // The master keeps its shared attributes but gets the model's formula as its text. The members
    // that stayed were checked against that formula, so leaving the old text in place would give
    // them wrong results.
    changes.push_back(ReplaySharedFormulaChange{*master, false, packageText(*masterInput)});
    adopt(found[*master].at, *masterInput);
  }
  return changes;
}

void applyReplaySharedFormulaChange(pugi::xml_node formula, const ReplaySharedFormulaChange& change) {
  // Without these three attributes the element is an ordinary formula and no longer depends on a
  // master. For a master that stays they are kept, and the text alone changes.
  if (change.leaves) {
    formula.remove_attribute("t");
    formula.remove_attribute("si");
    formula.remove_attribute("ref");
  }
  setXmlFormulaText(formula, change.text);
}

void separateMovedSharedMembers(pugi::xml_node worksheet, const Sheet& sheet, Sheet& baseline) {
  const pugi::xml_node sheetData = firstChildElement(worksheet, "sheetData");
  if (!sheetData) return;
  std::vector<ReplaySharedFormula> found;
  std::vector<pugi::xml_node> formulas;
  // Both lists are filled in step, so an index into `found` also names the node in `formulas`.
  // Everything is collected before the first change, because a decision needs its whole group as
  // it was read.
  forEachReplaySharedFormula(sheetData, [&](const Address& at, pugi::xml_node formula) {
    found.push_back(replaySharedFormulaOf(at, formula));
    formulas.push_back(formula);
  });
  for (const ReplaySharedFormulaChange& change : separatedSharedFormulas(found, sheet, baseline))
    applyReplaySharedFormulaChange(formulas[change.formula], change);
}

}  // namespace tarnell::worksheetreplay
