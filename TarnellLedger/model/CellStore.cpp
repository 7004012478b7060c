/*
 * Finds, writes, cuts and compares a sheet's cells by splitting an address into a band index, a
 * tile key within the band and a column within the tile. Reads follow that path with two binary
 * searches and clone nothing. Writes clone what is shared on the way, and must do so from the root
 * down, because cloning one level is what adds a holder to the parts just beneath it. Edits keep
 * one canonical shape, on which equality relies, and comparisons skip storage that both stores
 * point to.
 */
#include "model/CellStore.h"

#include "model/Shared.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace tarnell {
namespace {

constexpr std::int64_t kBandRows = 16;
constexpr std::int64_t kTileColumns = 256;
constexpr std::int64_t kGroupsPerRow = kMaxColumns / kTileColumns;  // 64

// The row within the band forms the high part of the key and the column group the low part, so key
// order is row order first. Row 37, column 600 lies in band 2 with key 5 * 64 + 2 = 322.
std::int64_t tileKey(const Address& a) { return (a.row % kBandRows) * kGroupsPerRow + a.col / kTileColumns; }

// The copy is shallow: a cloned root points to the same bands and a cloned band to the same tiles,
// each now with one more holder. References taken before the call may still lead into another
// store's data.
template <typename T>
T& unshare(std::shared_ptr<T>& ptr) {
  if (!detail::soleHolder(ptr)) ptr = std::make_shared<T>(*ptr);
  return *ptr;
}

}  // namespace

static_assert(std::is_nothrow_move_constructible_v<Cell> && std::is_nothrow_move_assignable_v<Cell>,
              "a tile moves its cells in place and into a larger block without a way back");

CellStore::TileRef CellStore::makeTile(std::size_t capacity) {
  void* block = ::operator new(sizeof(Tile) + capacity * sizeof(Slot));
  Tile* tile = new (block) Tile;
  tile->capacity = static_cast<std::uint16_t>(capacity);
  return TileRef(tile);
}

// The block has room for exactly the cells held, so adding a cell to a shared tile of 3 first
// copies it at capacity 3 and then grows it to 6.
CellStore::TileRef CellStore::copyTile(const Tile& tile) {
  TileRef copy = makeTile(tile.size);
  Slot* into = copy->begin();
  // A cell that fails to copy leaves the ones before it counted, so the copy lets go of them.
  for (const Slot& slot : tile) {
    new (into + copy->size) Slot(slot);
    ++copy->size;
  }
  return copy;
}

void CellStore::destroyTile(Tile* tile) noexcept {
  std::destroy(tile->begin(), tile->end());
  tile->~Tile();
  ::operator delete(static_cast<void*>(tile));
}

// The copy is complete before `ref` drops its hold on the old tile, so a failed copy leaves `ref`
// as it was. The band around `ref` must already be this store's alone, or other stores would see
// the new tile.
CellStore::Tile& CellStore::unshareTile(TileRef& ref) {
  if (!detail::soleHolder(ref)) ref = copyTile(*ref);
  return *ref;
}

// `index` must be the sorted position of the slot's column, and that column must not be in the
// tile yet. A group has 256 columns, so a tile that still lacks one is below the cap and growth
// makes room for it.
void CellStore::insertIntoTile(TileRef& ref, std::size_t index, Slot&& slot) {
  Tile& tile = *ref;
  Slot* cells = tile.begin();
  if (tile.size == tile.capacity) {
    // Grows as a vector does, up to the most cells a tile can hold.
    const std::size_t grown = std::min<std::size_t>(std::max<std::size_t>(2 * tile.size, 1), kTileColumns);
    // This allocation is the one step that can fail, and it comes before a cell is moved, so a
    // failure leaves the tile intact.
    TileRef larger = makeTile(grown);
    Slot* into = larger->begin();
    for (std::size_t i = 0; i < index; ++i) new (into + i) Slot(std::move(cells[i]));
    new (into + index) Slot(std::move(slot));
    for (std::size_t i = index; i < tile.size; ++i) new (into + i + 1) Slot(std::move(cells[i]));
    larger->size = static_cast<std::uint16_t>(tile.size + 1);
    ref = std::move(larger);
    return;
  }
  if (index == tile.size) {
    new (cells + index) Slot(std::move(slot));
  } else {
    // The place past the last cell is raw memory and needs a construction; the others are assigned
    // to. With 4 cells and index 1, cell 3 is built at 4, cells 1 and 2 move to 2 and 3, and the
    // new one goes to 1.
    new (cells + tile.size) Slot(std::move(cells[tile.size - 1]));
    std::move_backward(cells + index, cells + tile.size - 1, cells + tile.size);
    cells[index] = std::move(slot);
  }
  ++tile.size;
}

void CellStore::eraseFromTile(Tile& tile, std::size_t index) {
  Slot* cells = tile.begin();
  std::move(cells + index + 1, cells + tile.size, cells + index);
  std::destroy_at(cells + tile.size - 1);
  --tile.size;
}

void CellStore::const_iterator::settle() {
  // Move forward to the next existing cell, or to the end position (bands.size(), 0, 0).
  while (band_ < root_->bands.size()) {
    const Band* band = root_->bands[band_].get();
    if (band != nullptr) {
      while (tile_ < band->tiles.size()) {
        const TileSlot& slot = band->tiles[tile_];
        if (cell_ < slot.tile->size) {
          slots_ = slot.tile->begin();
          count_ = slot.tile->size;
          row_ = static_cast<std::int64_t>(band_) * kBandRows + slot.key / kGroupsPerRow;
          return;
        }
        ++tile_;
        cell_ = 0;
      }
    }
    ++band_;
    tile_ = 0;
    cell_ = 0;
  }
  slots_ = nullptr;
  count_ = 0;
  row_ = 0;
}

// The static pointer holds the empty root too, so no store is ever its sole holder, and later
// empty stores need no root of their own.
CellStore::CellStore() {
  static const std::shared_ptr<Root> kEmpty = std::make_shared<Root>();
  root_ = kEmpty;  // shared, so the first write clones it
}

// Has to come before a band or tile is unshared: while two stores share a root, its bands can have
// a single holder and would look free to write.
CellStore::Root& CellStore::editRoot() { return unshare(root_); }

const Cell* CellStore::find(const Address& a) const {
  if (!inLimits(a)) return nullptr;
  const std::size_t bandIndex = static_cast<std::size_t>(a.row / kBandRows);
  if (bandIndex >= root_->bands.size() || !root_->bands[bandIndex]) return nullptr;
  const Band& band = *root_->bands[bandIndex];
  const std::int64_t key = tileKey(a);
  auto slot = std::lower_bound(band.tiles.begin(), band.tiles.end(), key,
                               [](const TileSlot& s, std::int64_t k) { return s.key < k; });
  if (slot == band.tiles.end() || slot->key != key) return nullptr;
  const Tile& tile = *slot->tile;
  const Slot* entry = std::lower_bound(tile.begin(), tile.end(), a.col,
                                       [](const Slot& e, std::int64_t col) { return e.col < col; });
  if (entry == tile.end() || entry->col != a.col) return nullptr;
  return &entry->cell;
}

bool CellStore::set(const Address& a, Cell cell) {
  if (!inLimits(a)) return false;
  Root& root = editRoot();
  const std::size_t bandIndex = static_cast<std::size_t>(a.row / kBandRows);
  // Rows skipped over get null bands: a first cell in row 100 makes 7 slots, with only the last
  // one filled.
  if (bandIndex >= root.bands.size()) root.bands.resize(bandIndex + 1);
  if (!root.bands[bandIndex]) root.bands[bandIndex] = std::make_shared<Band>();
  Band& band = unshare(root.bands[bandIndex]);
  const std::int64_t key = tileKey(a);
  auto slot = std::lower_bound(band.tiles.begin(), band.tiles.end(), key,
                               [](const TileSlot& s, std::int64_t k) { return s.key < k; });
  if (slot == band.tiles.end() || slot->key != key) {
    slot = band.tiles.insert(slot, TileSlot{key, makeTile(1)});
  }
  Tile& tile = unshareTile(slot->tile);
  Slot* entry = std::lower_bound(tile.begin(), tile.end(), a.col,
                                 [](const Slot& e, std::int64_t col) { return e.col < col; });
  if (entry != tile.end() && entry->col == a.col) {
    entry->cell = std::move(cell);
  } else {
    // Takes `slot->tile` and not `tile`, because a full tile is replaced by a larger one; `tile`
    // and `entry` may dangle afterwards.
    insertIntoTile(slot->tile, static_cast<std::size_t>(entry - tile.begin()),
                   Slot{std::move(cell), static_cast<std::uint16_t>(a.col)});
    ++root.count;
  }
  return true;
}

// Splits the entries into runs, taking at least one entry per pass. A run whose tile doesn't exist
// yet is built in one go, while other runs, and runs of one, go through `set`. Columns 254, 255,
// 256 of a row make two runs, since 256 starts the next group.
void CellStore::setEach(std::vector<Entry>& entries) {
  std::size_t next = 0;
  while (next < entries.size()) {
    const Address first = entries[next].first;
    // The run: same row and column group, columns strictly ascending, all within the limits.
    std::size_t end = next + 1;
    if (inLimits(first)) {
      while (end < entries.size()) {
        const Address& a = entries[end].first;
        const Address& previous = entries[end - 1].first;
        // A repeated column ends the run. Columns 1, 2, 2 give a run of two and then a single
        // entry, and as the tile exists by then, `set` replaces the earlier cell.
        if (a.row != first.row || a.col / kTileColumns != first.col / kTileColumns || a.col <= previous.col ||
            !inLimits(a))
          break;
        ++end;
      }
    }
    Root& root = editRoot();
    const std::size_t bandIndex = static_cast<std::size_t>(first.row / kBandRows);
    const Band* band = inLimits(first) && bandIndex < root.bands.size() ? root.bands[bandIndex].get() : nullptr;
    const std::int64_t key = tileKey(first);
    const bool tileExists =
        band != nullptr && std::binary_search(band->tiles.begin(), band->tiles.end(), TileSlot{key, TileRef()},
                                              [](const TileSlot& a, const TileSlot& b) { return a.key < b.key; });
    if (!inLimits(first) || tileExists || end - next == 1) {
      for (; next < end; ++next) set(entries[next].first, std::move(entries[next].second));
      continue;
    }
    if (bandIndex >= root.bands.size()) root.bands.resize(bandIndex + 1);
    if (!root.bands[bandIndex]) root.bands[bandIndex] = std::make_shared<Band>();
    Band& editable = unshare(root.bands[bandIndex]);
    auto slot = std::lower_bound(editable.tiles.begin(), editable.tiles.end(), key,
                                 [](const TileSlot& s, std::int64_t k) { return s.key < k; });
    TileRef tile = makeTile(end - next);
    for (; next < end; ++next) {
      new (tile->begin() + tile->size) Slot{std::move(entries[next].second), static_cast<std::uint16_t>(entries[next].first.col)};
      ++tile->size;
    }
    root.count += tile->size;
    editable.tiles.insert(slot, TileSlot{key, std::move(tile)});
  }
}

// Shares the bands wholly above the limit and builds a new band for the one it cuts. For 40 rows,
// bands 0 and 1 are taken as they are, and band 2 keeps the tiles whose row within the band is
// below 8, that is rows 32 to 39.
CellStore CellStore::rowsBefore(std::int64_t rows) const {
  CellStore kept;
  if (rows <= 0 || root_->count == 0) return kept;
  auto root = std::make_shared<Root>();
  const std::size_t whole = std::min(static_cast<std::size_t>(rows / kBandRows), root_->bands.size());
  root->bands.assign(root_->bands.begin(), root_->bands.begin() + static_cast<std::ptrdiff_t>(whole));
  for (const std::shared_ptr<Band>& band : root->bands)
    if (band)
      for (const TileSlot& slot : band->tiles) root->count += slot.tile->size;
  const std::int64_t rowsInCutBand = rows % kBandRows;
  if (rowsInCutBand > 0 && whole < root_->bands.size() && root_->bands[whole]) {
    auto cut = std::make_shared<Band>();
    // A band's tiles are in key order, which is row order first.
    for (const TileSlot& slot : root_->bands[whole]->tiles) {
      if (slot.key / kGroupsPerRow >= rowsInCutBand) break;
      cut->tiles.push_back(slot);
      root->count += slot.tile->size;
    }
    if (!cut->tiles.empty()) root->bands.push_back(std::move(cut));
  }
  // The same shape a store built cell by cell has: no empty band at the end.
  while (!root->bands.empty() && !root->bands.back()) root->bands.pop_back();
  kept.root_ = std::move(root);
  return kept;
}

Cell* CellStore::findMutable(const Address& a) {
  // Checking first means a miss clones nothing, and the searches below are sure to succeed.
  if (!find(a)) return nullptr;
  Root& root = editRoot();
  Band& band = unshare(root.bands[static_cast<std::size_t>(a.row / kBandRows)]);
  const std::int64_t key = tileKey(a);
  auto slot = std::lower_bound(band.tiles.begin(), band.tiles.end(), key,
                               [](const TileSlot& s, std::int64_t k) { return s.key < k; });
  Tile& tile = unshareTile(slot->tile);
  Slot* entry = std::lower_bound(tile.begin(), tile.end(), a.col,
                                 [](const Slot& e, std::int64_t col) { return e.col < col; });
  // Use the pointer before the store is next copied or changed: a copy shares this tile, so a
  // later write through it would reach both stores.
  return &entry->cell;
}

bool CellStore::erase(const Address& a) {
  if (!find(a)) return false;
  Root& root = editRoot();
  const std::size_t bandIndex = static_cast<std::size_t>(a.row / kBandRows);
  Band& band = unshare(root.bands[bandIndex]);
  const std::int64_t key = tileKey(a);
  auto slot = std::lower_bound(band.tiles.begin(), band.tiles.end(), key,
                               [](const TileSlot& s, std::int64_t k) { return s.key < k; });
  Tile& tile = unshareTile(slot->tile);
  const Slot* entry = std::lower_bound(tile.begin(), tile.end(), a.col,
                                       [](const Slot& e, std::int64_t col) { return e.col < col; });
  eraseFromTile(tile, static_cast<std::size_t>(entry - tile.begin()));
  --root.count;
  // Keep the shape canonical (no empty tiles or bands, no trailing empty band slots), so
  // that equal stores have equal shapes.
  if (tile.size == 0) band.tiles.erase(slot);
  // Frees the band, so `band` must not be used below. If bands 1 to 4 are empty, erasing the last
  // cell of band 5 takes the list from 6 slots to 1.
  if (band.tiles.empty()) root.bands[bandIndex].reset();
  while (!root.bands.empty() && !root.bands.back()) root.bands.pop_back();
  return true;
}

void CellStore::clear() { *this = CellStore(); }

std::size_t CellStore::cellsSharedWith(const CellStore& other) const {
  if (root_ == other.root_) return size();
  std::size_t shared = 0;
  const std::size_t bands = std::min(root_->bands.size(), other.root_->bands.size());
  for (std::size_t i = 0; i < bands; ++i) {
    const Band* mine = root_->bands[i].get();
    const Band* theirs = other.root_->bands[i].get();
    if (!mine || !theirs) continue;
    for (const TileSlot& slot : mine->tiles) {
      // Tiles are matched by pointer, so an equal but separate tile doesn't count, while one
      // shared by two cloned bands does.
      const bool same = std::any_of(theirs->tiles.begin(), theirs->tiles.end(),
                                    [&](const TileSlot& t) { return t.tile == slot.tile; });
      if (same) shared += slot.tile->size;
    }
  }
  return shared;
}

namespace {

// Walks two runs sorted by key together: `visit` gets each key's item from each run that has
// it (null from the other), in key order, until it returns false.
template <typename Run, typename KeyOf, typename Visit>
bool mergeSortedRuns(const Run& a, const Run& b, KeyOf keyOf, Visit visit) {
  std::size_t x = 0;
  std::size_t y = 0;
  while (x < a.size() || y < b.size()) {
    // Equal keys set both flags and both runs step; otherwise the smaller key goes alone. Keys 3,
    // 7 against 7, 9 visit 3 with null, 7 with 7, then null with 9.
    const bool inA = y == b.size() || (x < a.size() && keyOf(a[x]) <= keyOf(b[y]));
    const bool inB = x == a.size() || (y < b.size() && keyOf(b[y]) <= keyOf(a[x]));
    const auto* itemA = inA ? &a[x++] : nullptr;
    const auto* itemB = inB ? &b[y++] : nullptr;
    if (!visit(itemA, itemB)) return false;
  }
  return true;
}

}  // namespace

bool CellStore::forEachDifference(const CellStore& other, const DifferenceVisitor& visit) const {
  if (root_ == other.root_) return true;
  const Root& mine = *root_;
  const Root& theirs = *other.root_;
  static const std::vector<TileSlot> kNoTiles;

  const std::size_t bands = std::max(mine.bands.size(), theirs.bands.size());
  for (std::size_t i = 0; i < bands; ++i) {
    const Band* a = i < mine.bands.size() ? mine.bands[i].get() : nullptr;
    const Band* b = i < theirs.bands.size() ? theirs.bands[i].get() : nullptr;
    if (a == b) continue;
    const bool completed = mergeSortedRuns(
        a ? a->tiles : kNoTiles, b ? b->tiles : kNoTiles, [](const TileSlot& slot) { return slot.key; },
        [&](const TileSlot* slotA, const TileSlot* slotB) {
          const Tile* tileA = slotA ? slotA->tile.get() : nullptr;
          const Tile* tileB = slotB ? slotB->tile.get() : nullptr;
          if (tileA == tileB) return true;
          const std::int64_t row = static_cast<std::int64_t>(i) * kBandRows + (slotA ? slotA : slotB)->key / kGroupsPerRow;
          return mergeSortedRuns(tileA ? std::span<const Slot>(tileA->begin(), tileA->end()) : std::span<const Slot>(),
                                 tileB ? std::span<const Slot>(tileB->begin(), tileB->end()) : std::span<const Slot>(),
                                 [](const Slot& slot) { return slot.col; }, [&](const Slot* cellA, const Slot* cellB) {
                                   // Separate tiles can hold equal cells, and those are reported
                                   // too, so `visit` has to compare the two if it wants real
                                   // changes only.
                                   return visit(Address{row, (cellA ? cellA : cellB)->col}, cellA ? &cellA->cell : nullptr,
                                                cellB ? &cellB->cell : nullptr);
                                 });
        });
    if (!completed) return false;
  }
  return true;
}

// Compares position by position, which works because equal contents have the same bands and keys.
// A tile's capacity plays no part, and `std::equal` also tells apart tiles of different sizes.
bool operator==(const CellStore& a, const CellStore& b) {
  if (a.root_ == b.root_) return true;
  const CellStore::Root& ra = *a.root_;
  const CellStore::Root& rb = *b.root_;
  if (ra.count != rb.count || ra.bands.size() != rb.bands.size()) return false;
  for (std::size_t i = 0; i < ra.bands.size(); ++i) {
    const auto& ba = ra.bands[i];
    const auto& bb = rb.bands[i];
    if (ba == bb) continue;
    if (!ba || !bb || ba->tiles.size() != bb->tiles.size()) return false;
    for (std::size_t t = 0; t < ba->tiles.size(); ++t) {
      const CellStore::TileSlot& sa = ba->tiles[t];
      const CellStore::TileSlot& sb = bb->tiles[t];
      if (sa.key != sb.key) return false;
      if (sa.tile == sb.tile) continue;
      if (!std::equal(sa.tile->begin(), sa.tile->end(), sb.tile->begin(), sb.tile->end())) return false;
    }
  }
  return true;
}

}  // namespace tarnell
