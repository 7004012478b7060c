#pragma once
// Where the rows and cells of a worksheet part's sheetData lie in its bytes: what the save needs
// to copy unchanged rows and cells as they are and splice in only what it changes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/FileError.h"

namespace tarnell {

struct SheetDataLayout {
  // Offsets into the part; parts are capped well below 4 GiB by the package reader.
  using Offset = std::uint32_t;

  struct Row {
    std::int64_t number = 0;   // 1-based, rows without a usable `r` numbered on; 0: no number
    Offset begin = 0;          // the '<' of the start tag
    Offset nameEnd = 0;        // just after the qualified name, where an `r` can be added
    Offset close = 0;          // the "/>" of an empty-element tag, else the "</" of the end tag
    Offset end = 0;            // just after the element
    Offset startTagEnd = 0;    // just after the start tag (the whole element when self-closing)
    Offset firstChild = 0;     // the '<' of the first child element, `close` when there is none
    Offset referenceBegin = 0; // the value of `r` when the source's is replaced ...
    Offset referenceEnd = 0;   // ... (both 0: kept or absent)
    std::uint32_t firstCell = 0;  // the row's cells in `cells`, in document order
    std::uint32_t cellCount = 0;
    bool selfClosing = false;
    bool numbered = false;     // `r` was missing or unusable: the save writes the number
  };

  // Where the parts of one cell's element lie, as offsets into the part; 0 where the cell has no
  // such part (no `t`, no `v`, not a plain formula).
  struct CellInner {
    Offset nameEnd = 0;
    // The cached result as the bytes hold it, for deciding without parsing that a result is
    // unchanged: the raw text of `t` and of the first `v`.
    Offset typeBegin = 0;
    Offset typeEnd = 0;
    Offset valueBegin = 0;
    Offset valueEnd = 0;
    // A formula cell in its plainest form (start tag, an `f`, at most a `v`, end tag, nothing
    // between them) can have its cached result written straight into its bytes: where its
    // start tag ends, where its `t` attribute lies (with the blanks before it), its `f`, and
    // where its end tag begins. The `f` starts where the start tag ends, and the `t` attribute
    // ends with the quote after its value (typeEnd + 1).
    Offset startTagEnd = 0;
    Offset typeAttributeBegin = 0;
    Offset formulaEnd = 0;
    Offset closeBegin = 0;
  };

  // A part may hold millions of cells, so a cell keeps its inner offsets relative to its start
  // in 16 bits each and packs its flags; the rare cell of 64 KiB or more keeps them whole in
  // `wideCells`. Read them through `inner`.
  struct Cell {
    std::int32_t row = -1;     // 0-based address; -1: no usable address (kept as it is)
    std::int32_t col = -1;
    Offset begin = 0;          // the element, start tag to end tag
    Offset end = 0;
    // The CellInner fields in their order, less `begin` (0 for an absent one).
    std::array<std::uint16_t, 9> innerFromBegin{};
    bool plainFormula : 1 = false;
    bool hasType : 1 = false;
    bool hasValue : 1 = false;
    bool hasInline : 1 = false;  // an `is` child
    bool numbered : 1 = false;   // `r` was missing: the save writes the address
    bool wide : 1 = false;       // the inner offsets are in `wideCells`
  };

  bool rootIsWorksheet = false;
  bool hasSheetData = false;
  Offset dataBegin = 0;       // sheetData's start tag
  Offset dataNameEnd = 0;
  Offset dataClose = 0;       // its "/>" or "</"
  Offset dataEnd = 0;         // just after the element
  bool dataSelfClosing = false;
  std::vector<Row> rows;      // in document order
  std::vector<Cell> cells;    // in document order
  // The inner offsets of the wide cells, by index in `cells`, in that order.
  std::vector<std::pair<std::uint32_t, CellInner>> wideCells;

  // Adds a cell at the end of `cells` with its inner offsets.
  void addCell(Cell cell, const CellInner& inner);
  // The inner offsets of a cell of `cells`.
  CellInner inner(const Cell& cell) const;

  // The qualified name of an element that starts at `begin` and whose name ends at `nameEnd`.
  static std::string_view nameAt(std::string_view part, Offset begin, Offset nameEnd) {
    return part.substr(begin + 1, nameEnd - begin - 1);
  }
};

// The layout of a UTF-8 worksheet part; the reader's sentence for bytes it cannot read. A large
// part has its rows laid out in shares side by side where the bytes allow it, with the same
// layout as one pass gives.
Outcome<SheetDataLayout> scanSheetDataLayout(std::string_view part);

// How large parts are laid out in shares. With `shares` 0 (the program's way), by the size of
// the part and the machine; else in that many shares wherever the part holds `fromBytes` or
// more, so that tests can split small parts. `layouts` counts the parts laid out in shares.
struct SheetDataLayoutSharing {
  std::atomic<std::size_t> fromBytes{0};
  std::atomic<unsigned> shares{0};
  std::atomic<std::size_t> layouts{0};
};
SheetDataLayoutSharing& sheetDataLayoutSharing();

}  // namespace tarnell
