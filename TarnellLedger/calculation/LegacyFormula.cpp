#include "calculation/LegacyFormula.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "base/AsciiText.h"

namespace tarnell {

namespace {

// How an argument takes what it is given. A value argument takes one value (a range in it is
// intersected); a reference argument takes a bare reference as it stands but calculates an
// expression one value at a time; an array argument calculates everything inside it as
// arrays. A pass-through argument is a value argument where its call's result is used as one
// value, and a reference argument elsewhere (IF and CHOOSE hand back what they are given).
enum class LegacyArgument { value, reference, array, passThrough };

enum class LegacyShape { scalar, elementWise, dynamic };

// How a call takes its arguments, by position: one rule per function, found once per call.
enum class LegacyCallRule {
  allArrays,             // every argument an array
  firstValueThenPassed,  // IF, CHOOSE
  secondArray,           // VLOOKUP, HLOOKUP, MATCH
  firstReference,        // INDEX, OFFSET
  allValues,             // INDIRECT, and element-wise functions
  secondValue,           // COUNTIF, SUMIF, AVERAGEIF
  oddValues,             // COUNTIFS: the criteria
  laterEvenValues,       // SUMIFS, AVERAGEIFS: the criteria
  firstArray,            // LARGE, SMALL, PERCENTILE and the like
  secondReference,       // RANK and the like
  firstValue,            // SUBTOTAL, NPV
  allReferences,         // everything else
};

struct LegacyCallFacts {
  LegacyCallRule rule = LegacyCallRule::allReferences;
  bool referenceResult = false;  // a result that may be a range or an array
};

// Functions of the older programs whose every argument is calculated as an array.
constexpr std::string_view kLegacyArrayFunctions[] = {
    "SUMPRODUCT", "MMULT",     "MDETERM",  "MINVERSE", "TRANSPOSE", "FREQUENCY",    "LINEST",       "LOGEST",
    "TREND",      "GROWTH",    "CORREL",   "PEARSON",  "RSQ",       "SLOPE",        "INTERCEPT",    "STEYX",
    "COVAR",      "SUMX2MY2",  "SUMX2PY2", "SUMXMY2",  "TTEST",     "T.TEST",       "CHITEST",      "CHISQ.TEST",
    "FTEST",      "F.TEST",    "PROB",     "IRR",      "MIRR",      "COVARIANCE.P", "COVARIANCE.S", "LOOKUP"};

// Calls whose result may be a range or an array: where one value is taken, they are
// intersected as a reference would be.
constexpr std::string_view kLegacyReferenceResults[] = {"INDEX",  "OFFSET", "INDIRECT", "ROW",   "COLUMN",
                                                        "TRANSPOSE", "MMULT", "MINVERSE", "FREQUENCY", "LINEST",
                                                        "LOGEST", "TREND",  "GROWTH"};

// The rule of a function known by its shape and file prefix (when the table has it) and name;
// the checks run in this order, the first that holds deciding.
LegacyCallRule legacyCallRule(std::string_view function, const LegacyShape* shape, std::string_view prefix) {
  // Functions the older programs did not have work on arrays as they stand.
  if (shape && (*shape == LegacyShape::dynamic || prefix != "plain")) return LegacyCallRule::allArrays;
  for (const std::string_view name : kLegacyArrayFunctions)
    if (function == name) return LegacyCallRule::allArrays;
  if (function == "IF" || function == "CHOOSE") return LegacyCallRule::firstValueThenPassed;
  if (function == "VLOOKUP" || function == "HLOOKUP" || function == "MATCH") return LegacyCallRule::secondArray;
  if (function == "INDEX" || function == "OFFSET") return LegacyCallRule::firstReference;
  if (function == "INDIRECT") return LegacyCallRule::allValues;
  if (function == "COUNTIF" || function == "SUMIF" || function == "AVERAGEIF") return LegacyCallRule::secondValue;
  if (function == "COUNTIFS") return LegacyCallRule::oddValues;
  if (function == "SUMIFS" || function == "AVERAGEIFS") return LegacyCallRule::laterEvenValues;
  for (const std::string_view name : {"LARGE", "SMALL", "PERCENTILE", "QUARTILE", "PERCENTILE.INC", "PERCENTILE.EXC",
                                      "QUARTILE.INC", "QUARTILE.EXC", "PERCENTRANK", "PERCENTRANK.INC",
                                      "PERCENTRANK.EXC"})
    if (function == name) return LegacyCallRule::firstArray;
  if (function == "RANK" || function == "RANK.EQ" || function == "RANK.AVG") return LegacyCallRule::secondReference;
  if (function == "SUBTOTAL" || function == "NPV") return LegacyCallRule::firstValue;
  if (shape && *shape == LegacyShape::elementWise) return LegacyCallRule::allValues;
  return LegacyCallRule::allReferences;
}

// Every function the rules name or the table holds, by upper-case name; one lookup per call.
const std::unordered_map<std::string, LegacyCallFacts>& legacyCallFacts() {
  static const std::unordered_map<std::string, LegacyCallFacts> facts = [] {
    struct Known {
      LegacyShape shape;
      std::string_view prefix;
    };
    std::unordered_map<std::string, Known> table;
#define TARNELL_FUNCTION(ENUM, number, NAME, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                    \
  {                                                                                                               \
    const std::string_view shapeName = #shape;                                                                    \
    table[NAME] = Known{shapeName == "element_wise"                               ? LegacyShape::elementWise      \
                        : (shapeName == "dynamic" || shapeName == "spilling") ? LegacyShape::dynamic             \
                                                                               : LegacyShape::scalar,             \
                        #prefix};                                                                                 \
  }
#include "common/function_table.def"
#undef TARNELL_FUNCTION
    std::unordered_map<std::string, LegacyCallFacts> built;
    built.reserve(table.size() + 64);
    for (const auto& [name, known] : table) {
      built[name].rule = legacyCallRule(name, &known.shape, known.prefix);
      // A function whose result is an array of its own size (SEQUENCE, FILTER, XLOOKUP ...) gives
      // the older programs' single cell its first value, as a range gives the cell in line with
      // it: where one value is taken it is intersected too, never spilled. LAMBDA gives a function.
      if (known.shape == LegacyShape::dynamic && name != "LAMBDA") built[name].referenceResult = true;
    }
    // Names the rules check that the table may lack still keep their rule.
    for (const std::string_view name : kLegacyArrayFunctions) {
      const std::string key(name);
      if (!table.count(key)) built[key].rule = legacyCallRule(name, nullptr, {});
    }
    for (const std::string_view name :
         {"IF", "CHOOSE", "VLOOKUP", "HLOOKUP", "MATCH", "INDEX", "OFFSET", "INDIRECT", "COUNTIF", "SUMIF",
          "AVERAGEIF", "COUNTIFS", "SUMIFS", "AVERAGEIFS", "LARGE", "SMALL", "PERCENTILE", "QUARTILE",
          "PERCENTILE.INC", "PERCENTILE.EXC", "QUARTILE.INC", "QUARTILE.EXC", "PERCENTRANK", "PERCENTRANK.INC",
          "PERCENTRANK.EXC", "RANK", "RANK.EQ", "RANK.AVG", "SUBTOTAL", "NPV"}) {
      const std::string key(name);
      if (!table.count(key)) built[key].rule = legacyCallRule(name, nullptr, {});
    }
    for (const std::string_view name : kLegacyReferenceResults) built[std::string(name)].referenceResult = true;
    return built;
  }();
  return facts;
}

LegacyCallFacts legacyCallFactsOf(const std::string& function) {
  const auto& facts = legacyCallFacts();
  const auto found = facts.find(function);
  return found == facts.end() ? LegacyCallFacts{} : found->second;
}

bool legacyStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A function's name as written without its file prefix, if any.
std::string_view legacyFunctionUnprefixed(std::string_view written) {
  for (const std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws.", "_xll."}) {
    if (legacyStartsWith(written, prefix)) {
      written.remove_prefix(prefix.size());
      break;
    }
  }
  return written;
}

std::string legacyFunctionKey(std::string_view written) {
  std::string key(legacyFunctionUnprefixed(written));
  for (char& c : key) c = ascii::toUpper(c);
  return key;
}

// Upper-case names ordered byte by byte, a name written in any case against them.
bool legacyNameBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return ascii::toUpper(x) < ascii::toUpper(y); });
}

// The upper-case names of the calls that may give a reference or an array, in order.
const std::vector<std::string>& legacyReferenceResultNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> sorted;
    for (const auto& [name, facts] : legacyCallFacts())
      if (facts.referenceResult) sorted.push_back(name);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return names;
}

// Whether a function written so may give a reference or an array: its key's facts say so,
// found without making the key (a large sheet asks this of every call it holds).
bool legacyGivesReference(std::string_view written) {
  const std::vector<std::string>& names = legacyReferenceResultNames();
  return std::binary_search(names.begin(), names.end(), legacyFunctionUnprefixed(written),
                            [](std::string_view a, std::string_view b) { return legacyNameBefore(a, b); });
}

LegacyArgument legacyArgumentClass(LegacyCallRule rule, std::size_t index) {
  switch (rule) {
    case LegacyCallRule::allArrays: return LegacyArgument::array;
    case LegacyCallRule::firstValueThenPassed: return index == 0 ? LegacyArgument::value : LegacyArgument::passThrough;
    case LegacyCallRule::secondArray: return index == 1 ? LegacyArgument::array : LegacyArgument::value;
    case LegacyCallRule::firstReference: return index == 0 ? LegacyArgument::reference : LegacyArgument::value;
    case LegacyCallRule::allValues: return LegacyArgument::value;
    case LegacyCallRule::secondValue: return index == 1 ? LegacyArgument::value : LegacyArgument::reference;
    case LegacyCallRule::oddValues: return index % 2 == 1 ? LegacyArgument::value : LegacyArgument::reference;
    case LegacyCallRule::laterEvenValues:
      return index >= 2 && index % 2 == 0 ? LegacyArgument::value : LegacyArgument::reference;
    case LegacyCallRule::firstArray: return index == 0 ? LegacyArgument::array : LegacyArgument::value;
    case LegacyCallRule::secondReference: return index == 1 ? LegacyArgument::reference : LegacyArgument::value;
    case LegacyCallRule::firstValue: return index == 0 ? LegacyArgument::value : LegacyArgument::reference;
    case LegacyCallRule::allReferences: return LegacyArgument::reference;
  }
  return LegacyArgument::reference;
}

// What goes into the formula at a place: "@" before a reference, or "@(" and ")" around the
// intersection of several references, which "@" alone would bind to the first of them. At one
// place a ")" closes before a "@(" opens.
struct LegacyInsert {
  enum Kind : std::uint8_t { close, openIntersected, intersected };
  // What "@" is put before: cells (a range, whole rows or columns, an array, a table's column),
  // a defined name (its text ends at `nameEnd`) or a call that may give a reference. The whole
  // formula's own operand is marked `whole`.
  enum Taken : std::uint8_t { cells, name, call };
  std::size_t at = 0;
  Kind kind = intersected;
  Taken taken = cells;
  std::size_t nameEnd = 0;
  bool whole = false;
  friend bool operator==(const LegacyInsert&, const LegacyInsert&) = default;
  friend auto operator<=>(const LegacyInsert&, const LegacyInsert&) = default;
};

// What an operand is, as far as intersection cares.
struct LegacyOperand {
  bool bare = false;               // the expression is this one operand, without any operator
  std::vector<LegacyInsert> at;    // what goes in when it is taken as one value; empty when it
                                   // is one value already
};

// Whether the brackets of a table reference, lower-cased ("[[#totals],[amount]]"), name the
// header or totals cell of one column: one value, as a row of its own is.
bool legacyStructuredNamesOneCell(std::string_view brackets) {
  if (brackets.size() < 4 || brackets.substr(0, 2) != "[[" || brackets.back() != ']') return false;
  const std::string_view inside = brackets.substr(1, brackets.size() - 2);
  std::vector<std::string_view> items;
  int level = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c == '\'') {
      ++i;  // escapes the next character of a name
    } else if (c == '[') {
      ++level;
    } else if (c == ']') {
      --level;
    } else if (c == ',' && level == 0) {
      items.push_back(inside.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  items.push_back(inside.substr(begin));
  int rows = 0;
  int columns = 0;
  for (std::string_view item : items) {
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item == "[#headers]" || item == "[#totals]") {
      ++rows;
    } else if (item.size() > 2 && item.front() == '[' && item.back() == ']' && item[1] != '#' &&
               item.find("]:") == std::string_view::npos) {
      ++columns;  // one column, not a span of them
    } else {
      return false;
    }
  }
  return rows == 1 && columns == 1;
}

LegacyOperand legacySeveral(std::size_t at, LegacyInsert::Taken taken = LegacyInsert::cells, std::size_t nameEnd = 0) {
  return {false, {{at, LegacyInsert::intersected, taken, nameEnd, false}}};
}

constexpr bool isLegacyWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c == '\\' || c == '?' || u >= 0x80;
}

// "A1", "$B$7": one cell.
bool isLegacyCellWord(std::string_view word) {
  std::size_t i = 0;
  if (i < word.size() && word[i] == '$') ++i;
  const std::size_t letters = i;
  while (i < word.size() && ((word[i] >= 'A' && word[i] <= 'Z') || (word[i] >= 'a' && word[i] <= 'z'))) ++i;
  if (i == letters || i - letters > 3) return false;
  if (i < word.size() && word[i] == '$') ++i;
  const std::size_t digits = i;
  while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
  return i > digits && i == word.size();
}

class LegacyScanner {
 public:
  explicit LegacyScanner(std::string_view formula) : f_(formula) {}

  // Positions where "@" goes; false when the formula holds something this scan leaves alone.
  bool run(std::vector<LegacyInsert>& inserts) {
    if (f_.empty() || f_.front() != '=') return false;
    i_ = 1;
    const LegacyOperand whole = expression(true);
    if (failed_) return false;
    spaces();
    if (i_ != f_.size()) return false;
    if (whole.bare)
      for (LegacyInsert insert : whole.at) {
        insert.whole = true;
        inserts_.push_back(insert);
      }
    inserts = std::move(inserts_);
    return true;
  }

 private:
  char peek(std::size_t ahead = 0) const { return i_ + ahead < f_.size() ? f_[i_ + ahead] : '\0'; }
  void spaces() {
    while (i_ < f_.size() && (f_[i_] == ' ' || f_[i_] == '\n' || f_[i_] == '\r' || f_[i_] == '\t')) ++i_;
  }
  LegacyOperand fail() {
    failed_ = true;
    return {};
  }

  // White space, then what starts a reference: the intersection operator. Around any other
  // operator, after "(" and around argument separators white space is nothing.
  bool intersectionAhead() {
    const std::size_t before = i_;
    spaces();
    const char c = peek();
    if (i_ > before && (isLegacyWordByte(c) || c == '\'' || c == '(' || c == '[' || c == '@' || c == '#')) return true;
    i_ = before;
    return false;
  }

  bool binaryOperatorAhead() {
    const char c = peek();
    if (c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '&' || c == '=') {
      ++i_;
      return true;
    }
    if (c == '<' || c == '>') {
      ++i_;
      if (peek() == '=' || (c == '<' && peek() == '>')) ++i_;
      return true;
    }
    return false;
  }

  // An expression where `value` says whether its operands are calculated one value at a time.
  LegacyOperand expression(bool value) {
    if (++depth_ > 200) return fail();
    // The first operand is kept: alone and without an operator, it is the expression. The
    // places of the others are taken at once (their order does not matter: the places are
    // sorted at the end).
    LegacyOperand first;
    std::size_t operands = 0;
    bool withOperator = false;
    while (true) {
      spaces();
      bool explicitIntersection = false;
      while (peek() == '+' || peek() == '-' || peek() == '@') {
        if (peek() == '@') explicitIntersection = true;
        else withOperator = true;
        ++i_;
        spaces();
      }
      const std::size_t operandStart = i_;
      LegacyOperand operand = primary(value);
      if (failed_) return {};
      // Operands apart by white space alone are intersected (A:A 3:3, the cell A3): the
      // result is a reference, taken whole where one value is expected. An operand written
      // with "@" makes the result one cell at most.
      while (intersectionAhead()) {
        if (peek() == '@') {
          explicitIntersection = true;
          ++i_;
        }
        primary(value);
        if (failed_) return {};
        operand.at = {{operandStart, LegacyInsert::openIntersected}, {i_, LegacyInsert::close}};
      }
      if (explicitIntersection) operand.at.clear();
      spaces();
      while (peek() == '%') {
        withOperator = true;
        ++i_;
        spaces();
      }
      if (operands == 0) {
        first = std::move(operand);
      } else if (value) {
        inserts_.insert(inserts_.end(), operand.at.begin(), operand.at.end());
      }
      ++operands;
      if (!binaryOperatorAhead()) break;
      withOperator = true;
    }
    --depth_;
    if (!withOperator && operands == 1) {
      first.bare = true;
      return first;
    }
    if (value) inserts_.insert(inserts_.end(), first.at.begin(), first.at.end());
    return {};
  }

  void skipQuoted(char quote) {
    ++i_;
    while (i_ < f_.size()) {
      if (f_[i_] == quote) {
        if (peek(1) == quote) {
          i_ += 2;
          continue;
        }
        ++i_;
        return;
      }
      ++i_;
    }
    failed_ = true;
  }

  void skipBrackets() {
    int level = 0;
    while (i_ < f_.size()) {
      const char c = f_[i_];
      if (c == '\'' && level > 0) {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == '[') ++level;
      else if (c == ']' && --level == 0) return;
    }
    failed_ = true;
  }

  void skipBraces() {
    while (i_ < f_.size()) {
      const char c = f_[i_];
      if (c == '"') {
        skipQuoted('"');
        continue;
      }
      ++i_;
      if (c == '}') return;
    }
    failed_ = true;
  }

  std::string_view word() {
    const std::size_t start = i_;
    while (i_ < f_.size() && isLegacyWordByte(f_[i_])) ++i_;
    return f_.substr(start, i_ - start);
  }

  // After a reference or name: ":" and another reference make a range.
  bool rangeTail() {
    if (peek() != ':') return false;
    ++i_;
    if (peek() == '\'') {
      skipQuoted('\'');
      if (peek() != '!') {
        failed_ = true;
        return true;
      }
      ++i_;
    }
    const std::string_view second = word();
    if (second.empty()) failed_ = true;
    if (peek() == '!') {  // a sheet written on both corners
      ++i_;
      word();
    }
    return true;
  }

  LegacyOperand structured(std::size_t start) {
    const std::size_t open = i_;
    skipBrackets();
    const std::string_view inside = f_.substr(open, i_ - open);
    std::string lowered(inside);
    for (char& c : lowered) c = ascii::toLower(c);
    const bool oneRow = lowered.find('@') != std::string::npos || lowered.find("#this row") != std::string::npos;
    return oneRow || legacyStructuredNamesOneCell(lowered) ? LegacyOperand{} : legacySeveral(start);
  }

  LegacyOperand reference(std::size_t start, std::string_view written) {
    if (rangeTail()) return legacySeveral(start);
    if (peek() == '[') return structured(start);
    if (peek() == '#') {  // a spill reference: left as it stands
      ++i_;
      return {};
    }
    if (isLegacyCellWord(written)) return {};
    return legacySeveral(start, LegacyInsert::name, i_);  // a defined name
  }

  LegacyOperand call(std::size_t start, std::string_view name, bool value) {
    const LegacyCallFacts facts = legacyCallFactsOf(legacyFunctionKey(name));
    ++i_;  // "("
    spaces();
    const LegacyOperand result = facts.referenceResult ? legacySeveral(start, LegacyInsert::call) : LegacyOperand{};
    if (peek() == ')') {
      ++i_;
      return result;
    }
    // What the pass-through arguments hand back is intersected where the call's result is.
    LegacyOperand handed;
    for (std::size_t index = 0;; ++index) {
      const LegacyArgument kind = legacyArgumentClass(facts.rule, index);
      if (kind == LegacyArgument::array) {
        expression(false);
      } else {
        LegacyOperand argument = expression(value);
        if (value && argument.bare) {
          if (kind == LegacyArgument::value) inserts_.insert(inserts_.end(), argument.at.begin(), argument.at.end());
          if (kind == LegacyArgument::passThrough)
            handed.at.insert(handed.at.end(), argument.at.begin(), argument.at.end());
        }
      }
      if (failed_) return {};
      spaces();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == ')') {
        ++i_;
        break;
      }
      return fail();
    }
    return result.at.empty() ? handed : result;
  }

  LegacyOperand primary(bool value) {
    if (++depth_ > 200) return fail();
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    const std::size_t start = i_;
    const char c = peek();
    if (c == '(') {
      ++i_;
      const LegacyOperand inner = expression(value);
      spaces();
      if (peek() != ')') return fail();  // a union of references is left as it stands
      ++i_;
      return inner.bare ? LegacyOperand{false, inner.at} : LegacyOperand{};
    }
    if (c == '"') {
      skipQuoted('"');
      return {};
    }
    if (c == '{') {
      skipBraces();
      return legacySeveral(start);
    }
    if (c == '#') {
      ++i_;
      while (i_ < f_.size() && (isLegacyWordByte(f_[i_]) || f_[i_] == '/' || f_[i_] == '!')) ++i_;
      return {};
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      word();
      if (peek() == ':') {  // whole rows, "3:5"
        rangeTail();
        return legacySeveral(start);
      }
      if ((f_[i_ - 1] == 'e' || f_[i_ - 1] == 'E') && (peek() == '+' || peek() == '-')) {
        ++i_;
        word();
      }
      return {};
    }
    if (c == '\'') {
      skipQuoted('\'');
      if (failed_ || peek() != '!') return fail();
      ++i_;
      return reference(start, word());
    }
    if (c == '[') {
      skipBrackets();
      if (isLegacyWordByte(peek()) || peek() == '\'') {  // another workbook: left as it stands
        return fail();
      }
      i_ = start;
      return structured(start);
    }
    if (isLegacyWordByte(c)) {
      const std::string_view name = word();
      if (peek() == '!') {
        ++i_;
        return reference(start, word());
      }
      if (peek() == '(') return call(start, name, value);
      if (ascii::equalsIgnoringCase(name, "TRUE") || ascii::equalsIgnoringCase(name, "FALSE")) return {};
      if (legacyStartsWith(name, "_xlpm.")) return {};
      return reference(start, name);
    }
    return {};  // an empty argument
  }

  std::string_view f_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  std::vector<LegacyInsert> inserts_;
};

}  // namespace

bool isLegacyFormula(const Cell& cell) {
  if (cell.input.empty() || cell.input.front() != '=' || !cell.formulaKind()) return false;
  return *cell.formulaKind() == kOrdinaryFormulaKind || *cell.formulaKind() == "shared";
}

namespace {

// True when the scan below surely places no "@": the formula holds no range, name, array,
// structured or sheet reference and calls nothing that may give a reference, so every operand
// is one value already. Most formulas of a large sheet are such (=A2*B2, =IF(C2>0,ROUND(C2,2),0)),
// and this one pass over their bytes spares them the whole scan. Anything it is unsure of
// leaves the decision to the scan.
// What a byte starts in the pass below, looked up rather than tested byte by byte: most of a
// formula's bytes are words and numbers.
enum class LegacyByte : std::uint8_t { Other, Word, Number, Quote, Operator };

constexpr std::array<LegacyByte, 256> kLegacyByteKinds = [] {
  std::array<LegacyByte, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if ((c >= '0' && c <= '9') || c == '.') kinds[b] = LegacyByte::Number;
    else if (isLegacyWordByte(c)) kinds[b] = LegacyByte::Word;
  }
  kinds['"'] = LegacyByte::Quote;
  // ":", "!", "[", "{", "#", "@", a quoted sheet name and anything else stay Other.
  for (char c : std::string_view("+-*/^&=<>%(), \t\n\r")) kinds[static_cast<unsigned char>(c)] = LegacyByte::Operator;
  return kinds;
}();

bool legacyWordByteAt(std::string_view formula, std::size_t i) {
  const LegacyByte kind = kLegacyByteKinds[static_cast<unsigned char>(formula[i])];
  return kind == LegacyByte::Word || kind == LegacyByte::Number;
}

bool surelySingleValues(std::string_view formula) {
  std::size_t i = 1;
  while (i < formula.size()) {
    const char c = formula[i];
    const LegacyByte kind = kLegacyByteKinds[static_cast<unsigned char>(c)];
    if (kind == LegacyByte::Operator) {
      ++i;
      continue;
    }
    if (kind == LegacyByte::Quote) {
      for (++i; i < formula.size(); ++i) {
        if (formula[i] != '"') continue;
        if (i + 1 < formula.size() && formula[i + 1] == '"') {
          ++i;
          continue;
        }
        break;
      }
      ++i;
      continue;
    }
    if (kind == LegacyByte::Number) {  // a number, or the digits of an exponent
      while (i < formula.size() && legacyWordByteAt(formula, i)) ++i;
      continue;
    }
    if (kind == LegacyByte::Word) {
      const std::size_t start = i;
      while (i < formula.size() && legacyWordByteAt(formula, i)) ++i;
      const std::string_view word = formula.substr(start, i - start);
      if (i < formula.size() && formula[i] == '(') {
        if (legacyGivesReference(word)) return false;
        continue;
      }
      if (isLegacyCellWord(word) || ascii::equalsIgnoringCase(word, "TRUE") || ascii::equalsIgnoringCase(word, "FALSE"))
        continue;
      return false;  // a name
    }
    return false;  // Other
  }
  return true;
}

}  // namespace

bool legacyFormKeepsText(std::string_view formula) {
  return !formula.empty() && formula.front() == '=' && surelySingleValues(formula);
}

std::string legacyIntersectionForm(std::string_view formula) {
  if (legacyFormKeepsText(formula)) return std::string(formula);
  std::vector<LegacyInsert> inserts;
  LegacyScanner scanner(formula);
  if (!scanner.run(inserts) || inserts.empty()) return std::string(formula);
  std::sort(inserts.begin(), inserts.end());
  inserts.erase(std::unique(inserts.begin(), inserts.end(),
                            [](const LegacyInsert& a, const LegacyInsert& b) { return a.at == b.at && a.kind == b.kind; }),
                inserts.end());
  std::string out;
  out.reserve(formula.size() + 2 * inserts.size());
  std::size_t from = 0;
  for (const LegacyInsert& insert : inserts) {
    out.append(formula.substr(from, insert.at - from));
    out += insert.kind == LegacyInsert::close ? ")" : insert.kind == LegacyInsert::openIntersected ? "@(" : "@";
    from = insert.at;
  }
  out.append(formula.substr(from));
  return out;
}

bool ordinaryFormReadsDifferently(std::string_view formula,
                                  const std::function<bool(std::string_view)>& singleValueName) {
  if (legacyFormKeepsText(formula)) return false;
  std::vector<LegacyInsert> inserts;
  LegacyScanner scanner(formula);
  if (!scanner.run(inserts)) return false;
  for (const LegacyInsert& insert : inserts) {
    if (insert.kind == LegacyInsert::close || insert.whole) continue;
    if (insert.kind == LegacyInsert::openIntersected) return true;
    if (insert.taken == LegacyInsert::call) continue;
    if (insert.taken == LegacyInsert::name) {
      std::string_view name = formula.substr(insert.at, insert.nameEnd - insert.at);
      if (const std::size_t bang = name.rfind('!'); bang != std::string_view::npos) name.remove_prefix(bang + 1);
      if (singleValueName(name)) continue;
    }
    return true;
  }
  return false;
}

}  // namespace tarnell
