/*
 * Checks typed text, commits it through a copy of the cell that setCell must accept, and finds
 * sheets by name.
 */
#include "editing/CellEntry.h"

#include <algorithm>
#include <utility>

#include "common/utf8.h"
#include "editing/ClosingParentheses.h"
#include "editing/ImpliedFormulaFormat.h"
#include "editing/TypedEntry.h"
#include "formatting/CellValueText.h"
#include "model/CellTextLimit.h"
#include "model/UnicodeText.h"

namespace tarnell {

Outcome<void> checkTypedText(std::string_view text) {
  if (!utf8::is_valid(text)) return FileError("Inputs and formulas must be UTF-8 text.");
  if (!cellInputFits(text)) return FileError(kCellTextLimitSentence);
  return {};
}

Outcome<void> typeInto(const Workbook& book, Sheet& sheet, const Address& address, const std::string& text) {
  Cell cell = sheet.cellAt(address.row, address.col);
  enterTypedText(cell, formulaEntryToStore(text, book, sheet, address), workbookUsesDate1904(book));
  // Looks at the input as stored, not at the typed text, so it has to follow enterTypedText.
  if (!cell.input.empty() && cell.input.front() == '=') applyImpliedFormulaFormat(cell, book, sheet);
  if (!sheet.setCell(address.row, address.col, std::move(cell)))
    return FileError("The cell " + cellKey(address) + " lies outside the sheet.");
  // Indexes start at zero: a cell in row 9 needs a rowCount of at least 10, and a larger extent is
  // kept.
  sheet.rowCount = std::max(sheet.rowCount, address.row + 1);
  sheet.columnCount = std::max(sheet.columnCount, address.col + 1);
  return {};
}

Sheet* findSheet(Workbook& workbook, std::string_view name) {
  const std::string wanted = unicode::foldCase(name);
  // The first match wins, and the pointer aims into workbook.sheets, so it lasts only while that
  // element stays in place.
  for (Sheet& sheet : workbook.sheets)
    if (unicode::foldCase(sheet.name) == wanted) return &sheet;
  return nullptr;
}

}  // namespace tarnell
