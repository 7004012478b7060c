/*
 * Suggests function names for the word at the caret and builds the hint for the call around it.
 * partialFunctionWord finds the span of the word, and functionCompletions takes such a span and
 * matches its text against the catalog. argumentHint works separately: it scans the formula up to
 * the caret with a stack of open parentheses, then adds the argument list from a fixed table if
 * the function is in it.
 */
#include "editing/FunctionCompletion.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>

#include "calculation/FormulaReferences.h"
#include "calculation/FunctionCatalog.h"
#include "model/UnicodeText.h"
#include "model/Utf16Units.h"

namespace tarnell {

namespace {

std::string upper(const icu::UnicodeString& units) { return unicode::toUpper(unicode::utf8Text(units)); }

// Used both for the completion word and for the names in the hint, so the two agree on what
// belongs to a name. Letters are judged by their Unicode property and are not limited to ASCII.
bool isWordCharacter(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) || c == u'_' || c == u'.';
}

const std::map<std::string, std::string, std::less<>>& argumentSignatures() {
  // Built once and kept until the program ends, so the pointers functionArgumentSignature returns
  // into it stay valid. The transparent comparison lets a string_view be looked up without making
  // a string.
  static const std::map<std::string, std::string, std::less<>> table = {
      {"SUM", "number1, [number2], \u2026"},
      {"AVERAGE", "number1, [number2], \u2026"},
      {"IF", "logical_test, value_if_true, [value_if_false]"},
      {"IFERROR", "value, value_if_error"},
      {"SUMIF", "range, criteria, [sum_range]"},
      {"SUMIFS", "sum_range, criteria_range1, criteria1, \u2026"},
      {"COUNTIF", "range, criteria"},
      {"COUNTIFS", "criteria_range1, criteria1, \u2026"},
      {"XLOOKUP", "lookup_value, lookup_array, return_array, [if_not_found], [match_mode], [search_mode]"},
      {"VLOOKUP", "lookup_value, table_array, col_index_num, [range_lookup]"},
      {"INDEX", "array, row_num, [column_num]"},
      {"MATCH", "lookup_value, lookup_array, [match_type]"},
      {"ROUND", "number, num_digits"},
      {"LEFT", "text, [num_chars]"},
      {"RIGHT", "text, [num_chars]"},
      {"MID", "text, start_num, num_chars"},
      {"TEXT", "value, format_text"},
      {"DATE", "year, month, day"},
      {"EOMONTH", "start_date, months"},
      {"NETWORKDAYS", "start_date, end_date, [holidays]"},
      {"WORKDAY", "start_date, days, [holidays]"},
      {"FILTER", "array, include, [if_empty]"},
      {"SORT", "array, [sort_index], [sort_order], [by_col]"},
      {"SEQUENCE", "rows, [columns], [start], [step]"},
      {"UNIQUE", "array, [by_col], [exactly_once]"},
      {"LET", "name1, value1, \u2026, calculation"},
      {"LINEST", "known_ys, [known_xs], [const], [stats]"},
  };
  return table;
}

}  // namespace

const std::string* functionArgumentSignature(std::string_view upperName) {
  const auto& table = argumentSignatures();
  const auto found = table.find(upperName);
  return found == table.end() ? nullptr : &found->second;
}

std::vector<std::string> functionCompletions(std::string_view formula, Utf16Span partialWord,
                                             const std::vector<std::string>& catalogNames) {
  if (formula.empty() || formula.front() != '=' || partialWord.location < 0 || partialWord.length < 0) return {};
  const icu::UnicodeString units = unicode::utf16Units(formula);
  // A span that reaches past the text, for instance one measured before the formula was shortened,
  // gives no suggestions.
  if (units.length() < partialWord.end()) return {};
  const std::string prefix = upper(units.tempSubString(partialWord.location, partialWord.length));
  std::vector<std::string> names;
  for (const std::string& name : catalogNames) {
    // Just the typed word is put in upper case; catalog names are compared as they stand. An empty
    // word is a prefix of every name, so it lists the start of the catalog.
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Cut after sorting, so the names kept are the first in order and not the first in the catalog.
  if (names.size() > kMaxFunctionCompletions) names.resize(kMaxFunctionCompletions);
  for (std::string& name : names) name += "(";
  return names;
}

std::vector<std::string> functionCompletions(std::string_view formula, Utf16Span partialWord) {
  return functionCompletions(formula, partialWord, functionCatalog().functionNames());
}

Utf16Span partialFunctionWord(std::string_view formula, int32_t caret) {
  const icu::UnicodeString units = unicode::utf16Units(formula);
  const int32_t end = std::clamp(caret, 0, units.length());
  // Inside a text in double quotes, or a sheet name in single quotes, nothing is a function
  // name: a doubled quote closes and opens again, so counting quotes tells where the caret is.
  bool inText = false, inSheetName = false;
  for (int32_t i = 0; i < end; ++i) {
    const char16_t unit = units.charAt(i);
    if (unit == u'"' && !inSheetName) inText = !inText;
    else if (unit == u'\'' && !inText) inSheetName = !inSheetName;
  }
  if (inText || inSheetName) return Utf16Span{end, 0};
  int32_t start = end;
  // Walks back by code points so that a surrogate pair is not split. In "=1+SU" with the caret at
  // 5 it passes U and S and stops at "+", giving location 3, length 2.
  while (start > 0) {
    const int32_t previous = units.moveIndex32(start, -1);
    if (!isWordCharacter(units.char32At(previous))) break;
    start = previous;
  }
  return Utf16Span{start, end - start};
}

std::optional<std::string> argumentHint(std::string_view formula, int32_t caret) {
  if (formula.empty() || formula.front() != '=' || formula.size() > kMaxReferenceFormulaBytes) return std::nullopt;
  const icu::UnicodeString whole = unicode::utf16Units(formula);
  // What follows the caret plays no part, so a call already closed further on still counts as open
  // here.
  const icu::UnicodeString before = whole.tempSubString(0, std::clamp(caret, 0, whole.length()));

  // One open parenthesis. The name is missing when it merely groups an expression; the argument
  // counts the commas seen so far, from zero.
  struct Call {
    std::optional<std::string> name;
    int argument = 0;
  };
  std::vector<Call> calls;
  std::optional<UChar32> quote;
  int depth = 0;
  // The name collected so far; it is used if an opening parenthesis follows.
  icu::UnicodeString word;

  // Characters are grapheme clusters; a cluster is classified by its first code point.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return std::nullopt;
  clusters->setText(before);
  std::vector<std::pair<int32_t, int32_t>> characters;
  for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
       start = end, end = clusters->next()) {
    // Listed in advance so that the quote handling below can look one character ahead.
    characters.emplace_back(start, end);
  }
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const auto [start, end] = characters[i];
    const UChar32 c = before.char32At(start);
    // True when the cluster is one code point. A quote or bracket with a combining mark attached
    // is therefore not treated as syntax.
    const bool single = end - start == U16_LENGTH(c);
    if (quote) {
      if (single && c == *quote) {
        // Two quotes in a row inside a quoted part stand for one quote character, so both are
        // passed over and the part stays open.
        const bool doubled = i + 1 < characters.size() && before.char32At(characters[i + 1].first) == *quote &&
                             characters[i + 1].second - characters[i + 1].first == 1;
        if (doubled) {
          ++i;
        } else {
          quote.reset();
        }
      }
      continue;
    }
    if (single && (c == u'"' || c == u'\'')) {
      quote = c;
      word.remove();
      continue;
    }
    if (single && (c == u'[' || c == u'{')) {
      // Commas and parentheses within brackets or braces do not belong to the call: in
      // =SUM({1,2},3 just the second comma counts, and the hint says argument 2.
      ++depth;
      continue;
    }
    if (single && (c == u']' || c == u'}')) {
      // Kept from going negative by a stray closing bracket. The bracket that brings the depth to
      // zero goes on to the tests below, where it clears the word.
      depth = std::max(depth - 1, 0);
      if (depth > 0) continue;
    } else if (depth > 0) {
      continue;
    }
    if (single && c == u'(') {
      Call call;
      // A parenthesis without a name before it is pushed as well, so that its closing partner does
      // not remove the surrounding call.
      if (!word.isEmpty() && u_hasBinaryProperty(word.char32At(0), UCHAR_ALPHABETIC)) call.name = upper(word);
      calls.push_back(std::move(call));
      word.remove();
    } else if (single && c == u')') {
      if (!calls.empty()) calls.pop_back();
      word.remove();
    } else if (single && c == u',') {
      if (!calls.empty()) ++calls.back().argument;
      word.remove();
    } else if (isWordCharacter(c)) {
      word.append(before, start, end - start);
    } else if (!u_isUWhiteSpace(c)) {
      // An operator or similar sign ends the name, but white space does not, so "SUM (" still
      // opens a call of SUM.
      word.remove();
    }
  }
  // Goes outwards from the innermost parenthesis and passes over nameless ones: for =SUM(1,(2 the
  // hint is for argument 2 of SUM.
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (!call->name) continue;
    std::string hint = *call->name;
    if (const std::string* signature = functionArgumentSignature(*call->name)) hint += "(" + *signature + ")";
    return hint + "  \u00B7  Argument " + std::to_string(call->argument + 1);
  }
  return std::nullopt;
}

}  // namespace tarnell
