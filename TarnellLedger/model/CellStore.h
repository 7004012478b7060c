#pragma once
// A sheet's stored cells, keyed by address, in shared copy-on-write storage.
//
// Cells are grouped into rows of 256-column tiles, and tiles into bands of 16 rows; every
// level is shared between copies until written. Copying a store is one reference count; a
// one-cell edit on a copy clones the band index, one band and one tile (at most 256
// cells), so keeping many edited copies (undo steps) costs little. Iteration runs row by
// row, each row from left to right.
//
// A tile keeps only each cell's column beside it (in what would be the cell's padding): the
// row follows from the tile's place, so iteration hands out the address as a value with a
// reference to the stored cell.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"

namespace tarnell {

class CellStore {
 public:
  // A cell with its address, as handed to setEach.
  using Entry = std::pair<Address, Cell>;
  // What iteration gives: the address and the stored cell.
  using EntryRef = std::pair<Address, const Cell&>;

 private:
  struct Slot {
    [[no_unique_address]] Cell cell;
    std::uint16_t col;

    friend bool operator==(const Slot&, const Slot&) = default;
  };
  static_assert(sizeof(Slot) == sizeof(Cell), "the column sits in the cell's tail padding");
  // One row's cells of one 256-column group, sorted by column. The header and the cells are
  // one block, so a tile costs a single allocation, and copying a tile to write it is one.
  struct Tile {
    std::atomic<std::uint32_t> holders{1};
    std::uint16_t size = 0;      // cells held
    std::uint16_t capacity = 0;  // cells the block has room for

    // The block's room for cells, right after the header (the cells are made in it in place).
    Slot* begin() { return reinterpret_cast<Slot*>(reinterpret_cast<char*>(this) + sizeof(Tile)); }
    const Slot* begin() const { return reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(this) + sizeof(Tile)); }
    Slot* end() { return begin() + size; }
    const Slot* end() const { return begin() + size; }
  };
  static_assert(sizeof(Tile) % alignof(Slot) == 0, "the cells follow the header in the block");
  // Holds a tile as shared_ptr would, with the count in the tile's own header.
  class TileRef {
   public:
    TileRef() = default;
    explicit TileRef(Tile* tile) noexcept : tile_(tile) {}  // takes over the hold a new tile starts with
    TileRef(const TileRef& other) noexcept : tile_(other.tile_) {
      if (tile_ != nullptr) tile_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    TileRef(TileRef&& other) noexcept : tile_(std::exchange(other.tile_, nullptr)) {}
    TileRef& operator=(TileRef other) noexcept {
      std::swap(tile_, other.tile_);
      return *this;
    }
    ~TileRef() {
      if (tile_ != nullptr && tile_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyTile(tile_);
    }
    Tile* get() const { return tile_; }
    Tile* operator->() const { return tile_; }
    Tile& operator*() const { return *tile_; }
    std::size_t use_count() const { return tile_ != nullptr ? tile_->holders.load(std::memory_order_relaxed) : 0; }
    friend bool operator==(const TileRef&, const TileRef&) = default;

   private:
    Tile* tile_ = nullptr;
  };
  struct TileSlot {
    std::int64_t key;  // (row within band) * 64 + column group
    TileRef tile;
  };
  struct Band {
    std::vector<TileSlot> tiles;  // sorted by key
  };
  struct Root {
    std::vector<std::shared_ptr<Band>> bands;  // by row / 16; null for an empty band
    std::size_t count = 0;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = EntryRef;
    struct pointer {
      EntryRef entry;
      const EntryRef* operator->() const { return &entry; }
    };

    const_iterator() = default;
    // Inline, over the tile the iterator stands in: walks over a whole sheet's cells are common.
    reference operator*() const {
      const Slot& stored = slots_[cell_];
      return EntryRef(Address{row_, stored.col}, stored.cell);
    }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      if (++cell_ < count_) return *this;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.band_ == b.band_ && a.tile_ == b.tile_ && a.cell_ == b.cell_;
    }

   private:
    friend class CellStore;
    const_iterator(const Root* root, std::size_t band) : root_(root), band_(band) { settle(); }
    // Moves to the next stored cell from (band_, tile_, cell_) on, or to the end, and notes the
    // tile it stands in.
    void settle();
    const Root* root_ = nullptr;
    std::size_t band_ = 0;
    std::size_t tile_ = 0;
    std::size_t cell_ = 0;
    const Slot* slots_ = nullptr;  // the current tile's cells, its size and its row
    std::size_t count_ = 0;
    std::int64_t row_ = 0;
  };

  CellStore();

  std::size_t size() const { return root_->count; }
  bool empty() const { return root_->count == 0; }

  const Cell* find(const Address& address) const;
  bool contains(const Address& address) const { return find(address) != nullptr; }

  // Inserts or replaces. Addresses outside the sheet limits are refused (false).
  bool set(const Address& address, Cell cell);
  // The same as set for each entry in turn, the entries taken (left moved-from). A run of
  // entries in ascending columns of a row that no tile holds yet is placed at once, in a tile
  // sized for it: a reader that hands over a row at a time stores each cell with no regrowth.
  void setEach(std::vector<Entry>& entries);
  // Mutable access to a stored cell (absent when none is stored).
  Cell* findMutable(const Address& address);
  bool erase(const Address& address);
  void clear();

  const_iterator begin() const { return const_iterator(root_.get(), 0); }
  const_iterator end() const { return const_iterator(root_.get(), root_->bands.size()); }

  bool sharesStorageWith(const CellStore& other) const { return root_ == other.root_; }
  // A row (0-based) no stored cell is at or below: a bound for splitting the rows into shares,
  // not the last used row.
  std::int64_t rowEnd() const { return static_cast<std::int64_t>(root_->bands.size()) * 16; }

  // The cells of rows 0 to `rows` - 1 alone, in this store's own storage: whole bands as they
  // are, and the tiles of the band the limit cuts. An edit that leaves the rows above a place
  // as they are starts from it, so the copy costs nothing there.
  CellStore rowsBefore(std::int64_t rows) const;

  // Calls visit(address, cell) for each stored cell in rows top..bottom and columns
  // left..right (0-based, inclusive), row by row, each row from left to right; only the bands
  // and tiles the area touches are looked at.
  template <typename Visit>
  void forEachInArea(std::int64_t top, std::int64_t left, std::int64_t bottom, std::int64_t right, Visit&& visit) const {
    constexpr std::int64_t bandRows = 16, tileColumns = 256, groups = kMaxColumns / 256;
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (top > bottom || left > right) return;
    const std::int64_t lastBand = std::min<std::int64_t>(bottom / bandRows, static_cast<std::int64_t>(root_->bands.size()) - 1);
    for (std::int64_t b = top / bandRows; b <= lastBand; ++b) {
      const std::shared_ptr<Band>& band = root_->bands[static_cast<std::size_t>(b)];
      if (!band) continue;
      for (const TileSlot& slot : band->tiles) {
        const std::int64_t row = b * bandRows + slot.key / groups;
        const std::int64_t group = slot.key % groups;
        if (row < top || row > bottom || group < left / tileColumns || group > right / tileColumns) continue;
        for (const Slot& entry : *slot.tile) {
          const std::int64_t col = entry.col;
          if (col < left) continue;
          if (col > right) break;
          visit(Address{row, col}, entry.cell);
        }
      }
    }
  }
  // Calls `visit` with every address stored in this store or in `other` whose cell may differ
  // between them, and the two cells there (null where a store has none), row by row and each
  // row from left to right. Storage the two share holds the same cells and is skipped unread,
  // so comparing an edited copy with its original costs the edited tiles only. `visit` returns
  // false to stop; the result is false when it did.
  using DifferenceVisitor = std::function<bool(const Address&, const Cell* mine, const Cell* theirs)>;
  bool forEachDifference(const CellStore& other, const DifferenceVisitor& visit) const;
  // Diagnostics: how many of this store's cells sit in storage shared with `other`.
  std::size_t cellsSharedWith(const CellStore& other) const;

  friend bool operator==(const CellStore& a, const CellStore& b);

 private:
  static bool inLimits(const Address& a) { return a.row >= 0 && a.row < kMaxRows && a.col >= 0 && a.col < kMaxColumns; }
  Root& editRoot();
  // An empty tile with room for `capacity` cells, and a copy of `tile` with its cells only.
  static TileRef makeTile(std::size_t capacity);
  static TileRef copyTile(const Tile& tile);
  static void destroyTile(Tile* tile) noexcept;
  // The tile to write, copied first when another store shares it.
  static Tile& unshareTile(TileRef& ref);
  // Puts `slot` at `index` of a tile no other store holds, moving the tile to a larger block
  // when it is full.
  static void insertIntoTile(TileRef& ref, std::size_t index, Slot&& slot);
  static void eraseFromTile(Tile& tile, std::size_t index);

  std::shared_ptr<Root> root_;  // never written while shared
};

}  // namespace tarnell
