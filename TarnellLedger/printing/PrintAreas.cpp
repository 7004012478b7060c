/*
 * Stores and resolves print areas as formulas of defined names, and edits the lists of manual page
 * breaks. Resolving works in stages: the formula is split at commas outside apostrophes, and each
 * part is trimmed, separated into sheet and range, and parsed; one part that fails rejects the
 * whole formula. Functions that edit names change the book or list they are given, while the page
 * break functions return a changed copy.
 */
#include "printing/PrintAreas.h"

#include <algorithm>

#include "model/Queries.h"
#include "model/UnicodeText.h"
#include "model/Uuid.h"

namespace tarnell {
namespace {

bool printAreaSameSheetName(std::string_view a, std::string_view b) {
  return unicode::foldCase(a) == unicode::foldCase(b);
}

// Must follow the same quoting rule as splitNameFormulaParts. A doubled apostrophe flips the flag
// twice and so changes nothing: 'O''Neil, A'!A1 is one part.
std::size_t printAreaPartCount(std::string_view formula) {
  std::size_t count = 1;
  bool quoted = false;
  for (char c : formula) {
    if (c == '\'') quoted = !quoted;
    if (c == ',' && !quoted) ++count;
  }
  return count;
}

}  // namespace

std::string trimmedPrintText(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string quotedPrintSheetName(std::string_view sheetName) {
  std::string out = "'";
  for (char c : sheetName) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string printAreaRangeText(std::string_view sheetName, const MergeRange& range) {
  // Stored rows count from 0 and written rows from 1, so row 39 is written as 40.
  return quotedPrintSheetName(sheetName) + "!$" + columnLetters(range.start.col) + "$" +
         std::to_string(range.start.row + 1) + ":$" + columnLetters(range.end.col) + "$" + std::to_string(range.end.row + 1);
}

void setPrintAreaName(Workbook& book, std::string_view sheetID, std::string_view rangeText) {
  std::vector<DefinedName>& names = book.names.editOrCreate();
  // An existing name gets a new formula only; its other fields stay as they are.
  if (const std::optional<std::size_t> index = printAreaNameIndex(names, sheetID)) {
    names[*index].formula = std::string(rangeText);
    return;
  }
  DefinedName name;
  name.id = newUUIDText();
  name.name = std::string(kPrintAreaName);
  name.formula = std::string(rangeText);
  name.sheetID = std::string(sheetID);
  name.hidden = true;
  names.push_back(std::move(name));
}

void removePrintAreaNames(std::vector<DefinedName>& names, std::string_view sheetID) {
  // Erasing shifts later positions, so the index is looked up afresh each round.
  while (const std::optional<std::size_t> index = printAreaNameIndex(names, sheetID))
    names.erase(names.begin() + static_cast<std::ptrdiff_t>(*index));
}

std::vector<std::string> splitNameFormulaParts(std::string_view formula) {
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (char c : formula) {
    if (c == '\'') quoted = !quoted;
    if (c == ',' && !quoted) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  return parts;
}

SheetQualifiedRange splitSheetQualifiedRange(std::string_view part) {
  // The last "!" is the separator, since a quoted sheet name may hold one itself, as in 'A!B'!C1.
  const std::size_t bang = part.rfind('!');
  if (bang == std::string_view::npos) return {std::nullopt, std::string(part)};
  std::string sheet(part.substr(0, bang));
  if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
    std::string inner;
    for (std::size_t i = 1; i + 1 < sheet.size(); ++i) {
      inner += sheet[i];
      // Skips the second of a doubled apostrophe, so 'It''s' becomes It's. The bound keeps the
      // closing quote from being taken for half of a pair.
      if (sheet[i] == '\'' && i + 2 < sheet.size() && sheet[i + 1] == '\'') ++i;
    }
    sheet = std::move(inner);
  }
  return {std::move(sheet), std::string(part.substr(bang + 1))};
}

Outcome<std::optional<std::vector<MergeRange>>> resolvePrintAreas(const Workbook& book, const Sheet& sheet) {
  // No print area name is a success with an empty optional; an error means that a name exists but
  // cannot be used.
  if (!book.names) return std::optional<std::vector<MergeRange>>();
  const std::optional<std::size_t> index = printAreaNameIndex(*book.names, sheet.id);
  if (!index) return std::optional<std::vector<MergeRange>>();
  std::string_view formula = (*book.names)[*index].formula;
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  const FileError unsupported{std::string(kUnsupportedPrintAreaMessage)};
  // Counted before the parts are made, so a formula of a million commas costs no more.
  if (printAreaPartCount(formula) > 32) return unsupported;
  const std::vector<std::string> parts = splitNameFormulaParts(formula);
  if (parts.empty() || parts.size() > 32) return unsupported;
  std::vector<MergeRange> areas;
  for (const std::string& raw : parts) {
    const SheetQualifiedRange part = splitSheetQualifiedRange(trimmedPrintText(raw));
    // A part without a sheet name counts as this sheet's; one that names another sheet is refused.
    if (part.sheetName && !printAreaSameSheetName(*part.sheetName, sheet.name)) return unsupported;
    const auto range = parseRange(part.range);
    if (!range) return unsupported;
    areas.push_back(MergeRange{range->first, range->second});
  }
  return std::optional<std::vector<MergeRange>>(std::move(areas));
}

Outcome<Workbook> insertPageBreak(const Workbook& book, std::string_view sheetID, bool row, std::int64_t index) {
  // The index names the row or column after the break, so 0 would put a break before the first
  // one.
  if (index <= 0) return FileError(std::string(kPageBreakFirstCellMessage));
  Workbook copy = book;
  for (Sheet& sheet : copy.sheets) {
    if (sheet.id != sheetID) continue;
    // The list below refers into this local value, so the edits reach the sheet only when the
    // settings are moved back.
    SheetPrintSettings settings = sheet.printSettings.value_or(SheetPrintSettings{});
    std::vector<PrintBreak>& list = row ? settings.rowBreaks : settings.columnBreaks;
    // Removing the old entry first keeps the id unique in the list.
    std::erase_if(list, [&](const PrintBreak& item) { return item.id == index; });
    list.push_back(PrintBreak{index, 0, row ? 16'383 : 1'048'575, true});
    std::stable_sort(list.begin(), list.end(), [](const PrintBreak& a, const PrintBreak& b) { return a.id < b.id; });
    sheet.printSettings = std::move(settings);
    break;
  }
  // An unknown sheet id is not an error: the copy comes back unchanged.
  return copy;
}

Workbook removeManualPageBreaks(const Workbook& book, std::string_view sheetID) {
  Workbook copy = book;
  for (Sheet& sheet : copy.sheets) {
    if (sheet.id != sheetID) continue;
    // A sheet without print settings stays without them.
    if (sheet.printSettings) {
      std::erase_if(sheet.printSettings->rowBreaks, [](const PrintBreak& item) { return item.manual; });
      std::erase_if(sheet.printSettings->columnBreaks, [](const PrintBreak& item) { return item.manual; });
    }
    break;
  }
  return copy;
}

}  // namespace tarnell
