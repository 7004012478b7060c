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

// Refuses an edit that cuts through a legacy array formula's range: its cells hold one formula
// together. A spilled array holds no cells of its own, only its anchor's formula: an edit may
// insert or delete through it (or delete its anchor, and with it the whole spill), and the
// anchor spills again, or shows #SPILL!, when next calculated.
Outcome<void> checkSpillRanges(const Sheet& sheet, bool rows, std::int64_t at, std::int64_t count, bool deleting) {
  if (!sheet.arrayRanges) return {};
  for (const auto& [key, text] : *sheet.arrayRanges) {
    const std::optional<Address> anchor = parseAddress(key);
    const Cell* cell = anchor ? sheet.cells.find(*anchor) : nullptr;
    if (cell && cell->dynamicArray.value_or(false)) continue;
    const auto range = parseRange(text);
    if (!range) continue;
    const std::int64_t s = axisIndex(range->first, rows);
    const std::int64_t e = axisIndex(range->second, rows);
    bool refused = false;
    if (!deleting) refused = s < at && at <= e;
    else refused = !(e < at || s >= at + count || (s >= at && e < at + count));
    if (refused) return FileError(msg::kSpill);
  }
  return {};
}

Outcome<void> checkTables(const Sheet& sheet, bool rows, std::int64_t at, std::int64_t count, bool deleting) {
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
      // A column range that loses an end column shrinks to the columns it keeps, as the engine
      // rewrites it; a column whose name holds bracket characters is refused.
      for (std::size_t k = 0; k < table.columns.size(); ++k) {
        const std::int64_t column = table.range.start.col + static_cast<std::int64_t>(k);
        if (column < at || column >= at + count) continue;
        if (table.columns[k].name.find_first_of("[]#'@") != std::string::npos)
          return FileError(msg::kTableSpecialHeader);
      }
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
                                     std::int64_t count, bool deleting, const TransformEngine& engine,
                                     const std::optional<KeptModelRequest>& kept) {
  const std::int64_t limit = rows ? kMaxRows : kMaxColumns;
  const Sheet* sheet = editedSheet(book, sheetID);
  if (count < 1 || count > 1'000 || at < 0 || at > limit - count || !sheet) return FileError(msg::kRowColumnBounds);
  const StructureChange change = StructureChange::rowColumn(rows, at, count, deleting);
  const StructureEdit place{rows, at, count, deleting};
  if (Outcome<void> guard = checkStructureEditable(book, sheetID, change.action, &place); !guard) return guard.error();
  if (std::optional<std::string> refusal = lockedContentRemoved(*sheet, {place})) return FileError(*refusal);
  if (!deleting)
    if (Outcome<void> limits = checkInsertLimits(*sheet, rows, at, count); !limits) return limits.error();
  if (Outcome<void> arrays = checkSpillRanges(*sheet, rows, at, count, deleting); !arrays) return arrays.error();
  if (Outcome<void> tables = checkTables(*sheet, rows, at, count, deleting); !tables) return tables.error();
  return applyStructuralTransform(book, sheetID, change, engine, kept);
}

Outcome<Workbook> applyRowColumnEdits(const Workbook& book, const std::string& sheetID,
                                      const std::vector<StructureEdit>& edits, const TransformEngine& engine,
                                      const std::optional<KeptModelRequest>& kept) {
  const Sheet* sheet = editedSheet(book, sheetID);
  const bool rows = !edits.empty() && edits.front().rows;
  const bool oneAxis = std::all_of(edits.begin(), edits.end(), [&](const StructureEdit& e) { return e.rows == rows; });
  if (edits.size() < 2 || !oneAxis || !sheet) {
    Workbook next = book;
    for (const StructureEdit& edit : edits) {
      // The kept model stands for the workbook as given: the first edit alone may use it.
      Outcome<Workbook> applied = applyRowColumnEdit(next, sheetID, edit.rows, edit.at, edit.count, edit.deleting,
                                                     engine, &edit == &edits.front() ? kept : std::nullopt);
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
  // records follow on a copy whose cells are its arrays' anchors alone (whether each spills is
  // read there); the lines that hold cells follow beside it.
  Sheet shadow = *sheet;
  shadow.cells = CellStore{};
  if (sheet->arrayRanges)
    for (const auto& entry : *sheet->arrayRanges)
      if (const std::optional<Address> anchor = parseAddress(entry.first))
        if (const Cell* cell = sheet->cells.find(*anchor)) shadow.cells.set(*anchor, *cell);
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
  std::vector<StructureChange> changes;
  for (const StructureEdit& edit : edits) {
    if (edit.count < 1 || edit.count > 1'000 || edit.at < 0 || edit.at > limit - edit.count)
      return FileError(msg::kRowColumnBounds);
    if (!edit.deleting) {
      const std::optional<std::int64_t> last = lastCellLine();
      if (Outcome<void> limits = checkInsertLimits(shadow, rows, edit.at, edit.count, &last); !limits)
        return limits.error();
    }
    if (Outcome<void> arrays = checkSpillRanges(shadow, rows, edit.at, edit.count, edit.deleting); !arrays)
      return arrays.error();
    if (Outcome<void> tables = checkTables(shadow, rows, edit.at, edit.count, edit.deleting); !tables)
      return tables.error();
    changes.push_back(StructureChange::rowColumn(rows, edit.at, edit.count, edit.deleting));
    shadow = applyStructureEdit(shadow, edit);
    made.push_back(edit);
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
