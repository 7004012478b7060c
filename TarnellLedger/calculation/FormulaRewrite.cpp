#include "calculation/FormulaRewrite.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/AsciiText.h"
#include "calculation/FormulaParser.h"
#include "calculation/FormulaTextSupport.h"
#include "calculation/FormulaTokenizer.h"
#include "calculation/FunctionCatalog.h"
#include "common/number_text.h"
#include "model/Sheet.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

using formula_text::Utf16Text;

// The user-perceived characters of a text with simple tests on them.
class Characters {
 public:
  explicit Characters(const Utf16Text& text) : text_(text), bounds_(formula_text::characterBoundaries(text.units())) {}
  std::size_t count() const { return bounds_.size() - 1; }
  bool is(std::size_t i, char16_t c) const {
    return i < count() && bounds_[i + 1] - bounds_[i] == 1 && text_.at(bounds_[i]) == c;
  }
  UChar32 first(std::size_t i) const { return text_.units().char32At(bounds_[i]); }
  std::string_view bytes(std::size_t from, std::size_t to) const { return text_.bytes(bounds_[from], bounds_[to]); }

 private:
  const Utf16Text& text_;
  std::vector<int32_t> bounds_;
};

std::string quotedSheetPrefix(std::string_view name) {
  std::string prefix(1, '\'');
  prefix += formula_text::replaceAll(std::string(name), "'", "''");
  prefix += "'!";
  return prefix;
}

// A run of sheets (first:last, as written without quotes) with the renamed end or ends, quoted
// as one; nothing when neither end is the old name.
std::optional<std::string> renamedSheetRun(std::string_view first, std::string_view last, const std::string& oldFolded,
                                           std::string_view newName) {
  const bool firstMatches = unicode::foldCase(first) == oldFolded;
  const bool lastMatches = unicode::foldCase(last) == oldFolded;
  if (!firstMatches && !lastMatches) return std::nullopt;
  std::string run(firstMatches ? newName : first);
  run += ':';
  run += lastMatches ? newName : last;
  return quotedSheetPrefix(run);
}

// The end of a quoted run that opens at `start` (one past its closing quote), or nothing when
// the text ends inside it. A doubled quote stays inside.
std::optional<std::size_t> quotedRunEnd(const Characters& chars, std::size_t start, char16_t quote) {
  for (std::size_t j = start + 1; j < chars.count(); ++j) {
    if (!chars.is(j, quote)) continue;
    if (chars.is(j + 1, quote)) {
      ++j;
      continue;
    }
    return j + 1;
  }
  return std::nullopt;
}

// The end of a bracketed run that opens at `start`, nested brackets counted; nothing when
// the text ends inside it.
std::optional<std::size_t> bracketRunEnd(const Characters& chars, std::size_t start) {
  int depth = 0;
  for (std::size_t j = start; j < chars.count(); ++j) {
    if (chars.is(j, u'\'')) {
      ++j;  // an escaped character of a structured reference
      continue;
    }
    if (chars.is(j, u'[')) ++depth;
    if (chars.is(j, u']') && --depth == 0) return j + 1;
  }
  return std::nullopt;
}

// A sheet's name as it stands at `start` before "!" or ":": in quotes (a doubled quote stands
// for one) or plain (letters, digits, "_" and "."), with where it ends.
struct RenameWrittenName {
  std::string name;
  std::size_t end = 0;
  bool quoted = false;
};

// The name written at `start`; nothing when none stands there or its quotes do not close.
std::optional<RenameWrittenName> renameWrittenName(const Characters& chars, std::size_t start) {
  if (chars.is(start, u'\'')) {
    const auto end = quotedRunEnd(chars, start, u'\'');
    if (!end) return std::nullopt;
    return RenameWrittenName{formula_text::replaceAll(std::string(chars.bytes(start + 1, *end - 1)), "''", "'"), *end,
                             true};
  }
  if (start >= chars.count() || !formula_text::isNameCharacter(chars.first(start))) return std::nullopt;
  std::size_t end = start + 1;
  while (end < chars.count() && formula_text::isNameCharacter(chars.first(end))) ++end;
  return RenameWrittenName{std::string(chars.bytes(start, end)), end, false};
}

// A written name that may open a run of sheets (A1:Sheet2!B1 is a range of two cells).
bool renameRunEnd(const RenameWrittenName& written) {
  return written.quoted || !formula_text::formulaCellAddress(written.name);
}

}  // namespace

std::string renameSheetInFormula(std::string_view formula, std::string_view oldName, std::string_view newName) {
  if (oldName.empty() || !formula_text::fitsUnits(formula)) return std::string(formula);
  const Utf16Text text(formula);
  const Characters chars(text);
  const std::string oldFolded = unicode::foldCase(oldName);
  const std::string replacement = quotedSheetPrefix(newName);
  const std::size_t n = chars.count();

  std::string out;
  out.reserve(formula.size() + replacement.size());
  // Another workbook's sheet follows its bracketed book number, or a stray quote precedes it.
  auto foreignPrefix = [&](std::size_t start) { return start > 0 && (chars.is(start - 1, u']') || chars.is(start - 1, u'\'')); };
  std::size_t i = 0;
  while (i < n) {
    if (chars.is(i, u'"') || chars.is(i, u'[')) {
      const auto end = chars.is(i, u'"') ? quotedRunEnd(chars, i, u'"') : bracketRunEnd(chars, i);
      const std::size_t stop = end.value_or(n);
      out += chars.bytes(i, stop);
      i = stop;
      continue;
    }
    const std::optional<RenameWrittenName> written = renameWrittenName(chars, i);
    if (!written) {
      // An apostrophe whose quotes do not close keeps the rest as it is.
      const std::size_t stop = chars.is(i, u'\'') ? n : i + 1;
      out += chars.bytes(i, stop);
      i = stop;
      continue;
    }
    const bool foreign = foreignPrefix(i);
    std::size_t stop = written->end;
    std::optional<std::string> renamed;
    if (chars.is(written->end, u'!')) {
      stop = written->end + 1;
      const std::string_view whole(written->name);
      // 'Jan:Mar'!A1, a run of sheets: no sheet name holds a ":".
      const std::size_t colon = written->quoted ? whole.find(':') : std::string_view::npos;
      if (!foreign && unicode::foldCase(whole) == oldFolded)
        renamed = replacement;
      else if (!foreign && colon != std::string_view::npos)
        renamed = renamedSheetRun(whole.substr(0, colon), whole.substr(colon + 1), oldFolded, newName);
    } else if (chars.is(written->end, u':') && renameRunEnd(*written)) {
      // Jan:Mar!A1, Jan:'Mar 1'!A1 or 'Jan 1':Mar!A1: a run written with its ends apart.
      const std::optional<RenameWrittenName> last = renameWrittenName(chars, written->end + 1);
      if (last && chars.is(last->end, u'!') && renameRunEnd(*last)) {
        stop = last->end + 1;
        if (!foreign) renamed = renamedSheetRun(written->name, last->name, oldFolded, newName);
      }
    }
    out += renamed ? std::string_view(*renamed) : chars.bytes(i, stop);
    i = stop;
  }
  return out;
}

namespace {

// Two words of the same place in two token lists: equal, or the same cell, call or truth
// value in another letter case (a call's file prefix aside).
bool rewriteSameWord(const std::string& a, const std::string& b, bool call) {
  if (a == b) return true;
  if (call) return functionLookupName(a) == functionLookupName(b);
  if (!ascii::equalsIgnoringCase(a, b)) return false;
  return formula_text::formulaCellAddress(a).has_value() || ascii::equalsIgnoringCase(a, "TRUE") ||
         ascii::equalsIgnoringCase(a, "FALSE");
}

// How two formulas' token lists compare: alike, alike once brackets and "+" signs are left out
// (then only their trees can tell), or different.
enum class RewriteTokens { alike, apartFromBrackets, different };

// A bracket, or a "+" where an operand begins (a sign, not an addition).
bool rewriteOptionalToken(const std::vector<FormulaToken>& tokens, std::size_t i) {
  const FormulaToken& token = tokens[i];
  if (token.isSymbol("(") || token.isSymbol(")")) return true;
  if (!token.isSymbol("+")) return false;
  if (i == 0) return true;
  const FormulaToken& before = tokens[i - 1];
  if (before.kind != FormulaToken::Kind::symbol) return false;
  static constexpr std::string_view kOperandStarts[] = {"(", ",", ";", "=", "<", ">", "<=", ">=", "<>",
                                                        "&", "+", "-", "*", "/", "^", "{"};
  return std::find(std::begin(kOperandStarts), std::end(kOperandStarts), before.text) != std::end(kOperandStarts);
}

// The tokens of a formula with each run of sheets written with its ends apart (Jan:'Mar 1'!A1)
// joined into one word before its "!", as the form in one pair of quotes reads ('Jan:Mar 1'!A1).
Outcome<std::vector<FormulaToken>> rewriteTokens(std::string_view formula) {
  auto tokens = tokenizeFormula(formula);
  if (!tokens) return tokens;
  std::vector<FormulaToken>& list = *tokens;
  std::size_t kept = 0;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const bool run = k + 3 < list.size() && list[k].kind == FormulaToken::Kind::word && list[k + 1].isSymbol(":") &&
                     list[k + 2].kind == FormulaToken::Kind::word && list[k + 3].isSymbol("!");
    if (run) list[k].text += ':' + list[k + 2].text;
    if (kept != k) list[kept] = std::move(list[k]);
    ++kept;
    if (run) k += 2;
  }
  list.resize(kept);
  return tokens;
}

RewriteTokens rewriteCompareTokens(std::string_view written, std::string_view rewritten) {
  const auto a = rewriteTokens(written);
  const auto b = rewriteTokens(rewritten);
  if (!a || !b) return RewriteTokens::different;
  RewriteTokens outcome = RewriteTokens::alike;
  std::size_t i = 0;
  std::size_t j = 0;
  // Both lists end with `end`, which only matches the other's.
  while (i < a->size() && j < b->size()) {
    const FormulaToken& x = (*a)[i];
    const FormulaToken& y = (*b)[j];
    bool same = x.kind == y.kind;
    if (same && x.kind == FormulaToken::Kind::word) {
      const bool call = (*a)[i + 1].isSymbol("(") && (*b)[j + 1].isSymbol("(");
      same = rewriteSameWord(x.text, y.text, call);
    } else if (same) {
      same = x == y;
    }
    if (same) {
      ++i;
      ++j;
      continue;
    }
    outcome = RewriteTokens::apartFromBrackets;
    if (rewriteOptionalToken(*a, i)) ++i;
    else if (rewriteOptionalToken(*b, j)) ++j;
    else return RewriteTokens::different;
  }
  return i == a->size() && j == b->size() ? outcome : RewriteTokens::different;
}

// A "+" sign changes nothing an operand reads.
const Expression& rewriteWithoutPlus(const Expression& expression) {
  const Expression* at = &expression;
  while (const auto* unary = at->as<Expression::Unary>()) {
    if (unary->op != "+" || !unary->operand) break;
    at = unary->operand.get();
  }
  return *at;
}

bool rewriteSameTree(const Expression& x, const Expression& y);

bool rewriteSameTrees(const std::vector<ExpressionPointer>& a, const std::vector<ExpressionPointer>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i] || !b[i] || !rewriteSameTree(*a[i], *b[i])) return false;
  return true;
}

// The token limit keeps a tree within about a thousand nodes, so recursion stays shallow.
bool rewriteSameTree(const Expression& x, const Expression& y) {
  const Expression& a = rewriteWithoutPlus(x);
  const Expression& b = rewriteWithoutPlus(y);
  if (a.node().index() != b.node().index()) return false;
  if (const auto* unary = a.as<Expression::Unary>()) {
    const auto* other = b.as<Expression::Unary>();
    return unary->op == other->op && rewriteSameTrees({unary->operand}, {other->operand});
  }
  if (const auto* binary = a.as<Expression::Binary>()) {
    const auto* other = b.as<Expression::Binary>();
    return binary->op == other->op && rewriteSameTrees({binary->left, binary->right}, {other->left, other->right});
  }
  if (const auto* call = a.as<Expression::Function>())
    return call->name == b.as<Expression::Function>()->name &&
           rewriteSameTrees(call->arguments, b.as<Expression::Function>()->arguments);
  if (const auto* areas = a.as<Expression::Union>()) return rewriteSameTrees(areas->areas, b.as<Expression::Union>()->areas);
  return a == b;
}

}  // namespace

namespace {

// One pass over the bytes of two formula texts that is false only where they surely read
// differently: white space, brackets, "+" signs, apostrophes and the file prefixes of calls
// left out, ASCII letters in either case, and numbers compared by value. Most rewrites that
// move a reference are told here, without the tokens or trees the whole comparison builds.
bool rewriteMayReadAlike(std::string_view a, std::string_view b) {
  const auto skip = [](std::string_view text, std::size_t& at) {
    while (at < text.size()) {
      const char c = text[at];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '+' || c == '\'') {
        ++at;
        continue;
      }
      const std::string_view rest = text.substr(at, 6);
      if (rest.size() == 6 && (ascii::equalsIgnoringCase(rest, "_xlfn.") || ascii::equalsIgnoringCase(rest, "_xlws."))) {
        at += 6;
        continue;
      }
      return;
    }
  };
  const auto digit = [](std::string_view text, std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  // A number's run: digits and points, then an exponent with its sign.
  const auto number = [&](std::string_view text, std::size_t at) {
    const std::size_t start = at;
    while (at < text.size() && (digit(text, at) || text[at] == '.')) ++at;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      while (digit(text, at)) ++at;
    }
    return text.substr(start, at - start);
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (true) {
    skip(a, i);
    skip(b, j);
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    const bool numberA = digit(a, i) || (a[i] == '.' && digit(a, i + 1));
    const bool numberB = digit(b, j) || (b[j] == '.' && digit(b, j + 1));
    if (numberA && numberB) {
      const std::string_view x = number(a, i);
      const std::string_view y = number(b, j);
      if (x != y && number_text::parse_decimal(x) != number_text::parse_decimal(y)) return false;
      i += x.size();
      j += y.size();
      continue;
    }
    if (ascii::toUpper(a[i]) != ascii::toUpper(b[j])) return false;
    ++i;
    ++j;
  }
}

}  // namespace

bool rewriteReadsAsWritten(std::string_view written, std::string_view rewritten) {
  if (written == rewritten) return true;
  if (!rewriteMayReadAlike(written, rewritten)) return false;
  // Most rewrites that change a reference are told apart here, without building trees.
  const RewriteTokens tokens = rewriteCompareTokens(written, rewritten);
  if (tokens != RewriteTokens::apartFromBrackets) return tokens == RewriteTokens::alike;
  // Brackets and signs the printer leaves out: the two trees tell.
  const auto a = parseFormula(written);
  const auto b = parseFormula(rewritten);
  return a && b && *a && *b && rewriteSameTree(**a, **b);
}

std::vector<std::string> renameSheetInFormulas(const std::vector<std::string>& formulas, std::string_view oldName,
                                               std::string_view newName) {
  std::vector<std::string> renamed;
  renamed.reserve(formulas.size());
  for (const auto& formula : formulas) renamed.push_back(renameSheetInFormula(formula, oldName, newName));
  return renamed;
}

std::vector<std::string> renameSheetInFormulas(const std::vector<std::string>& formulas, const Sheet& sheet,
                                               std::string_view newName) {
  return renameSheetInFormulas(formulas, sheet.name, newName);
}

std::string qualifyTableReferences(std::string_view formula, std::int64_t row, std::int64_t column,
                                   const std::vector<TableArea>& tables) {
  if (formula.empty() || formula.front() != '=' || tables.empty()) return std::string(formula);
  const TableArea* table = nullptr;
  for (const auto& candidate : tables) {
    if (row >= candidate.first.row && row <= candidate.last.row && column >= candidate.first.col &&
        column <= candidate.last.col) {
      table = &candidate;
      break;
    }
  }
  if (table == nullptr || !formula_text::fitsUnits(formula)) return std::string(formula);

  const Utf16Text text(formula);
  const Characters chars(text);
  const std::size_t n = chars.count();
  static constexpr std::u16string_view kOperandStarts = u"=+-*/^&(),:<>";
  std::string out;
  out.reserve(formula.size() + 4 * table->name.size());
  char16_t quote = 0;
  int depth = 0;
  bool haveSignificant = false;
  bool lastIsOperandStart = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (quote != 0) {
      if (chars.is(i, quote)) {
        if (chars.is(i + 1, quote)) {
          out += chars.bytes(i, i + 2);
          ++i;
          continue;
        }
        quote = 0;
      }
      out += chars.bytes(i, i + 1);
      continue;
    }
    if (depth > 0 && chars.is(i, u'\'')) {
      // Inside a structured reference an apostrophe escapes the next character ("[a'[b]").
      const std::size_t stop = std::min(i + 2, n);
      out += chars.bytes(i, stop);
      i = stop - 1;
      haveSignificant = true;
      lastIsOperandStart = false;
      continue;
    }
    if (depth == 0 && (chars.is(i, u'"') || chars.is(i, u'\''))) {
      quote = chars.is(i, u'"') ? u'"' : u'\'';
      out += chars.bytes(i, i + 1);
      continue;
    }
    if (chars.is(i, u'[')) {
      if (depth == 0 && (!haveSignificant || lastIsOperandStart)) out += table->name;
      ++depth;
    } else if (chars.is(i, u']')) {
      if (depth > 0) --depth;
    }
    out += chars.bytes(i, i + 1);
    const UChar32 c = chars.first(i);
    if (!formula_text::isWhiteSpace(c)) {
      haveSignificant = true;
      lastIsOperandStart = i < n && [&] {
        for (char16_t start : kOperandStarts)
          if (chars.is(i, start)) return true;
        return false;
      }();
    }
  }
  return out;
}

std::string restorePlaceholderTokens(std::string_view text, const std::unordered_map<std::string, std::string>& tokens,
                                     std::string_view prefix) {
  // Most texts hold no placeholder: that is seen in the UTF-8 bytes (a text is found there
  // exactly where it stands in the UTF-16 units) without converting them.
  if (prefix.empty() || text.find(prefix) == std::string_view::npos || !formula_text::fitsUnits(text))
    return std::string(text);
  const Utf16Text units(text);
  const icu::UnicodeString prefixUnits = formula_text::fromUtf8(prefix);
  std::string out;
  out.reserve(text.size());
  int32_t copied = 0;
  for (int32_t at = units.units().indexOf(prefixUnits, 0); at >= 0; at = units.units().indexOf(prefixUnits, copied)) {
    int32_t end = at + prefixUnits.length();
    while (end < units.length()) {
      const UChar32 c = units.units().char32At(end);
      if (!formula_text::isNumeric(c)) break;
      end = units.units().moveIndex32(end, 1);
    }
    out += units.bytes(copied, at);
    const std::string token(units.bytes(at, end));
    const auto found = tokens.find(token);
    out += found == tokens.end() ? token : found->second;
    copied = end;
  }
  out += units.bytes(copied, units.length());
  return out;
}

}  // namespace tarnell
