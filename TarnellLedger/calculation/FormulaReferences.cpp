/*
 * Finds, moves and resolves cell references in formula text. Finding matches a pattern against a
 * copy with its texts blanked and reads the tokens from the original. Moving is layered:
 * offsetFormulaReferences shifts cell addresses, offsetSharedFormulaReferences also shifts whole
 * columns and rows, and offsetCopiedFormulaReferences then collapses ranges that lost an end.
 * These steps rewrite the parts outside quotes and copy what lies between matches as it was.
 * Resolving turns a text into a sheet and a range, and resolveRangeReference follows defined names
 * until it reaches one. Text that cannot be handled comes back unchanged or gives no result.
 */
#include "calculation/FormulaReferences.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "calculation/FormulaTextSupport.h"
#include "model/UnicodeText.h"
#include "model/Workbook.h"

namespace tarnell {

namespace {

// The position counts all the workbook's sheets, read-only ones included, and the id must match
// exactly, with no case folding.
std::optional<std::size_t> rangeReferenceSheetPosition(const Workbook& workbook, std::string_view id) {
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
    if (workbook.sheets[i].id == id) return i;
  return std::nullopt;
}

// A group that took no part in the match gives an empty text. Spans count UTF-16 units, while the
// result is UTF-8.
std::string spanText(const icu::UnicodeString& text, const std::optional<Utf16Span>& span) {
  if (!span) return {};
  return formula_text::toUtf8(text, span->location, span->end());
}

}  // namespace

// `match` may come from a blanked copy of `text`: only its positions are used, and the words are
// read from `text` itself. Group 0 is the sheet qualifier, group 1 the first address and group 2
// the optional last one.
std::optional<FormulaReferenceToken> parseReferenceMatch(const FormulaPattern::Match& match,
                                                         const icu::UnicodeString& text) {
  // A name followed by "(" is a function that looks like an address (LOG10, ATAN2).
  for (int32_t i = match.whole.end(); i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    // Blanks before the bracket do not matter: "LOG10 (5)" is refused like "LOG10(5)".
    if (c == u' ' || c == u'\t') continue;
    if (c == u'(') return std::nullopt;
    break;
  }
  if (match.groups.size() < 3 || !match.groups[1]) return std::nullopt;
  FormulaReferenceToken token;
  token.span = match.whole;
  token.qualifier = spanText(text, match.groups[0]);
  token.first = spanText(text, match.groups[1]);
  // The pattern judges the shape alone. An address that does not parse gives no token, and a range
  // is dropped whole when either end fails.
  if (!formula_text::formulaCellAddress(token.first)) return std::nullopt;
  if (match.groups[2]) {
    token.last = spanText(text, match.groups[2]);
    if (!formula_text::formulaCellAddress(*token.last)) return std::nullopt;
  }
  return token;
}

std::vector<FormulaReferenceToken> formulaReferences(std::string_view formula) {
  std::vector<FormulaReferenceToken> tokens;
  // Text that is not a formula, or is longer than the limit, gives an empty list, the same answer
  // as a formula without references.
  if (formula.empty() || formula.front() != '=' || formula.size() > kMaxReferenceFormulaBytes) return tokens;
  const formula_text::Utf16Text text(formula);
  // Double-quoted texts are blanked in a copy of the same length, so positions carry over.
  icu::UnicodeString blanked = text.units();
  bool inLiteral = false;
  for (int32_t i = 0; i < blanked.length(); ++i) {
    const char16_t c = blanked.charAt(i);
    if (c == u'"') {
      // A doubled quote inside a text stands for one quote and does not end it. In ="A1""B2"&C3
      // the middle pair keeps the text open, so A1 and B2 are both blanked and C3 alone is found.
      if (inLiteral && i + 1 < blanked.length() && blanked.charAt(i + 1) == u'"') {
        blanked.setCharAt(i, u' ');
        blanked.setCharAt(i + 1, u' ');
        ++i;
        continue;
      }
      inLiteral = !inLiteral;
      blanked.setCharAt(i, u' ');
    } else if (inLiteral) {
      blanked.setCharAt(i, u' ');
    }
  }
  for (const auto& match : referenceFindingPattern().findAll(blanked, kMaxFormulaReferences)) {
    // The match was made in the blanked copy, but the token is read from the original units; both
    // have the same length, so the span fits either.
    if (auto token = parseReferenceMatch(match, text.units())) tokens.push_back(std::move(*token));
  }
  return tokens;
}

namespace {

// The text that takes the place of a moved reference: "$" parts kept, "#REF!" off the grid.
std::string formulaReferencesMovedText(const Address& address, bool columnFixed, bool rowFixed, int rowDistance,
                                       int columnDistance) {
  // The sums are made in 64 bits, so a large distance cannot wrap round to a place on the grid. B3
  // is row 2, column 1; moved by two rows and one column it becomes C5, while $B3 becomes $B5.
  const int64_t row = address.row + (rowFixed ? 0 : static_cast<int64_t>(rowDistance));
  const int64_t column = address.col + (columnFixed ? 0 : static_cast<int64_t>(columnDistance));
  // One lost coordinate loses the whole address: A1 moved up by one row has row -1 and gives
  // "#REF!", though its column is still good.
  if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns) return "#REF!";
  std::string replacement;
  if (columnFixed) replacement += '$';
  replacement += columnLetters(column);
  if (rowFixed) replacement += '$';
  replacement += std::to_string(row + 1);
  return replacement;
}

bool formulaReferencesAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool formulaReferencesAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// A character that makes an address-like run part of a name: a letter or digit, "_", "." or
// a backslash.
bool formulaReferencesAsciiNamePart(char c) {
  return formulaReferencesAsciiLetter(c) || formulaReferencesAsciiDigit(c) || c == '_' || c == '.' || c == '\\';
}

// referenceOffsetPattern's matches in ASCII text, found by hand: the pattern's letters and
// digits of any script are the ASCII ones there, and a compiled expression costs more than the
// rest of a sort. The same matches, in the same order, as the expression finds.
std::string formulaReferencesShiftAscii(std::string_view piece, int rowDistance, int columnDistance) {
  std::string out;
  // Everything before `copied` has been written to `out`. A candidate that is passed over does not
  // advance it, so its text goes out unchanged with the next stretch.
  std::size_t copied = 0;
  const std::size_t n = piece.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t start = i++;
    // A match may not begin inside a name. In "TAXA1" the T fails for having four letters, and
    // this keeps the later "A1" from being taken as an address.
    if (start > 0 && formulaReferencesAsciiNamePart(piece[start - 1])) continue;
    std::size_t j = start;
    const bool columnFixed = piece[j] == '$';
    if (columnFixed) ++j;
    const std::size_t letters = j;
    while (j < n && formulaReferencesAsciiLetter(piece[j])) ++j;
    if (j == letters || j - letters > 3) continue;
    const bool rowFixed = j < n && piece[j] == '$';
    if (rowFixed) ++j;
    const std::size_t digits = j;
    while (j < n && formulaReferencesAsciiDigit(piece[j])) ++j;
    if (j == digits) continue;
    // What follows can show that the run is no address: "AB12!" is a sheet name, "LOG10(" a
    // function and "A1_x" a name.
    if (j < n && (formulaReferencesAsciiNamePart(piece[j]) || piece[j] == '!' || piece[j] == '(')) continue;
    // A match; the search goes on after it.
    i = j;
    const std::optional<Address> address = formula_text::formulaCellAddress(piece.substr(start, j - start));
    if (!address) continue;
    if (out.empty()) out.reserve(piece.size() + 8);
    out.append(piece.substr(copied, start - copied));
    out += formulaReferencesMovedText(*address, columnFixed, rowFixed, rowDistance, columnDistance);
    copied = j;
  }
  // A replacement sets `copied` to the end of its match, which is past 0, so 0 means that nothing
  // was replaced.
  if (copied == 0) return std::string(piece);
  out.append(piece.substr(copied));
  return out;
}

}  // namespace

std::string shiftRelativeReferences(std::string_view piece, const FormulaPattern& pattern, int rowDistance,
                                    int columnDistance) {
  // Compares the pattern's identity, not its text: the hand-written scan stands in for this one
  // pattern. Any other pattern, or a piece with a character outside ASCII, takes the general way
  // below.
  if (&pattern == &referenceOffsetPattern() && formula_text::isAsciiText(piece))
    return formulaReferencesShiftAscii(piece, rowDistance, columnDistance);
  if (!formula_text::fitsUnits(piece)) return std::string(piece);
  const formula_text::Utf16Text text(piece);
  const auto matches = pattern.findAll(text.units());
  if (matches.empty()) return std::string(piece);
  std::string out;
  out.reserve(piece.size() + 8);
  int32_t copied = 0;
  // Every replacement refers to a span of the original piece, so they are spliced in order.
  for (const auto& match : matches) {
    // Groups 0 and 2 are the "$" marks of the column and the row, 1 and 3 the letters and digits.
    // A match skipped here or below leaves `copied` where it was, so its text is kept.
    if (match.groups.size() < 4 || !match.groups[1] || !match.groups[3]) continue;
    const std::string whole = formula_text::toUtf8(text.units(), match.whole.location, match.whole.end());
    const auto address = formula_text::formulaCellAddress(whole);
    if (!address) continue;
    const bool columnFixed = match.groups[0] && match.groups[0]->length > 0;
    const bool rowFixed = match.groups[2] && match.groups[2]->length > 0;
    out += text.bytes(copied, match.whole.location);
    out += formulaReferencesMovedText(*address, columnFixed, rowFixed, rowDistance, columnDistance);
    copied = match.whole.end();
  }
  out += text.bytes(copied, text.length());
  return out;
}

std::string offsetReferencesOutsideQuotes(std::string_view formula, const FormulaPattern& pattern, int rowDistance,
                                          int columnDistance) {
  return formula_text::rewriteOutsideQuotes(formula, [&](std::string_view piece) {
    return shiftRelativeReferences(piece, pattern, rowDistance, columnDistance);
  });
}

// Counts quoted occurrences too. That does no harm to the comparison of a formula before and after
// a move, since quoted parts are the same in both.
std::size_t referenceErrorCount(std::string_view formula) {
  std::size_t count = 0;
  for (std::size_t at = formula.find("#REF!"); at != std::string_view::npos; at = formula.find("#REF!", at + 5)) ++count;
  return count;
}

// Text without a leading "=" is a plain value, so something like "A1" typed as text stays as it
// is. A move by nothing returns the formula as written.
std::string offsetFormulaReferences(std::string_view formula, int rowDistance, int columnDistance) {
  if (formula.empty() || formula.front() != '=' || (rowDistance == 0 && columnDistance == 0))
    return std::string(formula);
  return offsetReferencesOutsideQuotes(formula, referenceOffsetPattern(), rowDistance, columnDistance);
}

namespace {

// Whole columns (B:B, $C:D) and whole rows (11:12) carry one coordinate per end.
const FormulaPattern& wholeLinePattern() {
  // Groups 0 to 3 hold the "$" and letters of both ends of a column span, groups 4 to 7 the "$"
  // and digits of a row span. A match fills one set or the other, which is how shiftWholeLines
  // tells them apart. Compiled once, at the first use.
  static const FormulaPattern pattern =
      *FormulaPattern::compile(R"((?<![\p{L}\p{N}_.$:])(?:([$]?)([A-Za-z]{1,3}):([$]?)([A-Za-z]{1,3})|)"
                               R"(([$]?)([0-9]{1,7}):([$]?)([0-9]{1,7}))(?![\p{L}\p{N}_.!(:]))");
  return pattern;
}

std::int64_t lettersColumn(std::string_view letters) {
  std::int64_t column = 0;
  // Letters count from 1 to 26 with no zero, and setting bit 0x20 folds ASCII case. "AB" gives 1 *
  // 26 + 2 = 28, so the 0-based column is 27.
  for (char c : letters) column = column * 26 + ((c | 0x20) - 'a' + 1);
  return column - 1;
}

std::string shiftWholeLines(std::string_view piece, int rowDistance, int columnDistance) {
  if (!formula_text::fitsUnits(piece)) return std::string(piece);
  const formula_text::Utf16Text text(piece);
  const auto matches = wholeLinePattern().findAll(text.units());
  if (matches.empty()) return std::string(piece);
  const auto groupText = [&](const std::optional<Utf16Span>& group) {
    return group ? formula_text::toUtf8(text.units(), group->location, group->end()) : std::string();
  };
  std::string out;
  int32_t copied = 0;
  for (const auto& match : matches) {
    const bool columns = match.groups[1].has_value();
    const std::size_t at = columns ? 0 : 4;
    std::string replacement;
    // Builds both ends in turn. $B:D moved by two columns keeps $B, and D goes from index 3 to 5,
    // which gives "$B:F".
    for (std::size_t end = 0; end < 2 && replacement != "#REF!"; ++end) {
      const bool fixed = !groupText(match.groups[at + 2 * end]).empty();
      const std::string coordinate = groupText(match.groups[at + 2 * end + 1]);
      // The pattern allows one to seven digits, so stoll cannot fail or overflow here. Row 0
      // becomes index -1 and is caught below.
      const std::int64_t index = columns ? lettersColumn(coordinate) : std::stoll(coordinate) - 1;
      const std::int64_t moved = index + (fixed ? 0 : (columns ? columnDistance : rowDistance));
      if (moved < 0 || moved >= (columns ? kMaxColumns : kMaxRows) || index < 0 ||
          index >= (columns ? kMaxColumns : kMaxRows)) {
        // A fixed end does not move, so it can be off the grid only if it was written so. Such a
        // span is not a reference and stays as it is.
        if (fixed || index < 0 || index >= (columns ? kMaxColumns : kMaxRows)) {
          replacement.clear();  // not a coordinate of the grid: left as written
          break;
        }
        // One end moved off the grid replaces the whole span: A:C moved one column left becomes
        // "#REF!", not "#REF!:B".
        replacement = "#REF!";
        break;
      }
      if (end == 1) replacement += ':';
      if (fixed) replacement += '$';
      replacement += columns ? columnLetters(moved) : std::to_string(moved + 1);
    }
    if (replacement.empty()) continue;
    out += text.bytes(copied, match.whole.location);
    out += replacement;
    copied = match.whole.end();
  }
  out += text.bytes(copied, text.length());
  return out;
}

}  // namespace

// Cell addresses are moved first, whole columns and rows in a second pass over the result. An
// address such as B2 is not moved twice, because the second pattern wants letters or digits alone
// on each side of the colon.
std::string offsetSharedFormulaReferences(std::string_view formula, int rowDistance, int columnDistance) {
  const std::string moved = offsetFormulaReferences(formula, rowDistance, columnDistance);
  if (moved.empty() || moved.front() != '=' || (rowDistance == 0 && columnDistance == 0)) return moved;
  return formula_text::rewriteOutsideQuotes(
      moved, [&](std::string_view piece) { return shiftWholeLines(piece, rowDistance, columnDistance); });
}

namespace {

// The length of the cell address ("$B$2") or "#REF!" that starts at `at`, 0 when none does: an
// address ends where no letter, digit, "_", ".", "!" or "(" follows.
std::size_t brokenRangeOperandAt(std::string_view text, std::size_t at) {
  // substr throws when `at` lies past the end of the text. It may equal the size, as after a
  // closing colon, and the answer is then 0.
  if (text.substr(at, 5) == "#REF!") return 5;
  std::size_t j = at;
  if (j < text.size() && text[j] == '$') ++j;
  const std::size_t letters = j;
  while (j < text.size() && formulaReferencesAsciiLetter(text[j])) ++j;
  if (j == letters || j - letters > 3) return 0;
  if (j < text.size() && text[j] == '$') ++j;
  const std::size_t digits = j;
  while (j < text.size() && formulaReferencesAsciiDigit(text[j])) ++j;
  if (j == digits) return 0;
  // A byte of 0x80 or more belongs to a character outside ASCII, which may be a letter, so the run
  // counts as part of a name.
  if (j < text.size() && (formulaReferencesAsciiNamePart(text[j]) || text[j] == '!' || text[j] == '(' ||
                          static_cast<unsigned char>(text[j]) >= 0x80))
    return 0;
  return j - at;
}

// Where the address or "#REF!" that ends at `end` begins, nothing of a name before it; none
// when no such operand ends there.
std::optional<std::size_t> brokenRangeOperandBefore(std::string_view text, std::size_t end) {
  // The longest operand is "$XFD$100000" (11 bytes).
  for (std::size_t length = 2; length <= std::min<std::size_t>(end, 12); ++length) {
    const std::size_t start = end - length;
    // The operand must reach exactly to `end`; one that stops earlier or runs on is not the one
    // before the colon.
    if (brokenRangeOperandAt(text, start) != length) continue;
    // Lengths are tried from the shortest, so a "$" in front means that the operand is longer. For
    // "$B$2" the tail "B$2" fits but is refused here, and the next length takes all four
    // characters.
    if (start > 0 && (formulaReferencesAsciiNamePart(text[start - 1]) || text[start - 1] == '$' ||
                      static_cast<unsigned char>(text[start - 1]) >= 0x80))
      continue;
    return start;
  }
  return std::nullopt;
}

// A piece of plain formula text with every range that has "#REF!" at an end written as "#REF!".
std::string collapseBrokenRanges(std::string_view piece) {
  std::string out(piece);
  for (std::size_t at = out.find("#REF!"); at != std::string::npos; at = out.find("#REF!", at + 5)) {
    std::size_t begin = at;
    std::size_t end = at + 5;
    // Grows to the right over each further ":" and operand. In "SUM(#REF!:B4)" the error spans 4
    // to 9, B4 takes the end to 12, and the result is "SUM(#REF!)".
    while (end < out.size() && out[end] == ':') {
      const std::size_t length = brokenRangeOperandAt(out, end + 1);
      if (length == 0) break;
      end += 1 + length;
    }
    // Grows to the left in the same way, so "A1:#REF!:C3" becomes a single "#REF!".
    while (begin > 0 && out[begin - 1] == ':') {
      const std::optional<std::size_t> start = brokenRangeOperandBefore(out, begin - 1);
      if (!start) break;
      begin = *start;
    }
    if (begin == at && end == at + 5) continue;
    out.replace(begin, end - begin, "#REF!");
    // The replacement starts at `begin`, so the search must go on from there; the old position may
    // now lie beyond it in the shortened text.
    at = begin;
  }
  return out;
}

}  // namespace

std::string offsetCopiedFormulaReferences(std::string_view formula, int rowDistance, int columnDistance) {
  std::string moved = offsetSharedFormulaReferences(formula, rowDistance, columnDistance);
  // Collapses only when the move itself broke something: a formula that already held "#REF!:B2"
  // keeps it if no new error appeared. =SUM(A1:B2) moved one column left becomes =SUM(#REF!:A2)
  // and then =SUM(#REF!).
  if (referenceErrorCount(moved) == referenceErrorCount(formula)) return moved;
  return formula_text::rewriteOutsideQuotes(moved, collapseBrokenRanges);
}

namespace {

// The sheet part (case-folded) and the range part of a range text, or nothing when it has no
// well-formed sheet part.
struct SheetRangeText {
  std::string foldedSheet;
  // A view, not a copy: the text it was split from must outlive it.
  std::string_view range;
};

std::optional<SheetRangeText> splitSheetRangeText(std::string_view text) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  const auto split = splitSheetQualifiedReference(text);
  // Without a sheet part there is nothing to look up, so the callers give no result instead of
  // assuming a sheet.
  if (!split || !split->hasSheet) return std::nullopt;
  return SheetRangeText{unicode::foldCase(split->sheet), split->rest};
}

// The corners of the range part on the sheet found, or nothing.
std::optional<ResolvedSheetRange> rangeOnSheet(const std::string& sheetID, std::string_view range) {
  const auto corners = formula_text::formulaCellRange(range);
  if (!corners) return std::nullopt;
  return ResolvedSheetRange{sheetID, corners->first, corners->second};
}

}  // namespace

std::optional<ResolvedSheetRange> resolveSheetRange(std::string_view text, const std::vector<SheetNameEntry>& sheets) {
  const auto parts = splitSheetRangeText(text);
  if (!parts) return std::nullopt;
  for (const auto& sheet : sheets) {
    // Read-only sheets are passed over. The first sheet whose name fits decides: if the range part
    // cannot be read there, the answer is nothing and no later sheet is tried.
    if (!sheet.readOnly && unicode::foldCase(sheet.name) == parts->foldedSheet) return rangeOnSheet(sheet.id, parts->range);
  }
  return std::nullopt;
}

std::optional<ResolvedSheetRange> resolveSheetRange(std::string_view text, const Workbook& workbook) {
  const auto parts = splitSheetRangeText(text);
  if (!parts) return std::nullopt;
  for (const auto& sheet : workbook.sheets) {
    // Same rule as in the overload above; here a sheet counts as read-only when it has a reason
    // set.
    if (!sheet.readOnlyReason && unicode::foldCase(sheet.name) == parts->foldedSheet) {
      return rangeOnSheet(sheet.id, parts->range);
    }
  }
  return std::nullopt;
}

// Each round either ends with a range or replaces `text` by the formula of the name it holds. With
// Total defined as =Data!$A$1:$A$9, the first round finds the name and the second gives rows 0 to
// 8 of column 0 on Data.
std::optional<std::pair<std::size_t, MergeRange>> resolveRangeReference(std::string_view input,
                                                                        std::size_t currentSheet,
                                                                        const Workbook& workbook) {
  std::string text(input);
  std::size_t sheet = currentSheet;
  std::set<std::string> visited;
  for (int followed = 0; followed < 32; ++followed) {
    if (const std::optional<ResolvedSheetRange> qualified = resolveSheetRange(text, workbook)) {
      const std::optional<std::size_t> position = rangeReferenceSheetPosition(workbook, qualified->sheetID);
      if (!position) return std::nullopt;
      return std::make_pair(*position, MergeRange{qualified->first, qualified->last});
    }
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    // A range without a sheet belongs to `sheet`, which is the current sheet until a qualified
    // name such as Data!Total changes it.
    if (const auto range = parseTypedRange(rest)) return std::make_pair(sheet, MergeRange{range->first, range->second});
    // Must come before the name lookup, which uses `sheet` as an index into the workbook's sheets.
    if (sheet >= workbook.sheets.size()) return std::nullopt;
    std::string name(rest);
    if (const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(rest); split && split->hasSheet) {
      std::optional<std::size_t> found;
      const std::string wanted = unicode::foldCase(split->sheet);
      for (std::size_t i = 0; i < workbook.sheets.size() && !found; ++i)
        if (unicode::foldCase(workbook.sheets[i].name) == wanted) found = i;
      if (!found) return std::nullopt;
      // The move to this sheet lasts: an unqualified name or range in the formula found next is
      // read there, not in the sheet where the search began.
      sheet = *found;
      name = std::string(split->rest);
    }
    const std::string folded = unicode::foldCase(name);
    // Stops circles: if A_ is defined as =B_ and B_ as =A_, the third round meets A_ again and
    // gives nothing. The sheet id is part of the key, since the same name can mean something else
    // on another sheet.
    if (!visited.insert(workbook.sheets[sheet].id + ":" + folded).second) return std::nullopt;
    const DefinedName* match = nullptr;
    if (workbook.names) {
      // A name that belongs to the sheet wins over a workbook-wide one of the same spelling, so
      // the names without a sheet are searched only when this loop finds none.
      for (const DefinedName& candidate : *workbook.names)
        if (candidate.sheetID == workbook.sheets[sheet].id && unicode::foldCase(candidate.name) == folded) {
          match = &candidate;
          break;
        }
      if (!match)
        for (const DefinedName& candidate : *workbook.names)
          if (!candidate.sheetID && unicode::foldCase(candidate.name) == folded) {
            match = &candidate;
            break;
          }
    }
    if (!match) return std::nullopt;
    text = match->formula;
  }
  // Reached when 32 rounds have not led to a range, which bounds the work for a long chain of
  // names even without a circle.
  return std::nullopt;
}

}  // namespace tarnell
