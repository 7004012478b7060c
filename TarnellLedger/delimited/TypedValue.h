#pragma once
// One field of incoming text made into a cell of the type its column was given, and the
// byte-prefix test used to recognise byte-order marks. Pure functions, safe on any thread.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/FileError.h"
#include "delimited/ImportColumnType.h"
#include "formatting/EntryLocale.h"
#include "model/Cell.h"

namespace tarnell {

// The field as a cell: blank for an empty field or a skipped column; literal text ("'" and
// the text) for text columns and for automatic fields that must stay text (identifiers with
// leading zeros, sixteen or more digits, anything that is not a finite decimal number); a
// number cell holding the normalised number text; a date cell holding the serial with the
// "date" format and the column's number code, written with the field's separator. The
// day-first and month-first types read days and months between "/", "." or "-". An automatic
// field that is a date written with points (10.12.2026) is that date, day first, when
// `dayFirstDates` (the entry locale writes its dates day first). `decimalSeparator` ","
// selects the decimal comma; anything else the decimal point. Fails with the sentence that
// quotes the field when a number or date column holds a field that does not fit.
Outcome<Cell> parseTypedValue(std::string_view field, ImportColumnType type, std::string_view decimalSeparator,
                              bool date1904, bool dayFirstDates = entryLocale().dayFirst);

// True when `data` begins with every byte of `prefix` (always for an empty prefix).
bool dataHasPrefix(const std::vector<std::uint8_t>& prefix, std::string_view data);

// The first `count` characters of a text (grapheme clusters), as messages quote a user's text.
std::string_view leadingCharacters(std::string_view text, std::size_t count);

}  // namespace tarnell
