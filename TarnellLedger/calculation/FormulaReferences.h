#pragma once
// A1 references in formula text: finding them with their spans, moving relative references by
// a row and column distance without touching quoted text or structured references, and
// resolving a sheet-qualified range text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculation/FormulaPattern.h"
#include "model/Address.h"

namespace tarnell {

struct Workbook;

struct FormulaReferenceToken {
  Utf16Span span;                   // the whole reference, sheet prefix included
  std::string qualifier;            // the sheet prefix as written, with its "!"; empty when none
  std::string first;                // the first (or only) address as written, "$" included
  std::optional<std::string> last;  // the second address of a range as written
  bool operator==(const FormulaReferenceToken&) const = default;
};

inline constexpr std::size_t kMaxFormulaReferences = 256;
inline constexpr std::size_t kMaxReferenceFormulaBytes = 16'384;

// The references of a formula (text beginning with "=", at most 16,384 bytes) in text order,
// at most 256. References inside double-quoted texts, and names followed by "(", are skipped.
std::vector<FormulaReferenceToken> formulaReferences(std::string_view formula);

// One match of referenceFindingPattern in `text` as a token, or nothing when it is a function
// name, or an address in it lies outside the grid.
std::optional<FormulaReferenceToken> parseReferenceMatch(const FormulaPattern::Match& match,
                                                         const icu::UnicodeString& text);

// Moves every match of a reference-offset pattern in a piece of plain formula text: relative
// parts move by the distances, "$" parts stay; a reference moved off the grid becomes "#REF!".
std::string shiftRelativeReferences(std::string_view text, const FormulaPattern& pattern, int rowDistance,
                                    int columnDistance);

// How many "#REF!" a formula text holds: a rewrite that adds one lost a reference.
std::size_t referenceErrorCount(std::string_view formula);

// Moves the relative references of a formula (text beginning with "="); unchanged for other
// texts and for a distance of 0 in both directions.
std::string offsetFormulaReferences(std::string_view formula, int rowDistance, int columnDistance);

// offsetFormulaReferences that also moves whole columns and whole rows (B:B, 11:12), as a
// shared formula of a package reads at each of its cells.
std::string offsetSharedFormulaReferences(std::string_view formula, int rowDistance, int columnDistance);

// A copied formula at its new cell: offsetSharedFormulaReferences, and a range one of whose
// ends left the sheet is "#REF!" whole ("=SUM(A1:B2)" one row up is "=SUM(#REF!)", as other
// spreadsheets write it, not "=SUM(#REF!:B1)").
std::string offsetCopiedFormulaReferences(std::string_view formula, int rowDistance, int columnDistance);

// Moves the references outside double-quoted texts, apostrophe-quoted names and bracketed runs.
std::string offsetReferencesOutsideQuotes(std::string_view formula, const FormulaPattern& pattern, int rowDistance,
                                          int columnDistance);

// What range text may resolve against: one sheet of the workbook, in workbook order.
struct SheetNameEntry {
  std::string id;
  std::string name;
  bool readOnly = false;  // a sheet with a read-only reason is never resolved
};

struct ResolvedSheetRange {
  std::string sheetID;
  Address first;
  Address last;
  bool operator==(const ResolvedSheetRange&) const = default;
};

// "Sheet!A1:B2", "'Bob''s'!C3" (one leading "=" allowed): the first editable sheet whose name
// equals the sheet part without regard to case, with the corners; nothing otherwise.
// A sheet name written in quotes must be quoted properly ("'Bob''s'"); a range part with an
// empty first or last piece (":A1", "A1:") is no range.
std::optional<ResolvedSheetRange> resolveSheetRange(std::string_view text, const std::vector<SheetNameEntry>& sheets);
// The same against the workbook's sheets; a sheet with a read-only reason is never resolved.
std::optional<ResolvedSheetRange> resolveSheetRange(std::string_view text, const Workbook& workbook);


// A range text ("=A1:B2", "Sheet2!A1", "'My Sheet'!$B$2", or a defined name leading to one) on
// a sheet without a read-only reason: the sheet's position and the rectangle; absent when it
// does not resolve (unknown sheet or name, malformed range, a cycle or more than 31 names).
std::optional<std::pair<std::size_t, MergeRange>> resolveRangeReference(std::string_view text,
                                                                        std::size_t currentSheet,
                                                                        const Workbook& workbook);

}  // namespace tarnell
