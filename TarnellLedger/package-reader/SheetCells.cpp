#include "package-reader/SheetCells.h"

#include <algorithm>
#include <atomic>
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

constexpr std::size_t kCancellationStride = 1024;

// The decoded value of the first attribute of that exact name, or nothing.
std::optional<std::string> scannedAttribute(const ScannedAttributes& attributes, std::string_view name, bool repairUtf8) {
  const ScannedAttribute* attribute = findScannedAttribute(attributes, name);
  if (attribute == nullptr) return std::nullopt;
  return attribute->value(repairUtf8);
}

// Walks the rows of a sheet's `sheetData` in document order with their numbers, and each
// row's `c` children with their addresses: a row's own `r`, or the row after the previous
// one; a cell's own `r`, or the column after the previous cell of its row.
class CellWalk {
 public:
  explicit CellWalk(const OpenedSheetPart& part) : part_(part) {}

  // onRow(row, rowNumber) before its cells; onCell(cell, address or nothing when it has no
  // valid place). Either may end the walk by returning false. Fails only on bytes that are
  // not well-formed. A walk that reaches the end of sheetData leaves its bounds in `reached`.
  template <typename OnRow, typename OnCell>
  Outcome<void> run(OnRow&& onRow, OnCell&& onCell, std::optional<SheetDataBounds>& reached) const {
    if (!part_.sheetData) return {};
    SheetDataScanner scanner(part_.text(), part_.repairUtf8);
    std::int64_t previousRow = 0;
    std::int64_t rowNumber = 0;
    std::int64_t previousColumn = -1;
    std::size_t visited = 0;
    std::string buffer;
    while (true) {
      switch (scanner.next()) {
        case SheetDataScanner::Event::Row: {
          if (++visited % kCancellationStride == 0) checkCancellation();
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
          if (++visited % kCancellationStride == 0) checkCancellation();
          const ScannedCell& cell = scanner.cell();
          std::optional<Address> address;
          if (cell.r) {
            address = parseAddress(xmlAttributeValueView(*cell.r, buffer, part_.repairUtf8));
          } else if (rowNumber >= 1 && rowNumber <= kMaxRows && previousColumn + 1 < kMaxColumns) {
            address = Address{rowNumber - 1, previousColumn + 1};
          }
          if (address) previousColumn = address->col;
          if (!onCell(cell, address)) return {};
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

}  // namespace

Outcome<void> readSheetCells(WorkbookImport& import, SheetImport& sheetImport) {
  Sheet& sheet = sheetImport.sheet;
  const CellWalk walk(sheetImport.part);
  const bool repairUtf8 = sheetImport.part.repairUtf8;
  std::unordered_map<std::string, SharedMaster> masters;
  std::vector<PendingShared> pending;
  const std::vector<CellStyle>& styles = import.styles.styles;
  const SharedStringTable& strings = import.sharedStrings;
  const std::vector<std::int32_t>& columnStyles = sheetImport.columnStyleIndexes;

  std::optional<FileError> failure;
  std::optional<std::string> rowStyle;
  std::string styleText, typeText, metadataText;
  // Addresses arrive in ascending order in almost every file; one that does not may replace a
  // cell read before, whose pending shared formula must then go.
  std::optional<Address> highestAddress;
  // A row's cells are stored together, so that each tile of the store is made to size once.
  std::vector<CellStore::Entry> rowCells;
  std::optional<SheetDataBounds> reached;
  Outcome<void> walked = walk.run(
      [&](const ScannedRow& row, std::int64_t rowNumber) {
        sheet.cells.setEach(rowCells);
        rowCells.clear();
        const std::optional<std::string> height = scannedAttribute(row.attributes, "ht", repairUtf8);
        const std::optional<std::string> hidden = scannedAttribute(row.attributes, "hidden", repairUtf8);
        rowStyle = scannedAttribute(row.attributes, "s", repairUtf8);
        applyRowAttributes(rowStyle ? rowStyle->c_str() : nullptr, height ? height->c_str() : nullptr,
                           hidden ? hidden->c_str() : nullptr, rowNumber, sheet, styles);
        const std::optional<std::string> level = scannedAttribute(row.attributes, "outlineLevel", repairUtf8);
        const std::optional<std::string> collapsed = scannedAttribute(row.attributes, "collapsed", repairUtf8);
        if (level || collapsed)
          applyRowOutline(level ? level->c_str() : nullptr, collapsed ? collapsed->c_str() : nullptr, rowNumber, sheet);
        return true;
      },
      [&](const ScannedCell& element, const std::optional<Address>& address) {
        if (!address) {
          failure = FileError(kCellCoordinateMessage);
          return false;
        }
        if (highestAddress && !(*highestAddress < *address)) {
          std::erase_if(pending, [&](const PendingShared& shared) { return shared.address == *address; });
        } else {
          highestAddress = *address;
        }
        const CellParts parts = cellParts(element);
        Cell cell;
        cell.sourceCellLocation = SourceCellLocation::pack(
            {address->row, address->col, static_cast<std::int64_t>(sheetImport.position), parts.unmodeled});

        std::size_t styleIndex = 0;
        if (parts.style) {
          styleIndex = styleIndexForText(xmlAttributeValueView(*parts.style, styleText, repairUtf8), styles.size());
        } else if (rowStyle) {
          styleIndex = styleIndexForText(std::string_view(*rowStyle), styles.size());
        } else if (static_cast<std::size_t>(address->col) < columnStyles.size() &&
                   columnStyles[static_cast<std::size_t>(address->col)] >= 0) {
          styleIndex = static_cast<std::size_t>(columnStyles[static_cast<std::size_t>(address->col)]);
        }
        cell.styleBox = import.styleBox(styleIndex);
        // A format marked with the quote prefix says the text was typed after an apostrophe.
        const std::vector<bool>& quotePrefixed = import.styles.quotePrefixed;
        const bool quoted = styleIndex < quotePrefixed.size() && quotePrefixed[styleIndex];
        const auto textInput = [quoted](std::string_view text) {
          return quoted ? marked('\'', text) : inputForText(text);
        };

        const std::string_view type =
            parts.type ? xmlAttributeValueView(*parts.type, typeText, repairUtf8) : std::string_view("n");
        std::string value = element.valueText;

        if (element.formula()) {
          const ScannedAttributes& formula = element.formulaAttributes;
          const std::optional<std::string> kind = scannedAttribute(formula, "t", repairUtf8);
          // A formula without a kind is an ordinary one, calculated as its program did (with
          // implicit intersection); the mark goes when the user types over it.
          cell.setFormulaKind(kind ? *kind : std::string(kOrdinaryFormulaKind));
          // A text result is stored with the escapes of every package text.
          cell.cachedValue = type == "str" ? decodeEscapedText(value) : value;
          cell.setCachedType(std::string(type));
          // Kept as typed: references move in the text the user sees.
          std::string input = markedFormulaFromPackage(element.formulaText);
          const std::string_view text = std::string_view(input).substr(1);
          if (cell.formulaKind() == "array") {
            cell.setArrayRef(scannedAttribute(formula, "ref", repairUtf8));
            const std::optional<std::int64_t> metadata =
                parts.metadata ? readIntegerText(xmlAttributeValueView(*parts.metadata, metadataText, repairUtf8))
                               : std::nullopt;
            cell.dynamicArray = import.dynamicArrayMetadataIndexes.count(metadata.value_or(-1)) != 0;
            sheetImport.arrayAnchors.push_back(*address);
          } else if (cell.formulaKind() == "shared") {
            if (std::optional<std::string> group = scannedAttribute(formula, "si", repairUtf8)) {
              if (!text.empty()) masters[*group] = SharedMaster{address->row, address->col, std::string(text)};
              pending.push_back({*address, std::move(*group)});
            }
          }
          cell.input = std::move(input);
        } else {
          bool done = false;
          if (sheetCellsNameIs(type, 's')) {
            const std::optional<std::int64_t> index = readIntegerText(value);
            if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < strings.size()) {
              StringItem item = strings.item(static_cast<std::size_t>(*index), cell.style(), import.styles.palette);
              cell.input = textInput(item.text);
              cell.setRichRuns(std::move(item.runs));
              done = true;
            }
          } else if (type == "inlineStr" && element.inlineString()) {
            const XmlByteRange range = element.inlineString()->element;
            StringItem item = inlineStringItem(sheetImport.part.text().substr(range.begin, range.size()), repairUtf8,
                                               cell.style(), import.styles.palette);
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
            } else if (type == "str" || sheetCellsNameIs(type, 'd')) {
              cell.input = textInput(decodeEscapedText(value));
            } else {
              cell.input = std::move(value);
            }
          }
        }

        rowCells.emplace_back(*address, std::move(cell));
        if (++import.storedCellCount > kMaxStoredCells) {
          failure = FileError(kStoredCellLimitMessage);
          return false;
        }
        return true;
      },
      reached);
  if (!walked) return walked.error();
  if (failure) return *failure;
  // A guessed end of sheetData stands only where the rows, read through, end there.
  const std::optional<SheetDataBounds>& bounds = sheetImport.part.sheetData;
  if (sheetImport.part.sheetDataEndGuessed && bounds && (!reached || reached->endTag != bounds->endTag))
    return FileError(kSheetDataEndMovedMessage);
  sheet.cells.setEach(rowCells);
  // Each cell of a shared formula reads as its group's master formula, moved to the cell.
  for (const PendingShared& shared : pending) {
    const auto master = masters.find(shared.group);
    if (master == masters.end()) continue;
    Cell* cell = sheet.cells.findMutable(shared.address);
    if (cell == nullptr) continue;
    cell->input = offsetFormulaReferences(marked('=', master->second.text),
                                          static_cast<int>(shared.address.row - master->second.row),
                                          static_cast<int>(shared.address.col - master->second.col));
  }
  return {};
}

namespace {

// The value and type a member keeps of the cell it replaces: what its input reads as.
std::pair<std::string, std::string> memberValue(const Cell& old) {
  if (old.errorCode()) return {*old.errorCode(), "e"};
  const Value value = literalInputValue(old.input);
  if (const auto* text = std::get_if<Value::Text>(&value.kind)) return {text->value, "str"};
  if (const auto* truth = std::get_if<Value::Bool>(&value.kind)) return {truth->value ? "1" : "0", "b"};
  return {old.input, "n"};
}

}  // namespace

void settleArrayRanges(WorkbookImport& import, SheetImport& sheetImport) {
  Sheet& sheet = sheetImport.sheet;
  std::vector<Address> anchors = std::move(sheetImport.arrayAnchors);
  std::sort(anchors.begin(), anchors.end());
  anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());

  // The anchors as stored before this step: a member written for one range must not make a
  // later anchor forget that it was an array formula.
  struct Anchor {
    Address address;
    std::optional<std::string> arrayRef;
    std::optional<bool> dynamicArray;
  };
  std::vector<Anchor> stored;
  for (const Address& address : anchors) {
    const Cell* cell = sheet.cells.find(address);
    if (cell == nullptr || cell->formulaKind() != "array") continue;  // replaced by a later duplicate
    stored.push_back({address, cell->arrayRef(), cell->dynamicArray});
  }

  std::int64_t budget = kArrayMemberVisitBudget;
  for (const Anchor& anchor : stored) {
    checkCancellation();
    if (!anchor.arrayRef) {
      import.warnings.insert(import_warnings::kArrayRanges);
      continue;
    }
    const std::string key = cellKey(anchor.address);
    sheet.arrayRanges.editOrCreate()[key] = *anchor.arrayRef;
    const auto range = parseRange(*anchor.arrayRef);
    if (!range || range->first != anchor.address) {
      import.warnings.insert(import_warnings::kArrayRanges);
      continue;
    }
    const std::int64_t rows = range->second.row - range->first.row + 1;
    const std::int64_t columns = range->second.col - range->first.col + 1;
    if (rows * columns > kMaxArrayRangeCells || rows * columns > budget) {
      import.warnings.insert(import_warnings::kArrayRanges);
      continue;
    }
    budget -= rows * columns;
    const std::string kind = anchor.dynamicArray == true ? "spill" : "array";
    std::size_t visited = 0;
    for (std::int64_t row = range->first.row; row <= range->second.row; ++row) {
      for (std::int64_t col = range->first.col; col <= range->second.col; ++col) {
        if (++visited % 4096 == 0) checkCancellation();
        if (row == anchor.address.row && col == anchor.address.col) continue;
        Cell* old = sheet.cells.findMutable(Address{row, col});
        if (old == nullptr) continue;
        auto [value, type] = memberValue(*old);
        old->cachedValue = std::move(value);
        old->setCachedType(std::move(type));
        old->input.clear();
        old->setErrorCode(std::nullopt);
        old->setRichRuns(std::nullopt);
        old->setFormulaKind(kind);
        old->dynamicArray = anchor.dynamicArray;
        old->setSpillParent(key);
      }
    }
  }
}

bool hasSharedOrLegacyArrayFormula(const Sheet& sheet) {
  for (const auto& [address, cell] : sheet.cells) {
    if (cell.formulaKind() == "shared") return true;
    if (cell.formulaKind() == "array" && cell.dynamicArray != true) return true;
  }
  return false;
}

namespace {

bool isFormulaWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' ||
         c == '_' || c == '.';
}

// Puts into `shape` the formula with every plain cell reference written as A1. Whether a formula
// tokenizes and parses, and which functions it calls, does not depend on which cell a reference
// names: a sheet of a hundred thousand formulas usually has a handful of these shapes, so each
// shape is parsed once. A word becomes A1 only where the tokenizer surely reads it as a word of
// its own that the parser takes for a reference: outside quotes, not part of a longer word, all
// ASCII, and not followed by "(" (a function call) or "!" (a sheet name). Anything else is kept as
// written, which only makes two shapes differ that could have been one.
void formulaShape(std::string_view formula, std::string& shape) {
  shape.clear();
  shape.reserve(formula.size());
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {
      // Copied up to the closing quote (a doubled quote stays inside), or to the end.
      std::size_t j = i + 1;
      while (j < formula.size()) {
        if (formula[j] == c) {
          if (j + 1 < formula.size() && formula[j + 1] == c) {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      shape.append(formula.substr(i, j - i));
      i = j;
      continue;
    }
    if (!isFormulaWordByte(c)) {
      shape.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < formula.size() && isFormulaWordByte(formula[j])) ++j;
    const std::string_view word = formula.substr(i, j - i);
    std::size_t next = j;
    while (next < formula.size() && (formula[next] == ' ' || (formula[next] >= '\t' && formula[next] <= '\r'))) ++next;
    const char follower = next < formula.size() ? formula[next] : '\0';
    const bool startsWord = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$';
    const bool plainFollower = follower != '(' && follower != '!' && static_cast<unsigned char>(follower) < 0x80;
    if (startsWord && plainFollower && formula_text::formulaCellAddress(word)) {
      shape.append("A1");
    } else {
      shape.append(word);
    }
    i = j;
  }
}

bool formulaNeedsSavedResults(std::string_view formula, const FunctionCatalog& catalog) {
  Outcome<std::vector<FormulaToken>> tokens = tokenizeFormula(formula);
  if (!tokens) return true;
  Outcome<ExpressionPointer> expression = parseWholeExpression(std::move(tokens).value());
  if (!expression) return true;
  for (const std::string& name : expressionFunctionNames(**expression))
    if (catalog.fileName(name) == nullptr) return true;
  return false;
}

}  // namespace

namespace {

// A sheet with this many cells has its formulas read on several threads: one share of rows each.
constexpr std::size_t kSheetCellsSharedCells = 50'000;
constexpr unsigned kSheetCellsMostThreads = 4;

// Whether a formula in rows top..bottom needs its saved results. Stops as soon as `stop` is set
// (by another share that found one, or by a cancelled caller); with `checksCancellation`, the
// calling thread's operation is checked every so often.
bool sheetCellsRowsNeedSavedResults(const Sheet& sheet, std::int64_t top, std::int64_t bottom,
                                    std::atomic<bool>& stop, bool checksCancellation) {
  const FunctionCatalog& catalog = functionCatalog();
  std::unordered_set<std::string> settledShapes;  // shapes already read without needing the warning
  std::size_t visited = 0;
  std::string shape;  // one buffer for every formula's shape
  bool needed = false;
  bool done = false;  // the rest of the walk is passed over
  sheet.cells.forEachInArea(top, 0, bottom, kMaxColumns - 1, [&](const Address&, const Cell& cell) {
    if (done || cell.input.empty() || cell.input.front() != '=') return;
    if (++visited % kCancellationStride == 0) {
      if (stop.load(std::memory_order_relaxed)) {
        done = true;
        return;
      }
      if (checksCancellation) checkCancellation();
    }
    formulaShape(cell.input, shape);
    if (settledShapes.count(shape) != 0) return;
    if (formulaNeedsSavedResults(shape, catalog)) {
      needed = done = true;
      stop.store(true, std::memory_order_relaxed);
      return;
    }
    settledShapes.insert(shape);
  });
  return needed;
}

}  // namespace

bool needsSavedResultsWarning(const Sheet& sheet) {
  std::atomic<bool> stop{false};
  const std::int64_t rows = sheet.cells.rowEnd();
  const unsigned threads = threadShareCount(sheet.cells.size(), kSheetCellsSharedCells, kSheetCellsMostThreads);
  if (threads == 1 || rows <= 0) return sheetCellsRowsNeedSavedResults(sheet, 0, rows - 1, stop, true);

  // Whether any formula needs the warning does not depend on the order they are read in.
  const std::int64_t share = (rows + threads - 1) / threads;
  std::vector<char> found(threads, 0);
  runInThreadShares(
      threads,
      [&](unsigned index, bool onCallingThread) {
        const std::int64_t top = share * index;
        found[index] =
            sheetCellsRowsNeedSavedResults(sheet, top, std::min(rows, top + share) - 1, stop, onCallingThread);
      },
      [&stop] { stop.store(true); });
  return std::any_of(found.begin(), found.end(), [](char one) { return one != 0; });
}

}  // namespace tarnell
