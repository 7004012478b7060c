#pragma once
// Protection of table names while a structure edit rewrites formulas.
#include <map>
#include <set>
#include <string>
#include <string_view>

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

// Replaces table names and structured references by placeholders (extending the map), so
// that a rewrite of cell references cannot alter them.
std::string formulaIdentifierTokens(std::string_view formula, TableTokenMap& map);

}  // namespace tarnell
