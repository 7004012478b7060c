/*
 * Rewrites cell inputs for the cleaning operations and splits cell text into neighboring columns.
 * Both jobs only read the sheet and return a change set, which the caller then applies. A leading
 * apostrophe marks an input as text: it is taken off before the work and put in front of cleaned
 * text again. The first error ends the call, and the changes gathered until then are dropped.
 */
#include "data-tools/CleanData.h"

#include <algorithm>
#include <array>

#include "base/OperationCancellation.h"
#include "delimited/QuotedFields.h"
#include "delimited/TypedValue.h"
#include "formatting/CellValueText.h"
#include "formatting/TextRuns.h"
#include "model/UnicodeText.h"

namespace tarnell {
namespace {

// Indexed by the menu tag, so the order has to follow the values of CleanOperation.
constexpr std::array<const char*, 4> kCleanTitles = {"Trim Whitespace\u2026", "Collapse Whitespace\u2026",
                                                     "Convert to Text\u2026", "Convert to Number\u2026"};

// Works on code points, so a multi-byte character is never cut; text of nothing but white space
// becomes empty.
std::string cleanTrimmed(std::string_view text) {
  const std::u32string points = unicode::codePoints(text);
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && unicode::isWhitespace(points[begin])) ++begin;
  while (end > begin && unicode::isWhitespace(points[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) unicode::appendUtf8(out, points[i]);
  return out;
}

// A run of white space is only remembered, and written as one space when another character
// follows. That drops it at both ends: "  a   b " becomes "a b".
std::string cleanCollapsed(std::string_view text) {
  std::string out;
  bool inSpace = false;
  for (char32_t c : unicode::codePoints(text)) {
    if (unicode::isWhitespace(c)) {
      inSpace = true;
      continue;
    }
    if (inSpace && !out.empty()) out.push_back(' ');
    inSpace = false;
    unicode::appendUtf8(out, c);
  }
  return out;
}

Cell cleanWithInput(const Cell& old, std::string input) {
  Cell cell = old;
  const auto runs = old.richRuns();
  cell.retype(input);
  // The old cell's text runs are fitted to the new text without its apostrophe, since that mark is
  // not part of the text. An input without one, such as a converted number, gets no runs here.
  if (runs && !runs->empty() && input.starts_with("'")) {
    cell.setRichRuns(remapTextRuns(*runs, std::string_view(input).substr(1)));
  }
  return cell;
}

}  // namespace

// A tag outside 0 to 3 moves to the nearest end, so 7 is taken as 3 both here and for the title.
CleanOperation cleanOperationForTag(int tag) { return static_cast<CleanOperation>(std::clamp(tag, 0, 3)); }
const char* cleanOperationTitle(int tag) { return kCleanTitles[static_cast<std::size_t>(std::clamp(tag, 0, 3))]; }

Outcome<CellChangeSet> cleanCells(const Sheet& sheet, const std::vector<Address>& addresses, CleanOperation operation,
                                  const CleanValueReader& value) {
  CellChangeSet changes;
  for (const Address& address : addresses) {
    checkCancellation();
    const Cell cell = sheet.cellAt(address.row, address.col);
    if (cell.input.starts_with("=")) continue;
    // A view into `cell`, which therefore has to stay unchanged while the text is in use.
    const std::string_view text = std::string_view(cell.input).substr(cell.input.starts_with("'") ? 1 : 0);
    // An input of a lone apostrophe counts as empty as well.
    if (text.empty()) continue;
    // What the cell holds as the calculation reads it: trimming a number would make it text.
    const Value shown = value ? value(address) : literalInputValue(cell.input);
    std::string input;
    switch (operation) {
      case CleanOperation::trim:
      case CleanOperation::collapse:
        // This continues the loop over the addresses, not the switch: a value that is not text
        // gets no entry in the changes.
        if (!std::holds_alternative<Value::Text>(shown.kind)) continue;
        input = "'" + (operation == CleanOperation::trim ? cleanTrimmed(text) : cleanCollapsed(text));
        break;
      case CleanOperation::toText:
        input = "'" + generalText(shown);
        break;
      case CleanOperation::toNumber: {
        Outcome<Cell> typed = parseTypedValue(text, ImportColumnType::number, ".", false);
        // One text that fails to parse ends the whole conversion, so no cell is converted.
        if (!typed) return typed.error();
        input = typed->input;
        break;
      }
    }
    // Text that was already clean is entered too, and so counts toward the limit on changes.
    changes[address] = cleanWithInput(cell, std::move(input));
  }
  return changes;
}

Outcome<CellChangeSet> splitCellsToColumns(const Sheet& sheet, const std::vector<Address>& addresses,
                                           const std::string& delimiter,
                                           const std::map<std::size_t, ImportColumnType>& types, bool date1904) {
  CellChangeSet changes;
  for (const Address& address : addresses) {
    checkCancellation();
    const Cell cell = sheet.cellAt(address.row, address.col);
    // Unlike cleanCells, which passes over formulas, one formula here refuses the whole split.
    if (cell.input.starts_with("=")) return FileError(kSplitFormulaMessage);
    const std::string_view text = std::string_view(cell.input).substr(cell.input.starts_with("'") ? 1 : 0);
    Outcome<std::vector<std::vector<std::string>>> records = splitQuotedFields(text, delimiter);
    if (!records) return records.error();
    if (records->empty()) continue;
    if (records->size() > 1) return FileError(kSplitOneRecordMessage);
    const std::vector<std::string>& fields = records->front();
    for (std::size_t j = 0; j < fields.size(); ++j) {
      // The first piece replaces the source cell itself: "a,b,c" in column 2 fills columns 2, 3
      // and 4.
      const std::int64_t col = address.col + static_cast<std::int64_t>(j);
      // Columns count from 0, so 16,383 is the last one allowed.
      if (col >= 16'384) return FileError(kSplitLastColumnMessage);
      const auto type = types.find(j);
      Outcome<Cell> typed =
          parseTypedValue(fields[j], type == types.end() ? ImportColumnType::text : type->second, ".", date1904);
      if (!typed) return typed.error();
      Cell made = std::move(*typed);
      // A plain field keeps the look of the cell it lands in; a date brings its own format.
      if (made.styleBox == Cell{}.styleBox) made.styleBox = sheet.cellAt(address.row, col).styleBox;
      changes[Address{address.row, col}] = std::move(made);
    }
  }
  return changes;
}

}  // namespace tarnell
