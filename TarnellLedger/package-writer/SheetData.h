#pragma once
// The save's edits of a worksheet's cells, spliced into the part's bytes, and the rules for a
// formula cell's cached result.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <memory>
#include <vector>

#include <pugixml.hpp>

#include "model/Address.h"
#include "model/Cell.h"
#include "package-writer/PlainMarkup.h"
#include "package-writer/SheetDataLayout.h"

namespace tarnell {

// Cached results as the save writes them (CachedCellValues.cpp).

// A number as saved packages write it: shortest round-trip digits, "42.0" for whole numbers.
std::string packageNumberText(double value);

// The `v` text of a constant number: the number as the user typed it when the file can keep
// that text (`keptNumberInputText`) and it reads back as the same number, so that reopening
// gives the same input; otherwise the shortest text that reads back as the value.
std::string constantNumberText(std::string_view input, double value);

// The value stored as a formula's cached result: internal errors give nothing, a number that is
// not finite becomes "#NUM!", everything else stays.
std::optional<Value> cachedValueForSave(const Value& value);
// Replaces the cell's cached result (v, is and t) by the value's, after cachedValueForSave.
void setCachedCellValue(const Value& value, pugi::xml_node cell);

// The cached result a cell's `t`, `v` and `is` hold, when plain enough to compare: nothing for
// an inline string, a missing `v`, or a `v` that does not read as its type.
std::optional<Value> storedCachedValue(std::string_view type, bool hasValue, std::string_view value, bool hasInline);

// The sheetData of one worksheet part during a save, edited cell by cell and written out in one
// pass over the part's bytes. A cell the save asks for is parsed on its own into a small tree
// (or made new) and edited there; every other cell, every row and everything outside sheetData
// keep their bytes. Rows and cells without a usable `r` are numbered (the format counts them
// on from the one before), so none is lost or left out of the order.
class ExcelSheetData {
 public:
  // The part's bytes. A worksheet without sheetData gains an empty one in schema order. Throws
  // PackageWriteError for bytes that are not well-formed.
  explicit ExcelSheetData(std::string part);

  // False for a part whose root is not a worksheet: it is left as it is.
  bool isWorksheet() const { return layout_.rootIsWorksheet; }
  // The bytes it was given and their layout; nothing when it holds them in another form (read
  // again as the parser gives them, or given a sheetData they lacked).
  std::optional<std::pair<std::string_view, const SheetDataLayout*>> givenPart() const {
    if (readAgain_) return std::nullopt;
    return std::make_pair(std::string_view(part_), &layout_);
  }

  // The cell element of a 0-based address; when missing and `create` is set, a new `c` (with
  // its row when needed), placed in column and row order when written.
  pugi::xml_node cellElement(std::int64_t row, std::int64_t col, bool create);
  // Removes the cell element of the address; with a template, puts a copy of it there instead
  // (its `r` set to the address) and returns the copy.
  pugi::xml_node replaceCellElement(std::int64_t row, std::int64_t col, pugi::xml_node replacement = {});
  // The same with the replacement given as the bytes of one element (read as a part is read).
  pugi::xml_node replaceCellElement(std::int64_t row, std::int64_t col, std::string_view replacement);
  // Done with the cell's element for now: it is written out as the text the rewrite will splice
  // in and its tree is let go, so a save that edits a great many cells holds their bytes rather
  // than their trees. A node of it taken before is no longer valid; asked for again, the cell is
  // read back from that text. An element whose text would not read back as it stands (a
  // carriage return in its text, which a reading turns into a line feed) keeps its tree.
  void settleCell(std::int64_t row, std::int64_t col);
  // True when the cell's element is in the part as it was read: not asked for, written or
  // removed, and with an address of its own. Leaving such a cell alone writes its bytes as they
  // are, the same as reading it into a tree and settling it unchanged.
  bool holdsUntouchedCell(std::int64_t row, std::int64_t col) const;
  // True when the cell is in the part, not yet asked for, and writing `value` as its cached
  // result (setCachedCellValue) would leave it as it is: decided from its bytes, unparsed.
  bool keepsCachedValue(std::int64_t row, std::int64_t col, const Value& value) const;
  // Writes `value` as the cell's cached result straight into a copy of its bytes, as
  // setCachedCellValue would in its tree, for a cell in the part, not yet asked for, in its
  // plainest form (an `f` and at most a `v`) with plain `t` and `v`; a cell that keeps its
  // result (keepsCachedValue) is left as it is. True in both cases; false, with nothing done,
  // for any other cell: the caller edits its tree instead.
  bool writeCachedValue(std::int64_t row, std::int64_t col, const Value& value);

  // Writes a formula cell anew straight into a copy of its bytes, as the cell rewrite does in
  // its tree: its `f`, `t`, `v` and `is` go, a new `f` holds `formula`, and `value` is its
  // cached result as setCachedCellValue writes it; every other attribute stays. Only for a cell
  // in the part, not yet asked for nor written, in its plainest form, whose tag reads in the
  // plain form (PlainMarkup.h) and whose style index (0 without `s`) `keepsStyle` accepts; false,
  // with nothing done, for any other: the caller edits its tree instead.
  bool writeFormulaCell(std::int64_t row, std::int64_t col, std::string_view formula, const Value& value,
                        const std::function<bool(std::int64_t)>& keepsStyle);

  // writeCachedValue in two steps, so that the results of a large sheet can be worked out on
  // several threads and written in order. prepareCachedValue changes nothing (any number of
  // threads may call it at once, each with a scratch of its own, while nothing else edits the
  // sheet data); writePreparedCachedValue then does what writeCachedValue would have done and
  // gives its answer, as long as the cell has been neither asked for nor written since (else it
  // does nothing and gives false: the caller edits the cell's tree, which is always sound).
  struct CachedValueScratch {
    std::size_t nextCell = 0;  // where the next ask in address order is found
    std::string text;          // the cell being written
    std::unique_ptr<pugi::xml_document> valueWriter;  // writes a `v` as the tree would
  };
  struct PreparedCachedValue {
    enum class Effect : std::uint8_t { Declined, Kept, Written };
    Effect effect = Effect::Declined;
    std::uint32_t index = 0;  // the source cell, in layout order
    std::uint32_t kept = 0;   // how many of its first bytes the new ones begin with
    std::string_view rest;    // Written: the new bytes after those (in the scratch's text until
                              // the caller moves them)
  };
  PreparedCachedValue prepareCachedValue(std::int64_t row, std::int64_t col, const Value& value,
                                         CachedValueScratch& scratch) const;
  bool writePreparedCachedValue(const Address& address, const PreparedCachedValue& prepared);

  // The part with the changed cells and rows spliced in, ready to be written out: the part's
  // own bytes between the new texts. It reads this sheet data's bytes and edits, so it is used
  // while the sheet data lives and is not edited further.
  class Rewrite {
   public:
    // Hands the rewritten part to `put` a piece at a time, in order. A false from `put` stops
    // the writing, and the result is false.
    bool writeTo(const std::function<bool(std::string_view)>& put) const;

   private:
    friend class ExcelSheetData;
    // The source bytes [at, end) replaced by `text` (an insertion when end == at).
    struct Splice {
      SheetDataLayout::Offset at = 0;
      SheetDataLayout::Offset end = 0;
      std::string_view text;  // held by the edits or by `made_`
    };
    std::string_view part_;
    std::vector<Splice> splices_;  // in the order of the part
    std::deque<std::string> made_;  // texts made for this rewrite; a deque keeps them in place
  };
  // The worksheet around sheetData as a small tree, parsed when first asked for: the layout
  // writers edit it (views, formats, columns, merges), and the rewrite writes what changed
  // before and after sheetData. Its sheetData element stands in for the real one and is never
  // written; the cells and rows are edited through the calls above.
  pugi::xml_node worksheetRoot();
  // Sets (a value) or removes (nothing) an attribute of the row numbered `number` (1-based),
  // made without cells and put in row order when the part has no such row.
  void setRowAttribute(std::int64_t number, std::string_view name, const std::optional<std::string>& value);

  // The first and last row and column over every cell the rewritten part holds (its own cells
  // less the removed ones, and the new ones; a cell without a usable address left out):
  // nothing when it holds no cell.
  std::optional<std::pair<Address, Address>> writtenCellRange() const;

  // The rewrite of the part; nothing when it would be unchanged.
  std::optional<Rewrite> rewrite() const;
  // The rewritten part as one text; nothing when it would be unchanged.
  std::optional<std::string> rewrittenPart() const;

 private:
  struct CellEdit {
    CellEdit(pugi::xml_node tree, std::int64_t sourceIndex) : element(tree), source(sourceIndex) {}
    pugi::xml_node element;    // null: removed, unless settled
    std::int64_t source = -1;  // index in layout_.cells, -1 for a new cell
    // Settled (settleCell): the element as its text, in `writtenBlocks_`; or, when that text is
    // the source cell's own bytes, nothing kept and `asSource` set.
    std::string_view text;
    bool asSource = false;
    bool settled() const { return !text.empty() || asSource; }
    bool removed() const { return !element && !settled(); }
  };
  // A source cell whose new bytes are known: written without a tree (writeCachedValue), or
  // settled from one (settleCell). A save may write a great many of them (every formula of a
  // sheet whose rows moved), so their bytes lie back to back in large blocks rather than in a
  // string each, and they are found by the source cell's index rather than in `edits_`.
  // Most of such a cell's bytes are its source's (the tag, the formula): only what follows the
  // first byte that differs is kept.
  struct WrittenCell {
    const char* rest = nullptr;  // the rest, in `writtenBlocks_`; empty, with `kept` 0, once the
    std::uint32_t restSize = 0;  // cell is edited as a tree
    std::uint32_t source = 0;    // index in layout_.cells
    std::uint32_t kept = 0;      // how many of the source cell's first bytes the new ones begin with
    // Settled from a tree: bytes that read as the source cell does, written in another style,
    // leave the source's own in place, as for a settled edit.
    bool fromTree = false;
    std::string_view text() const { return std::string_view(rest, restSize); }
  };
  // Keeps the new bytes of a source cell (not numbered) as a written cell.
  void keepWrittenCell(std::uint32_t source, std::string_view bytes, bool fromTree);
  void reserveWrittenCells();

  // The cached result a source cell holds, as its bytes give it, beside the one to be written.
  struct HeldResult {
    std::uint32_t index = 0;  // in layout_.cells
    std::string_view type;    // the raw `t`, "n" when absent
    std::string_view value;   // the raw first `v`
    std::optional<Value> cached;  // what would be written (cachedValueForSave)
    bool kept = false;        // writing it would leave the cell as it is
  };
  // For a source cell not yet asked for nor written, with plain `t` and `v`; else nothing.
  std::optional<HeldResult> heldResult(std::int64_t row, std::int64_t col, const Value& value,
                                      std::size_t& nextCell) const;

  // The written bytes of a source cell, when it has some.
  const WrittenCell* writtenCell(std::uint32_t source) const;
  // The whole new bytes of a written cell.
  std::string writtenText(const WrittenCell& written) const;
  // Forgets the written bytes of a source cell (it is edited as a tree from now on).
  void dropWrittenCell(std::uint32_t source);
  std::string_view keepWrittenText(std::string_view text);

  std::optional<std::uint32_t> sourceCell(std::int64_t row, std::int64_t col) const;
  // The same with a cursor of the caller's own (nextSourceCell_ is this one's).
  std::optional<std::uint32_t> sourceCell(std::int64_t row, std::int64_t col, std::size_t& nextCell) const;
  std::optional<std::uint32_t> sourceRow(std::int64_t number) const;
  pugi::xml_node newCell(std::int64_t row, std::int64_t col);
  std::string rowPrefix(std::int64_t number) const;

  // The start tag of a row with its attribute edits made, up to its closing ">" or "/>".
  std::string editedRowStartTag(const SheetDataLayout::Row& row) const;

  std::string part_;
  SheetDataLayout layout_;
  bool madeSheetData_ = false;
  bool readAgain_ = false;  // part_ is not the bytes given
  // Addressed cells and numbered rows by address (number), the last in document order winning.
  std::vector<std::uint32_t> cellOrder_;
  mutable std::size_t nextSourceCell_ = 0;  // in cellOrder_: where the next ask in order is found
  std::vector<std::uint32_t> rowOrder_;
  // The trees of the cells being edited. Parsed fragments keep their buffers in the document
  // until it is reset, so it is reset whenever no tree is left in it (`liveTrees_`).
  std::unique_ptr<pugi::xml_document> scratch_;
  std::size_t liveTrees_ = 0;
  pugi::xml_node addTree(pugi::xml_node tree);
  void dropTree(pugi::xml_node tree);
  std::string_view sourceBytes(std::int64_t source) const;
  // The edit of a cell about to be replaced, its element removed; end() when the cell has
  // neither an edit nor a source element.
  std::map<Address, CellEdit>::iterator clearedEdit(const Address& address);
  pugi::xml_node placeReplacement(const Address& address, std::map<Address, CellEdit>::iterator edit,
                                  pugi::xml_node cell);
  CachedValueScratch writingScratch_;  // writeCachedValue's own
  PlainMarkupTag formulaCellTag_;       // writeFormulaCell's own
  std::string formulaCellText_;
  std::string writing_;  // the cell being settled, reused
  std::map<Address, CellEdit> edits_;
  std::unique_ptr<pugi::xml_document> shell_;  // worksheetRoot()
  std::string shellAsRead_;                    // the tree as first written, before any edit
  std::map<std::int64_t, std::vector<std::pair<std::string, std::optional<std::string>>>> rowAttributes_;
  std::vector<WrittenCell> written_;
  std::vector<std::uint32_t> writtenIndex_;  // by source cell: 1 + index in written_, 0: none
  std::vector<std::unique_ptr<char[]>> writtenBlocks_;
  std::size_t writtenBlockUsed_ = 0;
  std::size_t writtenBlockSize_ = 0;
};

}  // namespace tarnell
