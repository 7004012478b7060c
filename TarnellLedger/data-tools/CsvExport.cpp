/*
 * Builds the CSV text of one sheet from freshly calculated values and hands it to an atomic file
 * replacement. sheetCsvText calculates first, then sizes the rectangle, then walks it row by row,
 * asking the engine for a value only where a cell is stored or calculated. exportSheetCsv writes
 * once the whole text exists, so a refused export never reaches the destination.
 */
#include "data-tools/CsvExport.h"

#include <algorithm>

#include "calculation/FormulaEngine.h"
#include "data-tools/ClipboardPayload.h"
#include "formatting/CellValueText.h"
#include "platform/FileAccess.h"

namespace tarnell {

Outcome<std::string> sheetCsvText(const Workbook& book, const std::string& sheetID, CsvValues values,
                                  const CalcEngine& calcEngine) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(),
                                  [&](const Sheet& sheet) { return sheet.id == sheetID; });
  if (found == book.sheets.end()) return FileError(kCsvSheetMissingMessage);
  FormulaEngine::Services services;
  services.engine = calcEngine;
  FormulaEngine engine([&book] { return book; }, services);
  engine.calculateNow();
  // The code below dereferences prepared(), so a calculation without a result must leave here.
  if (!engine.prepared()) return FileError(engine.calculationWarning().value_or(kCalculationStoppedSentence));
  auto [rows, cols] = found->usedBounds();
  if (const auto bounds = engine.prepared()->bounds.find(sheetID); bounds != engine.prepared()->bounds.end()) {
    // A spill can reach past the stored cells: used bounds of 10 by 3 and calculated bounds of 15
    // by 2 give 15 by 3.
    rows = std::max(rows, bounds->second.rows);
    cols = std::max(cols, bounds->second.cols);
  }
  if (rows * cols > kCsvCellLimit) return FileError(kCsvTooWideMessage);
  FormulaEngine::BookScope scope(engine, book);
  const CalculationSnapshot& snapshot = *engine.prepared();
  // One key is reused and only its address changes, which avoids copying the sheet ID for each
  // cell.
  CellKey key{sheetID, Address{}};
  const bool date1904 = workbookUsesDate1904(book);
  NumberFormatCache formats;
  std::string text;
  for (std::int64_t row = 0; row < rows; ++row) {
    if (row > 0) text += "\r\n";
    for (std::int64_t col = 0; col < cols; ++col) {
      if (col > 0) text.push_back(',');
      // Most of a wide area is empty: a cell neither stored nor calculated is an empty field.
      key.address = Address{row, col};
      const Cell* stored = found->cells.find(key.address);
      // The comma is already written, so skipping still leaves an empty field: an empty row of
      // three columns reads ",,".
      if (!stored && !snapshot.find(key)) continue;
      const Value value = engine.cellValue(sheetID, key.address);
      if (values == CsvValues::full) {
        appendDelimitedField(text, exportText(value), ",");
      } else {
        // A spilled value takes the style of the place it lands in, as the grid shows it.
        appendDelimitedField(text,
                             shownValueText(value, stored ? stored->style() : found->cellAt(row, col).style(),
                                            date1904, &formats),
                             ",");
      }
    }
  }
  return text;
}

Outcome<void> exportSheetCsv(const Workbook& book, const std::string& sheetID, const std::filesystem::path& destination,
                             CsvValues values, const CalcEngine& calcEngine) {
  Outcome<std::string> text = sheetCsvText(book, sheetID, values, calcEngine);
  if (!text) return text.error();
  return replaceFileAtomically(destination, *text);
}

}  // namespace tarnell
