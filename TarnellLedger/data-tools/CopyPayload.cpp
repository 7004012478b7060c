#include "data-tools/CopyPayload.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "base/OperationCancellation.h"
#include "calculation/KeptResults.h"
#include "data-tools/PasteAnnotations.h"
#include "data-tools/PasteCells.h"
#include "data-tools/PasteRanges.h"
#include "formatting/CellValueText.h"
#include "model/Queries.h"
#include "model/Sheet.h"

namespace tarnell {

namespace {

// A cell with nothing but its style and source location.
Cell copyEmptiedCell(const Cell& stored) {
  Cell cell;
  cell.styleBox = stored.styleBox;
  cell.sourceCellLocation = stored.sourceCellLocation;
  return cell;
}

// The value a cell's copy carries. A formula this program answers with one of its own codes (a
// circular reference the workbook does not calculate by iteration, a function or form not
// calculated here) has no value here; the one its file saved (what its program showed) is
// copied in its place, where it has one, so that its text and a paste of values hold a value a
// file can keep.
Value copyShownValue(Value value, const Cell& stored) {
  const auto* error = std::get_if<Value::Error>(&value.kind);
  if (!error || !isInternalErrorCode(error->code)) return value;
  std::optional<Value> saved = cachedFormulaResult(stored);
  if (!saved || std::holds_alternative<Value::Blank>(saved->kind)) return value;
  return std::move(*saved);
}

// The older program's array formula that holds the cell, when it has one.
std::optional<ArrayAnchor> copyLegacyArrayOf(const Sheet& sheet, const Address& at) {
  std::optional<ArrayAnchor> array = arrayAnchorOfCell(sheet, at.row, at.col);
  if (!array || array->cell.formulaKind() != "array" || array->cell.dynamicArray == true || !array->cell.arrayRef())
    return std::nullopt;
  return array;
}

}  // namespace

Outcome<ClipboardResult> buildClipboardPayload(FormulaEngine& engine, const Workbook& book, const std::string& sheetID,
                                               const CopyArea& area, const std::string& styleNamespace, bool cut,
                                               CopyProgress* progress) {
  const Sheet* sheet = nullptr;
  for (const Sheet& candidate : book.sheets)
    if (candidate.id == sheetID) sheet = &candidate;
  const std::int64_t first = area.columns.empty() ? 0 : area.columns.front();
  const std::int64_t last = area.columns.empty() ? 0 : area.columns.back();
  // The span, not the listed columns, counts: checked before any cell is read.
  if (sheet == nullptr || area.rows.empty() ||
      static_cast<std::int64_t>(area.rows.size()) * (last - first + 1) > 100'000)
    return FileError(kCopyTooManyCells);
  if (area.columns.empty()) return FileError(kCopyNoVisibleColumns);

  const auto inArea = [&](const Address& a) {
    return std::binary_search(area.rows.begin(), area.rows.end(), a.row) && a.col >= first && a.col <= last;
  };
  ClipboardArea grid;
  grid.origin = Address{area.rows.front(), area.columns.front()};
  // The payload keeps each value whole, for a paste in this program; the text other programs
  // read holds each cell as the grid shows it.
  std::vector<std::vector<std::string>> values, kinds;
  std::string shown;
  const bool date1904 = workbookUsesDate1904(book);
  NumberFormatCache formats;
  const std::optional<CalculationSnapshot>& prepared = engine.prepared();
  const FormulaEngine::BookScope reading(engine, book);
  for (std::int64_t row : area.rows) {
    checkCancellation();
    std::vector<Cell> cellRow;
    std::vector<std::string> valueRow, kindRow;
    if (!grid.cells.empty()) shown += "\r\n";
    cellRow.reserve(area.columns.size());
    for (std::int64_t col : area.columns) {
      const Address here{row, col};
      const Cell stored = sheet->cellAt(row, col);
      const Value value = copyShownValue(engine.cellValue(sheetID, here), stored);
      auto [kind, text] = clipboardValueKindAndText(value);
      if (!cellRow.empty()) shown.push_back('\t');
      appendDelimitedField(shown, shownValueText(value, stored.style(), date1904, &formats), "\t");
      std::optional<Address> anchor;
      if (const CalculatedCell* calculated = prepared ? prepared->find(CellKey{sheetID, here}) : nullptr;
          calculated && calculated->anchor) {
        anchor = calculated->anchor;
      } else if (stored.spillParent()) {
        anchor = parseAddress(*stored.spillParent());
      }
      const bool anchoredElsewhere = anchor && *anchor != here;
      if (cut) {
        // A shared formula's member moves as its own formula, as a copy pastes it. A legacy
        // array's cells hold one formula together and a spill's results belong to its formula's
        // cell: a cut takes all of them or none.
        if (sheet->readOnlyReason.has_value()) return FileError(kCutPartialRange);
        if (const std::optional<ArrayAnchor> array = copyLegacyArrayOf(*sheet, here)) {
          const std::optional<std::pair<Address, Address>> range = parseRange(std::string_view(*array->cell.arrayRef()));
          if (!range || !inArea(range->first) || !inArea(range->second) || !inArea(Address{range->first.row, range->second.col}) ||
              !inArea(Address{range->second.row, range->first.col}))
            return FileError(cutPartOfArray(sheetReferencePrefix(sheet->name) + std::string(*array->cell.arrayRef())));
        } else if (anchoredElsewhere && !inArea(*anchor)) {
          return FileError(cutPartOfSpill(sheetReferencePrefix(sheet->name) + cellKey(*anchor)));
        } else if (const CalculatedCell* calculated = prepared ? prepared->find(CellKey{sheetID, here}) : nullptr;
                   calculated && calculated->dynamic && calculated->anchor && *calculated->anchor == here &&
                   (calculated->width > 1 || calculated->height > 1) &&
                   !inArea(Address{row + calculated->height - 1, col + calculated->width - 1})) {
          return FileError(cutPartOfSpill(sheetReferencePrefix(sheet->name) + cellKey(here)));
        }
      }
      Cell written;
      if (anchoredElsewhere && inArea(*anchor)) {
        written = copyEmptiedCell(stored);
      } else if (const std::optional<ArrayAnchor> array = anchoredElsewhere ? copyLegacyArrayOf(*sheet, here)
                                                                              : std::nullopt) {
        // Part of an older program's array formula, whose anchor was not copied: it keeps its
        // marks and the array's range, so that a paste names the array it would split.
        written = copyEmptiedCell(stored);
        written.setFormulaKind(std::string("array"));
        written.dynamicArray = array->cell.dynamicArray;
        written.setSpillParent(cellKey(array->address));
        written.setArrayRef(array->cell.arrayRef());
      } else if (anchoredElsewhere) {
        written = copyEmptiedCell(stored);
        if (kind == "text") written.input = constantInputForText(text);
        else if (kind != "blank") written.input = text;
        if (kind == "error") written.setErrorCode(text);
      } else {
        written = stored;
        if (stored.dynamicArray.value_or(false)) {
          written.setFormulaKind(std::nullopt);
          written.setArrayRef(std::nullopt);
          written.dynamicArray.reset();
        }
      }
      cellRow.push_back(std::move(written));
      valueRow.push_back(std::move(text));
      kindRow.push_back(std::move(kind));
    }
    grid.cells.push_back(std::move(cellRow));
    values.push_back(std::move(valueRow));
    kinds.push_back(std::move(kindRow));
    if (progress) progress->rowsDone.fetch_add(1, std::memory_order_relaxed);
  }
  // Only what the copied cells hold of the notes and links kept as read stops their paste, and
  // their cut: the move would leave it behind. The sparklines of a sheet that keeps some as read
  // travel group by group, each checked on paste.
  if (std::optional<std::string> uncarried = uncarriedCellObject(book, *sheet, area.rows, area.columns)) {
    if (cut) return FileError(uncarried->empty() ? std::string(kCutUnsupportedAnnotations) : cutUncarriedObject(*uncarried));
    grid.annotationUnsupported = true;
    if (!uncarried->empty()) grid.uncarriedAnnotation = std::move(*uncarried);
  }
  CopiedCellObjects objects = copiedCellObjects(*sheet, area.rows, area.columns);
  grid.annotations = std::move(objects.annotations);
  grid.sparklines = std::move(objects.sparklines);
  // A cut moves its cells with what they carry; a copy takes its merges and rules along.
  if (!cut) {
    CopiedCellRanges ranges = copiedCellRanges(book, *sheet, area.rows, area.columns);
    grid.merges = std::move(ranges.merges);
    grid.conditionalFormats = std::move(ranges.conditionalFormats);
    grid.validations = std::move(ranges.validations);
  }
  grid.values = std::move(values);
  grid.valueKinds = std::move(kinds);
  grid.sourceRows = area.rows;
  grid.sourceColumns = area.columns;

  ClipboardResult result;
  result.payload.grid = std::move(grid);
  result.payload.styleNamespace = styleNamespace;
  result.payload.sourceSheet = sheet->name;
  Outcome<std::string> data = encodeClipboardCells(result.payload);
  if (!data) return std::move(data).error();
  result.data = std::move(*data);
  result.text = std::move(shown);
  if (result.data.size() > kClipboardByteLimit || result.text.size() > kClipboardByteLimit)
    return FileError(kClipboardAreaTooLarge);
  return result;
}

Outcome<ClipboardResult> makeClipboardResult(FormulaEngine& engine, const std::vector<CopyArea>& areas,
                                             const Workbook& book, const std::string& sheetID,
                                             const std::string& styleNamespace, bool cut, CopyProgress* progress) {
  if (progress) {
    std::int64_t rows = 0;
    for (const CopyArea& area : areas) rows += static_cast<std::int64_t>(area.rows.size());
    progress->rowsTotal.store(rows, std::memory_order_relaxed);
  }
  std::vector<ClipboardResult> built;
  for (const CopyArea& area : areas) {
    Outcome<ClipboardResult> one = buildClipboardPayload(engine, book, sheetID, area, styleNamespace, cut, progress);
    if (!one) return std::move(one).error();
    built.push_back(std::move(*one));
  }
  if (built.empty()) return FileError(kCopyNoVisibleCells);
  if (built.size() == 1) return std::move(built.front());

  ClipboardResult result;
  std::vector<ClipboardArea> listed;
  Address origin = built.front().payload.grid.origin;
  for (ClipboardResult& one : built) {
    origin.row = std::min(origin.row, one.payload.grid.origin.row);
    origin.col = std::min(origin.col, one.payload.grid.origin.col);
    if (!result.text.empty() || &one != &built.front()) result.text += "\n\n";
    result.text += one.text;
    listed.push_back(std::move(one.payload.grid));
  }
  result.payload.grid.origin = origin;
  result.payload.styleNamespace = styleNamespace;
  result.payload.sourceSheet = built.front().payload.sourceSheet;
  result.payload.areas = std::move(listed);
  Outcome<std::string> data = encodeClipboardCells(result.payload);
  if (!data) return std::move(data).error();
  result.data = std::move(*data);
  if (result.data.size() > kClipboardByteLimit || result.text.size() > kClipboardByteLimit)
    return FileError(kClipboardAreasTooLarge);
  return result;
}

}  // namespace tarnell
