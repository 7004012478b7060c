#pragma once
// Committing typed text into a cell, and finding the sheet a typed reference names.
#include <string>
#include <string_view>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Sheet.h"
#include "model/Workbook.h"

namespace tarnell {

// Refuses text that is not UTF-8 or longer than a cell may hold (model/CellTextLimit.h).
Outcome<void> checkTypedText(std::string_view text);

// Stores the text into the cell of `sheet`, a sheet of `book`, as a committed cell edit does:
// a formula as formulaEntryToStore stores it (editing/ClosingParentheses.h), in a cell shown in
// General with the format it implies (editing/ImpliedFormulaFormat.h), other text as
// typed or the number it reads as in the workbook's date system, with its implied format
// (editing/TypedEntry.h); the style the place already has, and none of the calculated, array
// or rich-text fields. The sheet's extent grows to hold the cell.
Outcome<void> typeInto(const Workbook& book, Sheet& sheet, const Address& address, const std::string& text);

// The sheet of that name, matched as references match sheet names: ignoring case. Null when
// the workbook has none.
Sheet* findSheet(Workbook& workbook, std::string_view name);

}  // namespace tarnell
