#pragma once
// Rewrites of formula text the engine does not do for the application: renaming a sheet in
// its references, giving unqualified structured references the name of their table, and
// putting protected texts back in place of placeholder tokens.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Address.h"

namespace tarnell {

struct Sheet;

// The old sheet name as a whole prefix before "!" (written plainly or in apostrophes, any
// case) becomes the new name in apostrophes. Text in double quotes, bracketed runs, names that
// merely end or begin with the old name, and references into another workbook ("[1]Sheet1!")
// are left alone.
std::string renameSheetInFormula(std::string_view formula, std::string_view oldName, std::string_view newName);
std::vector<std::string> renameSheetInFormulas(const std::vector<std::string>& formulas, std::string_view oldName,
                                               std::string_view newName);
// The same for the sheet being renamed (its current name is the old name).
std::vector<std::string> renameSheetInFormulas(const std::vector<std::string>& formulas, const Sheet& sheet,
                                               std::string_view newName);

// Whether the text an edit gave a formula reads as the formula did before it: the same
// references, names, calls, operators and constants, whatever the spacing, the letter case of
// cells, calls and TRUE or FALSE, a call's file prefix, a "+" sign, brackets the operators do
// not need and the spelling of numbers. Then the edit changed nothing the formula refers to,
// and the text as written (with the result its file cached) still stands. False when either
// text does not read.
bool rewriteReadsAsWritten(std::string_view written, std::string_view rewritten);

// A table of the formula's sheet: its name and its corners (0-based, inclusive).
struct TableArea {
  std::string name;
  Address first;
  Address last;
};

// Inside the first table (in sheet order) that holds the cell, every structured reference that
// starts an operand ("[@Price]", "[[#This Row],[Qty]]") gains that table's name. Texts in
// quotes are copied as they stand; inside brackets an apostrophe escapes the next character.
std::string qualifyTableReferences(std::string_view formula, std::int64_t row, std::int64_t column,
                                   const std::vector<TableArea>& tables);

// Every placeholder (the prefix and the digits after it) found in `tokens` becomes its text;
// others stay as they are. An empty prefix leaves the text unchanged.
std::string restorePlaceholderTokens(std::string_view text, const std::unordered_map<std::string, std::string>& tokens,
                                     std::string_view prefix);

// LET and LAMBDA names as workbook files write them. A name that a LET or LAMBDA binds carries
// the prefix "_xlpm." in the file, where it is bound and wherever the formula uses it inside
// that binding (a call of a bound LAMBDA included); users type and see it without. The engine
// reads both forms, but only the prefixed one is safe from a defined name or table of the same
// name, so files and calculation requests carry it.
//
// Only names that read back as the same variable are touched: a plain name (an ASCII letter or
// "_" first, then letters, digits, "." and "_"; not TRUE or FALSE; not shaped like a cell
// reference). Text in quotes, sheet names, names outside the binding's arguments, structured
// references and error literals are never changed, and neither is a call of a built-in function
// that shares a bound name. Text the tokenizer refuses is returned unchanged.
std::string addParameterNamePrefixes(std::string_view formula);
std::string removeParameterNamePrefixes(std::string_view formula);
// True when the text names LET or LAMBDA at all (in any case), so that a rewrite may matter.
bool mayBindParameterNames(std::string_view formula);

}  // namespace tarnell
