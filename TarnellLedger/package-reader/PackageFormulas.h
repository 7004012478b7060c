#pragma once
// Formula text between the package and the user. A package stores a formula with character
// escapes ("_x000A_"), newer functions under prefixed names ("_xlfn.CONCAT") and LET and LAMBDA
// names with "_xlpm."; the user types and sees none of them. Every formula the reader takes from
// a package (cells, defined names, conditional formats, validations) goes through
// `formulaFromPackage`, and every formula the writer puts into one through `formulaForPackage`,
// so that the two stay inverse: a typed formula comes back as typed, and a file's formula is
// written back as the file had it.
#include <string>
#include <string_view>

namespace tarnell {

// The stored text (element or attribute content, XML entities already resolved; with or
// without a leading "=") as the user typed it: escapes decoded, the prefixes of functions the
// engine knows and of LET and LAMBDA names removed. Everything else stays as written.
std::string formulaFromPackage(std::string_view stored);

// A typed formula (with or without a leading "=", which is kept) with the prefixes a package
// needs. Escaping is left to the XML writer (setXmlText, escapeXML), which escapes every text.
std::string formulaForPackage(std::string_view typed);

}  // namespace tarnell
