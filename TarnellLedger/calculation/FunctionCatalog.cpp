#include "calculation/FunctionCatalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "calculation/FormulaTextSupport.h"
#include "model/UnicodeText.h"
#include "tarnell_engine.h"

namespace tarnell {

namespace {

// Reads the catalog text event by event, keeping only the shape the catalog may have.
class CatalogReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool valid = true;
  std::vector<std::pair<std::string, std::string>> pairs;

  bool null() override { return value(false); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool binary(binary_t&) override { return value(false); }
  bool string(string_t& text) override {
    if (depth_ == 3 && inFunctions_) {
      if (key_ == "name") name_ = text;
      if (key_ == "xlsx") xlsx_ = text;
    }
    return value(true);
  }

  bool start_object(std::size_t) override {
    if (!open(true)) return false;
    if (depth_ == 3 && inFunctions_) {
      name_.reset();
      xlsx_.reset();
    }
    return true;
  }
  bool end_object() override {
    if (depth_ == 3 && inFunctions_ && name_ && xlsx_) pairs.emplace_back(*name_, *xlsx_);
    return close();
  }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override {
    if (depth_ == 2) inFunctions_ = false;
    return close();
  }
  bool key(string_t& text) override {
    if (depth_ == 1) {
      functionsNext_ = text == "functions";
      if (functionsNext_) pairs.clear();  // a repeated key: the later value counts
    }
    if (depth_ == 3 && inFunctions_) key_ = text;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    valid = false;
    return false;
  }

  bool sawFunctions() const { return sawFunctions_; }

 private:
  // A scalar at the current place: inside a function entry only texts are allowed; "functions"
  // itself must be an array; a scalar document is not a catalog.
  bool value(bool isText) {
    if (depth_ == 0) return fail();
    if (depth_ == 1 && functionsNext_) return fail();
    if (inFunctions_ && depth_ == 2) return fail();
    if (inFunctions_ && depth_ == 3 && !isText) return fail();
    return true;
  }
  bool open(bool isObject) {
    if (depth_ == 0 && !isObject) return fail();
    if (depth_ == 1 && functionsNext_) {
      if (isObject) return fail();
      inFunctions_ = true;
      sawFunctions_ = true;
      functionsNext_ = false;
    } else if (depth_ == 2 && inFunctions_ && !isObject) {
      return fail();
    } else if (depth_ == 3 && inFunctions_) {
      return fail();  // an entry's values must be texts
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  bool fail() {
    valid = false;
    return false;
  }

  int depth_ = 0;
  bool functionsNext_ = false;
  bool inFunctions_ = false;
  bool sawFunctions_ = false;
  std::string key_;
  std::optional<std::string> name_;
  std::optional<std::string> xlsx_;
};

}  // namespace

FunctionCatalog FunctionCatalog::fromEngineText(std::string_view json) {
  FunctionCatalog catalog;
  CatalogReader reader;
  const bool parsed = nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
  if (!parsed || !reader.valid || !reader.sawFunctions()) return catalog;
  for (auto& [name, xlsx] : reader.pairs) catalog.names_[std::move(name)] = std::move(xlsx);
  return catalog;
}

FunctionCatalog FunctionCatalog::fromNames(std::unordered_map<std::string, std::string> names) {
  FunctionCatalog catalog;
  catalog.names_ = std::move(names);
  return catalog;
}

const std::string* FunctionCatalog::fileName(std::string_view name) const {
  const auto found = names_.find(std::string(name));
  return found == names_.end() ? nullptr : &found->second;
}

std::vector<std::string> FunctionCatalog::functionNames() const {
  std::vector<std::string> names;
  names.reserve(names_.size());
  for (const auto& entry : names_) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

FunctionCatalog loadFunctionCatalog(CatalogExport call, EngineTextRelease release) {
  if (call == nullptr) return {};
  char* result = call();
  if (result == nullptr) return {};
  // The engine's text is copied and handed back before anything reads it.
  std::string copy(result, std::strlen(result));
  if (release != nullptr) release(result);
  return FunctionCatalog::fromEngineText(copy);
}

FunctionCatalog loadFunctionCatalog() { return loadFunctionCatalog(&tarnell_calc_catalog, &tarnell_calc_free); }

const FunctionCatalog& functionCatalog() {
  static const FunctionCatalog catalog = loadFunctionCatalog();
  return catalog;
}

FunctionNameSet makeFunctionNameSet(std::initializer_list<const char*> names) {
  FunctionNameSet set;
  for (const char* name : names) set.emplace(name);
  return set;
}

// The functions the function table marks as spilling: their formulas are saved as dynamic arrays.
const FunctionNameSet& dynamicArrayFunctionNames() {
  static const FunctionNameSet names = [] {
    FunctionNameSet set;
    auto add_if_spilling = [&set](const char* name, std::string_view shape) {
      if (shape == "spilling") set.emplace(name);
    };
#define TARNELL_FUNCTION(kind, number, name, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                  \
  add_if_spilling(name, #shape);
#include "common/function_table.def"
#undef TARNELL_FUNCTION
    return set;
  }();
  return names;
}

std::string functionLookupName(std::string_view name) {
  std::string upper = unicode::toUpper(name);
  upper = formula_text::replaceAll(std::move(upper), "_XLFN.", "");
  return formula_text::replaceAll(std::move(upper), "_XLWS.", "");
}

namespace {

// True when no name that the catalog writes differently stands before an opening parenthesis of an
// ASCII text: the text then needs no mapping, and the pattern need not run. False (undecided)
// for text with other characters, which the pattern reads with its Unicode classes.
bool catalogNamesSurelyUnmapped(std::string_view text, const FunctionCatalog& catalog) {
  const auto nameChar = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
    std::size_t end = at;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
                       text[end - 1] == '\r' || text[end - 1] == '\f' || text[end - 1] == '\v'))
      --end;
    std::size_t begin = end;
    while (begin > 0 && nameChar(static_cast<unsigned char>(text[begin - 1]))) --begin;
    if (begin == end) continue;
    const unsigned char first = static_cast<unsigned char>(text[begin]);
    if (first >= '0' && first <= '9') continue;
    if (first == '.') continue;
    const std::string_view name = text.substr(begin, end - begin);
    if (const std::string* written = catalog.fileName(functionLookupName(name)); written && *written != name) return false;
  }
  return true;
}

}  // namespace

std::string mapCatalogFunctionNames(std::string_view text, const FormulaPattern& pattern,
                                    const FunctionCatalog& catalog) {
  if (catalog.empty() || !formula_text::fitsUnits(text)) return std::string(text);
  if (catalogNamesSurelyUnmapped(text, catalog)) return std::string(text);
  const formula_text::Utf16Text units(text);
  const auto matches = pattern.findAll(units.units());
  if (matches.empty()) return std::string(text);
  // Matches are spliced from first to last into a copy of the untouched bytes; each span
  // refers to the original text, so the order of replacement does not disturb the others.
  std::string out;
  out.reserve(text.size() + 16 * matches.size());
  int32_t copied = 0;
  for (const auto& match : matches) {
    if (match.groups.empty() || !match.groups[0]) continue;
    const Utf16Span name = *match.groups[0];
    const std::string* fileName =
        catalog.fileName(functionLookupName(formula_text::toUtf8(units.units(), name.location, name.end())));
    if (fileName == nullptr) continue;
    out += units.bytes(copied, name.location);
    out += *fileName;
    copied = name.end();
  }
  out += units.bytes(copied, units.length());
  return out;
}

std::string mapCatalogFunctionNames(std::string_view text, const FormulaPattern& pattern) {
  return mapCatalogFunctionNames(text, pattern, functionCatalog());
}

bool findDynamicArrayFunction(std::string_view text, const FormulaPattern& pattern) {
  if (!formula_text::fitsUnits(text)) return false;
  const formula_text::Utf16Text units(text);
  for (const auto& match : pattern.findAll(units.units())) {
    if (match.groups.empty() || !match.groups[0]) continue;
    const Utf16Span name = *match.groups[0];
    if (dynamicArrayFunctionNames().count(
            functionLookupName(formula_text::toUtf8(units.units(), name.location, name.end()))) != 0)
      return true;
  }
  return false;
}

std::string mapFunctionNamesOutsideQuotes(std::string_view formula, const FormulaPattern& pattern,
                                          const FunctionCatalog& catalog) {
  // Most formulas call nothing the catalog renames: decided on the whole text at once (quoted
  // runs only add candidates), without splitting it or reading it as UTF-16. A save writes
  // every rewritten formula through here.
  if (!catalog.empty() && catalogNamesSurelyUnmapped(formula, catalog)) return std::string(formula);
  return formula_text::rewriteOutsideQuotes(
      formula, [&](std::string_view piece) { return mapCatalogFunctionNames(piece, pattern, catalog); });
}

std::string mapFunctionNamesOutsideQuotes(std::string_view formula, const FormulaPattern& pattern) {
  return mapFunctionNamesOutsideQuotes(formula, pattern, functionCatalog());
}

bool usesDynamicArrayFunctionOutsideQuotes(std::string_view formula, const FormulaPattern& pattern) {
  bool found = false;
  (void)formula_text::rewriteOutsideQuotes(formula, [&](std::string_view piece) {
    if (!found) found = findDynamicArrayFunction(piece, pattern);
    return std::string(piece);
  });
  return found;
}

}  // namespace tarnell

namespace tarnell {

bool stringSetIsSubset(const FunctionNameSet& known, const std::set<std::string>& names) {
  for (const auto& name : names)
    if (known.count(name) == 0) return false;
  return true;
}

}  // namespace tarnell
