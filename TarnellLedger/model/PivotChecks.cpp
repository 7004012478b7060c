/*
 * Decides whether a pivot's name, definition, records and shared items can be accepted, and picks
 * the sentence to report when they cannot. validatePivotDefinition goes from cheap to costly:
 * limits and field numbers first, then record indexes and filters, and the written size of the
 * shared items last. The first failure ends the check. Later steps rely on earlier ones, so the
 * order has to stay. No state is kept between calls.
 */
#include "model/PivotChecks.h"

#include <memory>
#include <set>
#include <string>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "common/number_text.h"
#include "model/Address.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace {

// The whole text has to match, not just a part of it. A pattern that does not compile or a match
// that breaks off with an error counts as no match.
bool pivotCheckMatches(const char* pattern, std::string_view text, bool ignoreCase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::RegexMatcher matcher(icu::UnicodeString(pattern, -1, US_INV), subject, ignoreCase ? UREGEX_CASE_INSENSITIVE : 0,
                            status);
  if (U_FAILURE(status)) return false;
  const bool found = matcher.matches(status);
  return U_SUCCESS(status) && found;
}

// A cell address like "AB12" whose letters name a column up to XFD and whose row is at most
// 1,048,576: such a text reads as a reference in other programs even past our own rows.
bool pivotCheckLooksLikeWideAddress(std::string_view text) {
  // A leading zero is refused here, so the number of digits tells the size of the row further
  // down.
  if (!pivotCheckMatches("^[A-Za-z]{1,3}[1-9][0-9]*$", text, false)) return false;
  std::size_t letters = 0;
  while (letters < text.size() && ((text[letters] >= 'A' && text[letters] <= 'Z') || (text[letters] >= 'a' && text[letters] <= 'z'))) {
    ++letters;
  }
  // Row 1 replaces the text's own row, so the column letters alone decide this step.
  if (!parseAddress(std::string(text.substr(0, letters)) + "1")) return false;
  const std::string_view digits = text.substr(letters);
  // Without a leading zero, eight digits mean at least 10,000,000, which is past the last row, so
  // long digit runs need no parsing. "XFD1048576" ends as true, "A1048577" as false.
  if (digits.size() > 7) return false;
  const std::optional<long long> row = number_text::parse_integer(digits);
  return row && *row <= 1'048'576;
}

// Counts bytes as they stand after XML escaping: "a<b&" gives 1 + 4 + 1 + 5 = 11. The loop
// variable is unsigned so that the bytes of multi-byte UTF-8 characters count as 1 instead of
// comparing below 32.
std::size_t pivotCheckEscapedSize(const std::string& text) {
  std::size_t size = 0;
  for (unsigned char c : text) {
    if (c == '"' || c == '\'') size += 6;
    else if (c == '&') size += 5;
    else if (c == '<' || c == '>') size += 4;
    else if (c < 32) size += 6;
    else size += 1;
  }
  return size;
}

// Differs from pivotAtomText on purpose of size: a blank is empty here, not "(blank)", and a
// number takes its package form.
std::string pivotCheckExportText(const PivotAtom& atom) {
  switch (atom.kind) {
    case PivotAtom::Kind::blank: return {};
    case PivotAtom::Kind::number: return number_text::package_text(atom.number);
    case PivotAtom::Kind::boolean: return atom.flag ? "TRUE" : "FALSE";
    case PivotAtom::Kind::text:
    case PivotAtom::Kind::error: return atom.text;
  }
  return {};
}

// The most an item adds to the estimate: a number's shortest text has at most 17 digits, a
// sign, a point or "0.000" before them, or an exponent of "e-" and three digits (24
// characters); a text's bytes escape to at most 6 each.
std::size_t pivotCheckSizeBound(const PivotAtom& atom) {
  // Each case must be at least what pivotSharedItemsFit adds for the same item, 32 plus its
  // escaped text. A smaller bound would make that function accept too early.
  switch (atom.kind) {
    case PivotAtom::Kind::blank: return 32;
    case PivotAtom::Kind::number: return 32 + 24;
    case PivotAtom::Kind::boolean: return 32 + 5;
    case PivotAtom::Kind::text:
    case PivotAtom::Kind::error: return 32 + 6 * atom.text.size();
  }
  return 32;
}

}  // namespace

bool isValidDefinedNameText(std::string_view text) {
  if (unicode::characterCount(text) >= 256) return false;
  const std::string upper = unicode::toUpper(text);
  if (upper == "R" || upper == "C") return false;
  if (unicode::toLower(text).starts_with("_xl")) return false;
  if (parseAddress(text)) return false;
  if (pivotCheckLooksLikeWideAddress(text)) return false;
  // Letter case is ignored, so "r1c1" is refused like "R12C3".
  if (pivotCheckMatches("^R[0-9]+C[0-9]+$", text, true)) return false;
  // One first character is required, so an empty text fails here, as do "2024" and "Net sales".
  return pivotCheckMatches("^[\\p{L}_\\\\][\\p{L}\\p{N}_.\\\\]*$", text, false);
}

// Take 50,000 texts of 100 plain bytes: the bound is 632 for each, the real size 132. The bounds
// sum to 31,600,000, so items are measured one by one, and after 47,400 of them the counted part
// plus the remaining bounds is exactly 8,000,000 and the answer is true.
bool pivotSharedItemsFit(const std::vector<PivotCacheField>& fields) {
  constexpr std::size_t kLimit = 8'000'000;
  // What the items after the current one can add at most: once that fits beside what was
  // counted, the rest need not be written out (a number's text is the costly part).
  std::size_t rest = 0;
  for (const PivotCacheField& field : fields)
    for (const PivotAtom& item : field.items) rest += pivotCheckSizeBound(item);
  std::size_t total = 100'000;
  for (const PivotCacheField& field : fields) {
    for (const PivotAtom& item : field.items) {
      if (total + rest <= kLimit) return true;
      total += 32 + pivotCheckEscapedSize(pivotCheckExportText(item));
      // Takes off exactly what the first loop added for this item, so the unsigned value cannot
      // wrap below zero.
      rest -= pivotCheckSizeBound(item);
      if (total > kLimit) return false;
    }
  }
  return true;
}

Outcome<void> validatePivotDefinition(const WorkbookPivot& pivot, const std::vector<PivotCacheField>& fields,
                                      const std::vector<std::vector<std::int64_t>>& records) {
  const FileError definition(kPivotDefinitionMessage);
  const std::int64_t count = static_cast<std::int64_t>(fields.size());
  if (pivot.unsupported) return definition;
  if (!isValidDefinedNameText(pivot.name)) return definition;
  if (pivot.rows.size() > 4 || pivot.columns.size() > 3) return definition;
  if (pivot.measures.empty() || pivot.measures.size() > 4) return definition;
  // One set serves both lists, so a field cannot be a row and a column at once. Filters have their
  // own set below, so a grouping field may also be filtered.
  std::set<std::int64_t> grouping;
  for (const std::vector<std::int64_t>* list : {&pivot.rows, &pivot.columns}) {
    for (std::int64_t index : *list) {
      if (!grouping.insert(index).second) return definition;
    }
  }
  std::set<std::int64_t> filtered;
  for (const PivotFilter& filter : pivot.filters) {
    if (!filtered.insert(filter.field).second) return definition;
  }
  for (std::int64_t index : grouping) {
    if (index < 0 || index >= count) return definition;
  }
  for (std::int64_t index : filtered) {
    if (index < 0 || index >= count) return definition;
  }
  std::set<std::string> captions;
  for (const PivotMeasure& measure : pivot.measures) {
    if (measure.field < 0 || measure.field >= count) return definition;
    const std::size_t length = unicode::characterCount(measure.name);
    if (length < 1 || length > 255) return definition;
  }
  // Captions are compared in lower case: "Total" and "TOTAL" collide. Two measures may share a
  // field if their captions differ.
  for (const PivotMeasure& measure : pivot.measures) {
    if (!captions.insert(unicode::toLower(measure.name)).second) return definition;
  }

  const FileError cache(kPivotCacheInvalidMessage);
  // A measure with a field below count was required above, so count is at least 1 by now and the
  // division below cannot meet zero.
  if (count < 1 || count > kPivotMaxFields) return cache;
  // Dividing the limit avoids multiplying two sizes: 64 fields allow 3,125 records.
  if (static_cast<std::int64_t>(records.size()) > kPivotMaxSourceCells / count) return cache;
  for (const std::vector<std::int64_t>& record : records) {
    if (static_cast<std::int64_t>(record.size()) != count) return cache;
    for (std::int64_t f = 0; f < count; ++f) {
      if (record[f] < 0 || record[f] >= static_cast<std::int64_t>(fields[f].items.size())) return cache;
    }
  }
  // A selective filter with an empty list would let no record pass, so it is refused.
  for (const PivotFilter& filter : pivot.filters) {
    if (!filter.allowsAll() && filter.allowed.empty()) return cache;
  }
  if (!pivotSharedItemsFit(fields)) return FileError(kPivotSharedItemsMessage);
  return {};
}

}  // namespace tarnell
