#include "package-reader/PackageFormulas.h"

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

std::string formulaForPackage(std::string_view typed) {
  const std::string named = addParameterNamePrefixes(typed);
  return mapFunctionNamesOutsideQuotes(named, functionNamePattern());
}

}  // namespace tarnell
