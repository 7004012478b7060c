/*
 * Swaps the parts of a formula that a rewrite of cell references must not touch for made-up names,
 * and records each pair in a map so that the original text can be found again. A cell's formula
 * passes through in a fixed order: references to other workbooks, then table references that lack
 * their table's name, then structured references and bare table names. The map is shared by the
 * formulas of a pass and carries the prefix, the known table names and the pairs found so far, so
 * equal text gets the same placeholder throughout.
 */
#include "calculation/TableTokens.h"

#include <cstddef>

#include "calculation/ExternalValues.h"
#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"

namespace tarnell {

namespace {

std::string utf8Of(const std::u32string& points, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) unicode::appendUtf8(out, points[i]);
  return out;
}

// The number of entries so far numbers the next placeholder: prefix plus 0, then prefix plus 1.
// Tokens are matched by exact spelling, so Sales and SALES get separate placeholders and each
// keeps its own typing.
std::string placeholderFor(const std::string& token, TableTokenMap& map) {
  if (auto found = map.placeholdersByToken.find(token); found != map.placeholdersByToken.end()) return found->second;
  std::string placeholder = map.prefix + std::to_string(map.tokensByPlaceholder.size());
  map.placeholdersByToken.emplace(token, placeholder);
  map.tokensByPlaceholder.emplace(placeholder, token);
  return placeholder;
}

}  // namespace

// The character at `at` must be the opening quote, since it decides which quote closes the run.
// For "a""b" starting at 0, the pair at 2 and 3 is stepped over, the quote at 5 closes, and the
// result is 6.
std::size_t quotedRunEnd(const std::u32string& text, std::size_t at) {
  const char32_t quote = text[at];
  std::size_t j = at + 1;
  while (j < text.size()) {
    if (text[j] == quote) {
      if (j + 1 < text.size() && text[j + 1] == quote) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return j;
}

std::string externalReferenceTokens(std::string_view formula, TableTokenMap& map) {
  if (formula.find('[') == std::string_view::npos) return std::string(formula);
  std::string out;
  std::size_t copied = 0;
  // The copying relies on references that come in text order and do not overlap; `copied` marks
  // the end of the last one replaced.
  for (const ExternalReference& reference : externalReferencesIn(formula)) {
    out.append(formula.substr(copied, reference.start - copied));
    out += placeholderFor(std::string(formula.substr(reference.start, reference.end - reference.start)), map);
    copied = reference.end;
  }
  out.append(formula.substr(copied));
  return out;
}

std::string formulaIdentifierTokens(std::string_view input, TableTokenMap& map) {
  const std::string external = externalReferenceTokens(input, map);
  // Scanned by code point, so that a letter outside ASCII is tested whole and not byte by byte.
  const std::u32string text = unicode::codePoints(external);
  const std::size_t n = text.size();
  std::string out;
  out.reserve(external.size());
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = text[i];
    // Text literals and quoted sheet names are copied whole, so a table's name inside them is not
    // replaced.
    if (c == U'"' || c == U'\'') {
      const std::size_t j = quotedRunEnd(text, i);
      out += utf8Of(text, i, j);
      i = j;
      continue;
    }
    if (!(unicode::isLetter(c) || c == U'_' || c == U'\\')) {
      unicode::appendUtf8(out, c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && (unicode::isLetter(text[j]) || unicode::isNumber(text[j]) || text[j] == U'_' ||
                     text[j] == U'.' || text[j] == U'\\')) {
      ++j;
    }
    // A name directly followed by a bracket is taken as a structured reference without asking
    // tableNames. In Sales[[#All],[Qty]] the depth runs 1, 2, 1, 2, 1, 0, and the token ends where
    // it reaches 0.
    if (j < n && text[j] == U'[') {
      int depth = 0;
      std::size_t k = j;
      bool closed = false;
      while (k < n) {
        const char32_t d = text[k];
        // An apostrophe escapes the next character in a column name, so an escaped bracket must
        // not change the depth.
        if (d == U'\'' && k + 1 < n) {
          k += 2;
          continue;
        }
        if (d == U'[') ++depth;
        if (d == U']') --depth;
        ++k;
        if (depth == 0) {
          closed = true;
          break;
        }
      }
      // Without a closing bracket there is no telling where the reference ends, so the rest is
      // copied as it stands.
      if (!closed) {
        out += utf8Of(text, i, n);
        break;
      }
      out += placeholderFor(utf8Of(text, i, k), map);
      i = k;
      continue;
    }
    const std::string token = utf8Of(text, i, j);
    // A name before an exclamation mark is a sheet's, even when a table has the same name.
    const bool beforeBang = j < n && text[j] == U'!';
    if (!beforeBang && map.tableNames.count(unicode::toLower(token)) != 0) {
      out += placeholderFor(token, map);
    } else {
      out += token;
    }
    i = j;
  }
  return out;
}

// Runs the replacement on a throwaway map and looks only at whether it gained entries; the
// rewritten text is dropped, so a short prefix is enough.
bool formulaNamesTable(std::string_view formula, const std::set<std::string>& tableNames) {
  TableTokenMap found;
  found.prefix = "t";
  found.tableNames = tableNames;
  formulaIdentifierTokens(formula, found);
  return !found.tokensByPlaceholder.empty();
}

TableTokenMap tableTokenMapFor(const std::vector<Sheet>& sheets) {
  TableTokenMap map;
  std::string uuid = newUUIDText();
  // A hyphen would end the name in the scan above and read as a minus sign in a formula, so the
  // placeholder must be free of them.
  std::erase(uuid, '-');
  // In lower case: a placeholder may stand where a function's name does (another workbook's
  // function, "[1]!Name("), and the engine writes a function it does not know in lower case.
  map.prefix = unicode::toLower("__TarnellTableToken_" + uuid + "_");
  for (const SpreadsheetTable& table : allSheetTables(sheets)) map.tableNames.insert(unicode::toLower(table.name));
  return map;
}

std::string tokenisedCellFormula(const std::string& input, const Address& at, const std::vector<TableArea>& areas,
                                 TableTokenMap& map) {
  // With no table names and no bracket, none of the steps below would find anything to replace.
  if (map.tableNames.empty() && input.find('[') == std::string::npos) return input;
  // Other workbooks' references first: their bracketed book is no table's column.
  return formulaIdentifierTokens(qualifyTableReferences(externalReferenceTokens(input, map), at.row, at.col, areas), map);
}

}  // namespace tarnell
