#include "calculation/IncrementalCalculation.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "calculation/CalculationRequest.h"
#include "calculation/CalculationRequestFormat.h"
#include "calculation/KeptResults.h"
#include "common/local_calendar.h"
#include "common/number_text.h"
#include "common/utf8.h"

namespace tarnell {
namespace {

using Place = FormulaReaders::Place;

// How many index entries one edit may look at before the full calculation is the quicker way.
constexpr std::size_t kIncrementalLookBudget = 2'000'000;
// An area larger than this is cut to the sheet's used area by the engine, which then depends
// on the extent of every sheet.
constexpr std::int64_t kIncrementalClippedArea = 100'000;

std::uint64_t incrementalCode(const Place& place) {
  return (static_cast<std::uint64_t>(place.sheet) << 40) | (static_cast<std::uint64_t>(place.row) << 14) |
         static_cast<std::uint64_t>(place.col);
}

bool incrementalFormulaInput(const Cell& cell) { return !cell.input.empty() && cell.input.front() == '='; }

// A cell of a legacy or dynamic array, or one a spill filled when the file was saved.
bool incrementalArrayCell(const Cell& cell) {
  return cell.formulaKind() == "array" || cell.arrayRef() || cell.dynamicArray == true || cell.spillParent();
}

bool incrementalPlainResult(const CalculatedCell& cell) {
  return !cell.anchor && cell.width == 0 && cell.height == 0 && !cell.dynamic;
}

bool incrementalOverlaps(const FormulaReadIndex::Area& a, const FormulaReadIndex::Area& b) {
  return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

// The record of a formula cell's last value sent as a constant; none for a value a constant
// cannot stand for exactly (a note of the engine travels with the error or value it explains,
// an empty text or blank result differs from an empty cell).
std::optional<RequestCellRecord> incrementalValueRecord(const CalculatedCell& cell) {
  if (!cell.message.empty() || !incrementalPlainResult(cell)) return std::nullopt;
  RequestCellRecord record;
  if (const auto* number = std::get_if<Value::Number>(&cell.value.kind)) {
    record.kind = calc_request::kNumber;
    record.text = number_text::shortest(number->value);
  } else if (const auto* text = std::get_if<Value::Text>(&cell.value.kind)) {
    if (text->value.empty()) return std::nullopt;
    record.kind = calc_request::kText;
    record.text = text->value;
  } else if (const auto* truth = std::get_if<Value::Bool>(&cell.value.kind)) {
    record.kind = calc_request::kLogical;
    record.text = truth->value ? "TRUE" : "FALSE";
  } else if (const auto* error = std::get_if<Value::Error>(&cell.value.kind)) {
    // Only the errors every reader takes back as the same error.
    static constexpr std::string_view kReadBack[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A"};
    if (std::find(std::begin(kReadBack), std::end(kReadBack), error->code) == std::end(kReadBack)) return std::nullopt;
    record.kind = calc_request::kError;
    record.text = error->code;
  } else {
    return std::nullopt;
  }
  return record;
}

}  // namespace

namespace {

bool incrementalBlockedSpill(const CalculatedCell& cell) {
  const auto* error = std::get_if<Value::Error>(&cell.value.kind);
  return error && error->code == "#SPILL!";
}

bool incrementalArrayMember(const CellKey& key, const CalculatedCell& cell) {
  return cell.anchor && *cell.anchor != key.address;
}

void incrementalNoteArea(const CellKey& key, const CalculatedCell& cell, ArrayAreas& found) {
  if (incrementalBlockedSpill(cell)) found.blockedSpill = true;
  if (cell.width > 0 && cell.height > 0) {
    found.areas.push_back({key.sheet, FormulaReadIndex::Area{static_cast<std::int32_t>(key.address.row),
                                                             static_cast<std::int32_t>(key.address.col),
                                                             static_cast<std::int32_t>(key.address.row + cell.height - 1),
                                                             static_cast<std::int32_t>(key.address.col + cell.width - 1)}});
  } else if (incrementalArrayMember(key, cell)) {
    // A member whose anchor gives no size: the member alone is known to be in an array.
    found.areas.push_back({key.sheet, FormulaReadIndex::Area{static_cast<std::int32_t>(key.address.row),
                                                             static_cast<std::int32_t>(key.address.col),
                                                             static_cast<std::int32_t>(key.address.row),
                                                             static_cast<std::int32_t>(key.address.col)}});
  }
}

void incrementalNoteFacts(const CellKey& key, const CalculatedCell& cell, ResultFacts& facts) {
  if (incrementalBlockedSpill(cell)) facts.blockedSpill = true;
  if (incrementalArrayMember(key, cell)) ++facts.arrayMembers;
}

}  // namespace

ArrayAreas arrayAreas(const CalculationSnapshot& snapshot) {
  ArrayAreas found;
  for (const auto& [key, cell] : snapshot.cells) incrementalNoteArea(key, cell, found);
  return found;
}

ResultFacts resultFacts(const CalculationSnapshot& snapshot) {
  ResultFacts facts;
  for (const auto& [key, cell] : snapshot.cells) incrementalNoteFacts(key, cell, facts);
  return facts;
}

std::pair<ResultFacts, ArrayAreas> resultFactsAndArrays(const CalculationSnapshot& snapshot) {
  std::pair<ResultFacts, ArrayAreas> found;
  for (const auto& [key, cell] : snapshot.cells) {
    incrementalNoteFacts(key, cell, found.first);
    incrementalNoteArea(key, cell, found.second);
  }
  return found;
}

std::optional<SnapshotPatch> recalculateEdit(const Workbook& proposed, const std::vector<CellKey>& changed,
                                             const CalculationSnapshot& last, const ArrayAreas& arrays,
                                             std::size_t arrayMembers, const FormulaReaders& readers,
                                             const CalcEngine& engine) {
  if (readers.unbounded() || arrays.blockedSpill || changed.size() > kIncrementalMaxChangedCells) return std::nullopt;
  const std::vector<const Sheet*> sheets = calculationSheets(proposed);
  if (sheets.size() != readers.sheetIDs().size()) return std::nullopt;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i]->id != readers.sheetIDs()[i]) return std::nullopt;

  SnapshotPatch patch;
  std::unordered_set<std::uint64_t> dirty;  // formula cells to recalculate
  std::vector<Place> order;                 // the same, in the order found
  std::deque<Place> frontier;               // cells whose readers are still to be found
  std::size_t grown = 0;
  bool added = false;

  for (const CellKey& key : changed) {
    const std::optional<std::uint32_t> sheetIndex = readers.sheetIndex(key.sheet);
    if (!sheetIndex) {
      // A sheet the request leaves out is read by nothing; one that is gone is not an edit of cells.
      const bool present = std::any_of(proposed.sheets.begin(), proposed.sheets.end(),
                                       [&](const Sheet& sheet) { return sheet.id == key.sheet; });
      if (!present) return std::nullopt;
      continue;
    }
    const Sheet& sheet = *sheets[*sheetIndex];
    const Cell* cell = sheet.cells.find(key.address);
    // The engine refuses input inside a merged cell, with a warning of its own.
    if (sheet.merges)
      for (const MergeRange& merge : *sheet.merges)
        if (merge.contains(key.address.row, key.address.col)) return std::nullopt;
    for (const auto& [arraySheet, area] : arrays.areas)
      if (arraySheet == key.sheet && key.address.row >= area.top && key.address.row <= area.bottom &&
          key.address.col >= area.left && key.address.col <= area.right)
        return std::nullopt;
    const CalculatedCell* before = last.find(key);
    if (before && !incrementalPlainResult(*before)) return std::nullopt;
    const Place place{*sheetIndex, key.address.row, key.address.col};
    if (cell && !cell->input.empty()) {
      // A formula over another workbook is calculated from its cached values by the full request.
      if (incrementalArrayCell(*cell) || keptFormulaResult(*cell) || formulaReadsOtherWorkbook(cell->input))
        return std::nullopt;
      if (cell->input.size() > calc_request::kMaxTextBytes) return std::nullopt;
      if (!incrementalFormulaInput(*cell)) {
        // A number the request's reader would refuse fails the whole calculation.
        const RequestCellRecord record = requestCellRecord(*cell, key.address.row, key.address.col, {});
        if (record.kind == calc_request::kNumber && !number_text::parse_decimal(utf8::trim(record.text)))
          return std::nullopt;
      }
      if (!before) added = true;
      grown += 1024 + 16 * cell->input.size();
    }
    if (cell && incrementalFormulaInput(*cell)) {
      if (dirty.insert(incrementalCode(place)).second) order.push_back(place);
    } else if (before) {
      patch.erase.push_back(key);
    }
    frontier.push_back(place);
  }
  // The limits: 200,000 cells with the arrays' cells, 100,000,000 request bytes.
  if (added && proposed.storedCellCount() + arrayMembers > calc_request::kMaxRequestCells) return std::nullopt;
  if (readers.requestBytesBound() + grown > calc_request::kMaxRequestBytes) return std::nullopt;

  // Every formula that reads a changed cell, or a formula already found, is found; each
  // reading is an edge of the graph checked for cycles below.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;  // read -> reader, both dirty
  std::vector<Place> found;
  std::size_t looked = 0;
  while (!frontier.empty()) {
    const Place at = frontier.front();
    frontier.pop_front();
    found.clear();
    looked += readers.readersOf(at, found);
    if (looked > kIncrementalLookBudget) return std::nullopt;
    const std::uint64_t atCode = incrementalCode(at);
    const bool atDirty = dirty.count(atCode) != 0;
    for (const Place& reader : found) {
      const Cell* cell = sheets[reader.sheet]->cells.find(Address{reader.row, reader.col});
      if (cell == nullptr || !incrementalFormulaInput(*cell)) continue;  // an entry typed over
      const std::uint64_t code = incrementalCode(reader);
      if (atDirty) edges.emplace_back(atCode, code);
      if (dirty.insert(code).second) {
        order.push_back(reader);
        if (order.size() > kIncrementalMaxFormulas) return std::nullopt;
        frontier.push_back(reader);
      }
    }
  }
  if (order.empty() && patch.erase.empty()) return patch;

  // A cycle among the formulas to recalculate is the full calculation's to settle.
  {
    std::unordered_map<std::uint64_t, std::size_t> waiting;
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> next;
    for (const auto& [from, to] : edges) {
      ++waiting[to];
      next[from].push_back(to);
    }
    std::vector<std::uint64_t> ready;
    for (const Place& place : order)
      if (waiting.count(incrementalCode(place)) == 0) ready.push_back(incrementalCode(place));
    std::size_t settled = 0;
    while (!ready.empty()) {
      const std::uint64_t code = ready.back();
      ready.pop_back();
      ++settled;
      const auto out = next.find(code);
      if (out == next.end()) continue;
      for (std::uint64_t to : out->second)
        if (--waiting[to] == 0) ready.push_back(to);
    }
    if (settled != order.size()) return std::nullopt;
  }

  // The cells of the request: the formulas to recalculate, and every cell they read. A formula
  // read goes as its last value; one whose value a constant cannot stand for (an error with
  // the engine's note, an empty text) goes as itself, with what it reads in turn: it is not
  // touched by the edit, so it calculates to its last value again, which is checked.
  using Held = std::pair<std::uint64_t, PartialRequestCell>;
  std::vector<std::vector<Held>> held(sheets.size());
  std::size_t heldCount = 0;
  std::vector<std::vector<FormulaReadIndex::Area>> areas(sheets.size());
  std::unordered_set<std::uint64_t> helpers;
  std::vector<Place> formulas = order;  // those whose reads are still to be gathered come last
  bool clipped = false;
  for (std::size_t next = 0; next < formulas.size(); ++next) {
    const Place place = formulas[next];
    const Sheet& sheet = *sheets[place.sheet];
    const Cell& cell = *sheet.cells.find(Address{place.row, place.col});
    if (incrementalArrayCell(cell) || keptFormulaResult(cell) || formulaReadsOtherWorkbook(cell.input))
      return std::nullopt;
    if (const CalculatedCell* before = last.find(CellKey{sheet.id, Address{place.row, place.col}}))
      if (!incrementalPlainResult(*before)) return std::nullopt;
    held[place.sheet].push_back({incrementalCode(place), PartialRequestCell{Address{place.row, place.col}, std::nullopt}});
    const FormulaReads reads = scanFormulaReads(cell.input, place.sheet, readers.lowerSheetNames());
    if (reads.unbounded || !reads.plain) return std::nullopt;
    for (const auto& readArea : reads.areas) {
      // Named, not bound: the lambdas below capture them.
      const auto sheetIndex = readArea.first;
      const auto& area = readArea.second;
      const Sheet& read = *sheets[sheetIndex];
      for (const auto& [arraySheet, array] : arrays.areas)
        if (arraySheet == read.id && incrementalOverlaps(area, array)) return std::nullopt;
      const std::int64_t size = (std::int64_t{area.bottom} - area.top + 1) * (std::int64_t{area.right} - area.left + 1);
      if (size > kIncrementalClippedArea || area.bottom == kMaxRows - 1 || area.right == kMaxColumns - 1) clipped = true;
      std::vector<FormulaReadIndex::Area>& list = areas[sheetIndex];
      const bool known = std::any_of(list.begin(), list.end(), [&](const FormulaReadIndex::Area& a) {
        return a.top == area.top && a.left == area.left && a.bottom == area.bottom && a.right == area.right;
      });
      if (known) continue;
      list.push_back(area);
      const auto readIndex = static_cast<std::uint32_t>(sheetIndex);
      CellKey key{read.id, Address{}};  // one key, its address set per cell
      bool refused = false;
      read.cells.forEachInArea(area.top, area.left, area.bottom, area.right, [&](const Address& at, const Cell& found) {
        if (refused || found.input.empty()) return;
        const Place here{readIndex, at.row, at.col};
        const std::uint64_t code = incrementalCode(here);
        if (dirty.count(code) != 0 || helpers.count(code) != 0) return;  // held as a formula
        PartialRequestCell record{at, std::nullopt};
        if (incrementalFormulaInput(found) && !keptFormulaResult(found)) {
          key.address = at;
          const CalculatedCell* value = last.find(key);
          if (value == nullptr) {
            refused = true;
            return;
          }
          record.value = incrementalValueRecord(*value);
          if (!record.value) {
            helpers.insert(code);
            formulas.push_back(here);
            if (formulas.size() > 2 * kIncrementalMaxFormulas) refused = true;
            return;
          }
        }
        held[readIndex].push_back({code, std::move(record)});
        // The edit is recalculated on the main thread: past this many constants the full
        // calculation, which runs on its worker, keeps the window responsive.
        if (++heldCount > kIncrementalMaxRequestCells) refused = true;
      });
      if (refused) return std::nullopt;
    }
  }

  for (std::size_t s = 0; s < sheets.size() && clipped; ++s) {
      // A read cut to the used area depends on the extent of every sheet: the cells that give it.
    const Sheet& sheet = *sheets[s];
    const auto sheetIndex = static_cast<std::uint32_t>(s);
    std::optional<Address> lowest, rightmost;
    for (const auto& [at, cell] : sheet.cells) {
      if (cell.input.empty()) continue;
      if (!lowest || at.row > lowest->row) lowest = at;
      if (!rightmost || at.col > rightmost->col) rightmost = at;
    }
    const auto bounds = last.bounds.find(sheet.id);
    if (bounds != last.bounds.end() &&
        (!lowest || bounds->second.rows > lowest->row + 1 || bounds->second.cols > rightmost->col + 1))
      return std::nullopt;  // an array reaches past the cells: its members give the extent
    for (const std::optional<Address>& at : {lowest, rightmost}) {
      if (!at) continue;
      const std::uint64_t code = incrementalCode(Place{sheetIndex, at->row, at->col});
      if (dirty.count(code) != 0 || helpers.count(code) != 0) continue;
      const bool read = std::any_of(areas[s].begin(), areas[s].end(), [&](const FormulaReadIndex::Area& area) {
        return at->row >= area.top && at->row <= area.bottom && at->col >= area.left && at->col <= area.right;
      });
      if (read) continue;  // already held with its value
      // Read by nothing sent: only its place counts, so any constant stands for it.
      held[s].push_back({code, PartialRequestCell{*at, RequestCellRecord{calc_request::kNumber, 0, 0, "0"}}});
    }
  }

  std::vector<std::vector<PartialRequestCell>> cells(sheets.size());
  std::vector<std::pair<std::uint64_t, std::uint32_t>> sorted;  // code and place in `held`
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    // Row by row, each cell once (areas overlap); the records themselves are moved only once.
    sorted.clear();
    sorted.reserve(held[s].size());
    for (std::size_t i = 0; i < held[s].size(); ++i) sorted.emplace_back(held[s][i].first, static_cast<std::uint32_t>(i));
    std::sort(sorted.begin(), sorted.end());
    cells[s].reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0 && sorted[i].first == sorted[i - 1].first) continue;
      cells[s].push_back(std::move(held[s][sorted[i].second].second));
    }
    patch.requestCells += cells[s].size();
  }

  Outcome<RequestBytes> request = writePartialCalculationRequest(proposed, sheets, cells, local_calendar::host_zone());
  if (!request) return std::nullopt;
  Outcome<std::string> text = callCalcEngine(*request, engine);
  if (!text) return std::nullopt;
  Outcome<CalculationSnapshot> answer = snapshotFromText(*text, readers.sheetIDs());
  if (!answer || !answer->warnings.empty()) return std::nullopt;

  std::size_t recalculated = 0;
  for (const auto& [key, cell] : answer->cells) {
    const std::optional<std::uint32_t> sheetIndex = readers.sheetIndex(key.sheet);
    if (!sheetIndex) return std::nullopt;
    const std::uint64_t code = incrementalCode(Place{*sheetIndex, key.address.row, key.address.col});
    if (helpers.count(code) != 0) {
      // Untouched by the edit: it must come back as it was.
      const CalculatedCell* before = last.find(key);
      if (before == nullptr || !(*before == cell)) return std::nullopt;
      continue;
    }
    if (dirty.count(code) == 0 || !incrementalPlainResult(cell)) return std::nullopt;
    if (const auto* error = std::get_if<Value::Error>(&cell.value.kind))
      if (error->code == "#SPILL!" || isNotCalculatedResult(cell)) return std::nullopt;
    ++recalculated;
  }
  if (recalculated != order.size() || answer->cells.size() != order.size() + helpers.size()) return std::nullopt;
  patch.formulas = order.size();
  patch.set.reserve(recalculated);
  for (auto&& [key, cell] : answer->cells) {
    const std::uint64_t code = incrementalCode(Place{*readers.sheetIndex(key.sheet), key.address.row, key.address.col});
    if (dirty.count(code) != 0) patch.set.emplace_back(key, std::move(cell));
  }
  return patch;
}

void applySnapshotPatch(CalculationSnapshot& snapshot, SnapshotPatch patch) {
  std::unordered_set<std::string> shrunk;
  for (const CellKey& key : patch.erase) {
    if (snapshot.cells.erase(key) == 0) continue;
    const auto bounds = snapshot.bounds.find(key.sheet);
    if (bounds != snapshot.bounds.end() &&
        (key.address.row + 1 >= bounds->second.rows || key.address.col + 1 >= bounds->second.cols))
      shrunk.insert(key.sheet);
  }
  // The cells come sheet by sheet: a sheet's bounds are looked up once for each run of its cells.
  SheetBounds* bounds = nullptr;
  std::string boundsSheet;
  for (auto& [key, cell] : patch.set) {
    if (bounds == nullptr || boundsSheet != key.sheet) {
      boundsSheet = key.sheet;
      bounds = &snapshot.bounds[key.sheet];
    }
    bounds->rows = std::max(bounds->rows, key.address.row + 1);
    bounds->cols = std::max(bounds->cols, key.address.col + 1);
    snapshot.cells.insert_or_assign(std::move(key), std::move(cell));
  }
  if (!patch.held.empty()) {
    SheetBounds& heldBounds = snapshot.bounds[patch.heldSheet];
    ResultCells::SheetMap& table = snapshot.cells.cellsForWriting(patch.heldSheet);
    for (auto& [address, cell] : patch.held) {
      heldBounds.rows = std::max(heldBounds.rows, address.row + 1);
      heldBounds.cols = std::max(heldBounds.cols, address.col + 1);
      table.insert_or_assign(ResultCells::pack(address), std::move(cell));
    }
  }
  if (shrunk.empty()) return;
  for (const std::string& sheet : shrunk) snapshot.bounds.erase(sheet);
  for (const auto& [key, cell] : snapshot.cells) {
    if (shrunk.count(key.sheet) == 0) continue;
    SheetBounds& bounds = snapshot.bounds[key.sheet];
    bounds.rows = std::max(bounds.rows, key.address.row + 1);
    bounds.cols = std::max(bounds.cols, key.address.col + 1);
  }
}

}  // namespace tarnell
