#include "package-writer/SheetDataLayout.h"

#include <algorithm>
#include <limits>

#include "common/number_text.h"
#include "common/thread_shares.h"
#include "model/Address.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

SheetDataLayout::Offset layoutOffset(std::string_view part, std::string_view inside) {
  return static_cast<SheetDataLayout::Offset>(inside.data() - part.data());
}

std::optional<std::int64_t> scannedRowNumber(const ScannedAttribute* r) {
  if (!r) return std::nullopt;
  const std::optional<long long> number = number_text::parse_integer(r->value());
  if (!number || *number < 1 || *number > kMaxRows) return std::nullopt;
  return *number;
}

// How many start tags of unprefixed `row` and `c` elements the part holds: enough room for the
// layout's rows and cells, found before the scan so that their vectors never grow (a growing
// vector briefly holds its old and new storage). Prefixed names are not counted; their vectors
// grow as needed.
struct StartTagCounts {
  std::size_t rows = 0;
  std::size_t cells = 0;
};

StartTagCounts rowAndCellTagCounts(std::string_view part) {
  const auto endsName = [](char c) { return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r'; };
  StartTagCounts counts;
  const std::size_t size = part.size();
  for (std::size_t at = part.find('<'); at != std::string_view::npos; at = part.find('<', at + 1)) {
    if (at + 2 < size && part[at + 1] == 'c' && endsName(part[at + 2])) {
      ++counts.cells;
    } else if (at + 4 < size && part[at + 1] == 'r' && part[at + 2] == 'o' && part[at + 3] == 'w' &&
               endsName(part[at + 4])) {
      ++counts.rows;
    }
  }
  return counts;
}

}  // namespace

// The whole point of the relative offsets: a cell in 36 bytes rather than 56.
static_assert(sizeof(SheetDataLayout::Cell) <= 36);

namespace {

// Puts a cell's inner offsets in it, relative to its start; true for a wide cell, whose offsets
// are kept aside instead.
bool packInner(SheetDataLayout::Cell& cell, const SheetDataLayout::CellInner& inner) {
  if (cell.end - cell.begin > 0xFFFF) {
    cell.wide = true;
    return true;
  }
  // Every inner offset lies in the element; an absent one (0) is told by the cell's flags.
  const auto relative = [&cell](SheetDataLayout::Offset at) {
    return static_cast<std::uint16_t>(at == 0 ? 0 : at - cell.begin);
  };
  cell.innerFromBegin[0] = relative(inner.nameEnd);
  cell.innerFromBegin[1] = relative(inner.typeBegin);
  cell.innerFromBegin[2] = relative(inner.typeEnd);
  cell.innerFromBegin[3] = relative(inner.valueBegin);
  cell.innerFromBegin[4] = relative(inner.valueEnd);
  cell.innerFromBegin[5] = relative(inner.startTagEnd);
  cell.innerFromBegin[6] = relative(inner.typeAttributeBegin);
  cell.innerFromBegin[7] = relative(inner.formulaEnd);
  cell.innerFromBegin[8] = relative(inner.closeBegin);
  return false;
}

}  // namespace

void SheetDataLayout::addCell(Cell cell, const CellInner& inner) {
  if (packInner(cell, inner)) wideCells.emplace_back(static_cast<std::uint32_t>(cells.size()), inner);
  cells.push_back(cell);
}

SheetDataLayout::CellInner SheetDataLayout::inner(const Cell& cell) const {
  if (cell.wide) {
    const auto index = static_cast<std::uint32_t>(&cell - cells.data());
    const auto found = std::lower_bound(wideCells.begin(), wideCells.end(), index,
                                        [](const auto& entry, std::uint32_t at) { return entry.first < at; });
    return found->second;
  }
  const auto absolute = [&cell](std::uint16_t at, bool present) { return present ? cell.begin + at : Offset{0}; };
  CellInner inner;
  inner.nameEnd = absolute(cell.innerFromBegin[0], true);
  inner.typeBegin = absolute(cell.innerFromBegin[1], cell.hasType);
  inner.typeEnd = absolute(cell.innerFromBegin[2], cell.hasType);
  inner.valueBegin = absolute(cell.innerFromBegin[3], cell.hasValue);
  inner.valueEnd = absolute(cell.innerFromBegin[4], cell.hasValue);
  inner.startTagEnd = absolute(cell.innerFromBegin[5], true);
  inner.typeAttributeBegin = absolute(cell.innerFromBegin[6], cell.hasType);
  inner.formulaEnd = absolute(cell.innerFromBegin[7], cell.plainFormula);
  inner.closeBegin = absolute(cell.innerFromBegin[8], cell.plainFormula);
  return inner;
}

namespace {

// Where the layout of a stretch of rows goes: `rows` and `cells` grow by push_back (the one
// pass), or are written in place from given indexes (a share, in the room counted for it).
struct LayoutSink {
  explicit LayoutSink(SheetDataLayout& into) : layout(into) {}
  SheetDataLayout& layout;
  // For a share: where its rows and cells go, and how many it may write.
  std::size_t rowAt = 0, rowEnd = 0, cellAt = 0, cellEnd = 0;
  bool inPlace = false;
  std::vector<std::pair<std::uint32_t, SheetDataLayout::CellInner>> wide;  // a share's wide cells

  std::uint32_t cellIndex() const {
    return static_cast<std::uint32_t>(inPlace ? cellAt : layout.cells.size());
  }
  SheetDataLayout::Row* newRow() {
    if (!inPlace) return &layout.rows.emplace_back();
    if (rowAt == rowEnd) return nullptr;
    return &layout.rows[rowAt++];
  }
  bool addCell(SheetDataLayout::Cell cell, const SheetDataLayout::CellInner& inner) {
    if (!inPlace) {
      layout.addCell(cell, inner);
      return true;
    }
    if (cellAt == cellEnd) return false;
    if (packInner(cell, inner)) wide.emplace_back(static_cast<std::uint32_t>(cellAt), inner);
    layout.cells[cellAt++] = cell;
    return true;
  }
};

// How a stretch of rows ended.
enum class LaidOut { End, Stop, Error, Declined };

// Lays out the rows and cells `scanner` gives until the end of sheetData or, for a share, the
// first row starting at or after `stop` (LaidOut::Stop when it starts exactly there, else
// Declined). A share's first row must carry its own number (`ownFirstNumber`): it cannot follow
// the rows before it.
LaidOut layOutRows(std::string_view part, SheetDataScanner& scanner, LayoutSink& sink, std::size_t stop,
                   bool ownFirstNumber) {
  SheetDataLayout::Row* row = nullptr;
  std::string decoded;  // an attribute value with references in it
  std::int64_t previousRow = 0;
  std::int64_t previousCol = -1;
  bool firstRow = true;
  while (true) {
    const SheetDataScanner::Event event = scanner.next();
    if (event == SheetDataScanner::Event::Error) return LaidOut::Error;
    if (event == SheetDataScanner::Event::End) return LaidOut::End;
    switch (event) {
      case SheetDataScanner::Event::Row: {
        const ScannedRow& scanned = scanner.row();
        if (scanned.startTag.begin >= stop) return scanned.startTag.begin == stop ? LaidOut::Stop : LaidOut::Declined;
        const ScannedAttribute* r = findScannedAttribute(scanned.attributes, "r");
        std::optional<std::int64_t> number = scannedRowNumber(r);
        if (firstRow && ownFirstNumber && !number) return LaidOut::Declined;
        firstRow = false;
        SheetDataLayout::Row* added = sink.newRow();
        if (!added) return LaidOut::Declined;
        added->begin = static_cast<SheetDataLayout::Offset>(scanned.startTag.begin);
        added->nameEnd = added->begin + 1 + static_cast<SheetDataLayout::Offset>(scanned.name.size());
        added->selfClosing = scanned.selfClosed;
        added->close = static_cast<SheetDataLayout::Offset>(scanned.selfClosed ? scanned.startTag.end - 2 : 0);
        added->end = static_cast<SheetDataLayout::Offset>(scanned.startTag.end);
        added->startTagEnd = added->end;
        added->firstCell = sink.cellIndex();
        if (!number && previousRow < kMaxRows) {
          // A row without a usable number follows the one before it.
          number = previousRow + 1;
          added->numbered = true;
          if (r) {
            added->referenceBegin = layoutOffset(part, r->raw);
            added->referenceEnd = added->referenceBegin + static_cast<SheetDataLayout::Offset>(r->raw.size());
          }
        }
        if (number) {
          added->number = *number;
          previousRow = *number;
        }
        previousCol = -1;
        row = added;
        break;
      }
      case SheetDataScanner::Event::Cell: {
        const ScannedCell& scanned = scanner.cell();
        SheetDataLayout::Cell added;
        SheetDataLayout::CellInner inner;
        added.begin = static_cast<SheetDataLayout::Offset>(scanned.element.begin);
        inner.nameEnd = added.begin + 1 + static_cast<SheetDataLayout::Offset>(scanned.name.size());
        added.end = static_cast<SheetDataLayout::Offset>(scanned.element.end);
        std::optional<Address> address;
        if (scanned.r) address = parseAddress(xmlAttributeValueView(*scanned.r, decoded));
        if (!address && !scanned.r && row && row->number > 0 && previousCol + 1 < kMaxColumns) {
          address = Address{row->number - 1, previousCol + 1};
          added.numbered = true;
        }
        if (address) {
          added.row = static_cast<std::int32_t>(address->row);
          added.col = static_cast<std::int32_t>(address->col);
          previousCol = address->col;
        }
        if (scanned.t) {
          added.hasType = true;
          inner.typeBegin = layoutOffset(part, *scanned.t);
          inner.typeEnd = inner.typeBegin + static_cast<SheetDataLayout::Offset>(scanned.t->size());
        }
        if (const ScannedChild* value = scanned.value()) {
          added.hasValue = true;
          inner.valueBegin = static_cast<SheetDataLayout::Offset>(value->content.begin);
          inner.valueEnd = static_cast<SheetDataLayout::Offset>(value->content.end);
        }
        added.hasInline = scanned.inlineString() != nullptr;
        inner.startTagEnd = static_cast<SheetDataLayout::Offset>(scanned.startTag.end);
        if (scanned.t) {
          const ScannedAttribute* type = findScannedAttribute(scanned.attributes, "t");
          std::size_t from = static_cast<std::size_t>(type->name.data() - part.data());
          while (from > 0 && (part[from - 1] == ' ' || part[from - 1] == '\t' || part[from - 1] == '\n' || part[from - 1] == '\r'))
            --from;
          inner.typeAttributeBegin = static_cast<SheetDataLayout::Offset>(from);
        }
        const std::vector<ScannedChild>& children = scanned.children;
        if (!scanned.selfClosed && scanned.formulaChild == 0 && (children.size() == 1 || scanned.valueChild == 1) &&
            children.size() <= 2 && children.front().element.begin == scanned.startTag.end &&
            (children.size() == 1 || children[0].element.end == children[1].element.begin)) {
          const std::size_t close = part.rfind("</", scanned.element.end - 1);
          if (close == children.back().element.end) {
            added.plainFormula = true;
            inner.formulaEnd = static_cast<SheetDataLayout::Offset>(children[0].element.end);
            inner.closeBegin = static_cast<SheetDataLayout::Offset>(close);
          }
        }
        if (!sink.addCell(added, inner)) return LaidOut::Declined;
        if (row) ++row->cellCount;
        break;
      }
      case SheetDataScanner::Event::Other:
        // Where a cell goes in a row that has other children but no cells.
        if (row && scanner.otherInRow() && row->cellCount == 0 && row->firstChild == 0)
          row->firstChild = static_cast<SheetDataLayout::Offset>(scanner.other().element.begin);
        break;
      case SheetDataScanner::Event::RowEnd:
        if (row) {
          const ScannedRow& scanned = scanner.row();
          row->end = static_cast<SheetDataLayout::Offset>(scanned.element.end);
          if (!row->selfClosing)
            row->close = static_cast<SheetDataLayout::Offset>(part.rfind("</", scanned.element.end - 1));
          if (row->firstChild == 0) row->firstChild = row->close;
        }
        row = nullptr;
        break;
      default:
        break;
    }
  }
}

void setDataBounds(std::string_view part, const SheetDataBounds& bounds, SheetDataLayout& layout) {
  layout.dataBegin = static_cast<SheetDataLayout::Offset>(bounds.startTag.begin);
  layout.dataNameEnd = layout.dataBegin + 1 + static_cast<SheetDataLayout::Offset>(
                                                  part.substr(layout.dataBegin + 1).find_first_of(" \t\r\n/>"));
  layout.dataSelfClosing = bounds.selfClosed;
  layout.dataClose = static_cast<SheetDataLayout::Offset>(bounds.selfClosed ? bounds.startTag.end - 2 : bounds.endTag.begin);
  layout.dataEnd = static_cast<SheetDataLayout::Offset>(bounds.element().end);
}

// A sheetData of this many bytes is laid out in shares side by side.
constexpr std::size_t kLayoutSharedBytes = std::size_t(1) << 20;
constexpr unsigned kLayoutMostShares = 8;

// One share of the rows: from `begin` (a row start, or sheetData's start for the first) to the
// row starting at `stop`, laid out in the room counted for it.
struct LayoutShare {
  std::size_t begin = 0;
  std::size_t stop = std::string_view::npos;
  StartTagCounts counted;  // the start tags in [begin, stop): its room
  std::size_t rowBase = 0, cellBase = 0;
  std::size_t rowsLaid = 0, cellsLaid = 0;
  std::vector<std::pair<std::uint32_t, SheetDataLayout::CellInner>> wide;
  std::optional<SheetDataBounds> reached;  // the last share's, at the end of sheetData
  bool done = false;
};

// The layout of a large part laid out in shares on several threads, exactly as the one pass
// lays it out; nothing when the part is small, the machine has one thread, or anything a share
// cannot settle alone (a place between shares not confirmed, a share's first row without its own
// number, more rows or cells than counted, any fault): the one pass then lays it out and meets
// the fault as it always has.
std::optional<SheetDataLayout> layOutInShares(std::string_view part) {
  if (part.size() >= std::numeric_limits<SheetDataLayout::Offset>::max()) return std::nullopt;
  SheetDataLayoutSharing& sharing = sheetDataLayoutSharing();
  const unsigned chosen = sharing.shares.load();
  const unsigned count = chosen != 0 ? (part.size() >= sharing.fromBytes.load() ? chosen : 1u)
                                     : threadShareCount(part.size(), kLayoutSharedBytes, kLayoutMostShares);
  if (count < 2) return std::nullopt;
  SheetDataScanner started(part);
  if (!started.start() || started.bounds().selfClosed) return std::nullopt;
  const XmlByteRange content{started.bounds().startTag.end, part.size()};
  std::vector<std::size_t> splits;
  for (unsigned share = 1; share < count; ++share) splits.push_back(content.begin + content.size() / count * share);
  const std::optional<std::vector<std::size_t>> starts = sheetDataRowStarts(part, content, splits);
  if (!starts) return std::nullopt;

  std::vector<LayoutShare> shares(count);
  for (unsigned index = 0; index < count; ++index) {
    shares[index].begin = index == 0 ? content.begin : (*starts)[index - 1];
    shares[index].stop = index + 1 < count ? (*starts)[index] : part.size();
  }
  // First each share counts the start tags in its bytes, the room it lays out in; the room of all
  // is then made at once, so that no vector grows (or is copied whole) while the shares fill it.
  runInThreadShares(count, [&](unsigned index, bool) {
    LayoutShare& share = shares[index];
    share.counted = rowAndCellTagCounts(part.substr(share.begin, share.stop - share.begin));
  });
  SheetDataLayout layout;
  layout.rootIsWorksheet = xmlLocalName(started.rootName()) == "worksheet";
  layout.hasSheetData = true;
  std::size_t rows = 0, cells = 0;
  for (LayoutShare& share : shares) {
    share.rowBase = rows;
    share.cellBase = cells;
    rows += share.counted.rows;
    cells += share.counted.cells;
  }
  layout.rows.resize(rows);
  layout.cells.resize(cells);
  runInThreadShares(count, [&](unsigned index, bool) {
    LayoutShare& share = shares[index];
    try {
      SheetDataScanner scanner = started;
      if (index > 0) scanner.continueFrom(started, share.begin);
      LayoutSink sink(layout);
      sink.inPlace = true;
      sink.rowAt = share.rowBase;
      sink.rowEnd = share.rowBase + share.counted.rows;
      sink.cellAt = share.cellBase;
      sink.cellEnd = share.cellBase + share.counted.cells;
      const bool isLast = index + 1 == count;
      const LaidOut ended = layOutRows(part, scanner, sink, isLast ? std::string_view::npos : share.stop, index > 0);
      share.rowsLaid = sink.rowAt - share.rowBase;
      share.cellsLaid = sink.cellAt - share.cellBase;
      share.wide = std::move(sink.wide);
      if (isLast && ended == LaidOut::End) share.reached = scanner.bounds();
      share.done = isLast ? ended == LaidOut::End : ended == LaidOut::Stop;
    } catch (...) {
      share.done = false;  // the one pass meets the same failure and reports it
    }
  });
  for (const LayoutShare& share : shares)
    if (!share.done) return std::nullopt;

  // The room counted can hold more than was laid out (a tag's text in a comment): the rows and
  // cells close up, each row's first cell and each wide cell moved with them.
  std::size_t rowOut = 0, cellOut = 0;
  for (LayoutShare& share : shares) {
    const auto moved = static_cast<std::int64_t>(cellOut) - static_cast<std::int64_t>(share.cellBase);
    for (std::size_t i = 0; i < share.rowsLaid; ++i) {
      SheetDataLayout::Row& row = layout.rows[share.rowBase + i];
      row.firstCell = static_cast<std::uint32_t>(static_cast<std::int64_t>(row.firstCell) + moved);
      if (rowOut != share.rowBase + i) layout.rows[rowOut] = row;
      ++rowOut;
    }
    if (cellOut != share.cellBase)
      std::copy(layout.cells.begin() + static_cast<std::ptrdiff_t>(share.cellBase),
                layout.cells.begin() + static_cast<std::ptrdiff_t>(share.cellBase + share.cellsLaid),
                layout.cells.begin() + static_cast<std::ptrdiff_t>(cellOut));
    for (auto& [index, inner] : share.wide)
      layout.wideCells.emplace_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(index) + moved), inner);
    cellOut += share.cellsLaid;
  }
  layout.rows.resize(rowOut);
  layout.cells.resize(cellOut);
  setDataBounds(part, *shares.back().reached, layout);
  sharing.layouts.fetch_add(1);
  return layout;
}

}  // namespace

SheetDataLayoutSharing& sheetDataLayoutSharing() {
  static SheetDataLayoutSharing setting;
  return setting;
}

Outcome<SheetDataLayout> scanSheetDataLayout(std::string_view part) {
  if (std::optional<SheetDataLayout> shared = layOutInShares(part)) return std::move(*shared);
  SheetDataLayout layout;
  const StartTagCounts counts = rowAndCellTagCounts(part);
  layout.rows.reserve(counts.rows);
  layout.cells.reserve(counts.cells);
  SheetDataScanner scanner(part);
  const bool started = scanner.start();
  layout.rootIsWorksheet = xmlLocalName(scanner.rootName()) == "worksheet";
  if (!started) {
    if (!scanner.found() && !scanner.rootName().empty()) return layout;  // a root without sheetData
    return FileError(std::string(kUnreadableXmlMessage) + scanner.error());
  }
  layout.hasSheetData = true;
  LayoutSink sink(layout);
  if (layOutRows(part, scanner, sink, std::string_view::npos, false) == LaidOut::Error)
    return FileError(std::string(kUnreadableXmlMessage) + scanner.error());
  setDataBounds(part, scanner.bounds(), layout);
  return layout;
}

}  // namespace tarnell
