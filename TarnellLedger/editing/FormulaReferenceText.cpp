/*
 * Resolves the references of a formula to sheets and ranges and edits them in place. Edits convert
 * the UTF-8 text to UTF-16, replace units there and convert back, because token spans and
 * selections count UTF-16 units. Cycling reads the "$" marks of a reference's first cell, picks
 * the next state and writes it to both ends of the reference.
 */
#include "editing/FormulaReferenceText.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

#include "model/UnicodeText.h"
#include "model/Utf16Units.h"
#include "model/Workbook.h"

namespace tarnell {

namespace {

using unicode::utf16Units;
using unicode::utf8Text;

bool isAsciiLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

struct Marks {
  bool column = false;
  bool row = false;
};

// The row mark is a "$" directly before the first digit, the column mark a "$" at the very front.
// "$B3" has the column mark alone; in "$3" the one sign counts as both.
Marks marksOf(std::string_view cell) {
  Marks marks;
  marks.column = !cell.empty() && cell.front() == '$';
  const auto digit = std::find_if(cell.begin(), cell.end(), isAsciiDigit);
  marks.row = digit != cell.begin() && digit != cell.end() && *(digit - 1) == '$';
  return marks;
}

Marks nextMarks(Marks current) {
  if (!current.column && !current.row) return {true, true};
  if (current.column && current.row) return {false, true};
  if (current.row) return {true, false};
  return {false, false};
}

}  // namespace

int32_t utf16Length(std::string_view text) { return utf16Units(text).length(); }

std::string replaceUtf16Span(std::string_view text, Utf16Span span, std::string_view replacement) {
  icu::UnicodeString units = utf16Units(text);
  const int32_t start = std::clamp(span.location, 0, units.length());
  // Limited to what remains after the clamped start: in a text of 5 units, location 3 with length
  // 9 replaces 2 units.
  const int32_t length = std::clamp(span.length, 0, units.length() - start);
  units.replace(start, length, utf16Units(replacement));
  return utf8Text(units);
}

std::optional<ResolvedReference> resolveReferenceToken(const FormulaReferenceToken& token, const Workbook& workbook,
                                                       const std::string& defaultSheetID) {
  std::string name;
  // Without a closing "!" the name stays empty and the default sheet is used.
  if (!token.qualifier.empty() && token.qualifier.back() == '!') name = token.qualifier.substr(0, token.qualifier.size() - 1);
  if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') {
    const std::string inner = name.substr(1, name.size() - 2);
    name.clear();
    for (std::size_t i = 0; i < inner.size(); ++i) {
      name += inner[i];
      // Skips the second of two quotes, so 'It''s' is looked up as It's.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
  }
  std::string sheetID = defaultSheetID;
  if (!name.empty()) {
    const std::string folded = unicode::foldCase(name);
    const auto found = std::find_if(workbook.sheets.begin(), workbook.sheets.end(),
                                    [&](const Sheet& sheet) { return unicode::foldCase(sheet.name) == folded; });
    if (found == workbook.sheets.end()) return std::nullopt;
    sheetID = found->id;
  }
  // A single cell is parsed as a range from itself to itself, B2 as B2:B2, so both forms share one
  // path and one set of limits.
  const auto range = parseRange(token.first + ":" + token.last.value_or(token.first));
  if (!range) return std::nullopt;
  return ResolvedReference{sheetID, MergeRange{range->first, range->second}};
}

std::string rewriteAbsoluteMarks(std::string_view cell, bool columnAbsolute, bool rowAbsolute) {
  std::string bare;
  for (const char c : cell) {
    if (c != '$') bare += c;
  }
  const auto split = std::find_if_not(bare.begin(), bare.end(), isAsciiLetter);
  std::string out;
  if (columnAbsolute) out += '$';
  out.append(bare.begin(), split);
  if (rowAbsolute) out += '$';
  out.append(split, bare.end());
  return out;
}

std::optional<CycledReferences> cycleAbsoluteReferences(std::string_view formula, Utf16Span selected) {
  std::vector<FormulaReferenceToken> chosen;
  for (FormulaReferenceToken& token : formulaReferences(formula)) {
    // A selection must really overlap the reference, while a bare caret may also touch either end.
    // In =A1+B2, selecting just the "+" takes neither reference, but a caret right after A1 takes
    // A1.
    const bool taken = selected.length > 0
                           ? token.span.location < selected.end() && selected.location < token.span.end()
                           : token.span.location <= selected.location && selected.location <= token.span.end();
    if (taken) chosen.push_back(std::move(token));
  }
  if (chosen.empty()) return std::nullopt;
  icu::UnicodeString units = utf16Units(formula);
  int32_t change = 0;
  // Works from the last reference to the first, so that a replacement of another length does not
  // shift the spans still to be used.
  for (auto token = chosen.rbegin(); token != chosen.rend(); ++token) {
    // The first cell decides for the whole reference, so mixed marks become equal: A1:$B$2 turns
    // into $A$1:$B$2.
    const Marks next = nextMarks(marksOf(token->first));
    std::string replacement = token->qualifier + rewriteAbsoluteMarks(token->first, next.column, next.row);
    if (token->last) {
      replacement += ':';
      replacement += rewriteAbsoluteMarks(*token->last, next.column, next.row);
    }
    const icu::UnicodeString replacementUnits = utf16Units(replacement);
    units.replace(token->span.location, token->span.length, replacementUnits);
    change += replacementUnits.length() - token->span.length;
  }
  const int32_t length = units.length();
  const int32_t start = std::min(chosen.front().span.location, length);
  // The first start has not moved, while the last end shifts by the sum of all length changes.
  // With both references of =A1+B2 chosen, the end goes from 6 to 10 and the selection is location
  // 1, length 9.
  const int32_t end = std::clamp(chosen.back().span.end() + change, 0, length);
  return CycledReferences{utf8Text(units), Utf16Span{start, std::max(end - start, 0)}};
}

}  // namespace tarnell
