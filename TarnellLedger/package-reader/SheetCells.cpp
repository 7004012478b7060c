#include "package-reader/SheetCells.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/OperationCancellation.h"
#include "common/thread_shares.h"
#include "calculation/FormulaParser.h"
#include "calculation/FormulaReferences.h"
#include "calculation/FormulaTextSupport.h"
#include "calculation/FormulaTokenizer.h"
#include "calculation/FunctionCatalog.h"
#include "calculation/LegacyFormula.h"
#include "common/number_text.h"
#include "model/Address.h"
#include "package-reader/DateCells.h"
#include "package-reader/PackageFormulas.h"
#include "package-reader/SheetLayout.h"
#include "common/utf8.h"
#include "package/PackageText.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

const CellStyleBox& WorkbookImport::styleBox(std::size_t index) {
  if (styleBoxes.size() != styles.styles.size()) styleBoxes.assign(styles.styles.size(), std::nullopt);
  std::optional<CellStyleBox>& box = styleBoxes[index];
  if (!box) box = internStyle(styles.styles[index]);
  return *box;
}

std::size_t styleIndexForText(std::optional<std::string_view> text, std::size_t count) {
  if (!text) return 0;
  const std::optional<std::int64_t> value = readIntegerText(*text);
  if (!value || *value < 0 || static_cast<std::uint64_t>(*value) >= count) return 0;
  return static_cast<std::size_t>(*value);
}

namespace {

// A place past the last row or column, 1-based.
struct SheetCellBeyondGrid {
  std::int64_t row = 0;
  std::int64_t column = 0;
};

// The sentence for a cell past the last row or column: "Sheet1!A100001 is beyond the 100,000
// rows this program holds.", or the same for the 16,384 columns, so that the person knows what
// to cut.
std::string sheetCellsBeyondGridMessage(std::string_view sheetName, const SheetCellBeyondGrid& place) {
  static_assert(kMaxRows == 100'000 && kMaxColumns == 16'384, "the sentences name the limits");
  const std::string cell =
      sheetReferencePrefix(sheetName) + columnLetters(place.column - 1) + std::to_string(place.row);
  if (place.row > kMaxRows) return cell + " is beyond the 100,000 rows this program holds.";
  return cell + " is beyond the 16,384 columns this program holds.";
}

// Where a `c` element stands: its address, or nothing when it has no valid place, and then
// where past the grid it stands when its reference (or its row and the cells before it) names
// such a place.
struct SheetCellPlace {
  std::optional<Address> address;
  std::optional<SheetCellBeyondGrid> beyond;
};

// The 1-based row and column a cell reference names past the last row or column ("A100001",
// "xfe$1"); nothing for one inside the grid or one that names no cell at all.
std::optional<SheetCellBeyondGrid> sheetCellsBeyondGrid(std::string_view reference) {
  // A reference this long names no place a sentence should show.
  if (reference.size() > 24) return std::nullopt;
  std::size_t at = 0;
  const auto skipDollar = [&] {
    if (at < reference.size() && reference[at] == '$') ++at;
  };
  skipDollar();
  std::int64_t column = 0;
  const std::size_t lettersStart = at;
  for (; at < reference.size(); ++at) {
    const char c = reference[at];
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') break;
    column = column * 26 + (upper - 'A' + 1);
  }
  // Thirteen letters at most, so that the column number cannot overflow.
  if (at == lettersStart || at - lettersStart > 13) return std::nullopt;
  skipDollar();
  const std::optional<std::int64_t> row = readIntegerText(reference.substr(at));
  if (!row || *row < 1 || reference[at] < '1' || reference[at] > '9') return std::nullopt;
  if (*row <= kMaxRows && column <= kMaxColumns) return std::nullopt;
  return SheetCellBeyondGrid{*row, column};
}

// Walks the rows of a sheet's `sheetData` in document order with their numbers, and each
// row's `c` children with their places: a row's own `r`, or the row after the previous one; a
// cell's own `r`, or the column after the previous cell of its row.
class CellWalk {
 public:
  explicit CellWalk(const OpenedSheetPart& part) : part_(part) {}

  // onRow(row, rowNumber) before its cells; onCell(cell, place) with the cell's address, or
  // nothing when it has no valid place (then where past the grid it stands, if it names such a
  // place). Either may end the walk by returning false. Fails only on bytes that are not
  // well-formed. A walk that reaches the end of sheetData leaves its bounds in `reached`.
  template <typename OnRow, typename OnCell>
  Outcome<void> run(OnRow&& onRow, OnCell&& onCell, std::optional<SheetDataBounds>& reached) const {
    if (!part_.sheetData) return {};
    SheetDataScanner scanner(part_.text(), part_.repairUtf8);
    return runFrom(scanner, onRow, onCell, [] {
      checkCancellation();
      return true;
    }, reached);
  }

  // The same walk from where `scanner` stands; `onStride()` is asked every so often whether to
  // go on (false ends the walk) in place of the cancellation check.
  template <typename OnRow, typename OnCell, typename OnStride>
  Outcome<void> runFrom(SheetDataScanner& scanner, OnRow&& onRow, OnCell&& onCell, OnStride&& onStride,
                        std::optional<SheetDataBounds>& reached) const {
    std::int64_t previousRow = 0;
    std::int64_t rowNumber = 0;
    std::int64_t previousColumn = -1;
    std::size_t visited = 0;
    std::string buffer;
    while (true) {
      switch (scanner.next()) {
        case SheetDataScanner::Event::Row: {
          if (++visited % kSheetReadCancellationStride == 0 && !onStride()) return {};
          const ScannedRow& row = scanner.row();
          rowNumber = previousRow + 1;
          if (const ScannedAttribute* r = findScannedAttribute(row.attributes, "r")) {
            if (const std::optional<std::int64_t> number =
                    readIntegerText(xmlAttributeValueView(r->raw, buffer, part_.repairUtf8)))
              rowNumber = *number;
          }
          previousRow = rowNumber;
          previousColumn = -1;
          if (!onRow(row, rowNumber)) return {};
          break;
        }
        case SheetDataScanner::Event::Cell: {
          if (++visited % kSheetReadCancellationStride == 0 && !onStride()) return {};
          const ScannedCell& cell = scanner.cell();
          SheetCellPlace place;
          if (cell.r) {
            const std::string_view reference = xmlAttributeValueView(*cell.r, buffer, part_.repairUtf8);
            place.address = parseAddress(reference);
            if (!place.address) place.beyond = sheetCellsBeyondGrid(reference);
          } else if (rowNumber >= 1 && rowNumber <= kMaxRows && previousColumn + 1 < kMaxColumns) {
            place.address = Address{rowNumber - 1, previousColumn + 1};
          } else if (rowNumber >= 1) {
            place.beyond = SheetCellBeyondGrid{rowNumber, previousColumn + 2};
          }
          if (place.address) previousColumn = place.address->col;
          if (!onCell(cell, place)) return {};
          break;
        }
        case SheetDataScanner::Event::RowEnd:
        case SheetDataScanner::Event::Other:
          break;
        case SheetDataScanner::Event::End:
          reached = scanner.bounds();
          return {};
        case SheetDataScanner::Event::Error:
          return FileError(std::string(kUnreadableXmlMessage) + scanner.error() + ".");
      }
    }
  }

 private:
  const OpenedSheetPart& part_;
};

struct SharedMaster {
  std::int64_t row = 0;
  std::int64_t col = 0;
  std::string text;
};

// What a cell reader looks at of a cell's attributes and children, and whether the cell holds
// anything the model does not keep. A later `s`, `t` or `cm` wins, as it always has.
struct CellParts {
  std::optional<std::string_view> style;     // raw
  std::optional<std::string_view> type;      // raw
  std::optional<std::string_view> metadata;  // raw
  bool unmodeled = false;
};

// Whether a name is that one letter. Every attribute and child of every cell is asked this, and
// a plain comparison with a one-letter text costs a library call each time.
bool sheetCellsNameIs(std::string_view name, char letter) { return name.size() == 1 && name.front() == letter; }

CellParts cellParts(const ScannedCell& cell) {
  CellParts parts;
  for (const ScannedAttribute& attribute : cell.attributes) {
    const std::string_view name = attribute.name;
    if (sheetCellsNameIs(name, 'r')) continue;
    if (sheetCellsNameIs(name, 's')) {
      parts.style = attribute.raw;
    } else if (sheetCellsNameIs(name, 't')) {
      parts.type = attribute.raw;
    } else if (name == "xmlns" || name.starts_with("xmlns:")) {
      continue;  // namespace declarations are not attributes of the cell
    } else {
      if (name == "cm") parts.metadata = attribute.raw;
      parts.unmodeled = true;
    }
  }
  for (const ScannedChild& child : cell.children) {
    const std::string_view name = xmlLocalName(child.name);
    if (!sheetCellsNameIs(name, 'f') && !sheetCellsNameIs(name, 'v') && name != "is") parts.unmodeled = true;
  }
  return parts;
}

// A leading marker ("=" or "'") and the text after it.
std::string marked(char marker, std::string_view text) {
  std::string result;
  result.reserve(text.size() + 1);
  result.push_back(marker);
  result.append(text);
  return result;
}

// The runs of an inline string, read from its own bytes as a parsed part reads them.
StringItem inlineStringItem(std::string_view element, bool repairUtf8, const CellStyle& base, const ThemePalette& palette) {
  Outcome<XmlDocument> document =
      makeXMLDocument(reinterpret_cast<const std::uint8_t*>(element.data()), element.size());
  if (!document) return {};  // the scanner has read it whole: it parses
  if (repairUtf8) repairInvalidUtf8(document->document());
  return readStringItem(document->root(), base, palette);
}

// A cell of a shared formula whose text is set once the whole sheet is read: its group's
// master is the last cell that defines the group, wherever it stands.
struct PendingShared {
  Address address;
  std::string group;
};

// The attributes of a row that the sheet keeps (height, hidden, style, outline), decoded.
struct SheetCellsRowAttributes {
  std::int64_t number = 0;
  std::optional<std::string> style, height, hidden, level, collapsed;

  bool any() const { return style || height || hidden || level || collapsed; }
  void applyTo(Sheet& sheet, const std::vector<CellStyle>& styles) const {
    applyRowAttributes(style ? style->c_str() : nullptr, height ? height->c_str() : nullptr,
                       hidden ? hidden->c_str() : nullptr, number, sheet, styles);
    if (level || collapsed)
      applyRowOutline(level ? level->c_str() : nullptr, collapsed ? collapsed->c_str() : nullptr, number, sheet);
  }
};

// The raw values of the row attributes the sheet keeps, in the order of SheetCellsRowAttributes.
constexpr std::array<std::string_view, 5> kSheetCellsRowNames = {"s", "ht", "hidden", "outlineLevel", "collapsed"};

std::optional<std::string> sheetCellsDecoded(std::optional<std::string_view> raw, bool repairUtf8) {
  if (!raw) return std::nullopt;
  return xmlAttributeValue(*raw, repairUtf8);
}

SheetCellsRowAttributes sheetCellsRow(std::int64_t number, const std::array<std::optional<std::string_view>, 5>& raw,
                                      bool repairUtf8) {
  SheetCellsRowAttributes row;
  row.number = number;
  row.style = sheetCellsDecoded(raw[0], repairUtf8);
  row.height = sheetCellsDecoded(raw[1], repairUtf8);
  row.hidden = sheetCellsDecoded(raw[2], repairUtf8);
  row.level = sheetCellsDecoded(raw[3], repairUtf8);
  row.collapsed = sheetCellsDecoded(raw[4], repairUtf8);
  return row;
}

std::array<std::optional<std::string_view>, 5> sheetCellsRowRaw(const ScannedRow& row) {
  std::array<std::optional<std::string_view>, 5> raw;
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (const ScannedAttribute* attribute = findScannedAttribute(row.attributes, kSheetCellsRowNames[i]))
      raw[i] = attribute->raw;
  return raw;
}

// What the cell reader takes of a scanned cell: raw attribute values as written, texts decoded.
struct SheetCellsCellView {
  CellParts parts;
  bool formula = false;  // it has an `f`
  std::optional<std::string_view> formulaKind, formulaRef, formulaGroup;  // the first `f`'s t, ref and si
  std::string formulaInput;  // the formula as typed, with its "=" (when it has an `f`)
  std::string_view valueText;
  std::optional<XmlByteRange> inlineString;  // the first `is`, whole
};

SheetCellsCellView sheetCellsView(const ScannedCell& cell) {
  SheetCellsCellView view;
  view.parts = cellParts(cell);
  view.formula = cell.formula() != nullptr;
  if (view.formula) {
    const auto raw = [&](std::string_view name) -> std::optional<std::string_view> {
      const ScannedAttribute* attribute = findScannedAttribute(cell.formulaAttributes, name);
      return attribute != nullptr ? std::optional<std::string_view>(attribute->raw) : std::nullopt;
    };
    view.formulaKind = raw("t");
    view.formulaRef = raw("ref");
    view.formulaGroup = raw("si");
    view.formulaInput = markedFormulaFromPackage(cell.formulaText);
  }
  view.valueText = cell.valueText;
  if (cell.inlineString()) view.inlineString = cell.inlineString()->element;
  return view;
}

// The reading of the rows and cells of a sheetData in document order: what it reads it keeps
// (cells, shared formula groups, array anchors, row attributes), so that a reading that fails
// leaves the sheet untouched.
class SheetCellsPass {
 public:
  // `cellRoom`: how many cells the workbook may still store.
  SheetCellsPass(WorkbookImport& import, const SheetImport& sheetImport, std::size_t cellRoom)
      : import_(import), sheetImport_(sheetImport), cellRoom_(cellRoom) {}

  CellStore cells;
  std::unordered_map<std::string, SharedMaster> masters;
  std::vector<PendingShared> pending;
  std::vector<Address> arrayAnchors;
  std::vector<SheetCellsRowAttributes> keptRows;  // rows whose attributes wait to be applied
  std::optional<FileError> failure;
  std::size_t cellCount = 0;

  // With `applyTo`, the row's attributes go into that sheet at once; else they are kept.
  bool onRow(SheetCellsRowAttributes&& attributes, Sheet* applyTo) {
    storeRow();
    rowStyle_ = attributes.style;
    if (applyTo != nullptr) {
      attributes.applyTo(*applyTo, import_.styles.styles);
    } else if (attributes.any()) {
      keptRows.push_back(std::move(attributes));
    }
    return true;
  }

  // A cell at its address; without one, the reading fails with the coordinate sentence, which
  // names the place past the grid where `beyond` gives it.
  bool onCell(SheetCellsCellView& element, const std::optional<Address>& address,
              const std::optional<SheetCellBeyondGrid>& beyond = std::nullopt);

  // A date cell's text made the serial text it stands for; false, with the cell noted, for a
  // text that is not a date the workbook's date system holds: the cell keeps its text.
  bool dateSerialInput(std::string& value, const Address& address) {
    const Expected<double, DateCellFault> serial = dateCellSerial(value, import_.date1904);
    if (!serial) {
      if (unreadableDates_++ == 0)
        firstUnreadableDate_ = UnreadableDateCell{serial.error(), value, cellKey(address), sheetImport_.sheet.name};
      return false;
    }
    value = number_text::shortest(*serial);
    return true;
  }

  // Stores the last row's cells; called once the reading is through.
  void storeRow() {
    cells.setEach(rowCells_);
    rowCells_.clear();
  }

  // What the reading leaves in the sheet, once it is through.
  void finish(Sheet& sheet, std::vector<Address>& anchors);

 private:
  WorkbookImport& import_;
  const SheetImport& sheetImport_;
  std::size_t cellRoom_;
  std::optional<std::string> rowStyle_;
  std::string styleText_, typeText_, metadataText_;
  // Addresses arrive in ascending order in almost every file; one that does not may replace a
  // cell read before, whose pending shared formula must then go.
  std::optional<Address> highestAddress_;
  // A row's cells are stored together, so that each tile of the store is made to size once.
  std::vector<CellStore::Entry> rowCells_;
  // Date cells read as their text, counted into the import once the reading is through.
  std::optional<UnreadableDateCell> firstUnreadableDate_;
  std::size_t unreadableDates_ = 0;
};

bool SheetCellsPass::onCell(SheetCellsCellView& element, const std::optional<Address>& address,
                            const std::optional<SheetCellBeyondGrid>& beyond) {
  if (!address) {
    failure = FileError(beyond ? sheetCellsBeyondGridMessage(sheetImport_.sheet.name, *beyond)
                               : std::string(kCellCoordinateMessage));
    return false;
  }
  if (highestAddress_ && !(*highestAddress_ < *address)) {
    std::erase_if(pending, [&](const PendingShared& shared) { return shared.address == *address; });
  } else {
    highestAddress_ = *address;
  }
  const bool repairUtf8 = sheetImport_.part.repairUtf8;
  const std::vector<CellStyle>& styles = import_.styles.styles;
  const std::vector<std::int32_t>& columnStyles = sheetImport_.columnStyleIndexes;
  const CellParts& parts = element.parts;
  Cell cell;
  cell.sourceCellLocation = SourceCellLocation::pack(
      {address->row, address->col, static_cast<std::int64_t>(sheetImport_.position), parts.unmodeled});

  std::size_t styleIndex = 0;
  if (parts.style) {
    styleIndex = styleIndexForText(xmlAttributeValueView(*parts.style, styleText_, repairUtf8), styles.size());
  } else if (rowStyle_) {
    styleIndex = styleIndexForText(std::string_view(*rowStyle_), styles.size());
  } else if (static_cast<std::size_t>(address->col) < columnStyles.size() &&
             columnStyles[static_cast<std::size_t>(address->col)] >= 0) {
    styleIndex = static_cast<std::size_t>(columnStyles[static_cast<std::size_t>(address->col)]);
  }
  cell.styleBox = import_.styleBox(styleIndex);
  // A format marked with the quote prefix says the text was typed after an apostrophe.
  const std::vector<bool>& quotePrefixed = import_.styles.quotePrefixed;
  const bool quoted = styleIndex < quotePrefixed.size() && quotePrefixed[styleIndex];
  const auto textInput = [quoted](std::string_view text) { return quoted ? marked('\'', text) : inputForText(text); };

  const std::string_view type =
      parts.type ? xmlAttributeValueView(*parts.type, typeText_, repairUtf8) : std::string_view("n");
  std::string value(element.valueText);

  if (element.formula) {
    const std::optional<std::string> kind = sheetCellsDecoded(element.formulaKind, repairUtf8);
    // A formula without a kind is an ordinary one, calculated as its program did (with
    // implicit intersection); the mark goes when the user types over it.
    cell.setFormulaKind(kind ? *kind : std::string(kOrdinaryFormulaKind));
    // A text result is stored with the escapes of every package text; a date result is the
    // number it stands for.
    if (sheetCellsNameIs(type, 'd') && !value.empty() && dateSerialInput(value, *address)) {
      cell.cachedValue = std::move(value);
      cell.setCachedType(std::string("n"));
    } else if (sheetCellsNameIs(type, 'd') && !value.empty()) {
      // A result that is no date is kept as the text its program showed.
      cell.cachedValue = decodeEscapedText(value);
      cell.setCachedType(std::string("str"));
    } else {
      cell.cachedValue = type == "str" ? decodeEscapedText(value) : value;
      cell.setCachedType(std::string(type));
    }
    // Kept as typed: references move in the text the user sees.
    std::string input = std::move(element.formulaInput);
    const std::string_view text = std::string_view(input).substr(1);
    if (cell.formulaKind() == "array") {
      cell.setArrayRef(sheetCellsDecoded(element.formulaRef, repairUtf8));
      const std::optional<std::int64_t> metadata =
          parts.metadata ? readIntegerText(xmlAttributeValueView(*parts.metadata, metadataText_, repairUtf8))
                         : std::nullopt;
      cell.dynamicArray = import_.dynamicArrayMetadataIndexes.count(metadata.value_or(-1)) != 0;
      arrayAnchors.push_back(*address);
    } else if (cell.formulaKind() == "shared") {
      if (std::optional<std::string> group = sheetCellsDecoded(element.formulaGroup, repairUtf8)) {
        if (!text.empty()) masters[*group] = SharedMaster{address->row, address->col, std::string(text)};
        pending.push_back({*address, std::move(*group)});
      }
    }
    cell.input = std::move(input);
  } else {
    bool done = false;
    if (sheetCellsNameIs(type, 's')) {
      const std::optional<std::int64_t> index = readIntegerText(value);
      const SharedStringTable& strings = import_.sharedStrings;
      if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < strings.size()) {
        StringItem item = strings.item(static_cast<std::size_t>(*index), cell.style(), import_.styles.palette);
        cell.input = textInput(item.text);
        cell.setRichRuns(std::move(item.runs));
        done = true;
      }
    } else if (type == "inlineStr" && element.inlineString) {
      const XmlByteRange range = *element.inlineString;
      StringItem item = inlineStringItem(sheetImport_.part.text().substr(range.begin, range.size()), repairUtf8,
                                         cell.style(), import_.styles.palette);
      cell.input = textInput(item.text);
      cell.setRichRuns(std::move(item.runs));
      done = true;
    }
    if (!done) {
      if (sheetCellsNameIs(type, 'b')) {
        cell.input = value == "1" ? "TRUE" : "FALSE";
      } else if (sheetCellsNameIs(type, 'e')) {
        cell.setErrorCode(value);
        cell.input = std::move(value);
      } else if (type == "str") {
        cell.input = textInput(decodeEscapedText(value));
      } else if (sheetCellsNameIs(type, 'd')) {
        // A date is kept as its serial with the cell's style; an empty one is a blank cell, and
        // one that is no date shows its text.
        if (value.empty() || dateSerialInput(value, *address)) cell.input = std::move(value);
        else cell.input = textInput(decodeEscapedText(value));
      } else {
        cell.input = std::move(value);
      }
    }
  }

  rowCells_.emplace_back(*address, std::move(cell));
  if (++cellCount > cellRoom_) {
    failure = FileError(kStoredCellLimitMessage);
    return false;
  }
  return true;
}

void SheetCellsPass::finish(Sheet& sheet, std::vector<Address>& anchors) {
  storeRow();
  if (unreadableDates_ > 0 && !import_.firstUnreadableDate) import_.firstUnreadableDate = firstUnreadableDate_;
  import_.unreadableDates += unreadableDates_;
  sheet.cells = std::move(cells);
  for (const SheetCellsRowAttributes& row : keptRows) row.applyTo(sheet, import_.styles.styles);
  anchors.insert(anchors.end(), arrayAnchors.begin(), arrayAnchors.end());
  // Each cell of a shared formula reads as its group's master formula, moved to the cell.
  for (const PendingShared& shared : pending) {
    const auto master = masters.find(shared.group);
    if (master == masters.end()) continue;
    Cell* cell = sheet.cells.findMutable(shared.address);
    if (cell == nullptr) continue;
    cell->input = offsetSharedFormulaReferences(marked('=', master->second.text),
                                          static_cast<int>(shared.address.row - master->second.row),
                                          static_cast<int>(shared.address.col - master->second.col));
  }
}

// How many more cells the workbook may store.
std::size_t sheetCellsRoom(const WorkbookImport& import) {
  return import.storedCellCount < kMaxStoredCells ? kMaxStoredCells - import.storedCellCount : 0;
}

// A sheetData of this many bytes has its bytes scanned in shares, side by side, while the cells
// are made from what the shares found.
constexpr std::size_t kSheetCellsSharedBytes = 1u << 20;
constexpr unsigned kSheetCellsMostScanners = 4;
constexpr unsigned kSheetCellsChunksPerScanner = 6;

// Where the chunks after the first begin: the start tag of a row at or after each split of
// sheetData's bytes, the first chunk small, so that the cells' maker starts early, the others
// even (see sheetDataRowStarts).
std::optional<std::vector<std::size_t>> sheetCellsChunkStarts(std::string_view text, const SheetDataBounds& bounds,
                                                              std::size_t chunks) {
  const XmlByteRange content = bounds.content();
  std::vector<std::size_t> splits;
  const std::size_t firstSize = content.size() / (chunks * 4);
  for (std::size_t chunk = 1; chunk < chunks; ++chunk)
    splits.push_back(content.begin + firstSize + (content.size() - firstSize) / (chunks - 1) * (chunk - 1));
  return sheetDataRowStarts(text, content, splits);
}

// A text a chunk found: a place in the part, or in the chunk's own buffer where it had to be
// decoded. Offsets of 32 bits keep a chunk's records small; larger parts are read in one pass.
struct SheetCellsText {
  std::uint32_t begin = 0;
  std::uint32_t size = 0;
};

// A row a chunk found: its number, the raw values of its kept attributes and its first cell.
struct SheetCellsFoundRow {
  std::int64_t number = 0;
  std::uint32_t firstCell = 0;  // index into the chunk's cells
  std::uint8_t present = 0;     // one bit for each of kSheetCellsRowNames
  std::array<SheetCellsText, 5> raw;
};

// A cell a chunk found, as SheetCellsCellView holds it.
struct SheetCellsFoundCell {
  enum Field : std::uint8_t { kStyle, kType, kMetadata, kFormulaKind, kFormulaRef, kFormulaGroup, kInline, kFields };
  std::int32_t row = 0;
  std::int32_t col = 0;
  bool hasAddress = false;
  bool unmodeled = false;
  bool formula = false;
  bool valueInBuffer = false;
  std::uint8_t present = 0;  // one bit for each field
  std::array<SheetCellsText, kFields> fields;
  SheetCellsText formulaInput, valueText;  // the formula input is always in the chunk's buffer
};

// One chunk of rows, read by one of the scanners, and what the cells' maker checks of it.
struct SheetCellsChunk {
  std::size_t begin = 0;  // where its first row starts (the scanner's own place for the first chunk)
  std::size_t stop = std::string_view::npos;  // where the next chunk's first row starts
  std::vector<SheetCellsFoundRow> rows;
  std::vector<SheetCellsFoundCell> cells;
  std::string buffer;       // texts that had to be decoded
  bool read = false;        // scanned through without a fault
  bool metStop = false;     // it ended at a row starting exactly at `stop`
  std::optional<SheetDataBounds> reached;
  std::atomic<bool> done{false};
};

// Scans one chunk's rows and cells into its records; never throws (a failure leaves it unread).
void scanSheetCellsChunk(const OpenedSheetPart& part, const SheetDataScanner& started, SheetCellsChunk& chunk,
                         bool first, const std::atomic<bool>& abandon) {
  const std::string_view text = part.text();
  try {
    SheetDataScanner scanner = started;
    if (!first) scanner.continueFrom(started, chunk.begin);
    const auto place = [&](std::string_view raw) {
      return SheetCellsText{static_cast<std::uint32_t>(raw.data() - text.data()), static_cast<std::uint32_t>(raw.size())};
    };
    // A decoded text that reads as its bytes in the part points there; else it is copied.
    const auto found = [&](const std::string& decoded, const ScannedChild* child, bool& inBuffer) {
      if (child != nullptr && child->content.size() == decoded.size() &&
          text.compare(child->content.begin, child->content.size(), decoded) == 0) {
        inBuffer = false;
        return SheetCellsText{static_cast<std::uint32_t>(child->content.begin), static_cast<std::uint32_t>(decoded.size())};
      }
      inBuffer = true;
      const SheetCellsText held{static_cast<std::uint32_t>(chunk.buffer.size()), static_cast<std::uint32_t>(decoded.size())};
      chunk.buffer += decoded;
      return held;
    };
    bool firstRow = true;
    bool unnumbered = false;
    const Outcome<void> walked = CellWalk(part).runFrom(
        scanner,
        [&](const ScannedRow& row, std::int64_t number) {
          if (row.startTag.begin >= chunk.stop) {
            chunk.metStop = row.startTag.begin == chunk.stop;
            return false;
          }
          if (firstRow && !first) {
            // Its number must not depend on the rows before it.
            std::string buffer;
            const ScannedAttribute* r = findScannedAttribute(row.attributes, "r");
            unnumbered = r == nullptr || !readIntegerText(xmlAttributeValueView(r->raw, buffer, part.repairUtf8));
            if (unnumbered) return false;
          }
          firstRow = false;
          SheetCellsFoundRow& kept = chunk.rows.emplace_back();
          kept.number = number;
          kept.firstCell = static_cast<std::uint32_t>(chunk.cells.size());
          const std::array<std::optional<std::string_view>, 5> raw = sheetCellsRowRaw(row);
          for (std::size_t i = 0; i < raw.size(); ++i) {
            if (!raw[i]) continue;
            kept.present |= static_cast<std::uint8_t>(1u << i);
            kept.raw[i] = place(*raw[i]);
          }
          return true;
        },
        [&](const ScannedCell& cell, const SheetCellPlace& cellPlace) {
          const SheetCellsCellView view = sheetCellsView(cell);
          SheetCellsFoundCell& kept = chunk.cells.emplace_back();
          // Cells without a place end the reading; they are left to the one pass.
          if (!cellPlace.address) return false;
          kept.hasAddress = true;
          kept.row = static_cast<std::int32_t>(cellPlace.address->row);
          kept.col = static_cast<std::int32_t>(cellPlace.address->col);
          kept.unmodeled = view.parts.unmodeled;
          kept.formula = view.formula;
          const std::optional<std::string_view> fields[] = {view.parts.style,   view.parts.type,  view.parts.metadata,
                                                            view.formulaKind,   view.formulaRef,  view.formulaGroup};
          for (std::uint8_t i = 0; i < 6; ++i) {
            if (!fields[i]) continue;
            kept.present |= static_cast<std::uint8_t>(1u << i);
            kept.fields[i] = place(*fields[i]);
          }
          if (view.inlineString) {
            kept.present |= static_cast<std::uint8_t>(1u << SheetCellsFoundCell::kInline);
            kept.fields[SheetCellsFoundCell::kInline] = {static_cast<std::uint32_t>(view.inlineString->begin),
                                                         static_cast<std::uint32_t>(view.inlineString->size())};
          }
          if (view.formula) {
            kept.formulaInput = {static_cast<std::uint32_t>(chunk.buffer.size()),
                                 static_cast<std::uint32_t>(view.formulaInput.size())};
            chunk.buffer += view.formulaInput;
          }
          kept.valueText = found(cell.valueText, cell.value(), kept.valueInBuffer);
          return true;
        },
        [&] { return !abandon.load(std::memory_order_relaxed); }, chunk.reached);
    const bool lastCellPlaced = chunk.cells.empty() || chunk.cells.back().hasAddress;
    chunk.read = walked && !unnumbered && lastCellPlaced && !abandon.load(std::memory_order_relaxed);
  } catch (...) {
    chunk.read = false;  // the one pass meets the same failure and reports it
  }
  chunk.done.store(true);
  chunk.done.notify_all();
}

// Reads the cells of a large sheetData as the one pass does, with its bytes scanned in chunks of
// rows by several threads while the calling thread makes the cells from each chunk in order.
// Anything a chunk cannot settle alone makes the reading go back to the one pass, which then
// reads the sheet as it always has (faults and their sentences included): a place between
// chunks not confirmed, a chunk's first row without its own number, a fault in any chunk, a
// cell without its place, the cell limit, a guessed end of sheetData not met. Returns whether
// the cells were read and stored; false leaves the sheet and the import as they were.
bool readSheetCellsInShares(WorkbookImport& import, SheetImport& sheetImport) {
  const OpenedSheetPart& part = sheetImport.part;
  if (!part.sheetData || part.sheetData->selfClosed) return false;
  const std::string_view text = part.text();
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  SheetCellSharing& sharing = sheetCellSharing();
  const std::size_t bytes = part.sheetData->content().size();
  const unsigned chosen = sharing.shares.load();
  const unsigned scanners = chosen != 0 ? (bytes >= sharing.fromBytes.load() ? chosen : 1u)
                                        : threadShareCount(bytes, kSheetCellsSharedBytes, kSheetCellsMostScanners);
  if (scanners < 2) return false;
  SheetDataScanner started(text, part.repairUtf8);
  if (!started.start() || started.bounds().startTag != part.sheetData->startTag) return false;
  const unsigned chunksPerScanner = sharing.chunks.load();
  const std::size_t count = std::size_t{scanners} * (chunksPerScanner != 0 ? chunksPerScanner : kSheetCellsChunksPerScanner);
  const std::optional<std::vector<std::size_t>> starts = sheetCellsChunkStarts(text, *part.sheetData, count);
  if (!starts) return false;

  std::vector<std::unique_ptr<SheetCellsChunk>> chunks;
  for (std::size_t index = 0; index < count; ++index) {
    auto chunk = std::make_unique<SheetCellsChunk>();
    chunk->begin = index == 0 ? started.bounds().startTag.end : (*starts)[index - 1];
    if (index + 1 < count) chunk->stop = (*starts)[index];
    chunks.push_back(std::move(chunk));
  }
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<bool> abandon{false};
  // The scanners keep at most this many chunks ahead of the cells' maker, so that what they found
  // and the maker has not used yet stays a small part of the sheet.
  const std::size_t ahead = std::size_t{scanners} + 1;
  std::atomic<std::size_t> madeChunks{0};
  const auto release = [&] {
    abandon.store(true);
    madeChunks.store(count);
    madeChunks.notify_all();
  };
  SheetCellsPass pass(import, sheetImport, sheetCellsRoom(import));
  bool made = false;
  // Share 0, on the calling thread, makes the cells; the others scan chunks in order.
  runInThreadShares(
      scanners + 1,
      [&](unsigned index, bool onCallingThread) {
        if (index > 0) {
          for (std::size_t chunk = nextChunk++; chunk < count; chunk = nextChunk++) {
            // A scanner left to the calling thread runs before the maker: it must not wait for it.
            if (!onCallingThread)
              for (std::size_t now = madeChunks.load(); chunk >= now + ahead; now = madeChunks.load())
                madeChunks.wait(now);
            scanSheetCellsChunk(part, started, *chunks[chunk], chunk == 0, abandon);
          }
          return;
        }
        std::size_t visited = 0;
        for (std::size_t index = 0; index < count; ++index) {
          SheetCellsChunk& chunk = *chunks[index];
          chunk.done.wait(false);
          const bool last = index + 1 == count;
          if (!chunk.read || (last ? !chunk.reached : !chunk.metStop)) break;
          const std::string_view buffer = chunk.buffer;
          const auto at = [&](const SheetCellsText& held, bool inBuffer) {
            return (inBuffer ? buffer : text).substr(held.begin, held.size);
          };
          std::size_t cell = 0;
          bool going = true;
          for (std::size_t row = 0; going && row < chunk.rows.size(); ++row) {
            const SheetCellsFoundRow& found = chunk.rows[row];
            if (found.present == 0) {
              SheetCellsRowAttributes plain;
              plain.number = found.number;
              pass.onRow(std::move(plain), nullptr);
            } else {
              std::array<std::optional<std::string_view>, 5> raw;
              for (std::size_t i = 0; i < raw.size(); ++i)
                if ((found.present >> i) & 1u) raw[i] = at(found.raw[i], false);
              pass.onRow(sheetCellsRow(found.number, raw, part.repairUtf8), nullptr);
            }
            const std::size_t end = row + 1 < chunk.rows.size() ? chunk.rows[row + 1].firstCell : chunk.cells.size();
            for (; going && cell < end; ++cell) {
              if (++visited % kSheetReadCancellationStride == 0) checkCancellation();
              const SheetCellsFoundCell& kept = chunk.cells[cell];
              SheetCellsCellView view;
              const auto field = [&](SheetCellsFoundCell::Field which) -> std::optional<std::string_view> {
                if (((kept.present >> which) & 1u) == 0) return std::nullopt;
                return at(kept.fields[which], false);
              };
              view.parts.style = field(SheetCellsFoundCell::kStyle);
              view.parts.type = field(SheetCellsFoundCell::kType);
              view.parts.metadata = field(SheetCellsFoundCell::kMetadata);
              view.parts.unmodeled = kept.unmodeled;
              view.formula = kept.formula;
              view.formulaKind = field(SheetCellsFoundCell::kFormulaKind);
              view.formulaRef = field(SheetCellsFoundCell::kFormulaRef);
              view.formulaGroup = field(SheetCellsFoundCell::kFormulaGroup);
              if (kept.formula) view.formulaInput.assign(at(kept.formulaInput, true));
              view.valueText = at(kept.valueText, kept.valueInBuffer);
              if (const auto inline_ = field(SheetCellsFoundCell::kInline))
                view.inlineString = XmlByteRange{kept.fields[SheetCellsFoundCell::kInline].begin,
                                                 kept.fields[SheetCellsFoundCell::kInline].begin +
                                                     kept.fields[SheetCellsFoundCell::kInline].size};
              going = pass.onCell(view, Address{kept.row, kept.col});
            }
          }
          if (!going) break;
          // What the chunk found is let go as soon as its cells are made.
          std::vector<SheetCellsFoundRow>().swap(chunk.rows);
          std::vector<SheetCellsFoundCell>().swap(chunk.cells);
          std::string().swap(chunk.buffer);
          madeChunks.store(index + 1);
          madeChunks.notify_all();
          made = last;
        }
        release();  // the scanners have nothing more to do for a reading that stopped
      },
      release);
  if (!made) return false;
  // A guessed end of sheetData stands only where the rows, read through, end there.
  if (part.sheetDataEndGuessed && chunks.back()->reached->endTag != part.sheetData->endTag) return false;
  import.storedCellCount += pass.cellCount;
  pass.finish(sheetImport.sheet, sheetImport.arrayAnchors);
  sharing.reads.fetch_add(1);
  return true;
}

}  // namespace

SheetCellSharing& sheetCellSharing() {
  static SheetCellSharing setting;
  return setting;
}

Outcome<void> readSheetCells(WorkbookImport& import, SheetImport& sheetImport) {
  if (readSheetCellsInShares(import, sheetImport)) return {};
  Sheet& sheet = sheetImport.sheet;
  const CellWalk walk(sheetImport.part);
  const bool repairUtf8 = sheetImport.part.repairUtf8;
  SheetCellsPass pass(import, sheetImport, sheetCellsRoom(import));
  std::optional<SheetDataBounds> reached;
  Outcome<void> walked = walk.run(
      [&](const ScannedRow& row, std::int64_t rowNumber) {
        return pass.onRow(sheetCellsRow(rowNumber, sheetCellsRowRaw(row), repairUtf8), &sheet);
      },
      [&](const ScannedCell& element, const SheetCellPlace& place) {
        SheetCellsCellView view = sheetCellsView(element);
        return pass.onCell(view, place.address, place.beyond);
      },
      reached);
  import.storedCellCount += pass.cellCount;
  if (!walked) return walked.error();
  if (pass.failure) return *pass.failure;
  // A guessed end of sheetData stands only where the rows, read through, end there.
  const std::optional<SheetDataBounds>& bounds = sheetImport.part.sheetData;
  if (sheetImport.part.sheetDataEndGuessed && bounds && (!reached || reached->endTag != bounds->endTag))
    return FileError(kSheetDataEndMovedMessage);
  pass.finish(sheet, sheetImport.arrayAnchors);
  return {};
}

}  // namespace tarnell
