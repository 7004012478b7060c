#include "package-reader/PackageFormulas.h"

#include <algorithm>

#include <cctype>
#include <string>
#include <unordered_map>
#include <utility>

#include "calculation/FormulaPattern.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/FunctionCatalog.h"
#include "package/PackageText.h"

namespace tarnell {

namespace {

// How the file format marks a name given to a parameter (LET, LAMBDA).
constexpr std::string_view kPackageParameterPrefix = "_xlpm.";

// The functions whose file-format name carries a prefix ("_xlfn.", "_xlfn._xlws."), each
// mapped to the name a user types, so that mapping a stored formula strips the prefixes.
const FunctionCatalog& typedFunctionNames() {
  static const FunctionCatalog catalog = [] {
    const FunctionCatalog& files = functionCatalog();
    std::unordered_map<std::string, std::string> typed;
    for (const std::string& name : files.functionNames()) {
      const std::string* stored = files.fileName(name);
      if (stored != nullptr && *stored != name) typed.emplace(name, name);
    }
    return FunctionCatalog::fromNames(std::move(typed));
  }();
  return catalog;
}

bool mentionsFunctionPrefix(std::string_view formula) {
  static constexpr std::string_view kPrefix = "_XLFN.";
  for (std::size_t i = 0; i + kPrefix.size() <= formula.size(); ++i) {
    std::size_t matched = 0;
    while (matched < kPrefix.size()) {
      char c = formula[i + matched];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != kPrefix[matched]) break;
      ++matched;
    }
    if (matched == kPrefix.size()) return true;
  }
  return false;
}

// Copies the run from `at` to its closing `mark` (a doubled mark stays inside); the rest of the
// text when it never closes. Returns where copying stopped.
std::size_t packageFormulaQuotedRun(std::string_view text, std::size_t at, char mark, std::string& out) {
  std::size_t end = at + 1;
  while (end < text.size()) {
    if (text[end] == mark) {
      if (end + 1 < text.size() && text[end + 1] == mark) {
        end += 2;
        continue;
      }
      ++end;
      break;
    }
    ++end;
  }
  out.append(text.substr(at, end - at));
  return end;
}

// One past the bracket that closes the one at `at` (an apostrophe escapes the next character
// inside); npos when it never closes.
std::size_t packageFormulaBracketEnd(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == '\'' && depth > 0) {
      ++i;
      continue;
    }
    if (text[i] == '[') ++depth;
    else if (text[i] == ']' && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

// "[@...]" written out as "#This Row" (see formulaForPackage); everything else as it stands.
// Byte-wise: brackets, quotes and "@" are ASCII and never part of another UTF-8 character.
std::string thisRowReferencesForPackage(std::string_view formula) {
  std::string out;
  out.reserve(formula.size() + 32);
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    if (c == '"' || c == '\'') {
      i = packageFormulaQuotedRun(formula, i, c, out);
      continue;
    }
    if (c != '[') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t end = packageFormulaBracketEnd(formula, i);
    if (end == std::string_view::npos) {
      out.append(formula.substr(i));
      break;
    }
    const std::string_view inner = formula.substr(i + 1, end - i - 2);
    if (inner.empty() || inner.front() != '@') {
      out.append(formula.substr(i, end - i));
    } else if (const std::string_view rest = inner.substr(1); rest.empty()) {
      out += "[#This Row]";
    } else if (rest.front() == '[') {
      out += "[[#This Row],";
      out.append(rest);
      out += "]";
    } else {
      out += "[[#This Row],[";
      out.append(rest);
      out += "]]";
    }
    i = end;
  }
  return out;
}

// Whether a bracket is followed by a name, as in a reference into another workbook
// ("[1]Sheet1!A1"), which must never be taken for a structured reference and named by a table.
bool packageFormulaNamesWorkbook(std::string_view formula) {
  for (std::size_t i = formula.find(']'); i != std::string_view::npos && i + 1 < formula.size();
       i = formula.find(']', i + 1)) {
    const unsigned char next = static_cast<unsigned char>(formula[i + 1]);
    if (std::isalnum(next) || next == '_' || next == '\'' || next == '.' || next >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string formulaFromPackage(std::string_view stored) {
  // Characters XML cannot carry (tab and line breaks among them) are stored as escapes.
  std::string formula = decodeEscapedText(stored);
  // Names the engine does not know keep their prefix: without it they would name something else.
  if (mentionsFunctionPrefix(formula))
    formula = mapFunctionNamesOutsideQuotes(formula, functionNamePattern(), typedFunctionNames());
  // Most formulas name no parameter: they are kept as decoded, without another copy each.
  if (formula.find(kPackageParameterPrefix) == std::string::npos) return formula;
  return removeParameterNamePrefixes(formula);
}

namespace {

// Printable ASCII without "_": every escape, function prefix and parameter prefix begins with
// one, so such a stored formula is read as it stands.
bool packageFormulaIsPlain(std::string_view stored) {
  return std::all_of(stored.begin(), stored.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7F && c != '_';
  });
}

// The formula with its leading "=", made in one allocation.
std::string packageFormulaWithMark(std::string_view formula) {
  std::string marked;
  marked.reserve(formula.size() + 1);
  marked.push_back('=');
  marked.append(formula);
  return marked;
}

}  // namespace

std::string markedFormulaFromPackage(std::string_view stored) {
  // A large sheet holds as many formulas as cells of other kinds: the plain ones go without
  // the copy the reading would make first.
  std::string read;
  if (!packageFormulaIsPlain(stored)) {
    read = formulaFromPackage(stored);
    stored = read;
  }
  return packageFormulaWithMark(stored);
}

std::string formulaForPackage(std::string_view typed) {
  const std::string named = addParameterNamePrefixes(typed);
  std::string mapped = mapFunctionNamesOutsideQuotes(named, functionNamePattern());
  if (mapped.find('@') == std::string::npos) return mapped;
  return thisRowReferencesForPackage(mapped);
}

std::string formulaForPackage(std::string_view typed, std::int64_t row, std::int64_t column,
                              const std::vector<TableArea>& tables) {
  if (tables.empty() || typed.find('[') == std::string_view::npos || packageFormulaNamesWorkbook(typed))
    return formulaForPackage(typed);
  const bool marked = !typed.empty() && typed.front() == '=';
  std::string qualified =
      qualifyTableReferences(marked ? std::string(typed) : packageFormulaWithMark(typed), row, column, tables);
  if (!marked) qualified.erase(0, 1);
  return formulaForPackage(qualified);
}

std::string tableColumnFormulaForPackage(std::string_view formula, const TableArea& table) {
  std::string stored = formulaForPackage(packageFormulaWithMark(formula), table.first.row, table.first.col, {table});
  stored.erase(0, 1);
  return stored;
}

}  // namespace tarnell
