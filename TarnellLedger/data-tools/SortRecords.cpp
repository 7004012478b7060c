#include "data-tools/SortRecords.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "calculation/FormulaReferences.h"
#include "calculation/LegacyFormula.h"
#include "calculation/LocalEvaluation.h"
#include "calculation/RowVisibility.h"
#include "calculation/StoredCellValue.h"
#include "data-tools/CellChangeSet.h"
#include "data-tools/PasteAnnotations.h"
#include "model/FeatureTypes.h"
#include "model/Orderings.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "protection/ProtectionGate.h"
#include "common/number_text.h"

namespace tarnell {

namespace {

constexpr std::int64_t kSortRecordCellLimit = 100'000;

// A row-keyed map whose moved rows take their source row's entry (or none, when the source had
// none); `moves` maps each source row to its new row.
template <typename T>
IndexMap<T> sortMovedRowEntries(const IndexMap<T>& entries, const std::map<std::int64_t, std::int64_t>& moves) {
  std::set<std::int64_t> targets;
  for (const auto& [source, target] : moves) targets.insert(target);
  IndexMap<T> out;
  for (const auto& [key, value] : entries) {
    const std::optional<long long> row = number_text::parse_integer(key);
    if (!row || !targets.count(*row)) out.emplace(key, value);
  }
  for (const auto& [source, target] : moves) {
    const auto found = entries.find(std::to_string(source));
    if (found != entries.end()) out.insert_or_assign(std::to_string(target), found->second);
  }
  return out;
}

// Heights, hidden flags, outline levels and row styles go with their records.
void sortMoveRowProperties(Sheet& sheet, const Sheet& before, const std::map<std::int64_t, std::int64_t>& mapping) {
  std::map<std::int64_t, std::int64_t> moves;
  for (const auto& [source, target] : mapping)
    if (source != target) moves.emplace(source, target);
  if (moves.empty()) return;
  // An empty list stays as it is.
  if (before.heights && !before.heights->empty()) sheet.heights = sortMovedRowEntries(*before.heights, moves);
  if (before.rowStyles && !before.rowStyles->empty()) sheet.rowStyles = sortMovedRowEntries(*before.rowStyles, moves);
  if (before.rowOutlines && !before.rowOutlines->empty())
    sheet.rowOutlines = sortMovedRowEntries(*before.rowOutlines, moves);
  if (before.hiddenRows && !before.hiddenRows->empty()) {
    const std::set<std::int64_t> hidden(before.hiddenRows->begin(), before.hiddenRows->end());
    std::set<std::int64_t> now;
    for (std::int64_t row : hidden)
      if (!moves.count(row)) now.insert(row);
    for (const auto& [source, target] : moves)
      if (hidden.count(source)) now.insert(target);
    sheet.hiddenRows = std::vector<std::int64_t>(now.begin(), now.end());
  }
}

// What a cell holds, as far as telling a header row from its records goes. A formula whose
// file cached no result is `unknown`.
enum class SortHeaderKind { empty, text, number, other, unknown };

SortHeaderKind sortHeaderKind(const Cell& cell) {
  if (cell.errorCode()) return SortHeaderKind::other;
  if (cell.input.empty()) return SortHeaderKind::empty;
  std::optional<Value> held;
  if (cell.input.front() == '=') held = typedStoredResult(cell);
  else held = literalInputValue(cell.input);
  if (!held) return SortHeaderKind::unknown;
  const Value& value = *held;
  if (std::holds_alternative<Value::Number>(value.kind)) return SortHeaderKind::number;
  if (std::holds_alternative<Value::Text>(value.kind)) return SortHeaderKind::text;
  return SortHeaderKind::other;
}

// Where a sheet's cells hold content (an input, an error, a spilled result; a style alone is
// none), by row and by column, to find the data around a cell: the block that reaches up to
// the nearest wholly blank rows and columns around it.
class SortContentMap {
 public:
  explicit SortContentMap(const Sheet& sheet) {
    for (const auto& [at, cell] : sheet.cells) {
      if (!cellHoldsContent(cell)) continue;
      byRow_[at.row].push_back(at.col);
      byColumn_[at.col].push_back(at.row);
    }
    for (auto& [row, cols] : byRow_) std::sort(cols.begin(), cols.end());
    for (auto& [col, rows] : byColumn_) std::sort(rows.begin(), rows.end());
  }

  bool holds(std::int64_t row, std::int64_t col) const { return rowHolds(row, col, col); }
  bool holdsIn(const RecordRange& range) const {
    for (auto it = byRow_.lower_bound(range.r1); it != byRow_.end() && it->first <= range.r2; ++it)
      if (sortContentWithin(it->second, range.c1, range.c2)) return true;
    return false;
  }

  // The smallest block holding `range` whose surrounding rows and columns, corners included,
  // hold no content.
  RecordRange region(RecordRange range) const {
    for (bool grew = true; grew;) {
      const std::int64_t left = range.c1 - 1, right = range.c2 + 1, top = range.r1 - 1, bottom = range.r2 + 1;
      const bool above = rowHolds(top, left, right), below = rowHolds(bottom, left, right);
      const bool before = columnHolds(left, top, bottom), after = columnHolds(right, top, bottom);
      range = RecordRange{above ? top : range.r1, before ? left : range.c1, below ? bottom : range.r2,
                          after ? right : range.c2};
      grew = above || below || before || after;
    }
    return range;
  }

  // `range` widened, over its own rows, to the nearest columns holding no content in them.
  RecordRange columnsAround(RecordRange range) const {
    while (columnHolds(range.c1 - 1, range.r1, range.r2)) --range.c1;
    while (columnHolds(range.c2 + 1, range.r1, range.r2)) ++range.c2;
    return range;
  }

 private:
  static bool sortContentWithin(const std::vector<std::int64_t>& sorted, std::int64_t low, std::int64_t high) {
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), low);
    return first != sorted.end() && *first <= high;
  }
  bool rowHolds(std::int64_t row, std::int64_t c1, std::int64_t c2) const {
    const auto found = byRow_.find(row);
    return found != byRow_.end() && sortContentWithin(found->second, c1, c2);
  }
  bool columnHolds(std::int64_t col, std::int64_t r1, std::int64_t r2) const {
    const auto found = byColumn_.find(col);
    return found != byColumn_.end() && sortContentWithin(found->second, r1, r2);
  }

  std::map<std::int64_t, std::vector<std::int64_t>> byRow_;
  std::map<std::int64_t, std::vector<std::int64_t>> byColumn_;
};

bool sortRangesMeet(const RecordRange& range, const MergeRange& other) {
  return other.start.row <= range.r2 && other.end.row >= range.r1 && other.start.col <= range.c2 &&
         other.end.col >= range.c1;
}

// Merges, array ranges and legacy array formulas cannot be moved record by record: whether one
// meets a row of the range that `moves` holds (every row, when none is given). A row the sort
// leaves in place keeps its cells as they are, merged or not. A member of a shared formula
// moves as the formula it reads as (movedRecordCell).
bool sortRangeHoldsBlockedCells(const Sheet& sheet, const RecordRange& range,
                                const std::set<std::int64_t>* moves = nullptr) {
  const auto reaches = [&](const MergeRange& area) {
    if (!sortRangesMeet(range, area)) return false;
    if (!moves) return true;
    const auto first = moves->lower_bound(std::max(area.start.row, range.r1));
    return first != moves->end() && *first <= std::min(area.end.row, range.r2);
  };
  if (sheet.merges) {
    for (const MergeRange& merge : *sheet.merges)
      if (reaches(merge)) return true;
  }
  if (sheet.arrayRanges) {
    for (const auto& [key, text] : *sheet.arrayRanges) {
      (void)key;
      if (auto parsed = parseRange(text); parsed && reaches(MergeRange{parsed->first, parsed->second})) return true;
    }
  }
  bool blocked = false;
  sheet.cells.forEachInArea(range.r1, range.c1, range.r2, range.c2, [&](const Address& at, const Cell& cell) {
    if (cell.formulaKind() == "array" && (!moves || moves->count(at.row))) blocked = true;
  });
  return blocked;
}

// The rows a sort's mapping moves (each source row that goes elsewhere).
std::set<std::int64_t> sortMovedRows(const std::map<std::int64_t, std::int64_t>& mapping) {
  std::set<std::int64_t> moved;
  for (const auto& [source, target] : mapping)
    if (source != target) moved.insert(source);
  return moved;
}

// The sort of a range already checked (sortRangeRefusal): the keys read, the records ordered and
// their cells moved.
SortedRecords sortCheckedRecords(const Sheet& sheet, const RecordRange& range, const std::vector<SortLevel>& levels,
                                 const RecordValueReader& value) {
  const std::int64_t rows = range.r2 - range.r1 + 1;
  const std::int64_t columns = range.c2 - range.c1 + 1;

  SortKeyTable keys(static_cast<std::size_t>(rows));
  for (std::int64_t i = 0; i < rows; ++i) {
    keys[i].reserve(levels.size());
    for (const SortLevel& level : levels) keys[i].push_back(sortKeyValue(value(range.r1 + i, level.column)));
  }
  std::vector<std::size_t> order(static_cast<std::size_t>(rows));
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compareSortRecords(a, b, levels, keys); });

  // The range's stored cells, read in one walk instead of looked up one by one.
  std::vector<const Cell*> stored(static_cast<std::size_t>(rows * columns), nullptr);
  sheet.cells.forEachInArea(range.r1, range.c1, range.r2, range.c2, [&](const Address& address, const Cell& cell) {
    stored[static_cast<std::size_t>((address.row - range.r1) * columns + (address.col - range.c1))] = &cell;
  });
  const auto storedAt = [&](std::int64_t row, std::int64_t col) {
    return stored[static_cast<std::size_t>((row - range.r1) * columns + (col - range.c1))];
  };

  SortedRecords sorted;
  sorted.changes.reserve(static_cast<std::size_t>(rows * columns));
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t target = range.r1 + i;
    const std::int64_t source = range.r1 + static_cast<std::int64_t>(order[i]);
    sorted.rowMapping[source] = target;
    // A record that stays keeps its cells as they are (cached results included).
    if (target == source) continue;
    for (std::int64_t col = range.c1; col <= range.c2; ++col) {
      const Cell* moving = storedAt(source, col);
      // An empty cell moving onto an empty cell changes nothing; an empty one moving onto a
      // stored one clears it.
      if (!moving) {
        if (storedAt(target, col)) sorted.changes.emplace_back(Address{target, col}, Cell{});
        continue;
      }
      sorted.changes.emplace_back(Address{target, col}, movedRecordCell(*moving, target - source));
    }
  }
  return sorted;
}

}  // namespace

SortKeyValue sortKeyValue(const Value& value) {
  SortKeyValue key;
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Number>) {
          key.kind = SortKeyValue::number;
          key.amount = kind.value;
        } else if constexpr (std::is_same_v<Kind, Value::Text>) {
          key.kind = SortKeyValue::text;
          key.collation = localizedStandardKey(kind.value);
        } else if constexpr (std::is_same_v<Kind, Value::Bool>) {
          key.kind = SortKeyValue::boolean;
          key.collation = localizedStandardKey(kind.value ? "TRUE" : "FALSE");
        } else if constexpr (std::is_same_v<Kind, Value::Error>) {
          key.kind = SortKeyValue::error;
          key.collation = localizedStandardKey(kind.code);
        } else {
          key.kind = SortKeyValue::blank;
        }
      },
      value.kind);
  return key;
}

bool compareSortRecords(std::size_t left, std::size_t right, const std::vector<SortLevel>& levels,
                        const SortKeyTable& keys) {
  for (std::size_t level = 0; level < levels.size(); ++level) {
    const SortKeyValue& l = keys[left][level];
    const SortKeyValue& r = keys[right][level];
    // Blanks stay last whatever the direction.
    if (r.kind == SortKeyValue::blank) {
      if (l.kind == SortKeyValue::blank) continue;
      return true;
    }
    if (l.kind == SortKeyValue::blank) return false;
    const bool ascending = levels[level].ascending;
    if (l.kind != r.kind) return ascending ? l.kind < r.kind : l.kind > r.kind;
    if (l.kind == SortKeyValue::number) {
      if (l.amount == r.amount) continue;
      return ascending ? l.amount < r.amount : l.amount > r.amount;
    }
    if (l.collation == r.collation) continue;
    return ascending ? l.collation < r.collation : l.collation > r.collation;
  }
  return left < right;
}

bool firstRecordRowIsHeader(const Sheet& sheet, const RecordRange& rows) {
  if (rows.r2 <= rows.r1 || rows.c2 < rows.c1) return false;
  const std::size_t columns = static_cast<std::size_t>(rows.c2 - rows.c1 + 1);
  std::vector<SortHeaderKind> top(columns, SortHeaderKind::empty);
  std::vector<bool> numbersBelow(columns, false);
  std::vector<bool> othersBelow(columns, false);
  sheet.cells.forEachInArea(rows.r1, rows.c1, rows.r2, rows.c2, [&](const Address& at, const Cell& cell) {
    const std::size_t column = static_cast<std::size_t>(at.col - rows.c1);
    const SortHeaderKind kind = sortHeaderKind(cell);
    if (at.row == rows.r1) top[column] = kind;
    else if (kind == SortHeaderKind::number) numbersBelow[column] = true;
    else if (kind != SortHeaderKind::empty && kind != SortHeaderKind::unknown) othersBelow[column] = true;
  });
  bool labelsNumbers = false;
  for (std::size_t column = 0; column < columns; ++column) {
    if (top[column] != SortHeaderKind::empty && top[column] != SortHeaderKind::text) return false;
    if (top[column] == SortHeaderKind::text && numbersBelow[column] && !othersBelow[column]) labelsNumbers = true;
  }
  return labelsNumbers;
}

RecordRange RecordBlock::records(std::optional<bool> header) const {
  RecordRange range = rows;
  range.r1 += table ? headerRows : (header.value_or(headerRows > 0) ? 1 : 0);
  range.r2 = std::max(range.r2, range.r1);
  return range;
}

RecordBlock recordBlock(const Sheet& sheet, const Selection& selection) {
  if (sheet.tables) {
    for (const SpreadsheetTable& table : *sheet.tables) {
      if (!table.range.contains(selection.active().row, selection.active().col)) continue;
      const std::int64_t last = std::max(table.range.end.row - (table.totals ? 1 : 0), table.range.start.row);
      return RecordBlock{RecordRange{table.range.start.row, table.range.start.col, last, table.range.end.col},
                         table.headerRows, true};
    }
  }
  const SortContentMap content(sheet);
  RecordBlock block;
  if (selection.anchor == selection.head) {
    const Address at = selection.head;
    const RecordRange cell{at.row, at.col, at.row, at.col};
    if (content.holds(at.row, at.col)) {
      block.rows = content.region(cell);
    } else {
      // A blank cell beside the data (in a column left with a style alone, in the row below
      // the last record) takes that data. Touching none, or two lists it stands between, it
      // is outside the data.
      std::optional<RecordRange> beside;
      bool between = false;
      for (std::int64_t row = at.row - 1; row <= at.row + 1; ++row)
        for (std::int64_t col = at.col - 1; col <= at.col + 1; ++col) {
          if (!content.holds(row, col)) continue;
          if (!beside) beside = content.region(RecordRange{row, col, row, col});
          else if (row < beside->r1 || row > beside->r2 || col < beside->c1 || col > beside->c2) between = true;
        }
      block.outside = !beside || between;
      block.rows = block.outside ? cell : *beside;
    }
  } else {
    // The selected rows, across the columns of the data they cross: up to the nearest columns
    // blank in those rows.
    const MergeRange bounds = selection.bounds();
    block.rows = content.columnsAround(RecordRange{bounds.start.row, bounds.start.col, bounds.end.row, bounds.end.col});
    block.outside = !content.holdsIn(block.rows);
  }
  block.headerRows = !block.outside && firstRecordRowIsHeader(sheet, block.rows) ? 1 : 0;
  return block;
}

RecordRange defaultRecordRange(const Sheet& sheet, const Selection& selection, bool includeHeader) {
  const RecordBlock block = recordBlock(sheet, selection);
  return includeHeader ? block.rows : block.records();
}

Cell movedRecordCell(const Cell& source, std::int64_t rowDistance) {
  Cell moved = source;
  if (!moved.input.empty() && moved.input.front() == '=' && rowDistance != 0)
    moved.input = offsetFormulaReferences(moved.input, static_cast<int>(rowDistance), 0);
  moved.cachedValue.reset();
  moved.setCachedType(std::nullopt);
  // Away from its group a member of a shared formula is a formula of its own, calculated as its
  // program calculated the group (implicit intersection); the save writes it apart.
  if (moved.formulaKind() == "shared" && rowDistance != 0) moved.setFormulaKind(std::string(kOrdinaryFormulaKind));
  return moved;
}

std::optional<std::pair<Address, Cell>> movedRecordChange(const Sheet& sheet, std::int64_t sourceRow,
                                                         std::int64_t targetRow, std::int64_t column) {
  const Cell* source = sheet.cells.find(Address{sourceRow, column});
  // An empty cell moving onto an empty cell changes nothing; an empty one moving onto a
  // stored one clears it.
  if (!source) {
    if (!sheet.cells.find(Address{targetRow, column})) return std::nullopt;
    return std::make_pair(Address{targetRow, column}, Cell{});
  }
  return std::make_pair(Address{targetRow, column}, movedRecordCell(*source, targetRow - sourceRow));
}

std::optional<std::string> sortRangeRefusal(const Sheet& sheet, const RecordRange& range,
                                            const std::vector<SortLevel>& levels) {
  if (std::optional<std::string> refused = sortRangeRefusalBeforeKeys(sheet, range, levels)) return refused;
  if (sortRangeHoldsBlockedCells(sheet, range)) return std::string(kSortBlockedMessage);
  return std::nullopt;
}

std::optional<std::string> sortRangeRefusalBeforeKeys(const Sheet& sheet, const RecordRange& range,
                                                      const std::vector<SortLevel>& levels) {
  const std::int64_t rows = range.r2 - range.r1 + 1;
  const std::int64_t columns = range.c2 - range.c1 + 1;
  if (levels.empty() || rows <= 0 || columns <= 0 || rows * columns > kSortRecordCellLimit ||
      std::any_of(levels.begin(), levels.end(),
                  [&](const SortLevel& level) { return level.column < range.c1 || level.column > range.c2; }))
    return std::string(kSortLevelsMessage);
  if (sheet.pivots) {
    for (const WorkbookPivot& pivot : *sheet.pivots) {
      if (auto output = pivotOutput(pivot); output && sortRangesMeet(range, *output)) return std::string(kSortPivotMessage);
    }
  }
  if (!protectionAllowsSort(sheet)) return std::string(kProtectedSheetStructuresSentence);
  return std::nullopt;
}

std::variant<SortedRecords, Refusal> sortRecords(const Sheet& sheet, const RecordRange& range,
                                                 const std::vector<SortLevel>& levels,
                                                 const RecordValueReader& value) {
  if (auto refused = sortRangeRefusal(sheet, range, levels)) return Refusal{*refused};
  return sortCheckedRecords(sheet, range, levels, value);
}

std::variant<RecordCalculation, Refusal> calculateRecords(const Workbook& book, const std::string& sheetID) {
  auto engine = std::make_shared<FormulaEngine>([book] { return book; });
  engine->calculateNow();
  // Keys read from a failed calculation would sort by stale or missing results.
  if (!engine->prepared())
    return Refusal{engine->calculationWarning().value_or(kCalculationStoppedSentence)};
  auto held = std::make_shared<const Workbook>(book);
  const Sheet* sheet = nullptr;
  for (const Sheet& candidate : held->sheets)
    if (candidate.id == sheetID) {
      sheet = &candidate;
      break;
    }
  if (!sheet) return Refusal{kSortSheetMissingMessage};
  RecordValueReader value([engine, held, sheet, sheetID](std::int64_t row, std::int64_t col) {
    const Cell* cell = sheet->cells.find(Address{row, col});
    if (!cell) return Value::blank();
    return displayedCellValue(engine.get(), *held, sheetID, row, col, *cell);
  });
  return RecordCalculation{std::move(value), engine};
}

const CalculationSnapshot* RecordCalculation::results() const {
  return engine && engine->prepared() ? &*engine->prepared() : nullptr;
}

std::variant<RecordValueReader, Refusal> calculatedRecordValues(const Workbook& book, const std::string& sheetID) {
  auto calculated = calculateRecords(book, sheetID);
  if (Refusal* refused = std::get_if<Refusal>(&calculated)) return std::move(*refused);
  return std::get<RecordCalculation>(std::move(calculated)).value;
}

bool KnownRecordValues::covers(std::int64_t top, std::int64_t bottom, const std::vector<std::int64_t>& wanted) const {
  if (bottom < top) return true;
  if (top < firstRow || bottom > lastRow) return false;
  return std::all_of(wanted.begin(), wanted.end(), [&](std::int64_t column) { return columns.contains(column); });
}

std::shared_ptr<const KnownRecordValues> readKnownRecordValues(const Workbook& book, const std::string& sheetID,
                                                               const CalculationSnapshot* results, std::int64_t top,
                                                               std::int64_t bottom, std::vector<std::int64_t> columns) {
  if (!results || bottom < top) return nullptr;
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (sheet == book.sheets.end()) return nullptr;
  auto known = std::make_shared<KnownRecordValues>();
  known->book = book;
  known->sheetID = sheetID;
  known->firstRow = top;
  known->lastRow = bottom;
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  for (const std::int64_t column : columns) {
    std::vector<Value>& values = known->columns[column];
    values.reserve(static_cast<std::size_t>(bottom - top + 1));
    for (std::int64_t row = top; row <= bottom; ++row) {
      // As the calculation's reader gives them: an absent cell is blank.
      const Cell* cell = sheet->cells.find(Address{row, column});
      values.push_back(cell ? finishedDisplayedValue(*results, book, sheetID, row, column, *cell) : Value::blank());
    }
  }
  return known;
}

std::variant<RecordValueReader, Refusal> recordValuesFor(const Workbook& book, const std::string& sheetID,
                                                         const std::shared_ptr<const KnownRecordValues>& known,
                                                         std::int64_t top, std::int64_t bottom,
                                                         const std::vector<std::int64_t>& columns) {
  if (!known || known->sheetID != sheetID || !known->covers(top, bottom, columns) || !calculatesAlike(known->book, book))
    return calculatedRecordValues(book, sheetID);
  // A read outside the known values calculates the workbook after all, once.
  auto calculated = std::make_shared<std::optional<RecordValueReader>>();
  return RecordValueReader([known, calculated, book, sheetID](std::int64_t row, std::int64_t col) {
    const auto column = known->columns.find(col);
    if (column != known->columns.end() && row >= known->firstRow && row <= known->lastRow)
      return column->second[static_cast<std::size_t>(row - known->firstRow)];
    if (!*calculated) {
      auto made = calculatedRecordValues(book, sheetID);
      if (RecordValueReader* reader = std::get_if<RecordValueReader>(&made))
        *calculated = std::move(*reader);
      else
        *calculated = RecordValueReader([](std::int64_t, std::int64_t) { return Value::blank(); });
    }
    return (**calculated)(row, col);
  });
}

std::shared_ptr<const KnownSortResults> readKnownSortResults(const Workbook& book, const std::string& sheetID,
                                                             const CalculationSnapshot* results,
                                                             const RecordRange& range,
                                                             const std::vector<SortLevel>& levels, bool noArrays) {
  if (!results || range.r2 < range.r1 || range.c2 < range.c1) return nullptr;
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (sheet == book.sheets.end()) return nullptr;
  std::vector<std::int64_t> columns;
  for (const SortLevel& level : levels) columns.push_back(level.column);
  auto known = std::make_shared<KnownSortResults>();
  known->keys = readKnownRecordValues(book, sheetID, results, range.r1, range.r2, std::move(columns));
  if (!known->keys) return nullptr;
  if (noArrays) return known;
  // Array members are rare: look through the results once rather than at every cell.
  if (const ResultCells::SheetMap* table = results->cells.sheetCells(sheetID)) {
    for (const auto& [packed, cell] : *table) {
      const Address at = ResultCells::unpack(packed);
      if (!cell.anchor || *cell.anchor == at) continue;
      if (at.row < range.r1 || at.row > range.r2 || at.col < range.c1 || at.col > range.c2) continue;
      known->members.cells.try_emplace(CellKey{sheetID, at}, cell);
    }
  }
  return known;
}

std::vector<CellKey> sortedContentChanges(const Workbook& before, const Workbook& after, const std::string& sheetID,
                                          const RecordRange& range) {
  std::vector<CellKey> changed;
  const auto old = std::find_if(before.sheets.begin(), before.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  const auto now = std::find_if(after.sheets.begin(), after.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (old == before.sheets.end() || now == after.sheets.end()) return storedCellChanges(before, after);
  // Storage the two sheets still share holds the same cells: only what the sort wrote is read.
  static const Cell kSortNoCell;
  now->cells.forEachDifference(old->cells, [&](const Address& address, const Cell* is, const Cell* was) {
    if (address.row < range.r1 || address.row > range.r2 || address.col < range.c1 || address.col > range.c2)
      return true;
    const Cell& a = was ? *was : kSortNoCell;
    const Cell& b = is ? *is : kSortNoCell;
    if (a.input != b.input || a.errorCode() != b.errorCode()) changed.push_back(CellKey{sheetID, address});
    return true;
  });
  return changed;
}

Outcome<Workbook> sortWorksheetRows(const std::string& sheetID, const RecordRange& range,
                                    const std::vector<SortLevel>& levels, const Workbook& book,
                                    const std::shared_ptr<const KnownSortResults>& known,
                                    std::vector<std::int64_t>* sources) {
  const Sheet* sheet = nullptr;
  for (const Sheet& candidate : book.sheets)
    if (candidate.id == sheetID) {
      sheet = &candidate;
      break;
    }
  if (!sheet) return FileError(kSortSheetMissingMessage);
  if (std::optional<std::string> refused = sortRangeRefusalBeforeKeys(*sheet, range, levels))
    return FileError(*refused);
  // The keys and the array members as the command read them from the document's results,
  // when they stand for this workbook; else its own calculation.
  std::vector<std::int64_t> keyColumns;
  for (const SortLevel& level : levels) keyColumns.push_back(level.column);
  const bool knownHolds = known && known->keys && known->keys->sheetID == sheetID &&
                          known->keys->covers(range.r1, range.r2, keyColumns) && calculatesAlike(known->keys->book, book);
  std::variant<RecordCalculation, Refusal> calculated = Refusal{std::string()};
  if (knownHolds) {
    RecordValueReader value = [keys = known->keys](std::int64_t row, std::int64_t col) {
      return keys->columns.at(col)[static_cast<std::size_t>(row - keys->firstRow)];
    };
    calculated = RecordCalculation{std::move(value), nullptr};
  } else {
    calculated = calculateRecords(book, sheetID);
  }
  if (const Refusal* refused = std::get_if<Refusal>(&calculated)) return FileError(refused->message);
  const RecordCalculation& calculation = std::get<RecordCalculation>(calculated);
  const CalculationSnapshot* results = knownHolds ? &known->members : calculation.results();
  // The range was checked above.
  SortedRecords done = sortCheckedRecords(*sheet, range, levels, calculation.value);
  // Records already in order: nothing moves, so nothing (cells, rows, the objects beside them)
  // needs to follow.
  if (std::all_of(done.rowMapping.begin(), done.rowMapping.end(),
                  [](const auto& entry) { return entry.first == entry.second; })) {
    if (sources) {
      sources->resize(static_cast<std::size_t>(range.r2 - range.r1 + 1));
      std::iota(sources->begin(), sources->end(), range.r1);
    }
    return book;
  }
  const std::set<std::int64_t> movedRows = sortMovedRows(done.rowMapping);
  if (sortRangeHoldsBlockedCells(*sheet, range, &movedRows)) return FileError(kSortBlockedMessage);
  CellChangeSet changes;
  // The moves come row by row, each from left to right: in the set's own order.
  for (auto& [address, cell] : done.changes) changes.emplace_hint(changes.end(), address, std::move(cell));
  // The rows' own properties move first, so that a cell moved into a row meets that row's
  // style as it will be. A sheet without any is not copied for them.
  std::optional<Workbook> reordered;
  const auto holds = [](const auto& entries) { return entries && !entries->empty(); };
  if (holds(sheet->heights) || holds(sheet->rowStyles) || holds(sheet->rowOutlines) || holds(sheet->hiddenRows)) {
    reordered = book;
    for (Sheet& sorted : reordered->sheets)
      if (sorted.id == sheetID) sortMoveRowProperties(sorted, *sheet, done.rowMapping);
  }
  Outcome<Workbook> moved = applyCellChangeSet(std::move(changes), sheetID, reordered ? *reordered : book, {}, results,
                                               CellChangeKind::movedRecords);
  if (!moved) return moved;
  if (sources) {
    sources->assign(static_cast<std::size_t>(range.r2 - range.r1 + 1), 0);
    for (const auto& [source, target] : done.rowMapping) (*sources)[static_cast<std::size_t>(target - range.r1)] = source;
  }
  return withReorderedAnnotations(std::move(*moved), sheetID, book, done.rowMapping, range.c1, range.c2);
}

}  // namespace tarnell
