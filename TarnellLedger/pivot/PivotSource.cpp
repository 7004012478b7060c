#include "pivot/PivotSource.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/OperationCancellation.h"
#include "formatting/CellValueText.h"
#include "model/PivotChecks.h"
#include "model/UnicodeText.h"
#include "package-reader/PivotImport.h"
#include "package-writer/SheetData.h"
#include "structure/StructureFormulaLimits.h"

namespace tarnell {
std::string trimPivotText(std::string_view text) {
  const std::u32string points = unicode::codePoints(text);
  std::size_t first = 0;
  std::size_t last = points.size();
  while (first < last && unicode::isWhitespace(points[first])) ++first;
  while (last > first && unicode::isWhitespace(points[last - 1])) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) unicode::appendUtf8(out, points[i]);
  return out;
}

std::optional<std::pair<std::size_t, MergeRange>> resolvePivotSource(std::string_view text, const Workbook& workbook,
                                                                     std::size_t currentSheet) {
  if (auto table = resolvePivotTableSource(text, workbook)) return table;
  return resolveRangeReference(text, currentSheet, workbook);
}

Outcome<PivotCacheSnapshot> readPivotSource(std::string_view text, std::size_t currentSheet, const Workbook& workbook,
                                            FormulaEngine& engine) {
  const std::optional<std::pair<std::size_t, MergeRange>> resolved = resolvePivotSource(text, workbook, currentSheet);
  if (!resolved || resolved->second.end.row <= resolved->second.start.row) return FileError(kPivotSourceMissingMessage);
  const Sheet& sheet = workbook.sheets[resolved->first];
  const MergeRange range = resolved->second;
  const std::int64_t fieldCount = range.end.col - range.start.col + 1;
  const std::int64_t dataRows = range.end.row - range.start.row;
  if (fieldCount > kPivotMaxFields || dataRows > kPivotMaxSourceCells / fieldCount) {
    return FileError(kPivotSourceTooLargeMessage);
  }

  FormulaEngine::BookScope scope(engine, workbook);
  PivotCacheSnapshot snapshot;
  snapshot.fields.resize(static_cast<std::size_t>(fieldCount));
  std::unordered_set<std::string> names;
  for (std::int64_t f = 0; f < fieldCount; ++f) {
    const std::int64_t col = range.start.col + f;
    const Value header = engine.cellValue(sheet.id, Address{range.start.row, col});
    if (std::holds_alternative<Value::Error>(header.kind)) return FileError(kPivotSourceHeaderMessage);
    std::string name = generalText(header);
    if (trimPivotText(name).empty() || unicode::characterCount(name) > 255) {
      return FileError(kPivotSourceHeaderMessage);
    }
    if (!names.insert(unicode::foldCase(name)).second) return FileError(kPivotSourceDuplicateMessage);
    PivotCacheField& field = snapshot.fields[static_cast<std::size_t>(f)];
    field.name = std::move(name);
    field.style = sheet.cellAt(range.start.row + 1, col).style();
  }

  std::vector<std::unordered_map<PivotAtom, std::int64_t, PivotAtomHash>> keys(static_cast<std::size_t>(fieldCount));
  snapshot.records.reserve(static_cast<std::size_t>(dataRows));
  for (std::int64_t row = range.start.row + 1; row <= range.end.row; ++row) {
    checkCancellation();
    std::vector<std::int64_t> record(static_cast<std::size_t>(fieldCount));
    for (std::int64_t f = 0; f < fieldCount; ++f) {
      const Value value = engine.cellValue(sheet.id, Address{row, range.start.col + f});
      if (!cachedValueForSave(value)) return FileError(kPivotSourceUnsupportedResultMessage);
      PivotAtom item = pivotAtomFromCellValue(value);
      PivotCacheField& field = snapshot.fields[static_cast<std::size_t>(f)];
      auto [slot, added] = keys[static_cast<std::size_t>(f)].try_emplace(pivotItemKey(item),
                                                                         static_cast<std::int64_t>(field.items.size()));
      if (added) field.items.push_back(std::move(item));
      record[static_cast<std::size_t>(f)] = slot->second;
    }
    snapshot.records.push_back(std::move(record));
  }
  return snapshot;
}

}  // namespace tarnell
