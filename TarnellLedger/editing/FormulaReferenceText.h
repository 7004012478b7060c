#pragma once
// Text operations on the A1 references of a formula being typed: resolving a reference to a
// sheet and range, rewriting and cycling its "$" marks. Positions are UTF-16 units of the
// formula text, as text editors count them.
#include <optional>
#include <string>
#include <string_view>

#include "calculation/FormulaReferences.h"
#include "model/Address.h"

namespace tarnell {

struct Workbook;

struct ResolvedReference {
  std::string sheetID;
  MergeRange range;
  bool operator==(const ResolvedReference&) const = default;
};

// The sheet and range a reference names: the first sheet whose name equals the qualifier's
// (ignoring case), or `defaultSheetID` without a qualifier. Nothing for an unknown sheet, a
// reversed range or an address outside the sheet limits.
std::optional<ResolvedReference> resolveReferenceToken(const FormulaReferenceToken& token, const Workbook& workbook,
                                                       const std::string& defaultSheetID);

// "$B3" with (true, true) -> "$B$3": the "$" marks set as asked, letters kept as written.
std::string rewriteAbsoluteMarks(std::string_view cell, bool columnAbsolute, bool rowAbsolute);

struct CycledReferences {
  std::string text;
  Utf16Span selection;
  bool operator==(const CycledReferences&) const = default;
};

// Moves the references at the caret (or overlapping the selection) one step along
// A1 -> $A$1 -> A$1 -> $A1 -> A1; the new selection covers the changed references. Nothing
// when no reference is there.
std::optional<CycledReferences> cycleAbsoluteReferences(std::string_view formula, Utf16Span selected);

// The UTF-16 length of a UTF-8 text.
int32_t utf16Length(std::string_view text);
// Replaces the units [span) of a UTF-8 text by another text; the span is clamped to the text.
std::string replaceUtf16Span(std::string_view text, Utf16Span span, std::string_view replacement);

}  // namespace tarnell
