// Answers read in order: the results of a whole calculation kept sheet by sheet in address
// order (large answers read in shares side by side), and the result cells of a partial one.
#include "calculation/CalculationResults.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <utility>

#include "calculation/CanonicalOutputReader.h"
#include "common/thread_shares.h"

namespace tarnell {

namespace {

// An answer this large is read in shares of its cells on several threads.
constexpr std::size_t kOrderedResultsSharedBytes = std::size_t(4) << 20;
constexpr unsigned kOrderedResultsMostThreads = 4;

// The cells of one share of an answer, checked and in order among themselves, sheet by sheet
// where they will stay: each sheet's cells of the share in one block made at its size, and
// where they are in address order.
struct OrderedResultsShare {
  struct SheetPart {
    std::int64_t sheet = 0;
    std::unique_ptr<CalculatedCell[]> cells;
    std::size_t room = 0;
    std::vector<CalculatedAt> byAddress;
  };
  std::vector<SheetPart> sheets;  // in the answer's order
  bool read = false;
};

// Whether a cell may follow another in an answer read in order: a later sheet, or a later
// address on the same one.
bool orderedResultsFollows(std::int64_t lastSheet, const Address& last, std::int64_t sheet, const Address& at) {
  return sheet > lastSheet || (sheet == lastSheet && last < at);
}

// Where the shares of a large answer in the engine's own form begin: its start, then the
// opening of a cell near each even cut. Such a text holds no escapes, so `{"sheet":` opens a
// cell wherever it stands. Nothing for a small answer.
std::vector<std::size_t> orderedResultsShareStarts(std::string_view text, unsigned shares) {
  constexpr std::string_view kBetweenCells = R"(,{"sheet":)";
  std::vector<std::size_t> starts{0};
  for (unsigned index = 1; index < shares; ++index) {
    const std::size_t at = text.find(kBetweenCells, std::max(starts.back(), text.size() / shares * index));
    if (at == std::string_view::npos) break;
    starts.push_back(at + 1);
  }
  return starts;
}

// Reads one share of a large answer into `share`: false at the first cell that fails its check,
// comes out of order, or finds no room left where the share's count of its sheet put it.
bool orderedResultsReadShare(std::string_view piece, bool first, bool last,
                             const std::vector<std::string>& sheetIDs, OrderedResultsShare& share) {
  // The share's cells of each sheet, counted from the openings as the whole answer's are.
  const std::vector<std::size_t> counts = canonicalCellCountsBySheet(piece, sheetIDs.size());
  CanonicalOutputReader reader(piece);
  OrderedResultsShare::SheetPart* part = nullptr;
  const auto take = [&](CalculationOutput::ResultCell& cell) {
    if (checkResultCell(cell, sheetIDs.size()) != nullptr) return false;
    const Address at{cell.row - 1, cell.column - 1};
    if (part == nullptr || part->sheet != cell.sheet) {
      if (part != nullptr && !orderedResultsFollows(part->sheet, part->byAddress.back().first, cell.sheet, at))
        return false;
      const std::size_t room = counts[static_cast<std::size_t>(cell.sheet)];
      if (room == 0) return false;
      OrderedResultsShare::SheetPart& added = share.sheets.emplace_back();
      added.sheet = cell.sheet;
      added.cells = std::make_unique<CalculatedCell[]>(room);
      added.room = room;
      added.byAddress.reserve(room);
      part = &added;
    } else if (!(part->byAddress.back().first < at) || part->byAddress.size() == part->room) {
      return false;
    }
    CalculatedCell& placed = part->cells[part->byAddress.size()];
    placed = calculatedFromResult(cell);
    part->byAddress.emplace_back(at, &placed);
    return true;
  };
  if (!last) return (!first || reader.readOpening()) && reader.readCellRun(take);
  std::vector<std::string> warnings;
  return reader.readCells(take) && reader.readTail(warnings);
}

// Reads a large answer in shares side by side, each cell checked as the reading in order checks
// it; the shares' cells then follow one another in order. Nothing when the shares cannot stand
// for that reading (any failure or cell out of order): the caller then reads it in order, which
// meets each such case as it always has.
std::optional<std::vector<OrderedResultsShare>> orderedResultsShares(std::string_view text,
                                                                     const std::vector<std::string>& sheetIDs) {
  const unsigned wanted = threadShareCount(text.size(), kOrderedResultsSharedBytes, kOrderedResultsMostThreads);
  if (wanted < 2) return std::nullopt;
  const std::vector<std::size_t> starts = orderedResultsShareStarts(text, wanted);
  if (starts.size() < 2) return std::nullopt;
  const auto shares = static_cast<unsigned>(starts.size());
  std::vector<OrderedResultsShare> read(shares);
  // Each share is read apart from the others and moved to its place once done: the shares lie
  // side by side in `read`, and growing them there cell by cell would have the threads fight
  // over those cache lines.
  runInThreadShares(shares, [&](unsigned index, bool) noexcept {
    OrderedResultsShare share;
    try {
      const std::size_t begin = starts[index];
      const std::size_t end = index + 1 < shares ? starts[index + 1] : text.size();
      share.read = orderedResultsReadShare(text.substr(begin, end - begin), index == 0, index + 1 == shares,
                                           sheetIDs, share);
    } catch (...) {
      share.read = false;  // out of memory here: the reading in order meets it
    }
    read[index] = std::move(share);
  });
  const OrderedResultsShare::SheetPart* last = nullptr;
  for (const OrderedResultsShare& share : read) {
    if (!share.read || share.sheets.empty()) return std::nullopt;
    const OrderedResultsShare::SheetPart& first = share.sheets.front();
    if (last && !orderedResultsFollows(last->sheet, last->byAddress.back().first, first.sheet, first.byAddress.front().first))
      return std::nullopt;
    last = &share.sheets.back();
  }
  return read;
}

}  // namespace

std::optional<OrderedResults> orderedResultsFromText(std::string_view text, const std::vector<std::string>& sheetIDs) {
  for (std::size_t i = 0; i < sheetIDs.size(); ++i)
    if (std::find(sheetIDs.begin() + static_cast<std::ptrdiff_t>(i) + 1, sheetIDs.end(), sheetIDs[i]) != sheetIDs.end())
      return std::nullopt;  // the snapshot's table merges such sheets' cells
  OrderedResults results;
  std::vector<OrderedResults::SheetResults*> sheets(sheetIDs.size(), nullptr);
  if (std::optional<std::vector<OrderedResultsShare>> shares = orderedResultsShares(text, sheetIDs)) {
    // The shares' blocks move over as they are; only where the cells are is put together.
    std::vector<std::size_t> counts(sheetIDs.size(), 0);
    for (const OrderedResultsShare& share : *shares)
      for (const OrderedResultsShare::SheetPart& part : share.sheets)
        counts[static_cast<std::size_t>(part.sheet)] += part.byAddress.size();
    for (OrderedResultsShare& share : *shares) {
      for (OrderedResultsShare::SheetPart& part : share.sheets) {
        const auto index = static_cast<std::size_t>(part.sheet);
        OrderedResults::SheetResults*& sheet = sheets[index];
        if (sheet == nullptr) {
          sheet = &results.bySheet_[sheetIDs[index]];
          sheet->byAddress.reserve(counts[index]);
        }
        sheet->byAddress.insert(sheet->byAddress.end(), part.byAddress.begin(), part.byAddress.end());
        sheet->blocks.push_back(std::move(part.cells));
        std::vector<CalculatedAt>().swap(part.byAddress);
      }
    }
    return results;
  }
  const std::vector<std::size_t> counts = canonicalCellCountsBySheet(text, sheetIDs.size());
  const auto append = [&](std::int64_t sheetIndex, const Address& at, CalculatedCell&& cell) {
    const auto index = static_cast<std::size_t>(sheetIndex);
    OrderedResults::SheetResults*& sheet = sheets[index];
    if (sheet == nullptr) {
      sheet = &results.bySheet_[sheetIDs[index]];
      sheet->byAddress.reserve(counts[index]);
    }
    sheet->append(at, std::move(cell), counts[index]);
  };
  std::int64_t lastSheet = -1;
  Address last;
  std::vector<std::string> warnings;
  const bool read = CanonicalOutputReader(text).readEach(
      [&](CalculationOutput::ResultCell& cell) {
        if (checkResultCell(cell, sheetIDs.size()) != nullptr) return false;
        const Address at{cell.row - 1, cell.column - 1};
        if (!orderedResultsFollows(lastSheet, last, cell.sheet, at)) return false;
        append(cell.sheet, at, calculatedFromResult(cell));
        lastSheet = cell.sheet;
        last = at;
        return true;
      },
      warnings);
  if (!read) return std::nullopt;
  return results;
}

namespace {

// A large answer read in shares side by side, as resultCellsFromText reads it in one pass: the
// held sheets' cells each straight into their place in `held` (each share's cells are counted
// first), the others gathered by each share and joined in order. Nothing when any share fails;
// the reading in one pass then decides.
std::optional<ResultCellList> resultCellsInShares(std::string_view text, const std::vector<std::string>& sheetIDs,
                                                  const std::vector<char>& held) {
  const unsigned wanted = threadShareCount(text.size(), kOrderedResultsSharedBytes, kOrderedResultsMostThreads);
  if (wanted < 2) return std::nullopt;
  const std::vector<std::size_t> starts = orderedResultsShareStarts(text, wanted);
  if (starts.size() < 2) return std::nullopt;
  const auto shares = static_cast<unsigned>(starts.size());
  const auto piece = [&](unsigned index) {
    const std::size_t end = index + 1 < shares ? starts[index + 1] : text.size();
    return text.substr(starts[index], end - starts[index]);
  };
  std::vector<std::size_t> offsets(shares + 1, 0);
  for (unsigned index = 0; index < shares; ++index) offsets[index + 1] = offsets[index] + canonicalCellCount(piece(index));
  ResultCellList list;
  list.held.resize(offsets[shares]);
  struct Share {
    std::size_t held = 0;  // cells written to the share's place in `held`
    std::vector<std::pair<CellKey, CalculatedCell>> others;
    std::vector<std::string> warnings;
    bool read = false;
  };
  std::vector<Share> read(shares);
  runInThreadShares(shares, [&](unsigned index, bool) noexcept {
    Share& share = read[index];
    try {
      CanonicalOutputReader reader(piece(index));
      const auto take = [&](CalculationOutput::ResultCell& cell) {
        if (checkResultCell(cell, sheetIDs.size()) != nullptr) return false;
        const auto sheet = static_cast<std::size_t>(cell.sheet);
        const Address at{cell.row - 1, cell.column - 1};
        if (!held[sheet]) {
          share.others.emplace_back(CellKey{sheetIDs[sheet], at}, calculatedFromResult(cell));
          return true;
        }
        if (offsets[index] + share.held >= offsets[index + 1]) return false;
        list.held[offsets[index] + share.held++] = {at, calculatedFromResult(cell)};
        return true;
      };
      if (index + 1 < shares)
        share.read = (index > 0 || reader.readOpening()) && reader.readCellRun(take);
      else
        share.read = reader.readCells(take) && reader.readTail(share.warnings);
    } catch (...) {
      share.read = false;  // out of memory here: the reading in one pass meets it
    }
  });
  // The shares' held cells close up where a share also held other sheets' cells.
  std::size_t kept = 0;
  for (unsigned index = 0; index < shares; ++index) {
    Share& share = read[index];
    if (!share.read) return std::nullopt;
    for (std::size_t k = 0; k < share.held; ++k, ++kept)
      if (kept != offsets[index] + k) list.held[kept] = std::move(list.held[offsets[index] + k]);
    for (auto& other : share.others) list.cells.push_back(std::move(other));
  }
  list.held.erase(list.held.begin() + static_cast<std::ptrdiff_t>(kept), list.held.end());
  list.warnings = std::move(read.back().warnings);
  return list;
}

}  // namespace

Outcome<ResultCellList> resultCellsFromText(std::string_view text, const std::vector<std::string>& sheetIDs,
                                            const std::string* heldSheet) {
  // Which of the request's sheets are held apart: compared once each, not once a cell.
  std::vector<char> held(sheetIDs.size(), 0);
  bool holding = false;
  if (heldSheet)
    for (std::size_t i = 0; i < sheetIDs.size(); ++i) holding |= (held[i] = sheetIDs[i] == *heldSheet) != 0;
  if (holding)
    if (std::optional<ResultCellList> shared = resultCellsInShares(text, sheetIDs, held)) return std::move(*shared);
  {
    ResultCellList list;
    const std::size_t count = canonicalCellCount(text);
    if (holding)
      list.held.reserve(count);
    else
      list.cells.reserve(count);
    bool cellsPassed = true;
    const bool read = CanonicalOutputReader(text).readEach(
        [&](CalculationOutput::ResultCell& cell) {
          cellsPassed = checkResultCell(cell, sheetIDs.size()) == nullptr;
          if (!cellsPassed) return false;
          const auto sheet = static_cast<std::size_t>(cell.sheet);
          const Address at{cell.row - 1, cell.column - 1};
          if (held[sheet])
            list.held.emplace_back(at, calculatedFromResult(cell));
          else
            list.cells.emplace_back(CellKey{sheetIDs[sheet], at}, calculatedFromResult(cell));
          return true;
        },
        list.warnings);
    if (read && cellsPassed) return list;
  }
  Outcome<CalculationSnapshot> snapshot = snapshotFromText(text, sheetIDs);
  if (!snapshot) return snapshot.error();
  ResultCellList list;
  list.cells.reserve(snapshot->cells.size());
  for (auto&& [key, cell] : snapshot->cells) {
    if (holding && key.sheet == *heldSheet)
      list.held.emplace_back(key.address, std::move(cell));
    else
      list.cells.emplace_back(key, std::move(cell));
  }
  list.warnings = std::move(snapshot->warnings);
  return list;
}

void OrderedResults::SheetResults::append(const Address& address, CalculatedCell&& cell, std::size_t total) {
  const std::size_t at = byAddress.size();
  if (at % kBlockCells == 0)
    blocks.push_back(std::make_unique<CalculatedCell[]>(std::min(kBlockCells, std::max(total, at + 1) - at)));
  CalculatedCell& moved = blocks.back()[at % kBlockCells];
  moved = std::move(cell);
  byAddress.emplace_back(address, &moved);
}

OrderedResults OrderedResults::pointingInto(const CalculationSnapshot& snapshot) {
  OrderedResults results;
  for (const ResultCells::SheetResults& sheet : snapshot.cells.sheets()) {
    if (sheet.cells.empty()) continue;
    std::vector<CalculatedAt>& byAddress = results.bySheet_[sheet.id].byAddress;
    byAddress.reserve(sheet.cells.size());
    for (const auto& [packed, cell] : sheet.cells) byAddress.emplace_back(ResultCells::unpack(packed), &cell);
    // In address order, so that what is written does not depend on hashing.
    std::sort(byAddress.begin(), byAddress.end(),
              [](const CalculatedAt& a, const CalculatedAt& b) { return a.first < b.first; });
  }
  return results;
}

OrderedResults OrderedResults::movedFrom(CalculationSnapshot&& snapshot) {
  OrderedResults results = pointingInto(snapshot);
  // The cells move out of the hash table in address order, the order the answer gave them,
  // so the nodes freed lie side by side and the next block of moved cells fits where they
  // were: the move needs little more memory than the table it empties.
  for (auto& [id, sheet] : results.bySheet_) {
    ResultCells::SheetMap& table = *snapshot.cells.sheetCells(id);
    const std::size_t total = sheet.byAddress.size();
    for (std::size_t i = 0; i < total; ++i) {
      if (i % kBlockCells == 0) sheet.blocks.push_back(std::make_unique<CalculatedCell[]>(std::min(kBlockCells, total - i)));
      auto node = table.extract(ResultCells::pack(sheet.byAddress[i].first));
      CalculatedCell& moved = sheet.blocks.back()[i % kBlockCells];
      moved = std::move(node.mapped());
      sheet.byAddress[i].second = &moved;
    }
  }
  snapshot = CalculationSnapshot();
  return results;
}

std::span<const CalculatedAt> OrderedResults::sheetCells(const std::string& sheetID) const {
  const auto found = bySheet_.find(sheetID);
  return found == bySheet_.end() ? std::span<const CalculatedAt>() : std::span<const CalculatedAt>(found->second.byAddress);
}

void OrderedResults::releaseSheet(const std::string& sheetID) { bySheet_.erase(sheetID); }

}  // namespace tarnell
