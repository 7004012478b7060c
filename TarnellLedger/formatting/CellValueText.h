#pragma once
// The texts of calculated values: as shown in the general format, as written to files and the
// clipboard, and under a cell's number format.
#include <string>

#include "formatting/CustomNumberFormat.h"
#include "model/Cell.h"
#include "model/CellStyle.h"
#include "model/Workbook.h"

namespace tarnell {

// Numbers with 15 significant digits ("%.15g" without the locale), "0" for either zero and
// "#NUM!" when not finite; "TRUE"/"FALSE"; texts and error codes as they are; blank empty.
std::string generalText(const Value& value);

// The text of a value as it leaves the program whole (the clipboard's payload, pasted values, a
// CSV export of full values): numbers in their shortest round-trip form, whole numbers without
// a point ("42", "1E-05", "0.30000000000000004"), so that other programs read the same number
// and exported data keeps full precision; a number that is not finite follows generalText.
// Other kinds as generalText.
// The package keeps its own number text (number_text::package_text).
std::string exportText(const Value& value);

// The display text of a value under a cell style's format, with the colour its number format
// names and where a "*x" of the format repeats x to fill the cell. A number under a custom code
// of kind "number", "currency" or "percent" goes through that code; else "number" shows
// grouping and two decimals, "currency" "$" in front, "percent" one decimal, "date" the code
// (or the medium date) in the workbook's date system, and anything else the General format.
// A text goes through the code's text section. `cache` may be null.
FormattedText cellDisplayText(const Value& value, const CellStyle& style, bool date1904, NumberFormatCache* cache);

// Whether a workbook counts dates in the 1904 system (only one read from a package that says so).
bool workbookUsesDate1904(const Workbook& book);

// The same text alone (a "*x" fill shows nothing).
std::string formattedText(const Value& value, const CellStyle& style, bool date1904 = false);

// The text of a value as it leaves the program as shown (the clipboard's text, CSV export): the
// display text above, whatever the width of the cell's column (a column too narrow for it
// paints "###" or fewer digits, the text keeps them). A number the General format shows keeps
// its fifteen significant digits, as the formula bar shows them: the General text where it
// shows them all ("204.1" for 204.10000000000002, "0.000012345"), else those digits in the form
// of exportText ("123456789012", not the "1.23457E+11" a cell has room for).
std::string shownValueText(const Value& value, const CellStyle& style, bool date1904, NumberFormatCache* cache);

// What the formula bar shows for a cell's input: a number typed or read with more than 15
// significant digits ("1.0032134017094001") with 15 ("1.0032134017094"); any other input as
// it is.
std::string formulaBarText(const std::string& input);

// "1,234.50": grouped thousands, exactly `decimals` digits after the point, locale-free,
// rounded as the number formats round; no minus on an amount that shows as zero.
std::string groupedDecimalText(double value, int decimals);

}  // namespace tarnell
