#include "package-writer/CellFormulaXML.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "common/thread_shares.h"
#include "calculation/CalculationRequest.h"
#include "calculation/FormulaPattern.h"
#include "calculation/FunctionCatalog.h"
#include "calculation/LegacyFormula.h"
#include "model/UnicodeText.h"
#include "model/ValueText.h"
#include "package-writer/ArrayMetadata.h"
#include "package-writer/CellRewrite.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SheetData.h"
#include "package/PackageText.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

bool isFormula(const Cell* cell) { return cell && !cell->input.empty() && cell->input.front() == '='; }

// An array formula of an older program, read from the file without the dynamic-array mark: it
// fills its fixed range and is written back so, never marked as a spilling formula.
bool cellFormulaXmlLegacyArray(const Cell& cell) {
  return cell.formulaKind() == "array" && cell.dynamicArray != true && cell.arrayRef();
}

// A formula the file held as an ordinary formula or as an older program's array formula: it is
// written back as the kind it was read.
bool cellFormulaXmlKeepsReadKind(const Cell& cell) { return isLegacyFormula(cell) || cellFormulaXmlLegacyArray(cell); }

// A formula typed here whose one value would change if it were stored as an ordinary formula
// (=SUM(B1:B3*C1:C3)): it is stored as an array formula of its cell, which every reader
// calculates as it was typed.
bool cellFormulaXmlNeedsArrayMark(const Cell* cell, const std::set<std::string>& singleValueNames) {
  if (!isFormula(cell) || cell->formulaKind() || cell->arrayRef()) return false;
  return ordinaryFormReadsDifferently(cell->input, [&singleValueNames](std::string_view name) {
    return singleValueNames.count(unicode::toLower(name)) != 0;
  });
}

// Whether the array formula's `f` element still says what the cell holds: the formula and the
// range it was read with. Its element is then left as the file wrote it.
bool cellFormulaXmlArrayAsRead(const Cell* before, const Cell& now, const MergeRange& range) {
  if (!before || before->input != now.input || !before->arrayRef() || !now.arrayRef() ||
      *before->arrayRef() != *now.arrayRef())
    return false;
  const auto read = parseRange(*now.arrayRef());
  return read && read->first == range.start && read->second == range.end;
}

std::string inputAt(const Sheet& sheet, const Address& address) {
  const Cell* cell = sheet.cells.find(address);
  return cell ? cell->input : std::string();
}

std::string rangeText(const MergeRange& range) {
  return columnLetters(range.start.col) + std::to_string(range.start.row + 1) + ":" + columnLetters(range.end.col) +
         std::to_string(range.end.row + 1);
}

bool isAsciiNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Whether some word right before a "(" is a dynamic array function, read from the bytes of an
// ASCII formula: quotes are not told apart here, so a yes only means the full reading must
// decide. A formula with no such word uses none (the full reading only ever looks at words
// followed by "(").
bool mayUseDynamicFunction(std::string_view input) {
  std::string word;  // an upper-case word looked up without the catalog's general name mapping
  for (std::size_t open = input.find('('); open != std::string_view::npos; open = input.find('(', open + 1)) {
    std::size_t end = open;
    while (end > 0 && (input[end - 1] == ' ' || (input[end - 1] >= '\t' && input[end - 1] <= '\r') ||
                       (input[end - 1] >= '\x1c' && input[end - 1] <= '\x1f')))
      --end;
    std::size_t begin = end;
    while (begin > 0 && isAsciiNameByte(input[begin - 1])) --begin;
    if (begin == end) continue;
    // Most words are plain names (IF, ROUND): upper-cased they are their lookup name. A word
    // holding "_" may carry a file prefix, which the catalog's mapping strips.
    const std::string_view name = input.substr(begin, end - begin);
    if (name.find('_') == std::string_view::npos) {
      word.assign(name);
      for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (dynamicArrayFunctionNames().count(word) != 0) return true;
      continue;
    }
    if (dynamicArrayFunctionNames().count(functionLookupName(name)) != 0) return true;
  }
  return false;
}

bool usesDynamicFunction(const std::string& input) {
  // Most formulas are plain ASCII without such a function: they are settled by the bytes alone,
  // without the pattern matcher that every formula of a large sheet would otherwise pass.
  const bool ascii = std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && !mayUseDynamicFunction(input)) return false;
  return usesDynamicArrayFunctionOutsideQuotes(input, dynamicArrayDetectionPattern());
}

// The cells of a store at ascending addresses, found by walking it once rather than by a search
// for each.
class AscendingCells {
 public:
  explicit AscendingCells(const CellStore& store) : at_(store.begin()), end_(store.end()) {}
  const Cell* find(const Address& address) {
    while (at_ != end_ && at_->first < address) ++at_;
    return at_ != end_ && at_->first == address ? &at_->second : nullptr;
  }

 private:
  CellStore::const_iterator at_;
  CellStore::const_iterator end_;
};

// A sheet with this many calculated cells or more has their results worked out on several
// threads before they are written: most of them are written from the part's bytes
// (ExcelSheetData::writeCachedValue), each on its own, and w196k's 98,000 took 35 ms on one.
constexpr std::size_t kCellFormulaXmlSharedResults = 20'000;
constexpr unsigned kCellFormulaXmlMostThreads = 4;

// The results worked out ahead, window by window of the calculated cells: nothing where a cell
// is left to the writing loop (spill members, array formulas, or a share that failed).
// `first` is the position of the window's first cell.
struct CellFormulaXmlPrepared {
  std::size_t first = 0;
  std::vector<std::optional<ExcelSheetData::PreparedCachedValue>> cells;
  std::vector<std::string> texts;  // per share, the new bytes of its written cells back to back

  const ExcelSheetData::PreparedCachedValue* at(std::size_t position) const {
    if (position < first || position - first >= cells.size() || !cells[position - first]) return nullptr;
    return &*cells[position - first];
  }
};

// How many calculated cells one window takes per thread: the results of a whole large sheet
// worked out at once would be held beside everything else the save holds at its largest moment
// (some 40 bytes a cell and their new bytes), for no gain in speed. Each window starts its
// threads and waits for the slowest: w196k's 98,000 results go in 3 windows rather than 12,
// which a loaded machine feels most, for about 1.5 MB more held while they are written.
constexpr std::size_t kCellFormulaXmlWindowPerThread = 8'192;

// Works out the results of the calculated cells [first, first + count) on `threads` threads
// into `prepared`, reusing its storage.
void cellFormulaXmlPrepareResults(std::span<const CalculatedAt> calculated, std::size_t first, std::size_t count,
                                  unsigned threads, const std::map<Address, MergeRange>& formulaRanges,
                                  const ExcelSheetData& sheetData, CellFormulaXmlPrepared& prepared) {
  prepared.first = first;
  prepared.cells.assign(count, std::nullopt);
  prepared.texts.resize(threads);
  const std::size_t share = (count + threads - 1) / threads;
  // Nothing edits the sheet data while the shares are worked out; each share has its own
  // scratch and text, and writes only its own positions.
  runInThreadShares(threads, [&](unsigned index, bool) noexcept {
    const std::size_t begin = std::min(count, share * index);
    const std::size_t end = std::min(count, begin + share);
    // The share's text grows apart from the others' and goes to its place once done: the texts
    // lie side by side in `prepared`, and growing them there would have the threads fight over
    // those cache lines.
    std::string text;
    text.swap(prepared.texts[index]);
    text.clear();
    std::vector<std::pair<std::size_t, std::size_t>> written;  // position, where its bytes begin in `text`
    try {
      ExcelSheetData::CachedValueScratch scratch;
      for (std::size_t at = begin; at < end; ++at) {
        const auto& [address, cell] = calculated[first + at];
        if ((cell->anchor && *cell->anchor != address) || formulaRanges.count(address)) continue;
        ExcelSheetData::PreparedCachedValue one = sheetData.prepareCachedValue(address.row, address.col, cell->value, scratch);
        if (one.effect == ExcelSheetData::PreparedCachedValue::Effect::Written) {
          written.emplace_back(at, text.size());
          text.append(one.rest);
        }
        prepared.cells[at] = one;
      }
    } catch (...) {
      // Left to the writing loop, which meets the same fault where it would have met it.
      for (std::size_t at = begin; at < end; ++at) prepared.cells[at].reset();
      prepared.texts[index].swap(text);
      return;
    }
    prepared.texts[index].swap(text);
    // The views point into the share's text only now that it has stopped growing and is in its
    // place.
    const std::string_view placed = prepared.texts[index];
    for (const auto& [at, offset] : written) prepared.cells[at]->rest = placed.substr(offset, prepared.cells[at]->rest.size());
  });
}

void cellFormulaXmlFindRows(const Sheet& baseline, const Sheet& sheet, const std::map<Address, MergeRange>& spills,
                            std::int64_t top, std::int64_t bottom, CellFormulaXmlFound& found) {
  sheet.cells.forEachInArea(top, 0, bottom, kMaxColumns - 1, [&](const Address& address, const Cell& cell) {
    if (isFormula(&cell) && !cellFormulaXmlKeepsReadKind(cell) && usesDynamicFunction(cell.input) &&
        !spills.count(address))
      found.dynamicFormulas.push_back(address);
  });
  baseline.cells.forEachInArea(top, 0, bottom, kMaxColumns - 1, [&](const Address& address, const Cell& cell) {
    if (cell.spillParent()) found.spillMembers.emplace_back(address, &cell);
    else if (cell.dynamicArray == true && cell.arrayRef()) found.dynamicAnchors.emplace_back(address, &cell);
  });
}

// Two sheets of this many stored cells together or more are walked in shares of rows on up to
// four threads (w196k's 392,000 took 8 ms on one).
constexpr std::size_t kCellFormulaXmlSharedFind = 100'000;
constexpr std::int64_t kCellFormulaXmlBandRows = 16;  // the store's bands: shares start on one

}  // namespace

std::set<std::string> singleValueNames(const Workbook& book) {
  std::set<std::string> single, several;
  if (!book.names) return {};
  for (const DefinedName& name : *book.names) {
    std::string_view formula = name.formula;
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    std::string_view place = formula;
    if (const std::size_t bang = place.rfind('!'); bang != std::string_view::npos) place.remove_prefix(bang + 1);
    const auto range = parseTypedRange(place);
    const bool one = doubleFromString(formula) || (range && range->first == range->second);
    (one ? single : several).insert(unicode::toLower(name.name));
  }
  for (const std::string& name : several) single.erase(name);
  return single;
}

CellFormulaXmlFound findCellFormulaXmlCells(const Sheet& baseline, const Sheet& sheet,
                                            const std::map<Address, MergeRange>& spills, unsigned shares) {
  CellFormulaXmlFound found;
  if (shares > 1) {
    const std::int64_t rows = std::max(sheet.cells.rowEnd(), baseline.cells.rowEnd());
    const std::int64_t bands = (rows + kCellFormulaXmlBandRows - 1) / kCellFormulaXmlBandRows;
    const std::int64_t shareRows = (bands + shares - 1) / shares * kCellFormulaXmlBandRows;
    std::vector<CellFormulaXmlFound> pieces(shares);
    std::vector<char> failed(shares, 0);
    runInThreadShares(shares, [&](unsigned index, bool) noexcept {
      try {
        CellFormulaXmlFound piece;  // filled apart from the others, then moved to its place
        const std::int64_t top = shareRows * index;
        cellFormulaXmlFindRows(baseline, sheet, spills, top, top + shareRows - 1, piece);
        pieces[index] = std::move(piece);
      } catch (...) {
        failed[index] = 1;  // out of memory: the walk in one pass below meets it
      }
    });
    if (std::none_of(failed.begin(), failed.end(), [](char one) { return one != 0; })) {
      for (CellFormulaXmlFound& piece : pieces) {
        found.dynamicFormulas.insert(found.dynamicFormulas.end(), piece.dynamicFormulas.begin(), piece.dynamicFormulas.end());
        found.spillMembers.insert(found.spillMembers.end(), piece.spillMembers.begin(), piece.spillMembers.end());
        found.dynamicAnchors.insert(found.dynamicAnchors.end(), piece.dynamicAnchors.begin(), piece.dynamicAnchors.end());
      }
      return found;
    }
  }
  cellFormulaXmlFindRows(baseline, sheet, spills, 0, kMaxRows - 1, found);
  return found;
}

void writeCellFormulaXML(const Sheet& baseline, const Sheet& sheet, std::span<const CalculatedAt> calculated,
                         std::span<const Address> valuesWritten, ExcelArrayMetadata& metadata, bool workbookChanged,
                         const std::set<std::string>& singleValueNames, ExcelSheetData& sheetData) {
  const std::vector<TableArea> tables = sheetTableAreas(sheet);
  std::map<Address, MergeRange> formulaRanges;
  std::set<Address> arrayMarked;  // typed formulas stored as arrays of their one cell
  for (const auto& [address, cell] : calculated) {
    if ((!cell->anchor || *cell->anchor == address) && cell->width * cell->height <= 1 &&
        cellFormulaXmlNeedsArrayMark(sheet.cells.find(address), singleValueNames)) {
      formulaRanges[address] = MergeRange{address, address};
      arrayMarked.insert(address);
      continue;
    }
    if (!cell->anchor || *cell->anchor != address || cell->width < 1 || cell->height < 1) continue;
    if (cell->width * cell->height > 100'000 || address.row + cell->height > kMaxRows ||
        address.col + cell->width > kMaxColumns)
      throw PackageWriteError(kCalculatedArrayRangeMessage);
    // A formula whose one value spills nowhere is written as a formula, not as an array of one
    // cell, unless it was read as an array; a blocked spill stays an array that spills.
    if (cell->dynamic && cell->width * cell->height == 1) {
      const Cell* model = sheet.cells.find(address);
      const auto* error = std::get_if<Value::Error>(&cell->value.kind);
      if ((!model || !model->arrayRef()) && !(error && error->code == "#SPILL!")) continue;
    }
    formulaRanges[address] = MergeRange{address, {address.row + cell->height - 1, address.col + cell->width - 1}};
  }
  const CellFormulaXmlFound found = findCellFormulaXmlCells(
      baseline, sheet, formulaRanges,
      threadShareCount(sheet.cells.size() + baseline.cells.size(), kCellFormulaXmlSharedFind, kCellFormulaXmlMostThreads));
  for (const Address& address : found.dynamicFormulas) formulaRanges[address] = MergeRange{address, address};

  std::set<Address> spillAnchors;
  if (!workbookChanged) {
    for (const auto& [address, range] : formulaRanges) {
      (void)range;
      const Cell* before = baseline.cells.find(address);
      if (!before || !before->arrayRef()) spillAnchors.insert(address);
    }
  }

  // Members of a spill that no longer reaches them lose their results.
  for (const auto& [address, member] : found.spillMembers) {
    const Cell& cell = *member;
    const std::optional<Address> parent = parseAddress(*cell.spillParent());
    if (!parent || !inputAt(sheet, address).empty()) continue;
    const auto range = formulaRanges.find(*parent);
    if (range != formulaRanges.end() && range->second.contains(address.row, address.col)) continue;
    if (range == formulaRanges.end()) {
      const Cell* parentNow = sheet.cells.find(*parent);
      if (inputAt(baseline, *parent) == inputAt(sheet, *parent) && parentNow && parentNow->arrayRef()) continue;
    }
    if (pugi::xml_node element = sheetData.cellElement(address.row, address.col, false)) {
      removeChildElements(element, "v");
      removeChildElements(element, "f");
      removeChildElements(element, "is");
      element.remove_attribute("t");
      sheetData.settleCell(address.row, address.col);
    }
  }

  // Only a change of the formulas' context writes every result; otherwise the few spill anchors'
  // are written as they come. A large sheet's are worked out ahead on several threads, a window
  // at a time, each before the loop reaches it.
  const unsigned threads =
      workbookChanged ? threadShareCount(calculated.size(), kCellFormulaXmlSharedResults, kCellFormulaXmlMostThreads) : 1;
  const std::size_t window = kCellFormulaXmlWindowPerThread * threads;
  CellFormulaXmlPrepared prepared;
  AscendingCells models(sheet.cells);
  AscendingCells baselines(baseline.cells);
  std::size_t written = 0;  // the next of valuesWritten
  for (std::size_t at = 0; at < calculated.size(); ++at) {
    if (threads > 1 && at % window == 0)
      cellFormulaXmlPrepareResults(calculated, at, std::min(window, calculated.size() - at), threads, formulaRanges,
                                   sheetData, prepared);
    const auto& [address, cell] = calculated[at];
    if (!workbookChanged && !spillAnchors.count(cell->anchor.value_or(address))) continue;
    const Cell* model = models.find(address);
    const bool member = cell->anchor && *cell->anchor != address;
    // Constants keep what the cell rewrite wrote for them; only formulas and spill members
    // carry calculated results.
    if (!member && !isFormula(model)) continue;
    if (const auto* error = std::get_if<Value::Error>(&cell->value.kind)) {
      if ((error->code == "#NAME?" || error->code == "#N/IMPL!") && inputAt(baseline, address) == inputAt(sheet, address))
        continue;
    }
    if (!member && !formulaRanges.count(address)) {
      const Cell* before = baselines.find(address);
      const bool unmarked = before && before->dynamicArray == true && before->input != model->input;
      while (written < valuesWritten.size() && valuesWritten[written] < address) ++written;
      if (!unmarked && written < valuesWritten.size() && valuesWritten[written] == address) continue;
      // Most formulas keep the result they had, or only it changes: that is decided and written
      // from the part's bytes where their form allows, without reading the cell into a tree.
      if (!unmarked) {
        const ExcelSheetData::PreparedCachedValue* ahead = prepared.at(at);
        const bool done = ahead ? sheetData.writePreparedCachedValue(address, *ahead)
                                : sheetData.writeCachedValue(address.row, address.col, cell->value);
        if (done) continue;
      }
    }
    pugi::xml_node element = sheetData.cellElement(address.row, address.col, true);
    if (!member) {
      const auto range = formulaRanges.find(address);
      if (range != formulaRanges.end()) {
        if (!cellFormulaXmlArrayAsRead(baselines.find(address), *model, range->second)) {
          pugi::xml_node formula = orderedChildElement("f", element);
          setXmlFormulaText(formula, packageFormulaText(model->input, address.row, address.col, tables));
          setXmlAttribute(formula, "t", "array");
          // One cell is written as one cell, as other programs write it ("N4", not "N4:N4").
          setXmlAttribute(formula, "ref",
                          range->second.start == range->second.end ? cellKey(address) : rangeText(range->second));
        }
        if (!cellFormulaXmlLegacyArray(*model) &&
            (cell->dynamic || usesDynamicFunction(model->input) || arrayMarked.count(address)))
          writeCellMetadataIndex(element, metadata.cellMetadataIndex(readCellMetadataIndex(element)));
      } else {
        const Cell* before = baselines.find(address);
        if (before && before->dynamicArray == true && before->input != model->input)
          writeCellMetadataIndex(element, metadata.removeDynamicArrayIndex(readCellMetadataIndex(element)));
      }
    } else {
      removeChildElements(element, "f");
    }
    setCachedCellValue(cell->value, element);
    sheetData.settleCell(address.row, address.col);
  }

  // Former dynamic anchors whose formula changed lose their mark.
  for (const auto& [address, anchor] : found.dynamicAnchors) {
    if (formulaRanges.count(address)) continue;
    if (anchor->input == inputAt(sheet, address)) continue;
    if (pugi::xml_node element = sheetData.cellElement(address.row, address.col, false)) {
      writeCellMetadataIndex(element, metadata.removeDynamicArrayIndex(readCellMetadataIndex(element)));
      sheetData.settleCell(address.row, address.col);
    }
  }
}

}  // namespace tarnell
