#include "pivot/PivotSource.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/OperationCancellation.h"
#include "calculation/StoredCellValue.h"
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

namespace {

// The items of one field, found by their lookup key (a text folded without case, any other
// item as it is, equal as PivotAtom): an open-addressing table of item positions, which holds
// no copy of a key but the folded texts. Small: a read touches little fresh memory.
class PivotSourceItemIndex {
 public:
  static std::uint32_t hashOf(const PivotAtom& key) {
    // Mixed, as the table takes the low bits: a whole number's low bits are all zero.
    std::uint64_t mixed = PivotAtomHash{}(key);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>(mixed ^ (mixed >> 31));
  }

  // The position among `items` (those the index was given) of the item with the lookup key
  // `key`, or none.
  std::optional<std::size_t> lookup(const PivotAtom& key, std::uint32_t hash, const std::vector<PivotAtom>& items) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.position == 0) return std::nullopt;
      if (slot.hash == hash && sameKey(key, items[slot.position - 1], slot.position - 1)) return slot.position - 1;
    }
  }

  // Enters the item at `position`, whose lookup key `key` is not in the index yet.
  void add(PivotAtom key, std::uint32_t hash, std::size_t position) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(Slot{hash, static_cast<std::uint32_t>(position + 1)});
    ++count_;
    if (key.kind == PivotAtom::Kind::text) {
      if (folded_.size() <= position) folded_.resize(position + 1);
      folded_[position] = std::move(key.text);
    }
  }

  // The position of `item`'s key among `items`, the item appended when its key is new.
  std::int64_t find(PivotAtom item, std::vector<PivotAtom>& items) {
    PivotAtom key = pivotItemKey(item);
    const std::uint32_t hash = hashOf(key);
    if (const std::optional<std::size_t> found = lookup(key, hash, items)) return static_cast<std::int64_t>(*found);
    const std::size_t position = items.size();
    add(std::move(key), hash, position);
    items.push_back(std::move(item));
    return static_cast<std::int64_t>(position);
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position = 0;  // 0 for an empty slot, else one more than the item's
  };

  bool sameKey(const PivotAtom& key, const PivotAtom& item, std::size_t position) const {
    if (key.kind != item.kind) return false;
    if (key.kind == PivotAtom::Kind::text) return key.text == folded_[position];
    return key == item;
  }

  void place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slot.hash & mask;
    while (slots_[at].position != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    for (const Slot& slot : old)
      if (slot.position != 0) place(slot);
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
  std::vector<std::string> folded_;  // by item position: a text item's folded text (only up to the last text)
};

// The read of a resolved source, each cell's value given by `valueAt(row, column)`.
template <typename ValueAt>
Outcome<PivotCacheSnapshot> pivotSourceReadCells(const Sheet& sheet, const MergeRange& range, ValueAt&& valueAt) {
  const std::int64_t fieldCount = range.end.col - range.start.col + 1;
  const std::int64_t dataRows = range.end.row - range.start.row;
  PivotCacheSnapshot snapshot;
  snapshot.fields.resize(static_cast<std::size_t>(fieldCount));
  std::unordered_set<std::string> names;
  for (std::int64_t f = 0; f < fieldCount; ++f) {
    const std::int64_t col = range.start.col + f;
    const Value header = valueAt(range.start.row, col);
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

  std::vector<PivotSourceItemIndex> keys(static_cast<std::size_t>(fieldCount));
  // Room for an item per record, so that the lists never move while they grow; what stays
  // unused is given back below.
  for (PivotCacheField& field : snapshot.fields) field.items.reserve(static_cast<std::size_t>(dataRows));
  snapshot.records.reserve(static_cast<std::size_t>(dataRows));
  for (std::int64_t row = range.start.row + 1; row <= range.end.row; ++row) {
    checkCancellation();
    std::vector<std::int64_t> record(static_cast<std::size_t>(fieldCount));
    for (std::int64_t f = 0; f < fieldCount; ++f) {
      const Value value = valueAt(row, range.start.col + f);
      // Only an error can be one the file cannot keep.
      if (std::holds_alternative<Value::Error>(value.kind) && !cachedValueForSave(value)) {
        return FileError(kPivotSourceUnsupportedResultMessage);
      }
      PivotCacheField& field = snapshot.fields[static_cast<std::size_t>(f)];
      record[static_cast<std::size_t>(f)] =
          keys[static_cast<std::size_t>(f)].find(pivotAtomFromCellValue(value), field.items);
    }
    snapshot.records.push_back(std::move(record));
  }
  for (PivotCacheField& field : snapshot.fields)
    if (field.items.size() * 2 < field.items.capacity()) field.items.shrink_to_fit();
  return snapshot;
}

// The source resolved and held to the size limits, checked before any cell is read.
Outcome<std::pair<std::size_t, MergeRange>> pivotSourceResolvedRange(std::string_view text, std::size_t currentSheet,
                                                                    const Workbook& workbook) {
  const std::optional<std::pair<std::size_t, MergeRange>> resolved = resolvePivotSource(text, workbook, currentSheet);
  if (!resolved || resolved->second.end.row <= resolved->second.start.row) return FileError(kPivotSourceMissingMessage);
  const MergeRange& range = resolved->second;
  const std::int64_t fieldCount = range.end.col - range.start.col + 1;
  const std::int64_t dataRows = range.end.row - range.start.row;
  if (fieldCount > kPivotMaxFields || dataRows > kPivotMaxSourceCells / fieldCount) {
    return FileError(kPivotSourceTooLargeMessage);
  }
  return *resolved;
}

}  // namespace

Outcome<PivotCacheSnapshot> readPivotSource(std::string_view text, std::size_t currentSheet, const Workbook& workbook,
                                            FormulaEngine& engine) {
  const Outcome<std::pair<std::size_t, MergeRange>> resolved = pivotSourceResolvedRange(text, currentSheet, workbook);
  if (!resolved) return resolved.error();
  const Sheet& sheet = workbook.sheets[resolved->first];
  FormulaEngine::BookScope scope(engine, workbook);
  return pivotSourceReadCells(sheet, resolved->second, [&](std::int64_t row, std::int64_t col) {
    return engine.cellValue(sheet.id, Address{row, col});
  });
}

Outcome<PivotCacheSnapshot> readPivotSource(std::string_view text, std::size_t currentSheet, const Workbook& workbook,
                                            const PivotSourceResults& results) {
  const Outcome<std::pair<std::size_t, MergeRange>> resolved = pivotSourceResolvedRange(text, currentSheet, workbook);
  if (!resolved) return resolved.error();
  const Sheet& sheet = workbook.sheets[resolved->first];
  return pivotSourceReadCells(sheet, resolved->second, [&](std::int64_t row, std::int64_t col) {
    const Address at{row, col};
    return results.valueAt(workbook, at, sheet.cells.find(at));
  });
}

Value PivotSourceResults::valueAt(const Workbook& workbook, Address at, const Cell* cell) const {
  const std::size_t width = static_cast<std::size_t>(range.end.col - range.start.col + 1);
  if (range.contains(at.row, at.col)) {
    const std::size_t place =
        static_cast<std::size_t>(at.row - range.start.row) * width + static_cast<std::size_t>(at.col - range.start.col);
    if (const std::uint32_t slot = slots[place]; slot != 0) return values[slot - 1];
  }
  // No result: a constant (a formula without one keeps the results from being taken).
  static const Cell kNoCell;
  return storedConstantValue(workbook, cell ? *cell : kNoCell);
}

std::shared_ptr<const PivotSourceResults> pivotSourceResults(const CalculationSnapshot& results, std::string_view text,
                                                             std::size_t currentSheet,
                                                             const std::string& destinationSheetID,
                                                             const Workbook& workbook) {
  const Outcome<std::pair<std::size_t, MergeRange>> resolved = pivotSourceResolvedRange(text, currentSheet, workbook);
  if (!resolved) return nullptr;
  const Sheet& sheet = workbook.sheets[resolved->first];
  const MergeRange range = resolved->second;
  const std::size_t width = static_cast<std::size_t>(range.end.col - range.start.col + 1);
  auto taken = std::make_shared<PivotSourceResults>();
  taken->sheetID = sheet.id;
  taken->range = range;
  taken->destinationSheetID = destinationSheetID;
  taken->slots.assign(width * static_cast<std::size_t>(range.end.row - range.start.row + 1), 0);
  taken->values.reserve(std::min(taken->slots.size(), results.cells.size()));
  // Spilled values stand where no cell is stored, so the results are looked through rather than
  // the cells.
  static const Cell kNoCell;
  for (const auto& [key, cell] : results.cells) {
    if (cell.anchor && key.sheet == destinationSheetID) taken->destinationArrays.push_back(key.address);
    if (!range.contains(key.address.row, key.address.col) || key.sheet != sheet.id) continue;
    const std::size_t place = static_cast<std::size_t>(key.address.row - range.start.row) * width +
                              static_cast<std::size_t>(key.address.col - range.start.col);
    // The file's value stands in for some errors only: the stored cell is looked at for those.
    if (std::holds_alternative<Value::Error>(cell.value.kind)) {
      const Cell* stored = sheet.cells.find(key.address);
      taken->values.push_back(*finishedCellValue(&cell, workbook, stored ? *stored : kNoCell));
    } else {
      taken->values.push_back(cell.value);
    }
    taken->slots[place] = static_cast<std::uint32_t>(taken->values.size());
  }
  // A formula without a result is worked out from the cells it reads, which are not taken.
  bool unanswered = false;
  sheet.cells.forEachInArea(range.start.row, range.start.col, range.end.row, range.end.col,
                            [&](const Address& at, const Cell& cell) {
                              const std::size_t place = static_cast<std::size_t>(at.row - range.start.row) * width +
                                                        static_cast<std::size_t>(at.col - range.start.col);
                              if (!cell.input.empty() && cell.input.front() == '=' && taken->slots[place] == 0)
                                unanswered = true;
                            });
  if (unanswered) return nullptr;
  return taken;
}

bool pivotSourceResultsStand(const PivotSourceResults* results, std::string_view text, std::size_t currentSheet,
                             const std::string& destinationSheetID, const Workbook& workbook) {
  if (results == nullptr || results->destinationSheetID != destinationSheetID) return false;
  const std::optional<std::pair<std::size_t, MergeRange>> resolved = resolvePivotSource(text, workbook, currentSheet);
  return resolved && workbook.sheets[resolved->first].id == results->sheetID && resolved->second == results->range;
}

bool formulasMayReadNewSheet(const Workbook& workbook, std::string_view name) {
  // Upper-cased into one buffer, which every formula reuses.
  std::string text;
  const auto upper = [&text](std::string_view from) -> const std::string& {
    text.assign(from);
    for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
  };
  // Letters past ASCII fold in more ways than this search knows.
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  const std::string wanted = upper(name);
  // A reference by name, a name built by text (INDIRECT), or the sheets counted (SHEET, SHEETS,
  // INFO's "numfile").
  const auto mayRead = [&](std::string_view formula) {
    upper(formula);
    return text.find(wanted) != std::string::npos || text.find("INDIRECT") != std::string::npos ||
           text.find("SHEET") != std::string::npos || text.find("INFO") != std::string::npos;
  };
  for (const Sheet& sheet : workbook.sheets)
    for (const auto& [address, cell] : sheet.cells)
      if (!cell.input.empty() && cell.input.front() == '=' && mayRead(cell.input)) return true;
  if (workbook.names)
    for (const DefinedName& defined : *workbook.names)
      if (mayRead(defined.formula)) return true;
  return false;
}

void keepPivotItemOrder(PivotCacheSnapshot& fresh, const PivotCacheSnapshot& previous) {
  for (std::size_t f = 0; f < fresh.fields.size() && f < previous.fields.size(); ++f) {
    PivotCacheField& field = fresh.fields[f];
    if (unicode::foldCase(field.name) != unicode::foldCase(previous.fields[f].name)) continue;
    const std::vector<PivotAtom>& before = previous.fields[f].items;
    // The previous items by key; of two alike (a file may list them), the first.
    PivotSourceItemIndex index;
    for (std::size_t i = 0; i < before.size(); ++i) {
      PivotAtom key = pivotItemKey(before[i]);
      const std::uint32_t hash = PivotSourceItemIndex::hashOf(key);
      if (!index.lookup(key, hash, before)) index.add(std::move(key), hash, i);
    }
    // The new position of each fresh item: known items by their previous rank, then the rest
    // in their order. Ranks of known items differ, so sorting the pairs keeps the rest's order.
    std::vector<std::pair<std::int64_t, std::size_t>> ranked;  // (previous rank or past the end, fresh index)
    ranked.reserve(field.items.size());
    const std::int64_t past = static_cast<std::int64_t>(before.size());
    for (std::size_t i = 0; i < field.items.size(); ++i) {
      const PivotAtom key = pivotItemKey(field.items[i]);
      const std::optional<std::size_t> found = index.lookup(key, PivotSourceItemIndex::hashOf(key), before);
      ranked.emplace_back(found ? static_cast<std::int64_t>(*found) : past, i);
    }
    // Already in that order (every item kept its place, new ones came last): nothing moves.
    if (std::is_sorted(ranked.begin(), ranked.end())) continue;
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::int64_t> moved(field.items.size());
    std::vector<PivotAtom> items;
    items.reserve(field.items.size());
    for (std::size_t position = 0; position < ranked.size(); ++position) {
      moved[ranked[position].second] = static_cast<std::int64_t>(position);
      items.push_back(std::move(field.items[ranked[position].second]));
    }
    field.items = std::move(items);
    for (std::vector<std::int64_t>& record : fresh.records)
      if (f < record.size() && record[f] >= 0 && static_cast<std::size_t>(record[f]) < moved.size())
        record[f] = moved[static_cast<std::size_t>(record[f])];
  }
}

}  // namespace tarnell
