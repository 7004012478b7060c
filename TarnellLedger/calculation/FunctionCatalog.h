#pragma once
// The engine's worksheet functions and the names a workbook file stores for them, asked of
// the engine once per process; the mapping of function names in formula text to those names;
// and the fixed set of dynamic-array functions.
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calculation/FormulaPattern.h"

namespace tarnell {

class FunctionCatalog {
 public:
  FunctionCatalog() = default;

  // Reads the engine's catalog text: an object whose "functions" array holds objects whose
  // values are all texts. Entries with both "name" and "xlsx" are kept (a repeated name: the
  // later entry wins). Unreadable JSON or any other shape gives an empty catalog.
  static FunctionCatalog fromEngineText(std::string_view json);
  // A catalog of these function names and their file-format names.
  static FunctionCatalog fromNames(std::unordered_map<std::string, std::string> names);

  // The file-format name of a function as the engine spells it (upper case), or null.
  const std::string* fileName(std::string_view name) const;
  bool empty() const { return names_.empty(); }
  std::size_t size() const { return names_.size(); }
  // Every function name, sorted (for completion lists).
  std::vector<std::string> functionNames() const;

 private:
  std::unordered_map<std::string, std::string> names_;
};

// Calls the engine's catalog export, copies its text, hands it back to the engine at once and
// reads the copy. A null result or any fault gives an empty catalog.
using CatalogExport = char* (*)();
using EngineTextRelease = void (*)(char*);
FunctionCatalog loadFunctionCatalog(CatalogExport call, EngineTextRelease release);
FunctionCatalog loadFunctionCatalog();

// The process-wide catalog, loaded from the engine on first use (exactly once, on the first
// thread that asks; others wait) and never reloaded, also not after a failure.
const FunctionCatalog& functionCatalog();

using FunctionNameSet = std::unordered_set<std::string>;
FunctionNameSet makeFunctionNameSet(std::initializer_list<const char*> names);
// The 24 functions whose results spill as dynamic arrays.
const FunctionNameSet& dynamicArrayFunctionNames();

// True when every name of the second set is in the first (a formula's functions against a
// set of known functions).
bool stringSetIsSubset(const FunctionNameSet& known, const std::set<std::string>& names);

// The lookup form of a function name: upper case, every "_XLFN." removed, then every "_XLWS.".
std::string functionLookupName(std::string_view name);

// Replaces every group-1 match of the pattern whose lookup form is a catalog name by that
// name's file-format name; other names stay exactly as written. Idempotent.
std::string mapCatalogFunctionNames(std::string_view text, const FormulaPattern& pattern,
                                    const FunctionCatalog& catalog);
std::string mapCatalogFunctionNames(std::string_view text, const FormulaPattern& pattern);

// True when some group-1 match has a lookup form in dynamicArrayFunctionNames.
bool findDynamicArrayFunction(std::string_view text, const FormulaPattern& pattern);

// The same operations applied only outside double-quoted texts, apostrophe-quoted names and
// bracketed runs (structured references, external book numbers), which are copied unchanged.
std::string mapFunctionNamesOutsideQuotes(std::string_view formula, const FormulaPattern& pattern,
                                          const FunctionCatalog& catalog);
std::string mapFunctionNamesOutsideQuotes(std::string_view formula, const FormulaPattern& pattern);
bool usesDynamicArrayFunctionOutsideQuotes(std::string_view formula, const FormulaPattern& pattern);

}  // namespace tarnell
