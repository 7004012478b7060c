#pragma once
// Protection of table names, and of references to other workbooks, while a structure edit
// rewrites formulas.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaRewrite.h"
#include "model/Address.h"
#include "model/Sheet.h"

namespace tarnell {

// Working state of one formula-rewriting pass of a structure edit.
struct TableTokenMap {
  std::map<std::string, std::string> tokensByPlaceholder;
  std::map<std::string, std::string> placeholdersByToken;
  std::string prefix;
  std::set<std::string> tableNames;  // lower-cased
};

// One past the closing quote of the quoted run (double or single quotes) that starts at `at`;
// a doubled quote continues the run. The text's end when the run never closes.
std::size_t quotedRunEnd(const std::u32string& text, std::size_t at);

// Replaces every reference to another workbook ("[1]Sheet1!A1", "[1]!Name") by a placeholder
// (extending the map): its places are the other workbook's, which no edit here moves.
std::string externalReferenceTokens(std::string_view formula, TableTokenMap& map);

// Replaces table names and structured references, and references to other workbooks, by
// placeholders (extending the map), so that a rewrite of cell references cannot alter them.
std::string formulaIdentifierTokens(std::string_view formula, TableTokenMap& map);

// Whether the formula reads a table by name: a structured reference, or one of `tableNames`
// (lower-cased) bare, found as formulaIdentifierTokens finds them.
bool formulaNamesTable(std::string_view formula, const std::set<std::string>& tableNames);

// A new map for the workbook's sheets: a prefix no formula holds (a fresh UUID) and the
// lower-cased names of all their tables.
TableTokenMap tableTokenMapFor(const std::vector<Sheet>& sheets);

// A stored formula with its table references as placeholders, those a table's own cell makes
// without the table's name named first; the text as it is when it cannot name a table.
std::string tokenisedCellFormula(const std::string& input, const Address& at, const std::vector<TableArea>& areas,
                                 TableTokenMap& map);

}  // namespace tarnell
