#include "calculation/LegacyFormula.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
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

struct LegacyFunctionFacts {
  std::map<std::string, LegacyShape, std::less<>> shapes;
  std::map<std::string, std::string, std::less<>> prefixes;
};

const LegacyFunctionFacts& legacyFunctionFacts() {
  static const LegacyFunctionFacts facts = [] {
    LegacyFunctionFacts built;
#define TARNELL_FUNCTION(ENUM, number, NAME, prefix, family, min_args, max_args, arity, shape, volatility, format, \
                         body)                                                                                    \
  {                                                                                                               \
    const std::string_view shapeName = #shape;                                                                    \
    built.shapes[NAME] = shapeName == "element_wise" ? LegacyShape::elementWise                                   \
                         : (shapeName == "dynamic" || shapeName == "spilling") ? LegacyShape::dynamic             \
                                                                               : LegacyShape::scalar;             \
    built.prefixes[NAME] = #prefix;                                                                               \
  }
#include "common/function_table.def"
#undef TARNELL_FUNCTION
    return built;
  }();
  return facts;
}

// Functions of the older programs whose every argument is calculated as an array.
const std::set<std::string, std::less<>>& legacyArrayFunctions() {
  static const std::set<std::string, std::less<>> names = {
      "SUMPRODUCT", "MMULT",     "MDETERM", "MINVERSE", "TRANSPOSE", "FREQUENCY",    "LINEST",       "LOGEST",
      "TREND",      "GROWTH",    "CORREL",  "PEARSON",  "RSQ",       "SLOPE",        "INTERCEPT",    "STEYX",
      "COVAR",      "SUMX2MY2",  "SUMX2PY2", "SUMXMY2", "TTEST",     "T.TEST",       "CHITEST",      "CHISQ.TEST",
      "FTEST",      "F.TEST",    "PROB",    "IRR",      "MIRR",      "COVARIANCE.P", "COVARIANCE.S", "LOOKUP"};
  return names;
}

// Calls whose result may be a range or an array: where one value is taken, they are
// intersected as a reference would be.
const std::set<std::string, std::less<>>& legacyReferenceResults() {
  static const std::set<std::string, std::less<>> names = {"INDEX",  "OFFSET", "INDIRECT", "ROW",   "COLUMN",
                                                           "TRANSPOSE", "MMULT", "MINVERSE", "FREQUENCY", "LINEST",
                                                           "LOGEST", "TREND",  "GROWTH"};
  return names;
}

bool legacyStartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string legacyFunctionKey(std::string_view written) {
  for (const std::string_view prefix : {"_xlfn._xlws.", "_xlfn.", "_xlws.", "_xll."}) {
    if (legacyStartsWith(written, prefix)) {
      written.remove_prefix(prefix.size());
      break;
    }
  }
  std::string key(written);
  for (char& c : key) c = ascii::toUpper(c);
  return key;
}

LegacyArgument legacyArgumentClass(const std::string& function, std::size_t index) {
  const LegacyFunctionFacts& facts = legacyFunctionFacts();
  const auto shape = facts.shapes.find(function);
  // Functions the older programs did not have work on arrays as they stand.
  if (shape != facts.shapes.end()) {
    const auto prefix = facts.prefixes.find(function);
    if (shape->second == LegacyShape::dynamic || (prefix != facts.prefixes.end() && prefix->second != "plain"))
      return LegacyArgument::array;
  }
  if (legacyArrayFunctions().count(function)) return LegacyArgument::array;
  if (function == "IF") return index == 0 ? LegacyArgument::value : LegacyArgument::passThrough;
  if (function == "CHOOSE") return index == 0 ? LegacyArgument::value : LegacyArgument::passThrough;
  if (function == "VLOOKUP" || function == "HLOOKUP")
    return index == 1 ? LegacyArgument::array : LegacyArgument::value;
  if (function == "MATCH") return index == 1 ? LegacyArgument::array : LegacyArgument::value;
  if (function == "INDEX") return index == 0 ? LegacyArgument::reference : LegacyArgument::value;
  if (function == "OFFSET") return index == 0 ? LegacyArgument::reference : LegacyArgument::value;
  if (function == "INDIRECT") return LegacyArgument::value;
  if (function == "COUNTIF" || function == "SUMIF" || function == "AVERAGEIF")
    return index == 1 ? LegacyArgument::value : LegacyArgument::reference;
  if (function == "COUNTIFS") return index % 2 == 1 ? LegacyArgument::value : LegacyArgument::reference;
  if (function == "SUMIFS" || function == "AVERAGEIFS")
    return index >= 2 && index % 2 == 0 ? LegacyArgument::value : LegacyArgument::reference;
  if (function == "LARGE" || function == "SMALL" || function == "PERCENTILE" || function == "QUARTILE" ||
      function == "PERCENTILE.INC" || function == "PERCENTILE.EXC" || function == "QUARTILE.INC" ||
      function == "QUARTILE.EXC" || function == "PERCENTRANK" || function == "PERCENTRANK.INC" ||
      function == "PERCENTRANK.EXC")
    return index == 0 ? LegacyArgument::array : LegacyArgument::value;
  if (function == "RANK" || function == "RANK.EQ" || function == "RANK.AVG")
    return index == 1 ? LegacyArgument::reference : LegacyArgument::value;
  if (function == "SUBTOTAL" || function == "NPV")
    return index == 0 ? LegacyArgument::value : LegacyArgument::reference;
  if (shape != facts.shapes.end() && shape->second == LegacyShape::elementWise) return LegacyArgument::value;
  return LegacyArgument::reference;
}

// What an operand is, as far as intersection cares.
struct LegacyOperand {
  bool bare = false;             // the expression is this one operand, without any operator
  std::vector<std::size_t> at;   // where "@" goes when it is taken as one value; empty when it
                                 // is one value already
};

LegacyOperand legacySeveral(std::size_t at) { return {false, {at}}; }

bool isLegacyWordByte(char c) {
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
  bool run(std::vector<std::size_t>& inserts) {
    if (f_.empty() || f_.front() != '=') return false;
    i_ = 1;
    const LegacyOperand whole = expression(true);
    if (failed_) return false;
    spaces();
    if (i_ != f_.size()) return false;
    if (whole.bare) inserts_.insert(inserts_.end(), whole.at.begin(), whole.at.end());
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
    std::vector<LegacyOperand> operands;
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
      LegacyOperand operand = primary(value);
      if (failed_) return {};
      if (explicitIntersection) operand.at.clear();
      spaces();
      while (peek() == '%') {
        withOperator = true;
        ++i_;
        spaces();
      }
      operands.push_back(operand);
      if (!binaryOperatorAhead()) break;
      withOperator = true;
    }
    --depth_;
    if (!withOperator && operands.size() == 1) {
      operands.front().bare = true;
      return operands.front();
    }
    if (value)
      for (const LegacyOperand& operand : operands)
        inserts_.insert(inserts_.end(), operand.at.begin(), operand.at.end());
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
    return oneRow ? LegacyOperand{} : legacySeveral(start);
  }

  LegacyOperand reference(std::size_t start, std::string_view written) {
    if (rangeTail()) return legacySeveral(start);
    if (peek() == '[') return structured(start);
    if (peek() == '#') {  // a spill reference: left as it stands
      ++i_;
      return {};
    }
    if (isLegacyCellWord(written)) return {};
    return legacySeveral(start);  // a defined name
  }

  LegacyOperand call(std::size_t start, std::string_view name, bool value) {
    const std::string key = legacyFunctionKey(name);
    ++i_;  // "("
    spaces();
    const LegacyOperand result = legacyReferenceResults().count(key) ? legacySeveral(start) : LegacyOperand{};
    if (peek() == ')') {
      ++i_;
      return result;
    }
    // What the pass-through arguments hand back is intersected where the call's result is.
    LegacyOperand handed;
    for (std::size_t index = 0;; ++index) {
      const LegacyArgument kind = legacyArgumentClass(key, index);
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
  std::vector<std::size_t> inserts_;
};

}  // namespace

bool isLegacyFormula(const Cell& cell) {
  if (cell.input.empty() || cell.input.front() != '=' || !cell.formulaKind) return false;
  return *cell.formulaKind == kOrdinaryFormulaKind || *cell.formulaKind == "shared";
}

std::string legacyIntersectionForm(std::string_view formula) {
  std::vector<std::size_t> inserts;
  LegacyScanner scanner(formula);
  if (!scanner.run(inserts) || inserts.empty()) return std::string(formula);
  std::sort(inserts.begin(), inserts.end());
  inserts.erase(std::unique(inserts.begin(), inserts.end()), inserts.end());
  std::string out;
  out.reserve(formula.size() + inserts.size());
  std::size_t from = 0;
  for (const std::size_t at : inserts) {
    out.append(formula.substr(from, at - from));
    out += '@';
    from = at;
  }
  out.append(formula.substr(from));
  return out;
}

}  // namespace tarnell
