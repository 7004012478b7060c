#pragma once
// Locale-independent conversions between doubles and text. Never use printf, strtod or
// iostreams for texts that are stored or compared: they follow the process locale.
#include <optional>
#include <string>
#include <string_view>

namespace number_text {

// Shortest text that reads back as the same double ("0.1", "1e+16", "5e-324").
std::string shortest(double value);
// The same digits without an exponent ("0.30000000000000004", "1e21" as a 1 and 21 zeros,
// "0.0000001"); non-finite values as in shortest.
std::string shortest_plain(double value);

// The form written into saved packages: shortest round-trip digits, plain notation with
// a ".0" on whole numbers for magnitudes 1e-4 up to 2^53, exponent form outside
// ("1.0", "2.5", "0.0001", "1e-05", "1.5e+16"). Non-finite values give "nan", "inf", "-inf".
std::string package_text(double value);
// package_text by the general digit search alone, and by the quick one alone: the quick one
// settles whole numbers and decimals of few digits with a few multiplications and divisions,
// and gives nothing for any value it cannot prove (package_text then searches).
std::string package_text_searched(double value);
std::optional<std::string> package_text_quick(double value);

// The form full values leave the program in, for other programs to read (the clipboard's own
// payload, pasted values, a CSV export of full values): the shortest digits that read back as the same double, plainly for
// magnitudes 1e-4 up to 2^53 and without a point on whole numbers ("5", "1001", "0.25",
// "0.30000000000000004"), outside in the exponent form spreadsheets write ("1E+20", "1E-07",
// "1.5E+16"); "0" for either zero. Non-finite values as in shortest.
std::string export_text(double value);

// The General number format, as cells show it and TEXT writes it: from 1e-8 up to below 1e11
// the value plainly in at most eleven characters besides its sign, nine decimals at most and
// trailing zeros dropped ("-9864.19" for -9864.189999999944, "314.1592654", "0.333333333",
// "12345678901"); outside, one digit, up to five decimals and a signed exponent of at least two
// digits ("1.23457E+11", "1E-09"); "0" for zero. Non-finite values as in shortest.
std::string general_format(double value);

// printf("%.*g") without the locale: `digits` significant digits, trailing zeros dropped.
std::string general(double value, int digits = 15);

// Fixed notation with exactly `decimals` digits after the point ("2.50").
std::string fixed(double value, int decimals);

// Fixed notation of a finite magnitude (its sign is ignored) with exactly `decimals` digits
// after the point, rounded as a spreadsheet shows numbers: from the value's 15 significant
// digits, halves away from zero ("0" shows 2.5 as "3", "0.00" shows 1.005 as "1.01").
std::string spreadsheet_fixed(double magnitude, int decimals);

// Reads a finite decimal number: optional sign, digits with an optional point, optional
// exponent. Surrounding text, "nan", "inf", hexadecimal and overflowing values are refused.
std::optional<double> parse_decimal(std::string_view text);

// Reads a whole decimal number (optional sign, digits only) that fits the range.
std::optional<long long> parse_integer(std::string_view text);

}  // namespace number_text
