#include "package-writer/WorksheetStructureEdits.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package-writer/StructureShift.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

constexpr std::string_view kTableRelationshipSuffix = "/table";

std::optional<long long> replayInteger(pugi::xml_attribute attribute) {
  if (!attribute) return std::nullopt;
  std::string_view text(attribute.value());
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

void replaySheetData(pugi::xml_node worksheet, const StructureEdit& edit) {
  pugi::xml_node sheetData = firstChildElement(worksheet, "sheetData");
  if (!sheetData) return;
  long long previousRow = 0;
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

void replayReferenceLists(pugi::xml_node worksheet, const StructureEdit& edit) {
  for (pugi::xml_node group : childElements(worksheet, "conditionalFormatting")) {
    const std::string moved = shiftedReferenceList(group.attribute("sqref").value(), edit);
    if (moved.empty()) worksheet.remove_child(group);
    else setReplayAttribute(group, "sqref", moved);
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
void separateMovedSharedMembers(pugi::xml_node worksheet, const Sheet& sheet, Sheet& baseline) {
  const pugi::xml_node sheetData = firstChildElement(worksheet, "sheetData");
  if (!sheetData) return;
  struct Member {
    Address at;
    pugi::xml_node formula;
  };
  struct Group {
    std::vector<Member> members;
    std::optional<Member> master;  // the last member that defines the group, as a reader takes it
  };
  std::map<std::string, Group> groups;
  for (const pugi::xml_node& row : childElements(sheetData, "row"))
    for (const pugi::xml_node& cell : childElements(row, "c")) {
      const pugi::xml_node formula = firstChildElement(cell, "f");
      if (!formula || std::string_view(formula.attribute("t").value()) != "shared") continue;
      const pugi::xml_attribute group = formula.attribute("si");
      const std::optional<Address> at = parseAddress(cell.attribute("r").value());
      if (!group || !at) continue;
      Group& entry = groups[group.value()];
      entry.members.push_back(Member{*at, formula});
      if (*formula.text().get() != '\0') entry.master = entry.members.back();
    }
  const auto modelFormula = [&sheet](const Address& at) -> const std::string* {
    const Cell* cell = sheet.cells.find(at);
    return cell && !cell->input.empty() && cell->input.front() == '=' ? &cell->input : nullptr;
  };
  const auto setText = [](pugi::xml_node formula, const std::string& input) {
    std::string text = formulaForPackage(input);
    if (!text.empty() && text.front() == '=') text.erase(0, 1);
    while (formula.first_child()) formula.remove_child(formula.first_child());
    formula.append_child(pugi::node_pcdata).set_value(text.c_str());
  };
  const auto adopt = [&baseline](const Address& at, const std::string& input) {
    if (Cell* before = baseline.cells.findMutable(at)) before->input = input;
  };
  for (auto& [id, group] : groups) {
    // A group whose master the edit deleted has lost its formula: every member is written as
    // its own.
    const std::optional<Member> master = group.master;
    const std::optional<MergeRange> range =
        master ? readReplayRange(master->formula.attribute("ref").value()) : std::nullopt;
    const std::string* masterInput = master ? modelFormula(master->at) : nullptr;
    const bool grouped = range && masterInput;
    for (const Member& member : group.members) {
      if (grouped && member.formula == master->formula) continue;
      const std::string* input = modelFormula(member.at);
      const bool inRange = range && member.at.row >= range->start.row && member.at.row <= range->end.row &&
                           member.at.col >= range->start.col && member.at.col <= range->end.col;
      if (grouped && inRange && input &&
          *input == offsetFormulaReferences(*masterInput, static_cast<int>(member.at.row - master->at.row),
                                            static_cast<int>(member.at.col - master->at.col))) {
        adopt(member.at, *input);
        continue;
      }
      pugi::xml_node formula = member.formula;
      formula.remove_attribute("t");
      formula.remove_attribute("si");
      formula.remove_attribute("ref");
      // A member the model no longer holds as a formula is written by the cell rewrite.
      std::string own = input ? *input : std::string("=");
      if (!input) own += formulaFromPackage(formula.text().get());
      setText(formula, own);
    }
    if (!grouped) continue;
    setText(master->formula, *masterInput);
    adopt(master->at, *masterInput);
  }
}

}  // namespace

void applyStructureEditToWorksheet(pugi::xml_node worksheet, const StructureEdit& edit) {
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
  replayReferenceLists(worksheet, edit);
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
                               const std::filesystem::path& folder) {
  if (!sheet.structureEdits || sheet.structureEdits->empty()) return;
  XmlDocument document = loadPackagePart(partPath, folder);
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
  for (const StructureEdit& edit : *sheet.structureEdits) {
    applyStructureEditToWorksheet(worksheet, edit);
    for (ReplayTablePart& table : tables)
      if (!table.removed && !applyStructureEditToTable(table.document.root(), edit)) table.removed = true;
    baseline = applyStructureEdit(baseline, edit);
  }
  separateMovedSharedMembers(worksheet, sheet, baseline);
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
  writePartDocument(document, partPath, folder);
}

}  // namespace tarnell
