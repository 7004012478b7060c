#pragma once
// Find and Replace over a workbook copy: the search through the values (the document's current
// results when the caller passes them, else after a private, complete calculation) or through
// the stored input, and the replace that changes every matching cell it
// may or none. Both run on any thread and stop at the installed cancellation token between cells.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "model/Address.h"
#include "model/Workbook.h"

namespace tarnell {

struct CalculationSnapshot;

namespace find_messages {
inline constexpr const char* kInitialStatus =
    "Searches stored cells. Replace in Values skips formula results.";
inline constexpr const char* kEnterText = "Enter text to find.";
inline constexpr const char* kSearching = "Searching\u2026";
inline constexpr const char* kReplacing = "Replacing\u2026";
inline constexpr const char* kCancelled = "Search cancelled.";
inline constexpr const char* kChangedDuringSearch = "Workbook changed. Search again.";
inline constexpr const char* kChangedDuringReplace = "Workbook changed. No replacements made; try again.";
inline constexpr const char* kNoMatches = "No matches.";
inline constexpr const char* kBlockedCell =
    "A matching cell contains generated pivot results or a protected formula. No replacements were made.";
inline constexpr const char* kCellLimit = "A replacement would exceed the 32,767-character cell limit.";
}  // namespace find_messages

// One search request.
struct FindQuery {
  std::string text;                    // exactly as typed
  bool formulas = false;               // search the stored input, else the values
  bool matchCase = false;
  bool wholeCell = false;
  std::optional<std::string> sheetID;  // none: every sheet

  friend bool operator==(const FindQuery&, const FindQuery&) = default;
};

// One hit.
struct FindMatch {
  std::string sheetID;
  Address address;
  std::string value;      // the text that matched (value text or stored input)
  bool computed = false;  // a formula, or a cell the calculation holds a result for

  friend bool operator==(const FindMatch&, const FindMatch&) = default;
};

// The matches in workbook order of sheets (hidden ones included), each sheet by row, then
// column. Throws UserCancelledError when the installed token is stopped.
// `current`: the results of a calculation of `book` itself, or none.
std::vector<FindMatch> findMatches(const Workbook& book, const FindQuery& query,
                                   const CalculationSnapshot* current = nullptr);

struct ReplaceResult {
  Workbook book;
  std::int64_t count = 0;  // cells changed
  std::vector<CellKey> changed;  // those cells, in the order they were replaced
};

// Replaces in every match (or only at `target`, a sheet id and address). In values mode
// formulas and calculated cells are left alone, the replacement is made in the value text that
// matched and stored as typed input reads it, so a number stays a number and a text a text.
// A blocked cell among the matches, a text over the cell limit or an entry the sheet refuses
// fails the whole replace with its sentence. Throws UserCancelledError when stopped.
Outcome<ReplaceResult> replaceMatches(const Workbook& book, const FindQuery& query, const std::string& replacement,
                                      const std::optional<CellKey>& target,
                                      const CalculationSnapshot* current = nullptr);

// Whether `needle` occurs in `text` (or equals it, with `wholeCell`), under ICU case folding
// unless `matchCase`.
bool findTextMatches(std::string_view text, std::string_view needle, bool matchCase, bool wholeCell);
// `text` with every occurrence of `needle` replaced, under ICU case folding unless `matchCase`.
std::string replaceTextOccurrences(std::string_view text, std::string_view needle, std::string_view replacement,
                                   bool matchCase);

// "2 of 5 · Data!B2".
std::string findMatchStatus(std::size_t index, std::size_t count, const std::string& sheetName, Address address);
// "Replaced 3 cells. Values mode keeps formulas intact. Undo with Ctrl+Z."
std::string replacedStatus(std::int64_t count);

// The answers' key under which the panel hands over the count of a Replace All it ran in the
// background (its workbook under the prepared workbook's key).
inline constexpr const char* kReplacedCellsKey = "replaced cells";

}  // namespace tarnell
