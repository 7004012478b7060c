/*
 * Makes the cell references of connection query parameters follow sheet renames and inserted or
 * deleted rows and columns. moveConnectionParameterCells drives it: it parses each parameter's
 * text, finds the sheet it means, replays that sheet's structure edits over the range and writes
 * the text back only when something changed. The text still uses the sheet name from load time, so
 * the name is looked up in the source first and the current sheet is then matched by id. Parsing
 * keeps the `$` marks so that the text can be rebuilt in the same form.
 */
#include "package-writer/ConnectionParameters.h"

#include <algorithm>
#include <vector>

#include "model/UnicodeText.h"
#include "package-writer/PartAccess.h"
#include "package-writer/StructureShift.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"

namespace tarnell {

namespace {

// One corner as written ("$B$5", "B5"): its cell and its `$` marks; none for anything else.
std::optional<Address> connectionParameterCorner(std::string_view text, bool& absoluteColumn, bool& absoluteRow) {
  std::size_t at = 0;
  absoluteColumn = at < text.size() && text[at] == '$';
  if (absoluteColumn) ++at;
  const std::size_t letters = at;
  while (at < text.size() && ((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z'))) ++at;
  // A corner needs at least one letter and one digit: "$5" stops here, "$B" at the check after the
  // digits, and so does "B5x" for its leftover text.
  if (at == letters) return std::nullopt;
  absoluteRow = at < text.size() && text[at] == '$';
  if (absoluteRow) ++at;
  const std::size_t digits = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  if (at == digits || at != text.size()) return std::nullopt;
  return parseAddress(text);
}

std::string connectionParameterCornerText(const Address& cell, bool absoluteColumn, bool absoluteRow) {
  // Rows count from zero in the model, so row index 4 is written as 5.
  return (absoluteColumn ? "$" : "") + columnLetters(cell.col) + (absoluteRow ? "$" : "") + std::to_string(cell.row + 1);
}

}  // namespace

std::optional<ConnectionParameterCell> readConnectionParameterCell(std::string_view text) {
  const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(text);
  if (!split || !split->hasSheet || split->sheet.empty()) return std::nullopt;
  ConnectionParameterCell cell;
  cell.sheet = split->sheet;
  const std::size_t colon = split->rest.find(':');
  cell.single = colon == std::string_view::npos;
  // Without a colon the length is npos and the whole text is taken; the last corner then repeats
  // the first and the range covers one cell.
  const std::string_view first = split->rest.substr(0, colon);
  const std::string_view last = cell.single ? first : split->rest.substr(colon + 1);
  const std::optional<Address> start = connectionParameterCorner(first, cell.absoluteColumn[0], cell.absoluteRow[0]);
  const std::optional<Address> end = connectionParameterCorner(last, cell.absoluteColumn[1], cell.absoluteRow[1]);
  // Corners in reverse order, as in "B5:A1", are refused rather than swapped, and the caller then
  // leaves that parameter's text alone.
  if (!start || !end || end->row < start->row || end->col < start->col) return std::nullopt;
  cell.range = MergeRange{*start, *end};
  return cell;
}

std::string connectionParameterCellText(const ConnectionParameterCell& cell) {
  std::string text = sheetReferencePrefix(cell.sheet) +
                     connectionParameterCornerText(cell.range.start, cell.absoluteColumn[0], cell.absoluteRow[0]);
  if (!cell.single)
    text += ":" + connectionParameterCornerText(cell.range.end, cell.absoluteColumn[1], cell.absoluteRow[1]);
  return text;
}

const Sheet* connectionParameterSheet(const Workbook& book, const ExcelSource& source, const ConnectionParameterCell& cell) {
  const std::string folded = unicode::foldCase(cell.sheet);
  const auto asRead = std::find_if(source.sheets.begin(), source.sheets.end(),
                                   [&](const Sheet& sheet) { return unicode::foldCase(sheet.name) == folded; });
  if (asRead == source.sheets.end()) return nullptr;
  const auto now = std::find_if(book.sheets.begin(), book.sheets.end(),
                                [&](const Sheet& sheet) { return sheet.id == asRead->id; });
  return now == book.sheets.end() ? nullptr : &*now;
}

std::optional<MergeRange> connectionParameterRangeNow(const Sheet& now, const ConnectionParameterCell& cell) {
  // Each edit works on the result of the one before it, so they must run in list order. Once an
  // edit deletes the range, `moved` stays empty and the remaining edits are passed over.
  std::optional<MergeRange> moved = cell.range;
  if (now.structureEdits)
    for (const StructureEdit& edit : *now.structureEdits)
      if (moved) moved = shiftedRange(*moved, edit);
  return moved;
}

void moveConnectionParameterCells(const Workbook& book, const ExcelSource& source, const std::filesystem::path& folder) {
  if (!packagePartExists(kConnectionsPartPath, folder)) return;
  XmlDocument connections = loadPackagePart(kConnectionsPartPath, folder);
  bool changed = false;
  for (pugi::xml_node parameter : descendantElements(connections.root(), "parameter")) {
    pugi::xml_attribute attribute = parameter.attribute("cell");
    if (!attribute) continue;
    std::optional<ConnectionParameterCell> cell = readConnectionParameterCell(attribute.value());
    const Sheet* now = cell ? connectionParameterSheet(book, source, *cell) : nullptr;
    if (!now) continue;
    const std::optional<MergeRange> moved = connectionParameterRangeNow(*now, *cell);
    // A rename that changes only letter case does not count as a change by itself; the new
    // spelling goes in only when the range moved too.
    if (!moved || (*moved == cell->range && unicode::foldCase(now->name) == unicode::foldCase(cell->sheet))) continue;
    cell->range = *moved;
    cell->sheet = now->name;
    attribute.set_value(connectionParameterCellText(*cell).c_str());
    changed = true;
  }
  if (changed) writePartDocument(connections, kConnectionsPartPath, folder);
}

}  // namespace tarnell
