#include "package-writer/SheetData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <tuple>
#include <utility>

#include "common/number_text.h"
#include "package-writer/CellValueXml.h"
#include "package-reader/WorkbookPart.h"
#include "package-writer/PartAccess.h"
#include "package/PackageText.h"
#include "package-reader/SheetCells.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

std::string cellReference(std::int64_t row, std::int64_t col) { return columnLetters(col) + std::to_string(row + 1); }

void setReference(pugi::xml_node node, const std::string& text) {
  pugi::xml_attribute r = node.attribute("r");
  if (!r) r = node.prepend_attribute("r");
  r.set_value(text.c_str());
}

}  // namespace

namespace {

using Offset = SheetDataLayout::Offset;

// How many first bytes of a cell's new text `bytes` are its source's own (`own`) and kept in
// place; at least the source's last byte is replaced, so the splice always replaces and never
// becomes an insertion at the cell's end.
std::uint32_t sheetDataKeptPrefix(std::string_view bytes, std::string_view own) {
  const std::size_t same =
      static_cast<std::size_t>(std::mismatch(bytes.begin(), bytes.end(), own.begin(), own.end()).first - bytes.begin());
  return static_cast<std::uint32_t>(std::min(same, own.empty() ? 0 : own.size() - 1));
}

std::string qualifiedPrefix(std::string_view qualifiedName) {
  const std::string_view prefix = xmlPrefix(qualifiedName);
  return prefix.empty() ? std::string() : std::string(prefix) + ':';
}

// Whether a value's text is written as it is, both by the text encoding and by the tree: not
// empty, and only letters, digits and the marks of numbers and error codes.
bool writtenAsItIs(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' ||
           c == '+' || c == '#' || c == '/' || c == '!' || c == '?';
  });
}

// The bytes of `t` or `v` as a parsed tree would give them: only plain text qualifies.
bool plainValueBytes(std::string_view text) { return text.find_first_of("&<\r") == std::string_view::npos; }
bool plainAttributeBytes(std::string_view text) { return text.find_first_of("&<\t\n\r") == std::string_view::npos; }

}  // namespace

ExcelSheetData::ExcelSheetData(std::string part)
    : part_(std::move(part)), scratch_(std::make_unique<pugi::xml_document>()) {
  if (!isPlainUtf8Part(part_)) {
    // Rare: the part is read as the parser reads it and then edited as UTF-8 text.
    const XmlDocument document = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(part_.data()), part_.size()));
    part_ = serializeDocument(document.document());
    readAgain_ = true;
  }
  layout_ = orThrow(scanSheetDataLayout(part_));
  if (layout_.rootIsWorksheet && !layout_.hasSheetData) {
    // A worksheet without sheetData is small: it gains an empty one where the schema puts it.
    XmlDocument document = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(part_.data()), part_.size()));
    insertChildInSchemaOrder(document.root(), "sheetData", worksheetChildOrder());
    part_ = serializeDocument(document.document());
    layout_ = orThrow(scanSheetDataLayout(part_));
    madeSheetData_ = true;
    readAgain_ = true;
  }
  cellOrder_.reserve(layout_.cells.size());
  for (std::uint32_t i = 0; i < layout_.cells.size(); ++i)
    if (layout_.cells[i].row >= 0) cellOrder_.push_back(i);
  const auto cellBefore = [this](std::uint32_t a, std::uint32_t b) {
    const SheetDataLayout::Cell& x = layout_.cells[a];
    const SheetDataLayout::Cell& y = layout_.cells[b];
    return std::tie(x.row, x.col, a) < std::tie(y.row, y.col, b);
  };
  // Packages list cells in order; only an unordered one pays for the sort.
  if (!std::is_sorted(cellOrder_.begin(), cellOrder_.end(), cellBefore))
    std::sort(cellOrder_.begin(), cellOrder_.end(), cellBefore);
  for (std::uint32_t i = 0; i < layout_.rows.size(); ++i)
    if (layout_.rows[i].number > 0) rowOrder_.push_back(i);
  const auto rowBefore = [this](std::uint32_t a, std::uint32_t b) {
    return std::tie(layout_.rows[a].number, a) < std::tie(layout_.rows[b].number, b);
  };
  if (!std::is_sorted(rowOrder_.begin(), rowOrder_.end(), rowBefore))
    std::sort(rowOrder_.begin(), rowOrder_.end(), rowBefore);
}

std::optional<std::uint32_t> ExcelSheetData::sourceCell(std::int64_t row, std::int64_t col) const {
  return sourceCell(row, col, nextSourceCell_);
}

std::optional<std::uint32_t> ExcelSheetData::sourceCell(std::int64_t row, std::int64_t col, std::size_t& nextCell) const {
  // A save asks for cells mostly in address order: the one after the last found comes first,
  // unless a cell of the same address follows it (the last of those is the one that counts).
  const auto isAt = [&](std::size_t order) {
    const SheetDataLayout::Cell& cell = layout_.cells[cellOrder_[order]];
    return cell.row == row && cell.col == col;
  };
  if (const std::size_t next = nextCell;
      next < cellOrder_.size() && isAt(next) && (next + 1 == cellOrder_.size() || !isAt(next + 1))) {
    nextCell = next + 1;
    return cellOrder_[next];
  }
  // Or a few cells further on: a save that asks only for the formulas of a sheet passes over its
  // constants, a handful at a time, between one and the next. Only once the cell there lies
  // before the one wanted do the cells before it, in address order, too.
  const Address wanted{row, col};
  const auto addressAt = [&](std::size_t order) {
    const SheetDataLayout::Cell& cell = layout_.cells[cellOrder_[order]];
    return Address{cell.row, cell.col};
  };
  constexpr std::size_t kNearbyCells = 8;
  if (std::size_t at = nextCell; at < cellOrder_.size() && addressAt(at) < wanted) {
    const std::size_t last = std::min(cellOrder_.size(), at + kNearbyCells);
    while (at < last && addressAt(at) < wanted) ++at;
    if (at < last) {
      if (addressAt(at) != wanted) return std::nullopt;
      while (at + 1 < cellOrder_.size() && addressAt(at + 1) == wanted) ++at;
      nextCell = at + 1;
      return cellOrder_[at];
    }
  }
  const auto after = std::upper_bound(cellOrder_.begin(), cellOrder_.end(), Address{row, col},
                                      [this](const Address& address, std::uint32_t index) {
                                        const SheetDataLayout::Cell& cell = layout_.cells[index];
                                        return address < Address{cell.row, cell.col};
                                      });
  if (after == cellOrder_.begin()) return std::nullopt;
  const SheetDataLayout::Cell& cell = layout_.cells[*(after - 1)];
  if (cell.row != row || cell.col != col) return std::nullopt;
  nextCell = static_cast<std::size_t>(after - cellOrder_.begin());
  return *(after - 1);
}

std::optional<std::uint32_t> ExcelSheetData::sourceRow(std::int64_t number) const {
  const auto after = std::upper_bound(rowOrder_.begin(), rowOrder_.end(), number,
                                      [this](std::int64_t n, std::uint32_t index) { return n < layout_.rows[index].number; });
  if (after == rowOrder_.begin() || layout_.rows[*(after - 1)].number != number) return std::nullopt;
  return *(after - 1);
}

std::string ExcelSheetData::rowPrefix(std::int64_t number) const {
  if (const std::optional<std::uint32_t> row = sourceRow(number)) {
    const SheetDataLayout::Row& source = layout_.rows[*row];
    return qualifiedPrefix(SheetDataLayout::nameAt(part_, source.begin, source.nameEnd));
  }
  return qualifiedPrefix(SheetDataLayout::nameAt(part_, layout_.dataBegin, layout_.dataNameEnd));
}

const ExcelSheetData::WrittenCell* ExcelSheetData::writtenCell(std::uint32_t source) const {
  if (source >= writtenIndex_.size() || writtenIndex_[source] == 0) return nullptr;
  return &written_[writtenIndex_[source] - 1];
}

std::string ExcelSheetData::writtenText(const WrittenCell& written) const {
  const SheetDataLayout::Cell& source = layout_.cells[written.source];
  return std::string(std::string_view(part_).substr(source.begin, written.kept)).append(written.text());
}

void ExcelSheetData::dropWrittenCell(std::uint32_t source) {
  if (source >= writtenIndex_.size() || writtenIndex_[source] == 0) return;
  written_[writtenIndex_[source] - 1].rest = nullptr;
  written_[writtenIndex_[source] - 1].restSize = 0;
  written_[writtenIndex_[source] - 1].kept = 0;
  writtenIndex_[source] = 0;
}

std::string_view ExcelSheetData::keepWrittenText(std::string_view text) {
  // Blocks are never moved or grown, so the views into them stay valid.
  constexpr std::size_t kWrittenBlockSize = std::size_t(1) << 20;
  if (writtenBlocks_.empty() || writtenBlockSize_ - writtenBlockUsed_ < text.size()) {
    writtenBlockSize_ = std::max(kWrittenBlockSize, text.size());
    // Left unfilled: only what is copied in is ever read, and the pages of a block are touched
    // only as far as it is used.
    writtenBlocks_.push_back(std::make_unique_for_overwrite<char[]>(writtenBlockSize_));
    writtenBlockUsed_ = 0;
  }
  char* at = writtenBlocks_.back().get() + writtenBlockUsed_;
  std::copy(text.begin(), text.end(), at);
  writtenBlockUsed_ += text.size();
  return std::string_view(at, text.size());
}

pugi::xml_node ExcelSheetData::addTree(pugi::xml_node tree) {
  ++liveTrees_;
  return tree;
}

void ExcelSheetData::dropTree(pugi::xml_node tree) {
  scratch_->remove_child(tree);
  // The document frees its parsed buffers only when reset: with no tree left, it is.
  if (--liveTrees_ == 0) scratch_->reset();
}

std::string_view ExcelSheetData::sourceBytes(std::int64_t source) const {
  const SheetDataLayout::Cell& cell = layout_.cells[static_cast<std::size_t>(source)];
  return std::string_view(part_).substr(cell.begin, cell.end - cell.begin);
}

pugi::xml_node ExcelSheetData::newCell(std::int64_t row, std::int64_t col) {
  pugi::xml_node cell = addTree(scratch_->append_child((rowPrefix(row + 1) + "c").c_str()));
  cell.append_attribute("r").set_value(cellReference(row, col).c_str());
  return cell;
}

pugi::xml_node ExcelSheetData::cellElement(std::int64_t row, std::int64_t col, bool create) {
  const Address address{row, col};
  if (const auto found = edits_.find(address); found != edits_.end()) {
    CellEdit& edit = found->second;
    if (edit.settled()) {
      // Settled as text: read back from it, or from the source's bytes it equals.
      const bool asSource = edit.asSource;
      edit.element = addTree(orThrow(appendXmlFragment(*scratch_, asSource ? sourceBytes(edit.source) : edit.text)));
      if (asSource && layout_.cells[static_cast<std::size_t>(edit.source)].numbered)
        setReference(edit.element, cellReference(row, col));
      edit.text = {};
      edit.asSource = false;
      return edit.element;
    }
    if (edit.element || !create) return edit.element;
    edit.element = newCell(row, col);
    return edit.element;
  }
  if (const std::optional<std::uint32_t> index = sourceCell(row, col)) {
    const SheetDataLayout::Cell& source = layout_.cells[*index];
    pugi::xml_node cell;
    if (const WrittenCell* written = writtenCell(*index)) {
      // Written as bytes so far: from here on it is edited as a tree.
      cell = addTree(orThrow(appendXmlFragment(*scratch_, writtenText(*written))));
      dropWrittenCell(*index);
    } else {
      cell = addTree(orThrow(appendXmlFragment(*scratch_, std::string_view(part_).substr(source.begin, source.end - source.begin))));
      if (source.numbered) setReference(cell, cellReference(row, col));
    }
    edits_.emplace(address, CellEdit{cell, *index});
    return cell;
  }
  if (!create) return {};
  pugi::xml_node cell = newCell(row, col);
  edits_.emplace(address, CellEdit{cell, -1});
  return cell;
}

std::map<Address, ExcelSheetData::CellEdit>::iterator ExcelSheetData::clearedEdit(const Address& address) {
  auto found = edits_.find(address);
  if (found != edits_.end()) {
    if (found->second.element) dropTree(found->second.element);
    found->second = CellEdit{{}, found->second.source};
  } else if (const std::optional<std::uint32_t> index = sourceCell(address.row, address.col)) {
    dropWrittenCell(*index);
    found = edits_.emplace(address, CellEdit{{}, *index}).first;
  }
  return found;
}

pugi::xml_node ExcelSheetData::placeReplacement(const Address& address, std::map<Address, CellEdit>::iterator edit,
                                                pugi::xml_node cell) {
  setReference(cell, cellReference(address.row, address.col));
  if (edit == edits_.end()) edits_.emplace(address, CellEdit{cell, -1});
  else edit->second.element = cell;
  return cell;
}

pugi::xml_node ExcelSheetData::replaceCellElement(std::int64_t row, std::int64_t col, pugi::xml_node replacement) {
  const Address address{row, col};
  const auto edit = clearedEdit(address);
  if (!replacement) return {};
  return placeReplacement(address, edit, addTree(scratch_->append_copy(replacement)));
}

pugi::xml_node ExcelSheetData::replaceCellElement(std::int64_t row, std::int64_t col, std::string_view replacement) {
  const Address address{row, col};
  const auto edit = clearedEdit(address);
  return placeReplacement(address, edit, addTree(orThrow(appendXmlFragment(*scratch_, replacement))));
}

void ExcelSheetData::settleCell(std::int64_t row, std::int64_t col) {
  const auto found = edits_.find(Address{row, col});
  if (found == edits_.end() || !found->second.element) return;
  CellEdit& edit = found->second;
  std::string& text = writing_;
  text = serializeElement(edit.element);
  if (text.find('\r') != std::string::npos) return;
  dropTree(edit.element);
  edit.element = {};
  if (edit.source >= 0) {
    // A source cell needs no edit once settled: its own bytes, or new ones held as a written
    // cell (only what follows its source's first bytes), stand for it. A save that moves every
    // formula of a large sheet would otherwise hold an edit and a whole text for each.
    const auto source = static_cast<std::uint32_t>(edit.source);
    if (text == sourceBytes(edit.source)) {
      edits_.erase(found);
      return;
    }
    if (!layout_.cells[source].numbered) {
      edits_.erase(found);
      keepWrittenCell(source, text, true);
      return;
    }
  }
  edit.text = keepWrittenText(text);
}

void ExcelSheetData::reserveWrittenCells() {
  if (!writtenIndex_.empty()) return;
  writtenIndex_.resize(layout_.cells.size());
  // Sized once for every cell that can be written this way: grown by doubling, the list of
  // a large sheet would stand at up to twice its size beside the freed smaller ones.
  written_.reserve(static_cast<std::size_t>(std::count_if(layout_.cells.begin(), layout_.cells.end(), [](const SheetDataLayout::Cell& c) {
    return c.plainFormula && !c.numbered;
  })));
}

void ExcelSheetData::keepWrittenCell(std::uint32_t source, std::string_view bytes, bool fromTree) {
  reserveWrittenCells();
  std::uint32_t kept = 0;
  if (fromTree) {
    kept = sheetDataKeptPrefix(bytes, sourceBytes(source));
    bytes.remove_prefix(kept);
  }
  const std::string_view rest = keepWrittenText(bytes);
  dropWrittenCell(source);
  written_.push_back({rest.data(), static_cast<std::uint32_t>(rest.size()), source, kept, fromTree});
  writtenIndex_[source] = static_cast<std::uint32_t>(written_.size());
}

std::optional<ExcelSheetData::HeldResult> ExcelSheetData::heldResult(std::int64_t row, std::int64_t col,
                                                                    const Value& value, std::size_t& nextCell) const {
  if (edits_.count(Address{row, col})) return std::nullopt;
  const std::optional<std::uint32_t> index = sourceCell(row, col, nextCell);
  if (!index || writtenCell(*index)) return std::nullopt;
  const SheetDataLayout::Cell& cell = layout_.cells[*index];
  const SheetDataLayout::CellInner inner = layout_.inner(cell);
  const std::string_view part(part_);
  HeldResult held{*index, cell.hasType ? part.substr(inner.typeBegin, inner.typeEnd - inner.typeBegin) : "n",
                  part.substr(inner.valueBegin, inner.valueEnd - inner.valueBegin), cachedValueForSave(value), false};
  if (!plainAttributeBytes(held.type) || !plainValueBytes(held.value)) return std::nullopt;
  held.kept = held.cached ? storedCachedValue(held.type, cell.hasValue, held.value, cell.hasInline) == held.cached
                          : !cell.hasType && !cell.hasValue && !cell.hasInline;
  return held;
}

bool ExcelSheetData::holdsUntouchedCell(std::int64_t row, std::int64_t col) const {
  if (edits_.count(Address{row, col})) return false;
  const std::optional<std::uint32_t> index = sourceCell(row, col);
  return index && !writtenCell(*index) && !layout_.cells[*index].numbered;
}

bool ExcelSheetData::keepsCachedValue(std::int64_t row, std::int64_t col, const Value& value) const {
  const std::optional<HeldResult> held = heldResult(row, col, value, nextSourceCell_);
  return held && held->kept;
}

ExcelSheetData::PreparedCachedValue ExcelSheetData::prepareCachedValue(std::int64_t row, std::int64_t col,
                                                                      const Value& value,
                                                                      CachedValueScratch& scratch) const {
  PreparedCachedValue prepared;
  const std::optional<HeldResult> held = heldResult(row, col, value, scratch.nextCell);
  if (!held) return prepared;
  prepared.index = held->index;
  // As setCachedCellValue: a result equal to the one held keeps the bytes; otherwise `t` and
  // `v` go and the new ones follow, `t` after the other attributes and `v` after the `f`.
  if (held->kept) {
    prepared.effect = PreparedCachedValue::Effect::Kept;
    return prepared;
  }
  const SheetDataLayout::Cell& cell = layout_.cells[held->index];
  if (!cell.plainFormula || cell.numbered) return prepared;
  const SheetDataLayout::CellInner inner = layout_.inner(cell);
  const std::string_view part(part_);
  const std::optional<Value>& cached = held->cached;
  std::string& text = scratch.text;
  text.assign(part.substr(cell.begin, (cell.hasType ? inner.typeAttributeBegin : inner.startTagEnd - 1) - cell.begin));
  if (cell.hasType) text.append(part.substr(inner.typeEnd + 1, inner.startTagEnd - 1 - (inner.typeEnd + 1)));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  std::optional<std::string> valueText;
  if (cached) {
    const CellValueXml xml = cellValueXml(*cached, CellValueRole::CachedResult, {});
    if (xml.type) text += " t=\"" + *xml.type + '"';
    valueText = xml.value;
  }
  text += '>';
  text.append(part.substr(inner.startTagEnd, inner.formulaEnd - inner.startTagEnd));
  if (valueText) {
    const std::string name = qualifiedPrefix(SheetDataLayout::nameAt(part, cell.begin, inner.nameEnd)) + "v";
    if (writtenAsItIs(*valueText)) {
      // Numbers, booleans and error codes: bytes no writer escapes, as the tree would write them.
      text.append(1, '<').append(name).append(1, '>').append(*valueText).append("</").append(name).append(1, '>');
    } else {
      std::unique_ptr<pugi::xml_document>& valueWriter = scratch.valueWriter;
      if (!valueWriter) valueWriter = std::make_unique<pugi::xml_document>();
      valueWriter->reset();
      pugi::xml_node v = valueWriter->append_child(name.c_str());
      setXmlText(v, *valueText);
      text += serializeElement(v);
    }
  }
  text.append(part.substr(inner.closeBegin, cell.end - inner.closeBegin));
  prepared.kept = sheetDataKeptPrefix(text, part.substr(cell.begin, cell.end - cell.begin));
  prepared.rest = std::string_view(text).substr(prepared.kept);
  prepared.effect = PreparedCachedValue::Effect::Written;
  return prepared;
}

bool ExcelSheetData::writeCachedValue(std::int64_t row, std::int64_t col, const Value& value) {
  CachedValueScratch& scratch = writingScratch_;
  scratch.nextCell = nextSourceCell_;
  const PreparedCachedValue prepared = prepareCachedValue(row, col, value, scratch);
  nextSourceCell_ = scratch.nextCell;
  return writePreparedCachedValue(Address{row, col}, prepared);
}

bool ExcelSheetData::writeFormulaCell(std::int64_t row, std::int64_t col, std::string_view formula, const Value& value,
                                      const std::function<bool(std::int64_t)>& keepsStyle) {
  if (edits_.count(Address{row, col})) return false;
  const std::optional<std::uint32_t> index = sourceCell(row, col);
  if (!index || writtenCell(*index)) return false;
  const SheetDataLayout::Cell& cell = layout_.cells[*index];
  if (!cell.plainFormula || cell.numbered) return false;
  // Its start tag, then only an `f` and at most a `v`, which all go.
  const std::string_view own = sourceBytes(*index);
  PlainMarkupTag& tag = formulaCellTag_;
  std::size_t at = 0;
  if (!readPlainMarkupTag(own, at, tag) || tag.selfClosing) return false;
  const PlainMarkupAttribute* style = tag.find("s");
  const auto styleIndex = static_cast<std::int64_t>(
      style ? styleIndexForText(std::string_view(style->value), SIZE_MAX) : 0);
  if (!keepsStyle(styleIndex)) return false;
  // The formula's mark that it is calculated on every calculation (a loop, a volatile call)
  // stays with the formula rewritten in its place.
  bool calculateAlways = false;
  if (const std::string_view formulaStart = own.substr(at, own.find('>', at) - at);
      formulaStart.find("ca") != std::string_view::npos) {
    PlainMarkupTag formulaTag;
    std::size_t formulaAt = at;
    if (!readPlainMarkupTag(own, formulaAt, formulaTag)) return false;
    const PlainMarkupAttribute* always = formulaTag.find("ca");
    calculateAlways = always && (always->value == "1" || always->value == "true");
  }
  std::erase_if(tag.attributes, [](const PlainMarkupAttribute& attribute) { return attribute.name == "t"; });
  std::optional<CellValueXml> xml;
  if (const std::optional<Value> cached = cachedValueForSave(value))
    xml = cellValueXml(*cached, CellValueRole::CachedResult, {});
  std::string& text = formulaCellText_;
  text.clear();
  writePlainMarkupStartTag(tag, text);
  if (xml && xml->type) text.append(" t=\"").append(encodeEscapedText(*xml->type)).append(1, '"');
  text.push_back('>');
  const std::string prefix = qualifiedPrefix(tag.name);
  const auto child = [&](std::string_view name, std::string_view content, bool formulaText, bool marked = false) {
    const std::string encoded = formulaText ? encodeFormulaText(content) : encodeEscapedText(content);
    text.append(1, '<').append(prefix).append(name);
    if (marked) text.append(" ca=\"1\"");
    if (encoded.empty()) {
      text.append("/>");
      return;
    }
    text.push_back('>');
    writePlainMarkupText(encoded, false, text);
    text.append("</").append(prefix).append(name).append(1, '>');
  };
  child("f", formula, true, calculateAlways);
  if (xml && xml->value) child("v", *xml->value, false);
  text.append("</").append(tag.name).append(1, '>');
  if (text != own) keepWrittenCell(*index, text, true);
  return true;
}

bool ExcelSheetData::writePreparedCachedValue(const Address& address, const PreparedCachedValue& prepared) {
  if (prepared.effect == PreparedCachedValue::Effect::Declined) return false;
  // Prepared while the cell was neither asked for nor written: it must still be so.
  if (edits_.count(address) || writtenCell(prepared.index)) return false;
  if (prepared.effect == PreparedCachedValue::Effect::Kept) return true;
  // Its kept bytes were counted when it was prepared.
  reserveWrittenCells();
  const std::string_view rest = keepWrittenText(prepared.rest);
  written_.push_back({rest.data(), static_cast<std::uint32_t>(rest.size()), prepared.index, prepared.kept, false});
  writtenIndex_[prepared.index] = static_cast<std::uint32_t>(written_.size());
  return true;
}

namespace {

// Marks the stand-in for sheetData in the tree of the worksheet around it.
constexpr std::string_view kSheetDataStandIn = "tarnell-sheet-data-stand-in";

std::string sheetDataStandIn(std::string_view name) {
  return '<' + std::string(name) + ' ' + std::string(kSheetDataStandIn) + "=\"\"/>";
}

}  // namespace

pugi::xml_node ExcelSheetData::worksheetRoot() {
  if (!shell_) {
    const std::string_view part(part_);
    const std::string name(SheetDataLayout::nameAt(part, layout_.dataBegin, layout_.dataNameEnd));
    std::string text;
    text.reserve(layout_.dataBegin + (part.size() - layout_.dataEnd) + name.size() + 40);
    text.append(part.substr(0, layout_.dataBegin)).append(sheetDataStandIn(name)).append(part.substr(layout_.dataEnd));
    XmlDocument parsed = orThrow(makeXMLDocument(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    shell_ = std::make_unique<pugi::xml_document>();
    shell_->reset(parsed.document());
    shellAsRead_ = serializeDocument(*shell_);
  }
  return shell_->document_element();
}

void ExcelSheetData::setRowAttribute(std::int64_t number, std::string_view name, const std::optional<std::string>& value) {
  rowAttributes_[number].emplace_back(std::string(name), value);
}

std::string ExcelSheetData::editedRowStartTag(const SheetDataLayout::Row& row) const {
  const std::string_view part(part_);
  const Offset bodyEnd = row.selfClosing ? row.close : row.startTagEnd - 1;
  pugi::xml_document scratch;
  pugi::xml_node element =
      orThrow(appendXmlFragment(scratch, std::string(part.substr(row.begin, bodyEnd - row.begin)) + "/>"));
  if (row.numbered) setReference(element, std::to_string(row.number));
  if (const auto found = rowAttributes_.find(row.number); found != rowAttributes_.end()) {
    for (const auto& [name, value] : found->second) {
      if (value) setXmlAttribute(element, name, *value);
      else element.remove_attribute(name.c_str());
    }
  }
  std::string text = serializeElement(element);
  // An element without children is written "<row .../>": the start tag is what comes before.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "/>") == 0) text.resize(text.size() - 2);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<ExcelSheetData::Rewrite> ExcelSheetData::rewrite() const {
  const std::string_view part(part_);
  Rewrite result;
  result.part_ = part;
  std::vector<Rewrite::Splice>& splices = result.splices_;
  std::deque<std::string>& made = result.made_;
  // One splice for each written or edited cell and attribute row in the usual case; parts
  // without numbers on their rows or cells need more, and the list grows for them.
  splices.reserve(written_.size() + edits_.size() + rowAttributes_.size());
  const auto splice = [&](Offset at, Offset end, std::string text) {
    splices.push_back({at, end, made.emplace_back(std::move(text))});
  };

  for (const SheetDataLayout::Row& row : layout_.rows) {
    if (row.number > 0 && rowAttributes_.count(row.number) && sourceRow(row.number) &&
        &layout_.rows[*sourceRow(row.number)] == &row) {
      // Attributes of the row change: its start tag is written anew (its number with it).
      const Offset bodyEnd = row.selfClosing ? row.close : row.startTagEnd - 1;
      std::string text = editedRowStartTag(row);
      if (text != part.substr(row.begin, bodyEnd - row.begin)) splice(row.begin, bodyEnd, std::move(text));
      continue;
    }
    if (!row.numbered) continue;
    if (row.referenceEnd > row.referenceBegin)
      splice(row.referenceBegin, row.referenceEnd, std::to_string(row.number));
    else
      splice(row.nameEnd, row.nameEnd, " r=\"" + std::to_string(row.number) + '"');
  }
  for (const SheetDataLayout::Cell& cell : layout_.cells) {
    if (!cell.numbered || edits_.count(Address{cell.row, cell.col})) continue;
    const SheetDataLayout::Offset nameEnd = layout_.inner(cell).nameEnd;
    splice(nameEnd, nameEnd, " r=\"" + cellReference(cell.row, cell.col) + '"');
  }

  // Edited cells in place; new cells by row, in column order.
  std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::string>>> newCells;
  for (const auto& [address, edit] : edits_) {
    if (edit.source < 0) {
      if (edit.element) newCells[address.row + 1].emplace_back(address.col, serializeElement(edit.element));
      else if (edit.settled()) newCells[address.row + 1].emplace_back(address.col, std::string(edit.text));
      continue;
    }
    if (edit.asSource) continue;
    const SheetDataLayout::Cell& source = layout_.cells[static_cast<std::size_t>(edit.source)];
    const std::string_view bytes = part.substr(source.begin, source.end - source.begin);
    // A settled cell's text lies in the written blocks already; a tree is written out here.
    std::string serialized = edit.element ? serializeElement(edit.element) : std::string();
    const std::string_view text = edit.element ? std::string_view(serialized) : edit.text;
    if (text == bytes) continue;
    if (!edit.removed() && !source.numbered) {
      // Bytes written in another style (quotes, empty elements) that parse to the same cell
      // are kept as they are.
      pugi::xml_document pristine;
      const Outcome<pugi::xml_node> parsed = appendXmlFragment(pristine, bytes);
      if (parsed && serializeElement(*parsed) == text) continue;
    }
    if (edit.element || edit.removed()) splice(source.begin, source.end, std::move(serialized));
    else splices.push_back({source.begin, source.end, text});
  }

  for (const WrittenCell& written : written_) {
    if (written.kept == 0 && written.restSize == 0) continue;  // edited as a tree since
    // The bytes it begins with are the source's: only the rest is replaced.
    const SheetDataLayout::Cell& source = layout_.cells[written.source];
    const Offset from = source.begin + written.kept;
    if (written.text() == part.substr(from, source.end - from)) continue;
    if (written.fromTree) {
      // Bytes written in another style (quotes, empty elements) that parse to the same cell
      // are kept as they are, as for an edited cell.
      pugi::xml_document pristine;
      const Outcome<pugi::xml_node> parsed = appendXmlFragment(pristine, part.substr(source.begin, source.end - source.begin));
      if (parsed && serializeElement(*parsed) == writtenText(written)) continue;
    }
    splices.push_back({from, source.end, written.text()});
  }

  // Rows that only change attributes and are not in the part are made without cells.
  for (const auto& [number, attributes] : rowAttributes_)
    if (number >= 1 && number <= kMaxRows && !sourceRow(number)) newCells[number];

  // A new row goes before the first row numbered after it, else after the last row.
  std::vector<std::pair<Offset, std::string>> newRows;
  const std::string rowName = qualifiedPrefix(SheetDataLayout::nameAt(part, layout_.dataBegin, layout_.dataNameEnd)) + "row";
  for (auto& [number, cells] : newCells) {
    if (const std::optional<std::uint32_t> index = sourceRow(number)) {
      const SheetDataLayout::Row& row = layout_.rows[*index];
      std::string expanded;
      for (auto& [col, text] : cells) {
        std::optional<Offset> at;
        for (std::uint32_t i = row.firstCell; i < row.firstCell + row.cellCount && !at; ++i) {
          const SheetDataLayout::Cell& cell = layout_.cells[i];
          if (cell.row >= 0 && cell.col > col) at = cell.begin;
        }
        if (!at && row.cellCount > 0) at = layout_.cells[row.firstCell + row.cellCount - 1].end;
        if (!at && row.firstChild != row.close) at = row.firstChild;
        if (!at && !row.selfClosing) at = row.close;
        if (at) splice(*at, *at, std::move(text));
        else expanded += text;
      }
      if (!expanded.empty()) {
        const std::string name(SheetDataLayout::nameAt(part, row.begin, row.nameEnd));
        splice(row.close, row.close + 2, '>' + expanded + "</" + name + '>');
      }
      continue;
    }
    std::string text = '<' + rowName + " r=\"" + std::to_string(number) + '"';
    if (const auto found = rowAttributes_.find(number); found != rowAttributes_.end()) {
      std::map<std::string, std::string> attributes;
      for (const auto& [name, value] : found->second) {
        if (value) attributes[name] = *value;
        else attributes.erase(name);
      }
      for (const auto& [name, value] : attributes) text += ' ' + name + "=\"" + escapeXML(value) + '"';
    }
    if (cells.empty()) {
      text += "/>";
    } else {
      text += '>';
      for (const auto& [col, cell] : cells) text += cell;
      text += "</" + rowName + '>';
    }
    const auto next = std::upper_bound(rowOrder_.begin(), rowOrder_.end(), number,
                                       [this](std::int64_t n, std::uint32_t i) { return n < layout_.rows[i].number; });
    std::optional<Offset> at;
    if (next != rowOrder_.end()) {
      // Among rows of that number, the last in the part is the one the number stands for.
      auto last = next;
      while (last + 1 != rowOrder_.end() && layout_.rows[*(last + 1)].number == layout_.rows[*next].number) ++last;
      at = layout_.rows[*last].begin;
    } else if (!layout_.rows.empty()) {
      at = layout_.rows.back().end;
    } else if (!layout_.dataSelfClosing) {
      at = layout_.dataClose;
    }
    newRows.emplace_back(at.value_or(layout_.dataClose), std::move(text));
    if (!at) newRows.back().first = std::numeric_limits<Offset>::max();
  }
  std::string expandedData;
  for (auto& [at, text] : newRows) {
    if (at == std::numeric_limits<Offset>::max()) expandedData += text;
    else splice(at, at, std::move(text));
  }
  if (!expandedData.empty()) {
    const std::string name(SheetDataLayout::nameAt(part, layout_.dataBegin, layout_.dataNameEnd));
    splice(layout_.dataClose, layout_.dataClose + 2, '>' + expandedData + "</" + name + '>');
  }

  if (shell_) {
    // What changed around sheetData: the text before it and the text after it, each written
    // as the tree gives it, replace the part's own.
    const std::string written = serializeDocument(*shell_);
    if (written != shellAsRead_) {
      const std::string standIn =
          sheetDataStandIn(SheetDataLayout::nameAt(part, layout_.dataBegin, layout_.dataNameEnd));
      const std::size_t at = written.find(standIn);
      if (at != std::string::npos) {
        // The declaration keeps its bytes (and the line break after it) as the part had them.
        std::string head = written.substr(0, at);
        const std::string_view before = part.substr(0, layout_.dataBegin);
        if (head.rfind("<?xml", 0) == 0 && before.substr(0, 5) == "<?xml") {
          const std::size_t headEnd = head.find("?>");
          std::size_t beforeEnd = before.find("?>");
          if (headEnd != std::string::npos && beforeEnd != std::string_view::npos) {
            beforeEnd += 2;
            while (beforeEnd < before.size() && (before[beforeEnd] == '\r' || before[beforeEnd] == '\n')) ++beforeEnd;
            head = std::string(before.substr(0, beforeEnd)) + head.substr(headEnd + 2);
          }
        }
        splice(0, layout_.dataBegin, std::move(head));
        splice(layout_.dataEnd, static_cast<Offset>(part.size()), written.substr(at + standIn.size()));
      }
    }
  }

  if (splices.empty() && !madeSheetData_) return std::nullopt;
  // Insertions at one place keep the order they were made in, before anything replaced there.
  std::stable_sort(splices.begin(), splices.end(), [](const Rewrite::Splice& a, const Rewrite::Splice& b) {
    return std::make_pair(a.at, a.end != a.at) < std::make_pair(b.at, b.end != b.at);
  });
  return result;
}

bool ExcelSheetData::Rewrite::writeTo(const std::function<bool(std::string_view)>& put) const {
  Offset copied = 0;
  for (const Splice& splice : splices_) {
    if (splice.at > copied && !put(part_.substr(copied, splice.at - copied))) return false;
    if (!splice.text.empty() && !put(splice.text)) return false;
    copied = std::max(copied, splice.end);
  }
  return copied >= part_.size() || put(part_.substr(copied));
}

std::optional<std::pair<Address, Address>> ExcelSheetData::writtenCellRange() const {
  std::optional<std::pair<Address, Address>> range;
  const auto include = [&range](std::int64_t row, std::int64_t col) {
    if (!range) {
      range.emplace(Address{row, col}, Address{row, col});
      return;
    }
    range->first.row = std::min(range->first.row, row);
    range->first.col = std::min(range->first.col, col);
    range->second.row = std::max(range->second.row, row);
    range->second.col = std::max(range->second.col, col);
  };
  for (const SheetDataLayout::Cell& cell : layout_.cells) {
    if (cell.row < 0) continue;
    if (!edits_.empty()) {
      const auto edit = edits_.find(Address{cell.row, cell.col});
      if (edit != edits_.end() && edit->second.removed()) continue;
    }
    include(cell.row, cell.col);
  }
  for (const auto& [address, edit] : edits_)
    if (edit.source < 0 && !edit.removed()) include(address.row, address.col);
  return range;
}

std::optional<std::string> ExcelSheetData::rewrittenPart() const {
  const std::optional<Rewrite> planned = rewrite();
  if (!planned) return std::nullopt;
  // Reserved to the exact size, counted by a first walk: the part's size plus every spliced
  // text would count the replaced bytes as well, megabytes never written.
  std::size_t size = 0;
  planned->writeTo([&size](std::string_view piece) {
    size += piece.size();
    return true;
  });
  std::string written;
  written.reserve(size);
  planned->writeTo([&written](std::string_view piece) {
    written.append(piece);
    return true;
  });
  return written;
}

}  // namespace tarnell
