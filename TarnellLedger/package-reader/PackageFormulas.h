#pragma once
// Formula text between the package and the user. A package stores a formula with character
// escapes ("_x000A_"), newer functions under prefixed names ("_xlfn.CONCAT") and LET and LAMBDA
// names with "_xlpm."; the user types and sees none of them. Every formula the reader takes from
// a package (cells, defined names, conditional formats, validations) goes through
// `formulaFromPackage`, and every formula the writer puts into one through `formulaForPackage`,
// so that the two stay inverse: a typed formula comes back as typed, and a file's formula is
// written back as the file had it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaRewrite.h"

namespace tarnell {

// The stored text (element or attribute content, XML entities already resolved; with or
// without a leading "=") as the user typed it: escapes decoded, the prefixes of functions the
// engine knows and of LET and LAMBDA names removed. Everything else stays as written.
std::string formulaFromPackage(std::string_view stored);
// "=" and formulaFromPackage(stored), for a stored text without its "=": the cell input the
// reader stores, made in one piece.
std::string markedFormulaFromPackage(std::string_view stored);

// A typed formula (with or without a leading "=", which is kept) with the prefixes a package
// needs. Escaping is left to the XML writer (setXmlText, escapeXML), which escapes every text.
// Structured references go in the form every reader takes: a row shorthand is written out
// ("Sales[@Qty]" as "Sales[[#This Row],[Qty]]", "Sales[@[Unit Price]]" as
// "Sales[[#This Row],[Unit Price]]", "Sales[@]" as "Sales[#This Row]"). Both forms read back.
std::string formulaForPackage(std::string_view typed);

// A formula at (row, column) of a sheet with these tables, for the package: inside a table its
// unqualified structured references ("[@Qty]", "[Qty]") are named by their table first, since
// other programs read an unqualified one nowhere but in a table column's formula.
std::string formulaForPackage(std::string_view typed, std::int64_t row, std::int64_t column,
                              const std::vector<TableArea>& tables);
// A formula of one of the table's columns (calculated or totals row, without "=") as its table
// part stores it: named by the table, its row shorthands written out.
std::string tableColumnFormulaForPackage(std::string_view formula, const TableArea& table);

}  // namespace tarnell
