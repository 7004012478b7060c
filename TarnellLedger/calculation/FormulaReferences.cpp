#include "calculation/FormulaReferences.h"

#include <unicode/unistr.h>

#include <cstdint>
#include <string>

#include "calculation/FormulaTextSupport.h"

namespace tarnell {

namespace {

std::string spanText(const icu::UnicodeString& text, const std::optional<Utf16Span>& span) {
  if (!span) return {};
  return formula_text::toUtf8(text, span->location, span->end());
}

}  // namespace

std::optional<FormulaReferenceToken> parseReferenceMatch(const FormulaPattern::Match& match,
                                                         const icu::UnicodeString& text) {
  // A name followed by "(" is a function that looks like an address (LOG10, ATAN2).
  for (int32_t i = match.whole.end(); i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c == u' ' || c == u'\t') continue;
    if (c == u'(') return std::nullopt;
    break;
  }
  if (match.groups.size() < 3 || !match.groups[1]) return std::nullopt;
  FormulaReferenceToken token;
  token.span = match.whole;
  token.qualifier = spanText(text, match.groups[0]);
  token.first = spanText(text, match.groups[1]);
  if (!formula_a1::parseCellAddress(token.first)) return std::nullopt;
  if (match.groups[2]) {
    token.last = spanText(text, match.groups[2]);
    if (!formula_a1::parseCellAddress(*token.last)) return std::nullopt;
  }
  return token;
}

std::vector<FormulaReferenceToken> formulaReferences(std::string_view formula) {
  std::vector<FormulaReferenceToken> tokens;
  if (formula.empty() || formula.front() != '=' || formula.size() > kMaxReferenceFormulaBytes) return tokens;
  const formula_text::Utf16Text text(formula);
  // Double-quoted texts are blanked in a copy of the same length, so positions carry over.
  icu::UnicodeString blanked = text.units();
  bool inLiteral = false;
  for (int32_t i = 0; i < blanked.length(); ++i) {
    const char16_t c = blanked.charAt(i);
    if (c == u'"') {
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
    if (auto token = parseReferenceMatch(match, text.units())) tokens.push_back(std::move(*token));
  }
  return tokens;
}

std::string shiftRelativeReferences(std::string_view piece, const FormulaPattern& pattern, int rowDistance,
                                    int columnDistance) {
  if (!formula_text::fitsUnits(piece)) return std::string(piece);
  const formula_text::Utf16Text text(piece);
  const auto matches = pattern.findAll(text.units());
  if (matches.empty()) return std::string(piece);
  std::string out;
  out.reserve(piece.size() + 8);
  int32_t copied = 0;
  // Every replacement refers to a span of the original piece, so they are spliced in order.
  for (const auto& match : matches) {
    if (match.groups.size() < 4 || !match.groups[1] || !match.groups[3]) continue;
    const std::string whole = formula_text::toUtf8(text.units(), match.whole.location, match.whole.end());
    const auto address = formula_a1::parseCellAddress(whole);
    if (!address) continue;
    const bool columnFixed = match.groups[0] && match.groups[0]->length > 0;
    const bool rowFixed = match.groups[2] && match.groups[2]->length > 0;
    const int64_t row = address->row + (rowFixed ? 0 : static_cast<int64_t>(rowDistance));
    const int64_t column = address->column + (columnFixed ? 0 : static_cast<int64_t>(columnDistance));
    std::string replacement;
    if (row < 0 || row >= formula_a1::kRowCount || column < 0 || column >= formula_a1::kColumnCount) {
      replacement = "#REF!";
    } else {
      if (columnFixed) replacement += '$';
      replacement += formula_a1::columnLetters(static_cast<int>(column));
      if (rowFixed) replacement += '$';
      replacement += std::to_string(row + 1);
    }
    out += text.bytes(copied, match.whole.location);
    out += replacement;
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

std::string offsetFormulaReferences(std::string_view formula, int rowDistance, int columnDistance) {
  if (formula.empty() || formula.front() != '=' || (rowDistance == 0 && columnDistance == 0))
    return std::string(formula);
  return offsetReferencesOutsideQuotes(formula, referenceOffsetPattern(), rowDistance, columnDistance);
}

std::optional<ResolvedSheetRange> resolveSheetRange(std::string_view text, const std::vector<SheetNameEntry>& sheets) {
  if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  const std::size_t bang = text.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  std::string sheetPart(text.substr(0, bang));
  const std::string_view rangePart = text.substr(bang + 1);
  if (!sheetPart.empty() && sheetPart.front() == '\'' && sheetPart.back() == '\'') {
    sheetPart = sheetPart.size() >= 2 ? sheetPart.substr(1, sheetPart.size() - 2) : std::string();
    sheetPart = formula_text::replaceAll(std::move(sheetPart), "''", "'");
  }
  const icu::UnicodeString wanted = formula_text::fromUtf8(sheetPart);
  for (const auto& sheet : sheets) {
    if (sheet.readOnly || !formula_text::equalIgnoringCase(formula_text::fromUtf8(sheet.name), wanted)) continue;
    const auto corners = formula_a1::parseCellRange(rangePart);
    if (!corners) return std::nullopt;
    return ResolvedSheetRange{sheet.id, corners->first, corners->second};
  }
  return std::nullopt;
}

}  // namespace tarnell
