/*
 * Converts repeating titles between three forms: the formula of a defined name, 0-based index
 * ranges, and the 1-based text of the form. Reading splits the formula into parts and sends each
 * through the same parser as typed text; writing sends the ranges back through that parser before
 * it builds a formula. Workbooks are taken as constant and changes are made on a copy, so a
 * refused write leaves nothing half done.
 */
#include "printing/PrintTitles.h"

#include <algorithm>
#include <vector>

#include "common/number_text.h"
#include "model/Address.h"
#include "model/Uuid.h"
#include "model/UnicodeText.h"
#include "printing/PrintAreas.h"

namespace tarnell {
namespace {

// Gives the first match. The name is lowered before the comparison, so the literal must stay in
// lower case, and a name without a sheet is passed over.
std::optional<std::size_t> printTitlesNameIndex(const std::vector<DefinedName>& names, std::string_view sheetID) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].sheetID && *names[i].sheetID == sheetID && unicode::toLower(names[i].name) == "_xlnm.print_titles")
      return i;
  return std::nullopt;
}

// Turns one side of a range into a 0-based index: row "1" gives 0 and "0" is refused. Column
// letters are read as a cell in row 1, so "B" becomes "B1" and gives 1.
std::optional<std::int64_t> printTitleIndex(std::string_view piece, bool rows) {
  if (rows) {
    const std::optional<long long> value = number_text::parse_integer(piece);
    if (!value || *value < 1) return std::nullopt;
    return static_cast<std::int64_t>(*value - 1);
  }
  if (piece.empty() || piece.size() > 3) return std::nullopt;
  for (char c : piece)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
  const std::optional<Address> address = parseAddress(std::string(piece) + "1");
  if (!address) return std::nullopt;
  return address->col;
}

}  // namespace

// Blank text is a success without a range, which callers must tell apart from an error. "$1:$3" as
// rows gives 0 to 2.
Outcome<std::optional<IndexSpan>> parsePrintTitleRange(std::string_view text, bool rows) {
  std::string cleaned;
  for (char c : trimmedPrintText(text))
    if (c != '$') cleaned += c;
  if (cleaned.empty()) return std::optional<IndexSpan>();
  if (std::count(cleaned.begin(), cleaned.end(), ':') != 1)
    return FileError(std::string(rows ? kPrintTitleRowsMessage : kPrintTitleColumnsMessage));
  const std::size_t colon = cleaned.find(':');
  const std::optional<std::int64_t> first = printTitleIndex(std::string_view(cleaned).substr(0, colon), rows);
  const std::optional<std::int64_t> last = printTitleIndex(std::string_view(cleaned).substr(colon + 1), rows);
  // A reversed range such as "3:1" is refused, not swapped. The limits apply to 0-based indexes,
  // so row 100,000 is the last one accepted.
  if (!first || !last || *first > *last || *last >= (rows ? 100'000 : 16'384))
    return FileError(std::string(kPrintTitleLimitMessage));
  return std::optional<IndexSpan>(IndexSpan{*first, *last});
}

// A sheet without the name yields two absent ranges, not an error.
Outcome<PrintTitleRanges> resolvePrintTitles(const Workbook& book, const Sheet& sheet) {
  PrintTitleRanges out;
  if (!book.names) return out;
  const std::optional<std::size_t> index = printTitlesNameIndex(*book.names, sheet.id);
  if (!index) return out;
  std::string_view formula = (*book.names)[*index].formula;
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  const FileError shape{std::string(kPrintTitleShapeMessage)};
  // Two parts at most can be represented; more are refused before they are made.
  if (std::count(formula.begin(), formula.end(), ',') > 64) return shape;
  for (const std::string& raw : splitNameFormulaParts(formula)) {
    const SheetQualifiedRange part = splitSheetQualifiedRange(trimmedPrintText(raw));
    if (part.sheetName && unicode::foldCase(*part.sheetName) != unicode::foldCase(sheet.name))
      return FileError(std::string(kPrintTitleOtherSheetMessage));
    std::string bare;
    for (char c : part.range)
      if (c != '$') bare += c;
    // The first character after any "$" decides the kind: "$1:$2" is rows, "$A:$B" is columns.
    const bool rows = !bare.empty() && bare.front() >= '0' && bare.front() <= '9';
    Outcome<std::optional<IndexSpan>> span = parsePrintTitleRange(part.range, rows);
    if (!span) return span.error();
    std::optional<IndexSpan>& slot = rows ? out.rows : out.columns;
    // An empty part or a second range of the same kind cannot be represented, so the whole
    // definition is refused.
    if (!*span || slot) return shape;
    slot = *span;
  }
  return out;
}

// Each range is turned into form text and parsed again, so a reversed or too large one is refused
// before the copy is made. Rows come before columns in the formula, as in "$1:$2" followed by
// "$A:$A", each behind the sheet's name.
Outcome<Workbook> writePrintTitles(const Workbook& book, const PrintTitleRanges& titles, std::string_view sheetID) {
  const auto sheet = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (sheet == book.sheets.end()) return FileError(std::string(kPrintTitleSheetMissingMessage));
  std::vector<std::string> parts;
  const std::string prefix = quotedPrintSheetName(sheet->name) + "!";
  if (titles.rows) {
    Outcome<std::optional<IndexSpan>> check = parsePrintTitleRange(printTitleRowsText(titles), true);
    if (!check) return check.error();
    parts.push_back(prefix + "$" + std::to_string(titles.rows->first + 1) + ":$" + std::to_string(titles.rows->second + 1));
  }
  if (titles.columns) {
    Outcome<std::optional<IndexSpan>> check = parsePrintTitleRange(printTitleColumnsText(titles), false);
    if (!check) return check.error();
    parts.push_back(prefix + "$" + columnLetters(titles.columns->first) + ":$" + columnLetters(titles.columns->second));
  }
  Workbook copy = book;
  std::vector<DefinedName> names = book.names ? *book.names : std::vector<DefinedName>{};
  const std::optional<std::size_t> index = printTitlesNameIndex(names, sheetID);
  if (parts.empty()) {
    if (index) names.erase(names.begin() + static_cast<std::ptrdiff_t>(*index));
  } else {
    std::string formula = parts.front();
    if (parts.size() > 1) formula += "," + parts[1];
    if (index) {
      // An existing name keeps its id and other fields; just the formula is replaced.
      names[*index].formula = std::move(formula);
    } else {
      DefinedName name;
      name.id = newUUIDText();
      name.name = std::string(kPrintTitlesName);
      name.formula = std::move(formula);
      name.sheetID = std::string(sheetID);
      name.hidden = true;
      names.push_back(std::move(name));
    }
  }
  // An empty list is stored as absent, so clearing titles in a book that has no names leaves it
  // equal to the original.
  if (names.empty()) copy.names.reset();
  else copy.names = std::move(names);
  return copy;
}

std::string printTitleRowsText(const PrintTitleRanges& titles) {
  if (!titles.rows) return {};
  return std::to_string(titles.rows->first + 1) + ":" + std::to_string(titles.rows->second + 1);
}

std::string printTitleColumnsText(const PrintTitleRanges& titles) {
  if (!titles.columns) return {};
  return columnLetters(titles.columns->first) + ":" + columnLetters(titles.columns->second);
}

}  // namespace tarnell
