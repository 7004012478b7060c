#include "package-reader/PackageFormulas.h"

#include <algorithm>

#include "calculation/FormulaPattern.h"
#include "calculation/FormulaRewrite.h"
#include "calculation/FunctionCatalog.h"
#include "package-writer/PackageText.h"

namespace tarnell {

namespace {

// The functions whose file-format name carries a prefix ("_xlfn.", "_xlfn._xlws."), each
// mapped to the name a user types. Names are plain ASCII; any other is left out.
const FunctionCatalog& typedFunctionNames() {
  static const FunctionCatalog catalog = [] {
    const FunctionCatalog& files = functionCatalog();
    std::string json = "{\"functions\":[";
    bool first = true;
    for (const std::string& name : files.functionNames()) {
      const std::string* stored = files.fileName(name);
      if (stored == nullptr || *stored == name) continue;
      if (!std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
          }))
        continue;
      if (!first) json += ',';
      first = false;
      json += "{\"name\":\"" + name + "\",\"xlsx\":\"" + name + "\"}";
    }
    json += "]}";
    return FunctionCatalog::fromEngineText(json);
  }();
  return catalog;
}

bool mentionsFunctionPrefix(std::string_view formula) {
  for (std::size_t i = 0; i + 6 <= formula.size(); ++i) {
    if (formula[i] != '_') continue;
    std::string word(formula.substr(i, 6));
    for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (word == "_XLFN.") return true;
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
  return removeParameterNamePrefixes(formula);
}

std::string formulaForPackage(std::string_view typed) {
  const std::string named = addParameterNamePrefixes(typed);
  return mapFunctionNamesOutsideQuotes(named, functionNamePattern());
}

}  // namespace tarnell
