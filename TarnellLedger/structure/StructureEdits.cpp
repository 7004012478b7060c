#include "structure/StructureEdits.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "calculation/EngineCalls.h"
#include "calculation/IncrementalCalculation.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "model/WorkbookJSON.h"
#include "protection/ProtectionGate.h"
#include "structure/StructuralTransform.h"
#include "structure/StructureGuards.h"
#include "package-writer/StructureShift.h"

namespace tarnell {

namespace {

using json = nlohmann::json;
namespace msg = structure_messages;

std::int64_t axisIndex(const Address& address, bool rows) { return rows ? address.row : address.col; }

const Sheet* editedSheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets)
    if (sheet.id == id) return &sheet;
  return nullptr;
}

std::vector<MergeRange> recordRanges(const PreservedRecord& record, const char* key) {
  std::vector<MergeRange> out;
  const json& value = record.json();
  if (!value.is_object() || !value.contains(key)) return out;
  const json& field = value[key];
  if (field.is_array()) {
    for (const json& item : field)
      if (const std::optional<MergeRange> range = rangeFromJSON(item)) out.push_back(*range);
  } else if (const std::optional<MergeRange> range = rangeFromJSON(field)) {
    out.push_back(*range);
  }
  return out;
}

// `lastCellLine`: the last row (column) holding a cell, none when no cell is held, kept by a
// caller whose sheet holds no cells; checked at the cells' own turn, so the first limit met is
// the one named.
Outcome<void> checkInsertLimits(const Sheet& sheet, bool rows, std::int64_t at, std::int64_t count,
                                const std::optional<std::int64_t>* lastCellLine = nullptr) {
  const std::int64_t limit = rows ? kMaxRows : kMaxColumns;
  if (sheet.printSettings) {
    const std::int64_t excelLimit = rows ? 1'048'576 : 16'384;
    for (const PrintBreak& item : rows ? sheet.printSettings->rowBreaks : sheet.printSettings->columnBreaks)
      if (item.id >= std::max(at, excelLimit - count)) return FileError(msg::kPageBreakLimit);
  }
  for (const auto* list : {sheet.charts.get(), sheet.images.get()}) {
    if (!list) continue;
    for (const PreservedRecord& record : *list) {
      const json& value = record.json();
      if (!value.is_object() || !value.contains("anchor")) continue;
      Outcome<DrawingAnchor> anchor = fromJSONValue<DrawingAnchor>(value["anchor"]);
      if (!anchor || anchor->absolute.value_or(false)) continue;
      std::vector<Address> corners{anchor->start};
      if (anchor->end) corners.push_back(*anchor->end);
      for (const Address& corner : corners) {
        const std::int64_t index = axisIndex(corner, rows);
        if (index >= at && index >= limit - count) return FileError(msg::kDrawingLimit);
      }
    }
  }
  std::vector<MergeRange> ranges;
  if (sheet.merges) ranges.insert(ranges.end(), sheet.merges->begin(), sheet.merges->end());
  if (sheet.hyperlinks)
    for (const CellHyperlink& link : *sheet.hyperlinks) {
      const std::vector<MergeRange> found = recordRanges(link, "range");
      ranges.insert(ranges.end(), found.begin(), found.end());
    }
  if (sheet.tables)
    for (const SpreadsheetTable& table : *sheet.tables) ranges.push_back(table.range);
  if (sheet.validations)
    for (const ValidationRule& rule : *sheet.validations) {
      const std::vector<MergeRange> found = recordRanges(rule, "ranges");
      ranges.insert(ranges.end(), found.begin(), found.end());
    }
  if (sheet.conditionalFormats)
    for (const ConditionalStyleRule& rule : *sheet.conditionalFormats)
      ranges.insert(ranges.end(), rule.ranges.begin(), rule.ranges.end());
  for (const MergeRange& range : ranges)
    if (axisIndex(range.end, rows) >= std::max(at, limit - count)) return FileError(msg::kObjectLimit);

  const std::int64_t threshold = limit - count;
  const auto beyond = [&](std::int64_t index) { return index >= threshold; };
  if (lastCellLine) {
    if (*lastCellLine && beyond(**lastCellLine)) return FileError(msg::kCellLimit);
  } else {
    for (const auto& entry : sheet.cells)
      if (beyond(axisIndex(entry.first, rows))) return FileError(msg::kCellLimit);
  }
  const auto addressBeyond = [&](std::string_view text) {
    const std::optional<Address> address = parseAddress(text);
    return address && beyond(axisIndex(*address, rows));
  };
  if (sheet.notes)
    for (const CellNote& note : *sheet.notes)
      if (addressBeyond(note.address)) return FileError(msg::kCellLimit);
  if (sheet.watchedCells)
    for (const std::string& text : *sheet.watchedCells)
      if (addressBeyond(text)) return FileError(msg::kCellLimit);
  if (sheet.scenarios)
    for (const WorkbookScenario& scenario : sheet.scenarios->items)
      for (const ScenarioInput& input : scenario.inputs)
        if (addressBeyond(input.address)) return FileError(msg::kCellLimit);
  // A line's own settings (its size, style, hidden flag, outline level) hold nothing of the
  // user's: those pushed past the last row (column) are cut there, as other spreadsheets cut a
  // column run that reaches the last column.
  return {};
}

bool sheetHasFormula(const Sheet& sheet) {
  for (const auto& entry : sheet.cells)
    if (!entry.second.input.empty() && entry.second.input.front() == '=') return true;
  return false;
}

// The spilled areas of the sheet's formulas, from `current` or one calculation of the book.
Outcome<std::vector<MergeRange>> sheetSpillRanges(const Workbook& book, const Sheet& sheet,
                                                  const CalculationSnapshot* current) {
  std::vector<MergeRange> spills;
  if (!sheetHasFormula(sheet)) return spills;
  std::optional<CalculationSnapshot> calculated;
  if (!current) {
    Outcome<CalculationSnapshot> run = runCalculationEngine(book);
    if (!run) return run.error();
    calculated = std::move(*run);
    current = &*calculated;
  }
  for (const auto& [key, cell] : current->cells) {
    if (key.sheet != sheet.id || !cell.anchor || *cell.anchor != key.address) continue;
    if (cell.width < 1 || cell.height < 1) continue;
    const MergeRange spill{key.address, {key.address.row + cell.height - 1, key.address.col + cell.width - 1}};
    if (spill.end.row >= kMaxRows || spill.end.col >= kMaxColumns) continue;
    spills.push_back(spill);
  }
  return spills;
}

// Refuses an edit that cuts through an array formula's range or a spill.
Outcome<void> checkSpillRanges(const Sheet& sheet, const std::vector<MergeRange>& spills, bool rows,
                               std::int64_t at, std::int64_t count, bool deleting) {
  std::vector<MergeRange> protectedRanges = spills;
  if (sheet.arrayRanges)
    for (const auto& [key, text] : *sheet.arrayRanges)
      if (const auto range = parseRange(text)) protectedRanges.push_back(MergeRange{range->first, range->second});
  for (const MergeRange& range : protectedRanges) {
    const std::int64_t s = axisIndex(range.start, rows);
    const std::int64_t e = axisIndex(range.end, rows);
    bool refused = false;
    if (!deleting) refused = s < at && at <= e;
    else refused = !(e < at || s >= at + count || (s >= at && e < at + count));
    if (refused) return FileError(msg::kSpill);
  }
  return {};
}

Outcome<void> checkSpills(const Workbook& book, const Sheet& sheet, bool rows, std::int64_t at, std::int64_t count,
                          bool deleting, const CalculationSnapshot* current) {
  Outcome<std::vector<MergeRange>> spills = sheetSpillRanges(book, sheet, current);
  if (!spills) return spills.error();
  return checkSpillRanges(sheet, *spills, rows, at, count, deleting);
}

bool hasStructuredColumnRangeFormula(const Workbook& book) {
  for (const Sheet& sheet : book.sheets)
    for (const auto& entry : sheet.cells) {
      const std::string& input = entry.second.input;
      if (input.find('[') != std::string::npos && input.find("]:") != std::string::npos) return true;
    }
  return false;
}

Outcome<void> checkTables(const Workbook& book, const Sheet& sheet, bool rows, std::int64_t at, std::int64_t count,
                          bool deleting) {
  if (!sheet.tables) return {};
  const StructureEdit edit{rows, at, count, deleting};
  for (const SpreadsheetTable& table : *sheet.tables) {
    if (rows) {
      // A table written without a header row (headerRowCount="0") starts with its first record.
      const std::int64_t header = table.range.start.row;
      if (table.headerRows != 0 && deleting && at <= header && header < at + count &&
          at + count - 1 < table.range.end.row)
        return FileError(msg::kTableHeader);
      const std::optional<MergeRange> moved = shiftedRange(table.range, edit, false);
      const std::int64_t frame = std::max<std::int64_t>(table.headerRows, 0) + (table.totals ? 1 : 0);
      if (moved && moved->end.row < kMaxRows && moved->end.row - moved->start.row < frame)
        return FileError(msg::kTableDataRow);
    } else if (deleting && table.range.start.col < at + count && table.range.end.col >= at) {
      bool collected = false;
      for (std::size_t k = 0; k < table.columns.size(); ++k) {
        const std::int64_t column = table.range.start.col + static_cast<std::int64_t>(k);
        if (column < at || column >= at + count) continue;
        collected = true;
        if (table.columns[k].name.find_first_of("[]#'@") != std::string::npos)
          return FileError(msg::kTableSpecialHeader);
      }
      if (collected && hasStructuredColumnRangeFormula(book)) return FileError(msg::kTableColumnRange);
    }
  }
  return {};
}

bool sheetNameTaken(const Workbook& book, std::string_view name, const std::string& exceptID) {
  const std::string folded = unicode::foldCase(name);
  return std::any_of(book.sheets.begin(), book.sheets.end(),
                     [&](const Sheet& s) { return s.id != exceptID && unicode::foldCase(s.name) == folded; });
}

}  // namespace

Outcome<Workbook> applyRowColumnEdit(const Workbook& book, const std::string& sheetID, bool rows, std::int64_t at,
                                     std::int64_t count, bool deleting, const CalculationSnapshot* current,
                                     const TransformEngine& engine, const std::optional<KeptModelRequest>& kept) {
  const std::int64_t limit = rows ? kMaxRows : kMaxColumns;
  const Sheet* sheet = editedSheet(book, sheetID);
  if (count < 1 || count > 1'000 || at < 0 || at > limit - count || !sheet) return FileError(msg::kRowColumnBounds);
  const StructureChange change = StructureChange::rowColumn(rows, at, count, deleting);
  const StructureEdit place{rows, at, count, deleting};
  if (Outcome<void> guard = checkStructureEditable(book, sheetID, change.action, &place); !guard) return guard.error();
  if (std::optional<std::string> refusal = lockedContentRemoved(*sheet, {place})) return FileError(*refusal);
  if (!deleting)
    if (Outcome<void> limits = checkInsertLimits(*sheet, rows, at, count); !limits) return limits.error();
  if (Outcome<void> spills = checkSpills(book, *sheet, rows, at, count, deleting, current); !spills)
    return spills.error();
  if (Outcome<void> tables = checkTables(book, *sheet, rows, at, count, deleting); !tables) return tables.error();
  return applyStructuralTransform(book, sheetID, change, engine, kept);
}

Outcome<Workbook> applyRowColumnEdits(const Workbook& book, const std::string& sheetID,
                                      const std::vector<StructureEdit>& edits, const CalculationSnapshot* current,
                                      const TransformEngine& engine, const std::optional<KeptModelRequest>& kept) {
  const Sheet* sheet = editedSheet(book, sheetID);
  const bool rows = !edits.empty() && edits.front().rows;
  const bool oneAxis = std::all_of(edits.begin(), edits.end(), [&](const StructureEdit& e) { return e.rows == rows; });
  if (edits.size() < 2 || !oneAxis || !sheet) {
    Workbook next = book;
    for (const StructureEdit& edit : edits) {
      // The kept model stands for the workbook as given: the first edit alone may use it.
      Outcome<Workbook> applied = applyRowColumnEdit(next, sheetID, edit.rows, edit.at, edit.count, edit.deleting,
                                                     current, engine, &edit == &edits.front() ? kept : std::nullopt);
      if (!applied) return applied.error();
      next = std::move(*applied);
    }
    return next;
  }
  const char* firstAction = edits.front().deleting ? (rows ? "delete_rows" : "delete_columns")
                                                   : (rows ? "insert_rows" : "insert_columns");
  // No line before the smallest place of the edits moves through any of them (each leaves the
  // lines before its own place where they are): the guard checks the edits as one deletion of
  // everything from there on, which moves at least what they move.
  StructureEdit reach{rows, edits.front().at, rows ? kMaxRows : kMaxColumns, true};
  for (const StructureEdit& edit : edits) reach.at = std::min(reach.at, edit.at);
  if (Outcome<void> guard = checkStructureEditable(book, sheetID, firstAction, &reach); !guard) return guard.error();
  // The sheet's protection decides each edit, and none of them may delete locked content.
  for (const StructureEdit& edit : edits)
    if (!protectionAllowsLineEdit(*sheet, edit)) return FileError(msg::kProtected);
  if (std::optional<std::string> refusal = lockedContentRemoved(*sheet, edits)) return FileError(*refusal);
  // Each edit is checked on the sheet the edits before it leave. The positions of the sheet's
  // records follow on a copy without cells; the lines that hold cells and the spills follow
  // beside it.
  Sheet shadow = *sheet;
  shadow.cells = CellStore{};
  // No check reads outline levels: a sheet with subtotals holds one for every record row.
  shadow.rowOutlines = std::nullopt;
  shadow.columnOutlines = std::nullopt;
  const std::int64_t limit = rows ? kMaxRows : kMaxColumns;
  std::vector<std::int64_t> cellLines;
  for (const auto& entry : sheet->cells) {
    const std::int64_t line = rows ? entry.first.row : entry.first.col;
    if (cellLines.empty() || cellLines.back() != line) cellLines.push_back(line);
  }
  std::sort(cellLines.begin(), cellLines.end());
  cellLines.erase(std::unique(cellLines.begin(), cellLines.end()), cellLines.end());
  // Only the last line holding a cell is checked: the lines keep their order through every
  // edit, so it is the last one still on the sheet after the edits made so far.
  std::vector<StructureEdit> made;
  const auto lastCellLine = [&]() -> std::optional<std::int64_t> {
    for (auto line = cellLines.rbegin(); line != cellLines.rend(); ++line) {
      std::optional<std::int64_t> moved = *line;
      for (const StructureEdit& edit : made) {
        moved = shiftedIndex(*moved, edit);
        if (!moved || *moved >= limit) break;
      }
      if (moved && *moved < limit) return moved;
    }
    return std::nullopt;
  };
  Outcome<std::vector<MergeRange>> spillsRead = sheetSpillRanges(book, *sheet, current);
  if (!spillsRead) return spillsRead.error();
  std::vector<MergeRange> spills = std::move(*spillsRead);
  std::vector<StructureChange> changes;
  for (const StructureEdit& edit : edits) {
    if (edit.count < 1 || edit.count > 1'000 || edit.at < 0 || edit.at > limit - edit.count)
      return FileError(msg::kRowColumnBounds);
    if (!edit.deleting) {
      const std::optional<std::int64_t> last = lastCellLine();
      if (Outcome<void> limits = checkInsertLimits(shadow, rows, edit.at, edit.count, &last); !limits)
        return limits.error();
    }
    if (Outcome<void> spilled = checkSpillRanges(shadow, spills, rows, edit.at, edit.count, edit.deleting); !spilled)
      return spilled.error();
    if (Outcome<void> tables = checkTables(book, shadow, rows, edit.at, edit.count, edit.deleting); !tables)
      return tables.error();
    changes.push_back(StructureChange::rowColumn(rows, edit.at, edit.count, edit.deleting));
    shadow = applyStructureEdit(shadow, edit);
    made.push_back(edit);
    std::vector<MergeRange> movedSpills;
    for (const MergeRange& spill : spills)
      if (const std::optional<MergeRange> moved = shiftedRange(spill, edit)) movedSpills.push_back(*moved);
    spills = std::move(movedSpills);
  }
  return applyStructuralTransforms(book, sheetID, changes, engine, kept);
}

bool sheetNameAllowed(std::string_view name) {
  if (name.empty()) return false;
  const int32_t units = unicode::utf16Units(name).length();
  if (units < 1 || units > 31) return false;
  if (name.front() == '\'' || name.back() == '\'') return false;
  for (char c : name)
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

Outcome<Workbook> renameSheetInWorkbook(const Workbook& book, const std::string& sheetID, const std::string& name,
                                        const TransformEngine& engine) {
  if (!sheetNameAllowed(name) || sheetNameTaken(book, name, sheetID)) return FileError(msg::kSheetName);
  if (Outcome<void> guard = checkStructureEditable(book, sheetID, "rename_sheet"); !guard) return guard.error();
  return applyStructuralTransform(book, sheetID, StructureChange::sheetAction("rename_sheet", name), engine);
}

Outcome<Workbook> removeSheetFromWorkbook(const Workbook& book, const std::string& sheetID,
                                          const TransformEngine& engine) {
  const bool otherVisible = std::any_of(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) {
    return s.id != sheetID && !s.hidden.value_or(false);
  });
  if (book.sheets.size() < 2 || !otherVisible) return FileError(msg::kVisibleSheet);
  if (Outcome<void> guard = checkStructureEditable(book, sheetID, "delete_sheet"); !guard) return guard.error();
  return applyStructuralTransform(book, sheetID, StructureChange::sheetAction("delete_sheet"), engine);
}

Outcome<Workbook> duplicateSheetInWorkbook(const Workbook& book, const std::string& sheetID,
                                           const TransformEngine& engine, const std::string& copyID) {
  if (book.protection && boolAttribute(book.protection->attributes, "lockStructure", false))
    return FileError(msg::kUnprotectForSheets);
  if (book.sheets.size() >= kMaxSheets) return FileError(msg::kSheetLimit);
  if (Outcome<void> guard = checkStructureEditable(book, sheetID, "duplicate_sheet"); !guard) return guard.error();
  StructureChange change = StructureChange::sheetAction("duplicate_sheet");
  if (!copyID.empty() && editedSheet(book, copyID) == nullptr) change.copyID = copyID;
  return applyStructuralTransform(book, sheetID, change, engine);
}

CalculationSnapshot spillAnchorsOf(const CalculationSnapshot& current) {
  CalculationSnapshot anchors;
  for (const auto& [key, cell] : current.cells)
    if (cell.anchor && *cell.anchor == key.address && cell.width >= 1 && cell.height >= 1 &&
        (cell.width > 1 || cell.height > 1 || cell.dynamic))
      anchors.cells.try_emplace(key, cell);
  return anchors;
}

std::shared_ptr<const CalculationSnapshot> spillAnchorsShared(const CalculationSnapshot& current,
                                                              const ArrayAreas* arrays) {
  // Every anchor taken spans at least one cell each way, and each such cell is an area.
  if (arrays && arrays->areas.empty()) return std::make_shared<const CalculationSnapshot>();
  return std::make_shared<const CalculationSnapshot>(spillAnchorsOf(current));
}

Outcome<Workbook> appendReportSheet(const Workbook& book) {
  if (book.source && book.source->schemaRevision.value_or(0) != 1) return FileError(msg::kOlderModel);
  if (book.protection && boolAttribute(book.protection->attributes, "lockStructure", false))
    return FileError(msg::kUnprotectForSheets);
  if (book.sheets.size() >= kMaxSheets) return FileError(msg::kSheetLimit);
  Workbook next = book;
  Sheet sheet = defaultSheet();
  for (std::size_t n = 1;; ++n) {
    const std::string name = "Sheet " + std::to_string(n);
    if (sheetNameTaken(book, name, {})) continue;
    sheet.name = name;
    break;
  }
  next.sheets.push_back(std::move(sheet));
  return next;
}

}  // namespace tarnell
