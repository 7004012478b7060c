#include "package-writer/WorksheetStructureEdits.h"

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
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kTableRelationshipSuffix = "/table";

std::optional<long long> replayIntegerText(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<long long> replayInteger(pugi::xml_attribute attribute) {
  if (!attribute) return std::nullopt;
  return replayIntegerText(attribute.value());
}

void setReplayAttribute(pugi::xml_node element, const char* name, const std::string& value) {
  pugi::xml_attribute attribute = element.attribute(name);
  if (!attribute) attribute = element.append_attribute(name);
  attribute.set_value(value.c_str());
}

std::string replayRangeText(const MergeRange& range) { return cellKey(range.start) + ":" + cellKey(range.end); }

std::optional<MergeRange> readReplayRange(std::string_view text) {
  const auto range = parseRange(text);
  if (!range) return std::nullopt;
  return MergeRange{range->first, range->second};
}

// A space-separated list of references moved; single cells stay single cells. Empty when
// nothing is left.
std::string shiftedReferenceList(std::string_view list, const StructureEdit& edit) {
  std::string out;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = std::min(list.find(' ', at), list.size());
    const std::string_view piece = list.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    const std::optional<MergeRange> range = readReplayRange(piece);
    if (!range) continue;
    const std::optional<MergeRange> moved = shiftedRange(*range, edit);
    if (!moved) continue;
    if (!out.empty()) out.push_back(' ');
    out += moved->start == moved->end && piece.find(':') == std::string_view::npos ? cellKey(moved->start)
                                                                                   : replayRangeText(*moved);
  }
  return out;
}

// The rows of a sheetData (or of a stretch of it: `previousRow` carries the number of the row
// before it on to the next stretch).
void replaySheetDataRows(pugi::xml_node sheetData, const StructureEdit& edit, long long& previousRow) {
  for (pugi::xml_node row : childElements(sheetData, "row")) {
    std::optional<long long> number = replayInteger(row.attribute("r"));
    if (!number) {
      // The format numbers a row without `r` after the one before; its cells may say better.
      for (const pugi::xml_node& cell : childElements(row, "c"))
        if (const std::optional<Address> address = parseAddress(cell.attribute("r").value())) {
          number = address->row + 1;
          break;
        }
      if (!number) number = previousRow + 1;
      setReplayAttribute(row, "r", std::to_string(*number));
    }
    previousRow = *number;
    if (edit.rows) {
      const std::optional<std::int64_t> moved = shiftedIndex(*number - 1, edit);
      if (!moved || *moved >= kMaxRows) {
        sheetData.remove_child(row);
        continue;
      }
      setReplayAttribute(row, "r", std::to_string(*moved + 1));
    }
    row.remove_attribute("spans");
    long long previousColumn = -1;
    for (pugi::xml_node cell : childElements(row, "c")) {
      std::optional<Address> address = parseAddress(cell.attribute("r").value());
      if (!address && !cell.attribute("r") && *number >= 1 && *number <= kMaxRows && previousColumn + 1 < kMaxColumns)
        address = Address{*number - 1, previousColumn + 1};
      if (!address) {
        row.remove_child(cell);
        continue;
      }
      previousColumn = address->col;
      const std::optional<Address> moved = shiftedAddress(*address, edit);
      if (!moved || moved->row >= kMaxRows || moved->col >= kMaxColumns) {
        row.remove_child(cell);
        continue;
      }
      setReplayAttribute(cell, "r", cellKey(*moved));
      pugi::xml_node formula = firstChildElement(cell, "f");
      if (!formula) continue;
      pugi::xml_attribute ref = formula.attribute("ref");
      if (!ref) continue;
      const std::optional<MergeRange> range = readReplayRange(ref.value());
      if (!range) continue;
      if (const std::optional<MergeRange> next = shiftedRange(*range, edit)) ref.set_value(replayRangeText(*next).c_str());
      else formula.remove_attribute(ref);
    }
  }
}

void replaySheetData(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node sheetData = firstChildElement(worksheet, "sheetData");
  if (!sheetData) return;
  long long previousRow = 0;
  replaySheetDataRows(sheetData, edit, previousRow);
}

void replayColumns(pugi::xml_node worksheet, const StructureEdit& edit) {
  if (edit.rows) return;
  pugi::xml_node cols = firstChildElement(worksheet, "cols");
  if (!cols) return;
  for (pugi::xml_node col : childElements(cols, "col")) {
    const std::optional<long long> min = replayInteger(col.attribute("min"));
    const std::optional<long long> max = replayInteger(col.attribute("max"));
    if (!min || !max || *min < 1 || *max < *min || *max > kMaxColumns) throw PackageWriteError(kInvalidSourceColumnRange);
    if (!edit.deleting && *min <= edit.at && edit.at < *max) {
      pugi::xml_node copy = cols.insert_copy_after(col, col);
      setReplayAttribute(copy, "min", std::to_string(edit.at + edit.count + 1));
      setReplayAttribute(copy, "max", std::to_string(std::min<long long>(*max + edit.count, kMaxColumns)));
      setReplayAttribute(col, "max", std::to_string(edit.at));
      if (edit.at + edit.count + 1 > kMaxColumns) cols.remove_child(copy);
      continue;
    }
    const std::optional<MergeRange> moved =
        shiftedRange(MergeRange{{0, *min - 1}, {0, *max - 1}}, edit);
    if (!moved) {
      cols.remove_child(col);
      continue;
    }
    setReplayAttribute(col, "min", std::to_string(moved->start.col + 1));
    setReplayAttribute(col, "max", std::to_string(moved->end.col + 1));
  }
  if (childElements(cols, "col").empty()) worksheet.remove_child(cols);
}

// Each element's reference attribute through the range rule; vanished or unreadable ones go.
// Moves each element's range; an element whose range vanishes goes, and so does one left with
// a single cell when `dropSingleCells`.
std::size_t replayRangeElements(pugi::xml_node parent, std::string_view name, const char* attribute,
                                const StructureEdit& edit, bool dropSingleCells = false) {
  std::size_t kept = 0;
  for (pugi::xml_node element : childElements(parent, name)) {
    const std::optional<MergeRange> range = readReplayRange(element.attribute(attribute).value());
    const std::optional<MergeRange> moved = range ? shiftedRange(*range, edit) : std::nullopt;
    if (!moved || (dropSingleCells && moved->start == moved->end)) {
      parent.remove_child(element);
      continue;
    }
    setReplayAttribute(element, attribute, replayRangeText(*moved));
    ++kept;
  }
  return kept;
}

void replayFilter(pugi::xml_node owner, const StructureEdit& edit) {
  pugi::xml_node filter = firstChildElement(owner, "autoFilter");
  if (!filter) return;
  const std::optional<MergeRange> range = readReplayRange(filter.attribute("ref").value());
  const std::optional<MergeRange> moved = range ? shiftedRange(*range, edit) : std::nullopt;
  if (!moved) {
    owner.remove_child(filter);
    return;
  }
  setReplayAttribute(filter, "ref", replayRangeText(*moved));
  if (!edit.rows) {
    for (pugi::xml_node column : childElements(filter, "filterColumn")) {
      const std::optional<long long> id = replayInteger(column.attribute("colId"));
      const std::optional<std::int64_t> next = id ? shiftedIndex(range->start.col + *id, edit) : std::nullopt;
      if (!next) {
        filter.remove_child(column);
        continue;
      }
      setReplayAttribute(column, "colId", std::to_string(*next - moved->start.col));
    }
  }
  if (firstChildElement(filter, "sortState")) throw PackageWriteError(kSavedSortStateMessage);
}

void replayBreaks(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node breaks = firstChildElement(worksheet, edit.rows ? "rowBreaks" : "colBreaks");
  if (!breaks) return;
  std::size_t count = 0;
  std::size_t manual = 0;
  for (pugi::xml_node brk : childElements(breaks, "brk")) {
    const std::optional<long long> id = replayInteger(brk.attribute("id"));
    const std::optional<std::int64_t> next = id ? shiftedIndex(*id, edit) : std::nullopt;
    if (!next) {
      breaks.remove_child(brk);
      continue;
    }
    setReplayAttribute(brk, "id", std::to_string(*next));
    ++count;
    const std::string_view man = brk.attribute("man").value();
    if (man == "1" || man == "true") ++manual;
  }
  setReplayAttribute(breaks, "count", std::to_string(count));
  setReplayAttribute(breaks, "manualBreakCount", std::to_string(manual));
}

// Frozen rows (columns) after the edit, by the model's rule for its frozen count.
long long shiftedFrozenCount(long long frozen, const StructureEdit& edit) {
  const long long last = frozen - 1;
  if (last < edit.at) return frozen;
  if (!edit.deleting) return last + edit.count + 1;
  if (last >= edit.at + edit.count) return last - edit.count + 1;
  return edit.at;
}

void replayViews(pugi::xml_node worksheet, const StructureEdit& edit) {
  const pugi::xml_node views = firstChildElement(worksheet, "sheetViews");
  if (!views) return;
  for (pugi::xml_node view : childElements(views, "sheetView")) {
    if (const std::optional<Address> topLeft = parseAddress(view.attribute("topLeftCell").value()))
      setReplayAttribute(view, "topLeftCell", cellKey(clampedAddress(*topLeft, edit)));
    for (pugi::xml_node pane : childElements(view, "pane")) {
      const std::string_view state = pane.attribute("state").value();
      const char* split = edit.rows ? "ySplit" : "xSplit";
      const bool frozen = state == "frozen" || state == "frozenSplit";
      if (frozen) {
        if (const std::optional<long long> count = replayInteger(pane.attribute(split))) {
          const long long next = std::max<long long>(shiftedFrozenCount(*count, edit), 0);
          if (next == 0) pane.remove_attribute(split);
          else setReplayAttribute(pane, split, std::to_string(next));
        }
      }
      if (const std::optional<Address> topLeft = parseAddress(pane.attribute("topLeftCell").value()))
        setReplayAttribute(pane, "topLeftCell", cellKey(clampedAddress(*topLeft, edit)));
    }
    for (pugi::xml_node selection : childElements(view, "selection")) {
      selection.remove_attribute("activeCell");
      selection.remove_attribute("sqref");
    }
  }
}

std::vector<std::size_t> replayReferenceLists(pugi::xml_node worksheet, const StructureEdit& edit) {
  std::vector<std::size_t> removedGroups;
  const std::vector<pugi::xml_node> groups = childElements(worksheet, "conditionalFormatting");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string moved = shiftedReferenceList(groups[g].attribute("sqref").value(), edit);
    if (moved.empty()) {
      worksheet.remove_child(groups[g]);
      removedGroups.push_back(g);
    } else {
      setReplayAttribute(groups[g], "sqref", moved);
    }
  }
  if (pugi::xml_node validations = firstChildElement(worksheet, "dataValidations")) {
    std::size_t kept = 0;
    for (pugi::xml_node rule : childElements(validations, "dataValidation")) {
      const std::string moved = shiftedReferenceList(rule.attribute("sqref").value(), edit);
      if (moved.empty()) {
        validations.remove_child(rule);
        continue;
      }
      setReplayAttribute(rule, "sqref", moved);
      ++kept;
    }
    if (kept == 0) worksheet.remove_child(validations);
    else setReplayAttribute(validations, "count", std::to_string(kept));
  }
  if (pugi::xml_node links = firstChildElement(worksheet, "hyperlinks")) {
    if (replayRangeElements(links, "hyperlink", "ref", edit) == 0) worksheet.remove_child(links);
  }
  // The conditional formats a later file format keeps in an extension (data bars with their
  // extra settings, icon sets of its own) name their cells in an sqref element; the structure
  // guard lets only those through whose formulas read no cell, so their places are all that
  // moves. A group left without cells goes, and an extension left without groups.
  if (pugi::xml_node list = firstChildElement(worksheet, "extLst")) {
    for (pugi::xml_node ext : childElements(list, "ext")) {
      bool emptied = false;
      for (pugi::xml_node container : childElements(ext, "conditionalFormattings")) {
        for (pugi::xml_node group : childElements(container, "conditionalFormatting")) {
          pugi::xml_node sqref = firstChildElement(group, "sqref");
          if (!sqref) continue;
          const std::string moved = shiftedReferenceList(sqref.text().get(), edit);
          if (moved.empty()) container.remove_child(group);
          else sqref.text().set(moved.c_str());
        }
        if (childElements(container, "conditionalFormatting").empty()) emptied = true;
      }
      if (emptied) list.remove_child(ext);
    }
    if (childElements(list, "ext").empty()) worksheet.remove_child(list);
  }
  return removedGroups;
}

// The rules name their group by its position in the part: once groups before it are removed,
// the position moves down with them; a rule whose own group went keeps no position.
void replayConditionalGroupPositions(Sheet& sheet, const std::vector<std::size_t>& removedGroups) {
  if (removedGroups.empty() || !sheet.conditionalFormats) return;
  for (ConditionalStyleRule& rule : sheet.conditionalFormats.edit()) {
    if (!rule.sourceGroup || *rule.sourceGroup < 0) continue;
    const std::size_t group = static_cast<std::size_t>(*rule.sourceGroup);
    if (std::binary_search(removedGroups.begin(), removedGroups.end(), group)) {
      rule.sourceGroup.reset();
      rule.sourceIndex.reset();
      continue;
    }
    const auto before = std::lower_bound(removedGroups.begin(), removedGroups.end(), group) - removedGroups.begin();
    *rule.sourceGroup -= static_cast<std::int64_t>(before);
  }
}

void replayDimension(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node dimension = firstChildElement(worksheet, "dimension");
  if (!dimension) return;
  const std::optional<MergeRange> range = readReplayRange(dimension.attribute("ref").value());
  if (!range) return;
  const std::optional<MergeRange> moved = shiftedRange(*range, edit);
  if (!moved) {
    setReplayAttribute(dimension, "ref", "A1");
    return;
  }
  const bool single = moved->start == moved->end;
  setReplayAttribute(dimension, "ref", single ? cellKey(moved->start) : replayRangeText(*moved));
}

std::string lowerReplayText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct ReplayTablePart {
  std::string path;
  std::string relationshipID;
  XmlDocument document;
  bool removed = false;
};

// The formulas the model holds for its rules and tables where they differ from what the part
// held: the engine rewrote them with the edit.
void writeConditionalFormulas(pugi::xml_node worksheet, const Sheet& sheet, const Sheet& baseline) {
  if (!sheet.conditionalFormats) return;
  const std::vector<pugi::xml_node> groups = childElements(worksheet, "conditionalFormatting");
  for (const ConditionalStyleRule& rule : *sheet.conditionalFormats) {
    if (!rule.sourceGroup || !rule.sourceIndex) continue;
    if (*rule.sourceGroup < 0 || *rule.sourceGroup >= static_cast<std::int64_t>(groups.size())) continue;
    const ConditionalStyleRule* before = nullptr;
    if (baseline.conditionalFormats)
      for (const ConditionalStyleRule& candidate : *baseline.conditionalFormats)
        if (candidate.sourceGroup == rule.sourceGroup && candidate.sourceIndex == rule.sourceIndex) before = &candidate;
    if (!before || (before->formulas == rule.formulas && before->thresholds == rule.thresholds)) continue;
    const std::vector<pugi::xml_node> rules = childElements(groups[static_cast<std::size_t>(*rule.sourceGroup)], "cfRule");
    if (*rule.sourceIndex < 0 || *rule.sourceIndex >= static_cast<std::int64_t>(rules.size())) continue;
    const pugi::xml_node element = rules[static_cast<std::size_t>(*rule.sourceIndex)];
    // Formula thresholds of a colour scale, data bar or icon set sit in its cfvo values.
    if (rule.thresholds) {
      for (std::string_view visual : {"colorScale", "dataBar", "iconSet"}) {
        const std::vector<pugi::xml_node> values = childElements(firstChildElement(element, visual), "cfvo");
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
      if (!text.empty() && text.front() == '=') text.erase(0, 1);
      pugi::xml_node node = formulas[i];
      while (node.first_child()) node.remove_child(node.first_child());
      node.append_child(pugi::node_pcdata).set_value(text.c_str());
    }
  }
}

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

void writeTableFormulas(ReplayTablePart& part, const Sheet& sheet, const Sheet& baseline) {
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
  for (std::size_t i = 0; i < elements.size() && i < model->columns.size() && i < before->columns.size(); ++i) {
    const TableColumn& now = model->columns[i];
    const TableColumn& then = before->columns[i];
    if (now.formula && now.formula != then.formula)
      setChildText(elements[i], "calculatedColumnFormula", tableColumnFormulaForPackage(*now.formula, area));
    if (now.totalFormula && now.totalFormula != then.totalFormula)
      setChildText(elements[i], "totalsRowFormula", tableColumnFormulaForPackage(*now.totalFormula, area));
  }
}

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
      const std::string path = resolvePartPath(relationship.attribute("Target").value(), partPath);
      if (path.empty() || !packagePartExists(path, folder)) continue;
      parts.push_back(ReplayTablePart{path, id.value(), loadPackagePart(path, folder), false});
    }
  }
  return parts;
}

void dropRemovedTables(pugi::xml_node worksheet, const std::string& partPath, std::vector<ReplayTablePart>& parts,
                       const std::filesystem::path& folder) {
  if (std::none_of(parts.begin(), parts.end(), [](const ReplayTablePart& p) { return p.removed; })) return;
  pugi::xml_node tableParts = firstChildElement(worksheet, "tableParts");
  const std::string relsPath = relationshipsPartPath(partPath);
  XmlDocument relationships = loadPackagePart(relsPath, folder);
  XmlDocument types = loadPackagePart("[Content_Types].xml", folder);
  for (const ReplayTablePart& part : parts) {
    if (!part.removed) continue;
    for (pugi::xml_node element : childElements(tableParts, "tablePart"))
      if (std::string_view(attributeNode(element, "r:id").value()) == part.relationshipID) tableParts.remove_child(element);
    for (pugi::xml_node relationship : childElements(relationships.root(), "Relationship"))
      if (std::string_view(relationship.attribute("Id").value()) == part.relationshipID)
        relationships.root().remove_child(relationship);
    removePackagePart(part.path, folder);
    const std::string name = absolutePartName(part.path);
    for (pugi::xml_node entry : childElements(types.root(), "Override"))
      if (std::string_view(entry.attribute("PartName").value()) == name) types.root().remove_child(entry);
  }
  const std::size_t left = childElements(tableParts, "tablePart").size();
  if (left == 0) worksheet.remove_child(tableParts);
  else setReplayAttribute(tableParts, "count", std::to_string(left));
  writePartDocument(relationships, relsPath, folder);
  writePartDocument(types, "[Content_Types].xml", folder);
}

// After rows or columns moved, a member of a shared formula group still reads as its group's
// formula moved from the group's master to the member. The master takes the formula the model
// holds for it; a member whose own formula is no longer the master's moved to it (a reference
// the edit moved for one of them and not for the other), or that left the master's range, is
// written as its own formula, the one the model holds. Members that still read as the model
// says keep their shared form, and the baseline takes the model's text for them and for the
// master, so that the cell rewrite leaves them in their group.
//
// The shared formulas are found in document order (`forEachReplaySharedFormula`), and what each
// one becomes is decided over all of them (`separatedSharedFormulas`): the worksheet may be
// replayed a stretch of rows at a time.
struct ReplaySharedFormula {
  Address at;
  std::string group;
  std::string text;  // its own text: the master's formula, empty for a member that borrows it
  std::string ref;
};

// What a shared formula element becomes: its own formula (`leaves`: its group attributes go)
// or, for a master that stays one, the model's text; `text` in the package's form.
struct ReplaySharedFormulaChange {
  std::size_t formula = 0;  // in the list found
  bool leaves = false;
  std::string text;
};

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

ReplaySharedFormula replaySharedFormulaOf(const Address& at, pugi::xml_node formula) {
  return ReplaySharedFormula{at, formula.attribute("si").value(), formula.text().get(), formula.attribute("ref").value()};
}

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
    const bool grouped = range && masterInput;
    for (std::size_t index : group.members) {
      if (grouped && index == *master) continue;
      const ReplaySharedFormula& member = found[index];
      const std::string* input = modelFormula(member.at);
      const bool inRange = range && member.at.row >= range->start.row && member.at.row <= range->end.row &&
                           member.at.col >= range->start.col && member.at.col <= range->end.col;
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
    changes.push_back(ReplaySharedFormulaChange{*master, false, packageText(*masterInput)});
    adopt(found[*master].at, *masterInput);
  }
  return changes;
}

void applyReplaySharedFormulaChange(pugi::xml_node formula, const ReplaySharedFormulaChange& change) {
  if (change.leaves) {
    formula.remove_attribute("t");
    formula.remove_attribute("si");
    formula.remove_attribute("ref");
  }
  while (formula.first_child()) formula.remove_child(formula.first_child());
  formula.append_child(pugi::node_pcdata).set_value(change.text.c_str());
}

void separateMovedSharedMembers(pugi::xml_node worksheet, const Sheet& sheet, Sheet& baseline) {
  const pugi::xml_node sheetData = firstChildElement(worksheet, "sheetData");
  if (!sheetData) return;
  std::vector<ReplaySharedFormula> found;
  std::vector<pugi::xml_node> formulas;
  forEachReplaySharedFormula(sheetData, [&](const Address& at, pugi::xml_node formula) {
    found.push_back(replaySharedFormulaOf(at, formula));
    formulas.push_back(formula);
  });
  for (const ReplaySharedFormulaChange& change : separatedSharedFormulas(found, sheet, baseline))
    applyReplaySharedFormulaChange(formulas[change.formula], change);
}

// A worksheet is replayed a row at a time rather than as one tree (which holds several
// times the part's size): the worksheet around its sheetData is a small tree the edits move
// as they move the whole one (its sheetData stands in empty), and the rows are read, moved and
// written out one by one, each as the whole tree would have written it. Nothing when the part
// is not in a form read that way; the whole tree is then used.
struct StreamedReplayRows {
  XmlDocument shell;
  std::string name;                // sheetData's qualified name
  std::string emptyTag;            // its start tag as an empty element, as written
  std::vector<std::string> pieces;  // the written rows and what lies between them, in order
  std::vector<ReplaySharedFormula> shared;
  std::vector<std::pair<std::size_t, std::size_t>> sharedPlaces;  // piece, and order within it
};

constexpr std::string_view kReplayStandInAttribute = "tarnell-replay-sheet-data";

std::string replayStandIn(const std::string& name) { return '<' + name + ' ' + std::string(kReplayStandInAttribute) + "=\"\"/>"; }

// Where a start tag that begins at `from` (past its name) ends, just after its '>'.
std::optional<std::size_t> replayStartTagEnd(std::string_view part, std::size_t from) {
  for (std::size_t at = from; at < part.size(); ++at) {
    const char c = part[at];
    if (c == '"' || c == '\'') {
      at = part.find(c, at + 1);
      if (at == std::string_view::npos) return std::nullopt;
    } else if (c == '>') {
      return at + 1;
    }
  }
  return std::nullopt;
}

// A row is most often moved straight in its bytes (`readPlainMarkupTag` and its kind): a piece
// holding anything the plain form leaves out, a row or cell without `r`, or a formula with
// attributes, is left to the tree.

// A child of a row: a cell (its tag, and its written content) or anything else (written whole).
struct ReplayBytesChild {
  bool cell = false;
  bool removed = false;
  bool hasContent = false;  // a cell with content is written with an end tag
  PlainMarkupTag tag;
  std::size_t begin = 0;  // its written bytes in the reader's buffer
  std::size_t end = 0;
};

class ReplayBytesReader {
 public:
  // Appends to `written` the bytes the tree replay writes for `piece` (what lies before a row,
  // and the row) after `edits`, carrying `previousRows` on as it does. False, with `written` and
  // `previousRows` as they were, when the piece is left to the tree.
  bool replay(std::string_view piece, const std::vector<StructureEdit>& edits, std::vector<long long>& previousRows,
              std::string& written);

 private:
  // The children of an element whose start tag has been read, to past its end tag, written to
  // `out`; `any` when it has some. `formulaAttributes` (when given) is set when a child named
  // `f` has attributes.
  bool readContent(std::string_view s, std::size_t& at, std::string_view name, std::string& out, bool& any,
                   bool* formulaAttributes);
  // An element whose start tag has been read, written whole from it.
  bool writeElement(std::string_view s, std::size_t& at, const PlainMarkupTag& tag, std::string& out);
  bool readRow(std::string_view s, std::size_t& at, const PlainMarkupTag& tag);

  std::string buffer_;  // the written bytes of the row's children
  // The row's children, the first `childCount_` of them: kept from row to row with their room.
  std::vector<ReplayBytesChild> children_;
  std::size_t childCount_ = 0;
  std::deque<PlainMarkupTag> tags_;  // by depth, for readContent (a deque: deeper ones never move the others)
  std::size_t depth_ = 0;
  std::string text_;
  std::vector<long long> previous_;
  std::string piece_;
};

bool ReplayBytesReader::writeElement(std::string_view s, std::size_t& at, const PlainMarkupTag& tag, std::string& out) {
  writePlainMarkupStartTag(tag, out);
  if (tag.selfClosing) {
    out += "/>";
    return true;
  }
  const std::size_t open = out.size();
  out.push_back('>');
  bool any = false;
  if (!readContent(s, at, tag.name, out, any, nullptr)) return false;
  if (any) out.append("</").append(tag.name).append(1, '>');
  else out.replace(open, std::string::npos, "/>");
  return true;
}

bool ReplayBytesReader::readContent(std::string_view s, std::size_t& at, std::string_view name, std::string& out,
                                    bool& any, bool* formulaAttributes) {
  any = false;
  // A tag of each depth is kept from row to row with its attributes' room.
  if (depth_ == tags_.size()) tags_.emplace_back();
  PlainMarkupTag& tag = tags_[depth_];
  while (at < s.size()) {
    if (s[at] != '<') {
      if (!readPlainMarkupText(s, at, '<', false, text_)) return false;
      writePlainMarkupText(text_, false, out);
      any = true;
      continue;
    }
    if (at + 1 < s.size() && s[at + 1] == '/') return readPlainMarkupEndTag(s, at, name);
    if (!readPlainMarkupTag(s, at, tag)) return false;
    if (formulaAttributes && xmlLocalName(tag.name) == "f" && !tag.attributes.empty()) *formulaAttributes = true;
    any = true;
    ++depth_;
    const bool written = writeElement(s, at, tag, out);
    --depth_;
    if (!written) return false;
  }
  return false;
}

bool ReplayBytesReader::readRow(std::string_view s, std::size_t& at, const PlainMarkupTag& tag) {
  childCount_ = 0;
  buffer_.clear();
  if (tag.selfClosing) return true;
  while (at < s.size()) {
    if (s[at] == '<' && at + 1 < s.size() && s[at + 1] == '/') return readPlainMarkupEndTag(s, at, tag.name);
    if (childCount_ == children_.size()) children_.emplace_back();
    ReplayBytesChild& child = children_[childCount_++];
    child.cell = false;
    child.removed = false;
    child.hasContent = false;
    child.begin = buffer_.size();
    if (s[at] != '<') {
      if (!readPlainMarkupText(s, at, '<', false, text_)) return false;
      writePlainMarkupText(text_, false, buffer_);
    } else if (!readPlainMarkupTag(s, at, child.tag)) {
      return false;
    } else if ((child.cell = xmlLocalName(child.tag.name) == "c")) {
      // Only a cell's tag changes: its content is written as it will stay.
      bool formulaAttributes = false;
      if (!child.tag.selfClosing &&
          (!readContent(s, at, child.tag.name, buffer_, child.hasContent, &formulaAttributes) || formulaAttributes))
        return false;
    } else if (!writeElement(s, at, child.tag, buffer_)) {
      return false;
    }
    child.end = buffer_.size();
  }
  return false;
}

bool ReplayBytesReader::replay(std::string_view piece, const std::vector<StructureEdit>& edits,
                               std::vector<long long>& previousRows, std::string& written) {
  // Made in a text of its own and appended once: a sheet holds tens of thousands of pieces,
  // which would otherwise each keep the room their growth left over.
  std::string& out = piece_;
  out.clear();
  std::vector<long long>& previous = previous_;
  previous.assign(previousRows.begin(), previousRows.end());
  std::size_t at = 0;
  PlainMarkupTag tag;
  while (at < piece.size()) {
    if (piece[at] != '<') {
      if (!readPlainMarkupText(piece, at, '<', false, text_)) return false;
      writePlainMarkupText(text_, false, out);
      continue;
    }
    if (!readPlainMarkupTag(piece, at, tag)) return false;
    if (xmlLocalName(tag.name) != "row") {
      if (!writeElement(piece, at, tag, out)) return false;
      continue;
    }
    if (!readRow(piece, at, tag)) return false;
    bool removed = false;
    for (std::size_t k = 0; k < edits.size() && !removed; ++k) {
      const StructureEdit& edit = edits[k];
      PlainMarkupAttribute* number = tag.find("r");
      const std::optional<long long> read = number ? replayIntegerText(number->value) : std::nullopt;
      if (!read) return false;
      previous[k] = *read;
      if (edit.rows) {
        const std::optional<std::int64_t> moved = shiftedIndex(*read - 1, edit);
        if (!moved || *moved >= kMaxRows) {
          removed = true;
          continue;
        }
        number->value = std::to_string(*moved + 1);
      }
      std::erase_if(tag.attributes, [](const PlainMarkupAttribute& attribute) { return attribute.name == "spans"; });
      for (std::size_t i = 0; i < childCount_; ++i) {
        ReplayBytesChild& child = children_[i];
        if (!child.cell || child.removed) continue;
        PlainMarkupAttribute* reference = child.tag.find("r");
        if (!reference) return false;
        const std::optional<Address> address = parseAddress(reference->value);
        const std::optional<Address> moved = address ? shiftedAddress(*address, edit) : std::nullopt;
        if (!moved || moved->row >= kMaxRows || moved->col >= kMaxColumns) {
          child.removed = true;
          continue;
        }
        reference->value = cellKey(*moved);
      }
    }
    if (removed) continue;
    writePlainMarkupStartTag(tag, out);
    const auto rowChildren = std::span(children_).first(childCount_);
    if (std::all_of(rowChildren.begin(), rowChildren.end(), [](const ReplayBytesChild& child) { return child.removed; })) {
      out += "/>";
      continue;
    }
    out.push_back('>');
    for (const ReplayBytesChild& child : rowChildren) {
      if (child.removed) continue;
      const std::string_view bytes = std::string_view(buffer_).substr(child.begin, child.end - child.begin);
      if (!child.cell) {
        out.append(bytes);
      } else {
        writePlainMarkupStartTag(child.tag, out);
        if (child.hasContent) out.append(1, '>').append(bytes).append("</").append(child.tag.name).append(1, '>');
        else out += "/>";
      }
    }
    out.append("</").append(tag.name).append(1, '>');
  }
  previousRows.assign(previous.begin(), previous.end());
  written.append(out);
  return true;
}

std::optional<StreamedReplayRows> streamReplayRows(const std::string& part, const std::vector<StructureEdit>& edits) {
  if (!isPlainUtf8Part(part)) return std::nullopt;
  Outcome<SheetDataLayout> scanned = scanSheetDataLayout(part);
  if (!scanned || !scanned->rootIsWorksheet || !scanned->hasSheetData || scanned->dataSelfClosing ||
      scanned->rows.empty())
    return std::nullopt;
  SheetDataLayout& layout = *scanned;
  // Only the rows are needed: the cells' list goes before the rows are written.
  std::vector<SheetDataLayout::Cell>().swap(layout.cells);
  decltype(layout.wideCells)().swap(layout.wideCells);
  const std::optional<std::size_t> contentBegin = replayStartTagEnd(part, layout.dataNameEnd);
  if (!contentBegin || *contentBegin > layout.rows.front().begin) return std::nullopt;

  StreamedReplayRows streamed;
  streamed.name = std::string(SheetDataLayout::nameAt(part, layout.dataBegin, layout.dataNameEnd));
  {
    pugi::xml_document tag;
    std::string text = part.substr(layout.dataBegin, *contentBegin - 1 - layout.dataBegin) + "/>";
    const Outcome<pugi::xml_node> element = appendXmlFragment(tag, text);
    if (!element) return std::nullopt;
    streamed.emptyTag = serializeElement(*element);
  }
  std::vector<long long> previousRows(edits.size(), 0);
  pugi::xml_document scratch;
  const std::string open = "<" + streamed.name + ">";
  const std::string close = "</" + streamed.name + ">";
  std::string wrapped;
  ReplayBytesReader bytes;
  streamed.pieces.reserve(layout.rows.size() + 1);
  for (std::size_t i = 0; i <= layout.rows.size(); ++i) {
    const std::size_t begin = i == 0 ? *contentBegin : layout.rows[i - 1].end;
    const std::size_t end = i < layout.rows.size() ? layout.rows[i].end : layout.dataClose;
    std::string& piece = streamed.pieces.emplace_back();
    if (end <= begin) continue;
    if (bytes.replay(std::string_view(part).substr(begin, end - begin), edits, previousRows, piece)) continue;
    // Read inside an element of sheetData's name, as the whole part reads them.
    wrapped.assign(open).append(part, begin, end - begin).append(close);
    scratch.reset();
    const Outcome<pugi::xml_node> holder = appendXmlFragment(scratch, wrapped);
    if (!holder) return std::nullopt;
    for (std::size_t k = 0; k < edits.size(); ++k) replaySheetDataRows(*holder, edits[k], previousRows[k]);
    std::size_t order = 0;
    forEachReplaySharedFormula(*holder, [&](const Address& at, pugi::xml_node formula) {
      streamed.shared.push_back(replaySharedFormulaOf(at, formula));
      streamed.sharedPlaces.emplace_back(streamed.pieces.size() - 1, order++);
    });
    for (pugi::xml_node child = holder->first_child(); child; child = child.next_sibling())
      piece += serializeElement(child);
    // A row with shared formulas may be read again from what was written, and a carriage
    // return left in a text would then read back as a line feed: such a part is replayed as
    // one tree.
    if (order > 0 && piece.find('\r') != std::string::npos) return std::nullopt;
  }
  const std::string shellText = part.substr(0, layout.dataBegin) + replayStandIn(streamed.name) + part.substr(layout.dataEnd);
  Outcome<XmlDocument> shell = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(shellText.data()), shellText.size());
  if (!shell) return std::nullopt;
  streamed.shell = std::move(*shell);
  return streamed;
}

// The shared formulas the decisions change, written into the rows that hold them.
void applyStreamedSharedChanges(StreamedReplayRows& streamed, const std::vector<ReplaySharedFormulaChange>& changes) {
  std::map<std::size_t, std::map<std::size_t, const ReplaySharedFormulaChange*>> byPiece;
  for (const ReplaySharedFormulaChange& change : changes) {
    const auto& [piece, order] = streamed.sharedPlaces[change.formula];
    byPiece[piece][order] = &change;
  }
  for (const auto& entry : byPiece) {
    const std::map<std::size_t, const ReplaySharedFormulaChange*>& inPiece = entry.second;
    std::string& piece = streamed.pieces[entry.first];
    pugi::xml_document scratch;
    const pugi::xml_node holder =
        orThrow(appendXmlFragment(scratch, "<" + streamed.name + ">" + piece + "</" + streamed.name + ">"));
    std::size_t order = 0;
    forEachReplaySharedFormula(holder, [&](const Address&, pugi::xml_node formula) {
      if (const auto found = inPiece.find(order++); found != inPiece.end())
        applyReplaySharedFormulaChange(formula, *found->second);
    });
    piece.clear();
    for (pugi::xml_node child = holder.first_child(); child; child = child.next_sibling())
      piece += serializeElement(child);
  }
}

// Writes the streamed worksheet: the small tree with the rows put in for its stand-in.
void writeStreamedReplay(const StreamedReplayRows& streamed, const std::string& partPath,
                         const std::filesystem::path& folder) {
  const std::string shell = serializeDocument(streamed.shell.document());
  const std::string standIn = replayStandIn(streamed.name);
  const std::size_t at = shell.find(standIn);
  if (at == std::string::npos) throw PackageWriteError(std::string(kUnreadableXmlMessage) + "no sheet data");
  const bool empty = std::all_of(streamed.pieces.begin(), streamed.pieces.end(),
                                 [](const std::string& piece) { return piece.empty(); });
  std::string start = streamed.emptyTag;
  if (!empty) {
    // An element with children is written "<name ...>": the empty form less its "/>".
    if (start.ends_with("/>")) start.resize(start.size() - 2);
    while (!start.empty() && start.back() == ' ') start.pop_back();
    start += '>';
  }
  const std::string end = empty ? std::string() : "</" + streamed.name + ">";
  orThrow(writeFileInsideInPieces(folder, packagePartPath(partPath, folder), [&](const PieceSink& put) {
    if (!put(std::string_view(shell).substr(0, at)) || !put(start)) return false;
    for (const std::string& piece : streamed.pieces)
      if (!piece.empty() && !put(piece)) return false;
    return put(end) && put(std::string_view(shell).substr(at + standIn.size()));
  }));
}

}  // namespace

std::vector<std::size_t> applyStructureEditToWorksheet(pugi::xml_node worksheet, const StructureEdit& edit) {
  replaySheetData(worksheet, edit);
  replayColumns(worksheet, edit);
  if (pugi::xml_node merges = firstChildElement(worksheet, "mergeCells")) {
    const std::size_t kept = replayRangeElements(merges, "mergeCell", "ref", edit, true);
    if (kept == 0) worksheet.remove_child(merges);
    else setReplayAttribute(merges, "count", std::to_string(kept));
  }
  if (pugi::xml_node watches = firstChildElement(worksheet, "cellWatches")) {
    for (pugi::xml_node watch : childElements(watches, "cellWatch")) {
      const std::optional<Address> address = parseAddress(watch.attribute("r").value());
      const std::optional<Address> moved = address ? shiftedAddress(*address, edit) : std::nullopt;
      if (!moved || moved->row >= kMaxRows || moved->col >= kMaxColumns) {
        watches.remove_child(watch);
        continue;
      }
      setReplayAttribute(watch, "r", cellKey(*moved));
    }
    if (childElements(watches, "cellWatch").empty()) worksheet.remove_child(watches);
  }
  replayFilter(worksheet, edit);
  replayBreaks(worksheet, edit);
  replayViews(worksheet, edit);
  replayDimension(worksheet, edit);
  return replayReferenceLists(worksheet, edit);
}

bool applyStructureEditToTable(pugi::xml_node table, const StructureEdit& edit) {
  const std::optional<MergeRange> range = readReplayRange(table.attribute("ref").value());
  if (!range) return true;
  const std::optional<MergeRange> moved = shiftedRange(*range, edit);
  if (!moved) return false;
  if (!edit.rows) {
    pugi::xml_node columns = firstChildElement(table, "tableColumns");
    const std::int64_t first = range->start.col;
    const std::int64_t last = range->end.col;
    if (columns && edit.deleting) {
      const std::vector<pugi::xml_node> elements = childElements(columns, "tableColumn");
      for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::int64_t column = first + static_cast<std::int64_t>(i);
        if (column >= edit.at && column < edit.at + edit.count) columns.remove_child(elements[i]);
      }
    } else if (columns && first < edit.at && edit.at <= last) {
      const std::vector<pugi::xml_node> elements = childElements(columns, "tableColumn");
      std::set<std::string> taken;
      long long nextID = 0;
      for (const pugi::xml_node& element : elements) {
        taken.insert(lowerReplayText(element.attribute("name").value()));
        nextID = std::max(nextID, replayInteger(element.attribute("id")).value_or(0));
      }
      const std::size_t position = static_cast<std::size_t>(edit.at - first);
      pugi::xml_node after = position > 0 && position - 1 < elements.size() ? elements[position - 1] : pugi::xml_node();
      const std::string qualified = elements.empty() ? std::string("tableColumn") : std::string(elements[0].name());
      for (std::int64_t k = 0; k < edit.count; ++k) {
        std::string name;
        for (long long j = 1;; ++j) {
          if (taken.insert("column" + std::to_string(j)).second) {
            name = "Column" + std::to_string(j);
            break;
          }
        }
        pugi::xml_node added = after ? columns.insert_child_after(qualified.c_str(), after)
                                     : columns.prepend_child(qualified.c_str());
        setReplayAttribute(added, "id", std::to_string(++nextID));
        setReplayAttribute(added, "name", name);
        after = added;
      }
    }
    if (columns) setReplayAttribute(columns, "count", std::to_string(childElements(columns, "tableColumn").size()));
  }
  setReplayAttribute(table, "ref", replayRangeText(*moved));
  replayFilter(table, edit);
  return true;
}

void replaySheetStructureEdits(const Sheet& sheet, const std::string& partPath, Sheet& baseline,
                               const std::filesystem::path& folder, bool wholeTree) {
  if (!sheet.structureEdits || sheet.structureEdits->empty()) return;
  std::optional<StreamedReplayRows> streamed;
  XmlDocument document;
  {
    const std::string part = loadPackagePartBytes(partPath, folder);
    if (!wholeTree) streamed = streamReplayRows(part, *sheet.structureEdits);
    if (streamed) document = std::move(streamed->shell);
    else document = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
  }
  const pugi::xml_node worksheet = document.root();
  if (!worksheet) return;
  writeConditionalFormulas(worksheet, sheet, baseline);
  std::vector<ReplayTablePart> tables = loadTableParts(worksheet, partPath, folder);
  // Scenario and sparkline elements are not moved in the tree: their writers write them from
  // the model, so the baseline keeps what the part holds for them.
  const SharedOptional<WorksheetScenarios> scenariosAsRead = baseline.scenarios;
  const auto sparklinesAsRead = baseline.sparklines;
  // Nor are the drawing's anchors: the drawing writer compares the model's anchors with those
  // its part holds, so a chart or picture the edit moved has its anchor written anew.
  const auto chartsAsRead = baseline.charts;
  const auto imagesAsRead = baseline.images;
  // The drawing objects the model does not hold move in their parts, as the edits move cells.
  moveKeptDrawingAnchors(worksheet, partPath, baseline, *sheet.structureEdits, folder);
  moveWorksheetObjectAnchors(worksheet, *sheet.structureEdits);
  // A legacy drawing of embedded objects and controls alone (the edit was let through only
  // then, with no note on the sheet): their shapes' anchors move in it.
  if (baseline.unmodeledNotes == true && (!baseline.notes || baseline.notes->empty()) &&
      (!sheet.notes || sheet.notes->empty()))
    moveLegacyObjectAnchors(worksheet, partPath, *sheet.structureEdits, folder);
  for (const StructureEdit& edit : *sheet.structureEdits) {
    const std::vector<std::size_t> removedGroups = applyStructureEditToWorksheet(worksheet, edit);
    for (ReplayTablePart& table : tables)
      if (!table.removed && !applyStructureEditToTable(table.document.root(), edit)) table.removed = true;
    baseline = applyStructureEdit(baseline, edit);
    replayConditionalGroupPositions(baseline, removedGroups);
  }
  if (streamed) applyStreamedSharedChanges(*streamed, separatedSharedFormulas(streamed->shared, sheet, baseline));
  else separateMovedSharedMembers(worksheet, sheet, baseline);
  baseline.scenarios = scenariosAsRead;
  baseline.sparklines = sparklinesAsRead;
  baseline.charts = chartsAsRead;
  baseline.images = imagesAsRead;
  for (ReplayTablePart& table : tables) {
    if (table.removed) continue;
    writeTableFormulas(table, sheet, baseline);
    writePartDocument(table.document, table.path, folder);
  }
  dropRemovedTables(worksheet, partPath, tables, folder);
  if (streamed) {
    streamed->shell = std::move(document);
    writeStreamedReplay(*streamed, partPath, folder);
  } else {
    writePartDocument(document, partPath, folder);
  }
}

}  // namespace tarnell
