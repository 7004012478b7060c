// After a sheet's cells are read: array ranges settled over the cells they cover, and the checks
// of the sheet's formulas (shared or legacy arrays, formulas the engine cannot read, for which
// the file's saved results are shown with a warning).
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
#include "package-reader/PackageFormulas.h"
#include "package-reader/SheetLayout.h"
#include "common/utf8.h"
#include "package/PackageText.h"
#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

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
    if (++visited % kSheetReadCancellationStride == 0) {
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
