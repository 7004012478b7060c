#include "calculation/FormulaRewrite.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <optional>

#include "calculation/FormulaTextSupport.h"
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
    if (chars.is(i, u'\'')) {
      const auto end = quotedRunEnd(chars, i, u'\'');
      if (!end) {
        out += chars.bytes(i, n);
        break;
      }
      if (chars.is(*end, u'!') && !foreignPrefix(i)) {
        const std::string name = formula_text::replaceAll(std::string(chars.bytes(i + 1, *end - 1)), "''", "'");
        if (unicode::foldCase(name) == oldFolded) {
          out += replacement;
          i = *end + 1;
          continue;
        }
        // 'Jan:Mar'!A1, a run of sheets: no sheet name holds a ":".
        if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
          const std::string_view whole(name);
          if (auto run = renamedSheetRun(whole.substr(0, colon), whole.substr(colon + 1), oldFolded, newName)) {
            out += *run;
            i = *end + 1;
            continue;
          }
        }
      }
      out += chars.bytes(i, *end);
      i = *end;
      continue;
    }
    if (formula_text::isNameCharacter(chars.first(i))) {
      std::size_t j = i + 1;
      while (j < n && formula_text::isNameCharacter(chars.first(j))) ++j;
      if (chars.is(j, u'!') && !foreignPrefix(i) && unicode::foldCase(chars.bytes(i, j)) == oldFolded) {
        out += replacement;
        i = j + 1;
        continue;
      }
      // Jan:Mar!A1, a run of sheets written without quotes (A1:Sheet1!B1 is a range of two cells).
      if (chars.is(j, u':') && !foreignPrefix(i) && j + 1 < n && formula_text::isNameCharacter(chars.first(j + 1)) &&
          !formula_text::formulaCellAddress(chars.bytes(i, j))) {
        std::size_t k = j + 2;
        while (k < n && formula_text::isNameCharacter(chars.first(k))) ++k;
        if (chars.is(k, u'!')) {
          if (auto run = renamedSheetRun(chars.bytes(i, j), chars.bytes(j + 1, k), oldFolded, newName)) {
            out += *run;
            i = k + 1;
            continue;
          }
        }
      }
      out += chars.bytes(i, j);
      i = j;
      continue;
    }
    out += chars.bytes(i, i + 1);
    ++i;
  }
  return out;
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
