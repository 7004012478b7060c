#pragma once
// The texts of calculated values: as shown in the general format, as written to files and the
// clipboard, and under a cell's number format.
#include <string>

#include "model/Cell.h"
#include "model/CellStyle.h"

namespace tarnell {

// Numbers with 15 significant digits ("%.15g" without the locale), "0" for either zero and
// "#NUM!" when not finite; "TRUE"/"FALSE"; texts and error codes as they are; blank empty.
std::string generalText(const Value& value);

// Numbers in their shortest round-trip form with ".0" on whole numbers ("42.0", "1e-05",
// "0.30000000000000004"), so exported data keeps full precision; a number that is not finite
// follows generalText. Other kinds as generalText.
std::string exportText(const Value& value);

// The display text of a value under a cell style's format: "number" with grouping and two
// decimals, "currency" with "$" in front, "percent" with one decimal; a text under a
// "@"-free format as it is. Custom number codes and dates belong to the number-format code;
// until a value reaches it, those show in the general format.
std::string formattedText(const Value& value, const CellStyle& style);

// "1,234.50": grouped thousands, exactly `decimals` digits after the point, locale-free.
std::string groupedDecimalText(double value, int decimals);

}  // namespace tarnell
