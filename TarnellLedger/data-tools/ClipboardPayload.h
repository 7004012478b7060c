#pragma once
// The two forms copied cells take on the clipboard: a private JSON document that keeps
// everything a paste into a workbook of this application needs (the stored cells with their
// styles, the calculated values and their kinds, the source rows and columns, the style world
// of the source document and, for a cut, the range to move), and a tab-separated text for
// every other program, of the cells as shown (data-tools/CopyPayload.h).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"

namespace tarnell {

// The private clipboard type, beside plain UTF-8 text.
inline constexpr const char* kClipboardCellsMimeType = "application/x-tarnellledger-cells";
// Both the JSON and the text are limited to this many bytes, when written and when read.
inline constexpr std::size_t kClipboardByteLimit = 50'000'000;
inline constexpr const char* kClipboardAreaTooLarge = "Clipboard copies are limited to 50 MB. Copy a smaller range.";
inline constexpr const char* kClipboardAreasTooLarge = "Clipboard copies are limited to 50 MB.";

// The move a Cut records: done only by an ordinary paste in the same document while it is
// unchanged since the cut.
struct ClipboardCut {
  std::string styleNamespace;  // JSON key "namespace"
  std::string sheetID;
  MergeRange range;
  std::uint64_t generation = 0;
  bool operator==(const ClipboardCut&) const = default;
};

// The grid of one copied area. Rows of `cells`, `values` and `valueKinds` follow `sourceRows`,
// columns `sourceColumns`; both list the 0-based sheet row or column each entry came from.
struct ClipboardArea {
  std::optional<nlohmann::json> annotations;  // notes and hyperlinks, carried as written
  std::optional<bool> annotationUnsupported;
  // What of it the copied cells hold, named with its cell ("the threaded comment in Sheet1!B4").
  std::optional<std::string> uncarriedAnnotation;
  std::optional<nlohmann::json> sparklines;
  std::optional<bool> sparklineForeign;
  // The merged ranges and the conditional and validation rules over the copied cells, their
  // ranges as positions in this grid (rows of `cells`, entries of a row); a rule's formulas read
  // from the cell its first range starts at (data-tools/PasteRanges.h). Absent when there are
  // none, and in payloads written before they were carried.
  std::optional<std::vector<MergeRange>> merges;
  std::optional<std::vector<ConditionalStyleRule>> conditionalFormats;
  std::optional<std::vector<ValidationRule>> validations;
  Address origin;
  std::vector<std::vector<Cell>> cells;
  std::optional<std::vector<std::vector<std::string>>> values;
  std::optional<std::vector<std::vector<std::string>>> valueKinds;
  std::optional<std::vector<std::int64_t>> sourceRows;
  std::optional<std::vector<std::int64_t>> sourceColumns;
  bool operator==(const ClipboardArea&) const = default;
};

// The private document: one area in its own fields, or several in `areas` (then `cells` is
// empty and `origin` holds the smallest first row and column over them).
struct ClipboardCells {
  std::optional<ClipboardCut> cut;
  ClipboardArea grid;  // origin, cells, values, kinds, sources, annotations and sparklines
  std::optional<std::string> styleNamespace;
  std::optional<std::vector<ClipboardArea>> areas;
  std::optional<std::string> sourceSheet;  // the copied sheet's name, which a refusal names
  bool operator==(const ClipboardCells&) const = default;
};

// What building a copy yields: the payload, its JSON and its text.
struct ClipboardResult {
  ClipboardCells payload;
  std::string data;
  std::string text;
};

// A document's style namespace: its clipboard identity, ":" and its style epoch.
std::string clipboardStyleNamespace(const std::string& identity, std::uint64_t epoch);

// The kind ("number", "text", "bool", "error" or "blank") and the text of a calculated value as
// the payload keeps them: numbers whole, in their shortest round-trip form (exportText).
std::pair<std::string, std::string> clipboardValueKindAndText(const Value& value);

// Fields joined by the one-character separator, rows by CR LF, no line end after the last row;
// a field holding the separator, a double quote, LF or CR is quoted with its quotes doubled.
std::string delimitedTextRows(const std::vector<std::vector<std::string>>& rows, std::string_view separator);
// One field of such a text appended to `out`, quoted as above: for a text written as it is read.
void appendDelimitedField(std::string& out, std::string_view field, std::string_view separator);

// Compact JSON, optional fields left out.
Outcome<std::string> encodeClipboardCells(const ClipboardCells& payload);
// The payload of private clipboard data; none when it is over the byte limit or does not decode
// (the reader then takes the plain text).
std::optional<ClipboardCells> decodeClipboardCells(std::string_view data);

}  // namespace tarnell
