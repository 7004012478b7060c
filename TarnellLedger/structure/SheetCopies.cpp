// A sheet duplicated by a structural transform: its cells, records and tables copied under new
// ids and names, and what the engine rewrote for the copy put in place.
#include "structure/TransformWork.h"

#include "structure/StructuralTransform.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/OperationCancellation.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaReferences.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/LegacyFormula.h"
#include "calculation/TableTokens.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"
#include "model/WorkbookJSON.h"
#include "model/RecordFields.h"
#include "sparklines/SparklineModel.h"
#include "structure/RecordListEdits.h"
#include "structure/StructureFormulaLimits.h"
#include "structure/TransformRequests.h"
#include "package-writer/StructureShift.h"

namespace tarnell::structuretransform {

namespace {

// Counts up from 2 until a name is free. The set holds lower-cased names and the winner joins it
// at once, so two tables of one copy cannot end up with the same name. With "Sales" to copy and
// sales_2 already taken, the result is "Sales_3".
std::string newCopyTableName(const std::string& name, std::set<std::string>& taken) {
  for (std::size_t n = 2;; ++n) {
    const std::string candidate = name + "_" + std::to_string(n);
    if (taken.insert(lowerTransformText(candidate)).second) return candidate;
  }
}

// Copies the records by way of their JSON, so members this code does not know travel along. A
// value that is not an object passes through without an id. With copyOrigin set, the record's
// origin moves to the member "copyOrigin", and the new record claims no "origin" of its own.
template <typename List>
List recordsWithNewIDs(const List& list, bool copyOrigin) {
  std::vector<json> values = recordJSONs(list);
  for (json& value : values) {
    if (!value.is_object()) continue;
    value["id"] = newTransformID();
    if (copyOrigin) {
      // A record that is itself a copy has no origin but may carry a copyOrigin, which is then
      // kept. A copy of a copy therefore still points at the first record's origin.
      json origin = value.contains("origin") ? value["origin"] : json();
      if (origin.is_null() && value.contains("copyOrigin")) origin = value["copyOrigin"];
      // Erased only after its value was read above. When neither member gave a value, no null
      // copyOrigin is left behind either.
      value.erase("origin");
      if (origin.is_null()) value.erase("copyOrigin");
      else value["copyOrigin"] = origin;
    }
  }
  return recordsFromJSON<List>(std::move(values));
}

// Rewrites the member in place, and only when it holds a string, so an absent or null member is
// not created by the rename.
std::string renameInJSONText(json& object, const char* key, const std::string& oldName, const std::string& newName) {
  if (const std::optional<std::string> text = recordText(object, key))
    object[key] = renameSheetInFormula(*text, oldName, newName);
  return {};
}

// Gives every formula cell of the copy the text `rewrite` makes of it. Only formulas name
// tables and sheets: a text that merely holds the word stays as typed.
void rewriteCopyFormulas(Sheet& copy, const std::function<std::string(const std::string&)>& rewrite) {
  // The new texts are gathered first and written afterwards, so the cells are not changed while
  // they are being walked.
  std::vector<std::pair<Address, std::string>> rewritten;
  for (const auto& entry : copy.cells) {
    const std::string& cellInput = entry.second.input;
    if (cellInput.empty() || cellInput.front() != '=') continue;
    std::string text = rewrite(cellInput);
    if (text != cellInput) rewritten.emplace_back(entry.first, std::move(text));
  }
  for (auto& [address, text] : rewritten)
    if (Cell* cell = copy.cells.findMutable(address)) cell->input = std::move(text);
}

}  // namespace

// Builds the copy before the engine's answers are applied. Its formulas still name the source
// sheet and the source's tables here; adjustSheetCopy renames them later and relies on the tables
// keeping their order. An empty copyID asks for a new id.
Sheet buildSheetCopy(const Workbook& book, const Sheet& input, const std::string& name, const std::string& copyID) {
  Sheet copy = input;
  copy.id = copyID.empty() ? newTransformID() : copyID;
  copy.name = name;
  if (input.conditionalFormats) {
    std::vector<ConditionalStyleRule>& rules = copy.conditionalFormats.edit();
    for (ConditionalStyleRule& rule : rules) rule.id = newTransformID();
  }
  if (input.tables) {
    // Seeded with the tables of all sheets, the source sheet included, because a table name must
    // be unique in the whole workbook.
    std::set<std::string> taken;
    for (const SpreadsheetTable& table : allSheetTables(book.sheets)) taken.insert(lowerTransformText(table.name));
    std::vector<SpreadsheetTable>& tables = copy.tables.edit();
    for (SpreadsheetTable& table : tables) {
      table.id = newTransformID();
      table.name = newCopyTableName(table.name, taken);
      // The copy gives up the source's path and relation and remembers the path as sourceCopyPath.
      // A table without a path of its own keeps the sourceCopyPath it already had, as when a copy
      // is copied again.
      const std::optional<std::string> sourcePath = table.sourcePath;
      table.sourceCopyPath = sourcePath ? sourcePath : table.sourceCopyPath;
      table.sourcePath.reset();
      table.sourceRelation.reset();
    }
  }
  // A source that already has a sourceSheetID handed it to the copy with the assignment at the
  // top. Otherwise the source's own id is recorded, but only when the imported source workbook
  // holds a sheet with that id.
  if (!input.sourceSheetID) {
    const bool imported = book.source && sheetWithID(book.source->sheets, input.id) != nullptr;
    if (imported) copy.sourceSheetID = input.id;
  }
  if (input.charts) copy.charts = recordsWithNewIDs(*input.charts, true);
  if (input.images) copy.images = recordsWithNewIDs(*input.images, true);
  if (input.notes) {
    std::vector<CellNote>& notes = copy.notes.edit();
    for (CellNote& note : notes) note.id = newTransformID();
  }
  if (input.hyperlinks) copy.hyperlinks = recordsWithNewIDs(*input.hyperlinks, false);
  if (input.sparklines) {
    // A readable group is copied with fresh identities, the revision uid of its kept element
    // included, so the copy never repeats the original's uid in the file.
    std::vector<json> groups = recordJSONs(*input.sparklines);
    for (json& group : groups) {
      if (Outcome<sparklines::SparklineGroup> read = sparklines::sparklineGroupFromJSON(group)) {
        group = sparklines::sparklineGroupJSON(sparklines::duplicateSparklineGroup(*read));
        continue;
      }
      // A group that cannot be read keeps its other members as they are and only gets new ids, for
      // itself and for its lines.
      if (!group.is_object()) continue;
      group["id"] = newTransformID();
      if (group.contains("lines") && group["lines"].is_array())
        for (json& line : group["lines"])
          if (line.is_object()) line["id"] = newTransformID();
    }
    copy.sparklines = recordsFromJSON<std::vector<SparklineGroup>>(std::move(groups));
  }
  return copy;
}

// The copy's own adjustments once the engine's answers are in (table names, its own name in
// its feature texts, the names scoped to it).
void adjustSheetCopy(const TransformWork& work, const ReferenceResult& result, Workbook& next) {
  // The copy was inserted directly after its source, so a source at position 2 has its copy at 3.
  // The input workbook still holds the old table names, the next one the new names.
  const Sheet& input = work.input.sheets[work.edited];
  Sheet& copy = next.sheets[work.edited + 1];
  const std::unordered_map<std::string, std::string> texts = tokenTexts(work.tokens);

  // Tables are paired by position, which holds because buildSheetCopy renames them without
  // reordering.
  if (input.tables && copy.tables) {
    for (std::size_t i = 0; i < input.tables->size() && i < copy.tables->size(); ++i) {
      const std::string oldName = (*input.tables)[i].name;
      const std::string newName = (*copy.tables)[i].name;
      // Each pass renames one table in all formula cells of the copy. The new names were chosen to
      // differ from every table name in the workbook, so a later pass does not pick up a name that
      // an earlier one wrote.
      rewriteCopyFormulas(copy, [&](const std::string& formula) { return replaceNameInFormula(formula, oldName, newName); });
      SpreadsheetTable& table = copy.tables.edit()[i];
      for (TableColumn& column : table.columns) {
        if (column.formula) column.formula = replaceNameInFormula(*column.formula, oldName, newName);
        if (column.totalFormula) column.totalFormula = replaceNameInFormula(*column.totalFormula, oldName, newName);
      }
    }
  }

  const std::string& oldName = input.name;
  const std::string& newName = copy.name;
  // Formulas of the copy that name its source by name read the sheet they stand on, as other
  // spreadsheets copy them: they name the copy. Formulas of other sheets go on naming the source.
  rewriteCopyFormulas(copy, [&](const std::string& formula) { return renameSheetInFormula(formula, oldName, newName); });
  if (copy.sparklines) {
    std::vector<json> groups = recordJSONs(*copy.sparklines);
    for (json& group : groups) {
      renameInJSONText(group, "dates", oldName, newName);
      if (group.contains("lines") && group["lines"].is_array())
        for (json& line : group["lines"]) renameInJSONText(line, "formula", oldName, newName);
    }
    copy.sparklines = recordsFromJSON<std::vector<SparklineGroup>>(std::move(groups));
  }
  if (copy.hyperlinks) {
    // Only a link without a target has its location renamed. With a target, the location belongs
    // to that target and need not name a sheet of this workbook.
    std::vector<json> links = recordJSONs(*copy.hyperlinks);
    for (json& link : links)
      if (!recordMember(link, "target")) renameInJSONText(link, "location", oldName, newName);
    copy.hyperlinks = recordsFromJSON<std::vector<CellHyperlink>>(std::move(links));
  }
  if (copy.charts) {
    std::vector<json> charts = recordJSONs(*copy.charts);
    for (json& chart : charts) {
      renameInJSONText(chart, "titleReference", oldName, newName);
      if (chart.contains("series") && chart["series"].is_array())
        for (json& series : chart["series"])
          for (const char* key : {"categories", "values", "titleReference"})
            renameInJSONText(series, key, oldName, newName);
    }
    copy.charts = recordsFromJSON<std::vector<WorkbookChart>>(std::move(charts));
  }
  if (copy.validations) {
    std::vector<json> rules = recordJSONs(*copy.validations);
    for (json& rule : rules) {
      renameInJSONText(rule, "first", oldName, newName);
      renameInJSONText(rule, "second", oldName, newName);
    }
    copy.validations = recordsFromJSON<std::vector<ValidationRule>>(std::move(rules));
  }
  if (copy.conditionalFormats) {
    // A threshold's value is treated as a formula only when its kind says so; other kinds keep
    // their value even if it resembles the sheet's name.
    for (ConditionalStyleRule& rule : copy.conditionalFormats.edit()) {
      if (rule.formulas) rule.formulas = renameSheetInFormulas(*rule.formulas, oldName, newName);
      if (rule.thresholds)
        for (ConditionalThreshold& threshold : *rule.thresholds)
          if (threshold.kind == "formula" && threshold.value)
            threshold.value = renameSheetInFormula(*threshold.value, oldName, newName);
    }
  }
  // The second pass over these column formulas: the table names were replaced above, and now the
  // sheet name is.
  if (copy.tables) {
    for (SpreadsheetTable& table : copy.tables.edit())
      for (TableColumn& column : table.columns) {
        if (column.formula) column.formula = renameSheetInFormula(*column.formula, oldName, newName);
        if (column.totalFormula) column.totalFormula = renameSheetInFormula(*column.totalFormula, oldName, newName);
      }
  }

  // Names scoped to the source whose formula splits into two or more print parts are copied from
  // the input workbook. The loop after this one adds the names that the engine itself scoped to
  // the copy.
  if (work.input.names) {
    for (const DefinedName& name : *work.input.names) {
      if (name.sheetID != input.id) continue;
      const std::optional<std::vector<std::string>> parts = printReferenceParts(name);
      if (!parts || parts->size() < 2) continue;
      DefinedName added;
      added.id = newTransformID();
      added.name = name.name;
      added.formula = renameSheetInFormula(name.formula, oldName, newName);
      added.sheetID = copy.id;
      added.hidden = name.hidden;
      added.comment = name.comment;
      // Points at the name the source was itself copied from, if there is one, else at the source
      // name, so repeated copies lead back to the same first name.
      added.sourceNameID = name.sourceNameID ? name.sourceNameID : std::optional<std::string>(name.id);
      next.names.editOrCreate().push_back(std::move(added));
    }
  }
  for (const ReferenceResult::Name& engineName : *result.names) {
    // The engine gives a scope as a sheet position counted from 0, so the names wanted are those
    // scoped to the position right after the source.
    if (!engineName.scope || *engineName.scope != static_cast<std::int64_t>(work.edited + 1)) continue;
    DefinedName added;
    added.id = newTransformID();
    added.name = engineName.name;
    // The engine saw tokens in place of table names and structured references; the stored formula
    // needs the real texts back.
    added.formula = restorePlaceholderTokens(engineName.formula, texts, work.tokens.prefix);
    added.sheetID = copy.id;
    added.hidden = engineName.hidden;
    if (!engineName.comment.empty()) added.comment = engineName.comment;
    if (work.input.names) {
      const std::string folded = unicode::foldCase(engineName.name);
      for (const DefinedName& name : *work.input.names) {
        if (unicode::foldCase(name.name) != folded) continue;
        // Finds the input name this one came from, ignoring case. A name scoped to another sheet
        // cannot be it, while a workbook-wide name or one of the source sheet can; the first match
        // in list order wins.
        if (name.sheetID && *name.sheetID != input.id) continue;
        added.sourceNameID = name.sourceNameID ? name.sourceNameID : std::optional<std::string>(name.id);
        break;
      }
    }
    next.names.editOrCreate().push_back(std::move(added));
  }
}

}  // namespace tarnell::structuretransform
