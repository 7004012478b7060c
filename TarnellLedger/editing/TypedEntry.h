#pragma once
// What a committed entry stores, wherever it is typed (the cell editor, the formula bar, plain
// text pasted from another program, Replace All): a text that reads as a number in the entry
// locale (1,234.50, 12%, $12.50, 2024-03-05, 3/5/2024, 3:45 PM, (5), 1.5E+3) is stored as that
// number, and the cell takes the number format the typing implies. The reading is the engine's
// own (common/typed_number.h), so both mean the same number by the same text.
#include <string>

#include "formatting/EntryLocale.h"
#include "model/Cell.h"

namespace tarnell {

// Stores `text` into the cell as typed input, as `Cell::retype` does, reading it as a number
// when it is one: the cell then holds the number's decimal text (the digits as typed where a
// saved file keeps them, `keptNumberInputText`, else the shortest form), and its style the implied
// format unless both the cell's format and the implied one are dates (the cell keeps its own
// date form). An error value as a file holds it (#N/A, #DIV/0! ...) is that error. A formula, a
// text with a leading apostrophe, TRUE or FALSE and any other text are stored as typed. In a
// cell formatted as text ("@", or a code whose only section is a text section) everything but
// a formula or an apostrophe entry is kept as the text typed ("00123", "12%", "TRUE"). True
// when the text was read as a number.
bool enterTypedText(Cell& cell, std::string text, bool date1904, const EntryLocale& locale = entryLocale());

// The text the in-cell editor and the formula bar show for a cell, which typed back gives the
// same value: a date as the locale's short date, a time with seconds, a date and time as both,
// a percentage as "12%", a text in a text-formatted cell as it reads; any other input as the
// formula bar shows it.
std::string entryEditText(const Cell& cell, bool date1904, const EntryLocale& locale = entryLocale());

}  // namespace tarnell
