#include "package-writer/SheetDataLayout.h"

#include <algorithm>

#include "common/number_text.h"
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

void SheetDataLayout::addCell(Cell cell, const CellInner& inner) {
  if (cell.end - cell.begin > 0xFFFF) {
    cell.wide = true;
    wideCells.emplace_back(static_cast<std::uint32_t>(cells.size()), inner);
  } else {
    // Every inner offset lies in the element; an absent one (0) is told by the cell's flags.
    const auto relative = [&cell](Offset at) { return static_cast<std::uint16_t>(at == 0 ? 0 : at - cell.begin); };
    cell.innerFromBegin[0] = relative(inner.nameEnd);
    cell.innerFromBegin[1] = relative(inner.typeBegin);
    cell.innerFromBegin[2] = relative(inner.typeEnd);
    cell.innerFromBegin[3] = relative(inner.valueBegin);
    cell.innerFromBegin[4] = relative(inner.valueEnd);
    cell.innerFromBegin[5] = relative(inner.startTagEnd);
    cell.innerFromBegin[6] = relative(inner.typeAttributeBegin);
    cell.innerFromBegin[7] = relative(inner.formulaEnd);
    cell.innerFromBegin[8] = relative(inner.closeBegin);
  }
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

Outcome<SheetDataLayout> scanSheetDataLayout(std::string_view part) {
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

  SheetDataLayout::Row* row = nullptr;
  std::string decoded;  // an attribute value with references in it
  std::int64_t previousRow = 0;
  std::int64_t previousCol = -1;
  while (true) {
    const SheetDataScanner::Event event = scanner.next();
    if (event == SheetDataScanner::Event::Error)
      return FileError(std::string(kUnreadableXmlMessage) + scanner.error());
    if (event == SheetDataScanner::Event::End) break;
    switch (event) {
      case SheetDataScanner::Event::Row: {
        const ScannedRow& scanned = scanner.row();
        SheetDataLayout::Row& added = layout.rows.emplace_back();
        added.begin = static_cast<SheetDataLayout::Offset>(scanned.startTag.begin);
        added.nameEnd = added.begin + 1 + static_cast<SheetDataLayout::Offset>(scanned.name.size());
        added.selfClosing = scanned.selfClosed;
        added.close = static_cast<SheetDataLayout::Offset>(scanned.selfClosed ? scanned.startTag.end - 2 : 0);
        added.end = static_cast<SheetDataLayout::Offset>(scanned.startTag.end);
        added.startTagEnd = added.end;
        added.firstCell = static_cast<std::uint32_t>(layout.cells.size());
        const ScannedAttribute* r = findScannedAttribute(scanned.attributes, "r");
        std::optional<std::int64_t> number = scannedRowNumber(r);
        if (!number && previousRow < kMaxRows) {
          // A row without a usable number follows the one before it.
          number = previousRow + 1;
          added.numbered = true;
          if (r) {
            added.referenceBegin = layoutOffset(part, r->raw);
            added.referenceEnd = added.referenceBegin + static_cast<SheetDataLayout::Offset>(r->raw.size());
          }
        }
        if (number) {
          added.number = *number;
          previousRow = *number;
        }
        previousCol = -1;
        row = &added;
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
        layout.addCell(added, inner);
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
  const SheetDataBounds& bounds = scanner.bounds();
  layout.dataBegin = static_cast<SheetDataLayout::Offset>(bounds.startTag.begin);
  layout.dataNameEnd = layout.dataBegin + 1 + static_cast<SheetDataLayout::Offset>(
                                                  part.substr(layout.dataBegin + 1).find_first_of(" \t\r\n/>"));
  layout.dataSelfClosing = bounds.selfClosed;
  layout.dataClose = static_cast<SheetDataLayout::Offset>(bounds.selfClosed ? bounds.startTag.end - 2 : bounds.endTag.begin);
  layout.dataEnd = static_cast<SheetDataLayout::Offset>(bounds.element().end);
  return layout;
}

}  // namespace tarnell
