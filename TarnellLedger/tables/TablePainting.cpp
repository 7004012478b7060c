/*
 * Works out the look of a cell inside a table from the table's definition and the cell's own
 * style. sheetTablesPaint passes the style through the sheet's tables, and tableCellPaint decides
 * which part of the table the cell belongs to. Imported paints then go through applyTablePaint;
 * without them the built-in colours apply. In both cases a fill the cell already has is kept.
 */
#include "tables/TablePainting.h"

#include <string_view>

#include "model/Sheet.h"

namespace tarnell {

namespace {

struct TablePaintingColours {
  const char* accent;
  const char* light;
};

const TablePaintingColours* tablePaintingBuiltIn(std::string_view name) {
  static constexpr TablePaintingColours teal{"#176B57", "#EAF5F0"};
  static constexpr TablePaintingColours blue{"#285A9C", "#E9F0FA"};
  static constexpr TablePaintingColours slate{"#465361", "#EDF0F3"};
  if (name == "Tarnell Teal") return &teal;
  if (name == "Tarnell Blue") return &blue;
  if (name == "Tarnell Slate") return &slate;
  return nullptr;
}

bool tablePaintingPlainText(const std::string& foreground, const CellStyle* inherited) {
  // Text counts as uncoloured when it is default, black or the sheet's default colour; a table
  // recolours only such text.
  return foreground == "default" || foreground == "#000000" || (inherited && foreground == inherited->foreground);
}

enum class TablePaintingElement { header, totals, stripe, whole };

const char* tablePaintingElementName(TablePaintingElement element) {
  switch (element) {
    case TablePaintingElement::header: return "headerRow";
    case TablePaintingElement::totals: return "totalRow";
    case TablePaintingElement::stripe: return "firstRowStripe";
    case TablePaintingElement::whole: return "wholeTable";
  }
  return "wholeTable";
}

}  // namespace

CellStyle applyTablePaint(const TablePaint& paint, const CellStyle& style, const CellStyle* inherited) {
  CellStyle result = style;
  for (const std::string& field : paint.fields) {
    if (field == "fill") {
      if (result.fill == "none") result.fill = paint.style.fill;
    } else if (field == "foreground") {
      if (tablePaintingPlainText(result.foreground, inherited)) result.foreground = paint.style.foreground;
    } else if (field == "bold") {
      // Bold can be added by a paint but not taken away, so a cell's own bold survives.
      result.bold = result.bold || paint.style.bold;
    } else if (field == "italic") {
      if (!result.italic) result.italic = paint.style.italic;
    }
  }
  return result;
}

CellStyle tableCellPaint(const SpreadsheetTable& table, const CellStyle& style, std::int64_t row, std::int64_t col,
                         const CellStyle* inherited) {
  if (!table.range.contains(row, col)) return style;
  const std::int64_t firstRecord = table.range.start.row + table.headerRows;
  TablePaintingElement element = TablePaintingElement::whole;
  // The order matters: the totals row is tested before stripes, so it is never striped. Stripes
  // start on the first record, so with a header in row 0 rows 1, 3 and 5 are shaded.
  if (row < firstRecord)
    element = TablePaintingElement::header;
  else if (table.totals && row == table.range.end.row)
    element = TablePaintingElement::totals;
  else if (table.stripes && (row - firstRecord) % 2 == 0)
    element = TablePaintingElement::stripe;

  if (table.paints) {
    auto found = table.paints->find(tablePaintingElementName(element));
    // An element without its own paint falls back to the whole table's. If that is absent too, the
    // style stays as it was, with no built-in shading.
    if (found == table.paints->end()) found = table.paints->find("wholeTable");
    if (found == table.paints->end()) return style;
    return applyTablePaint(found->second, style, inherited);
  }
  const TablePaintingColours* colours = tablePaintingBuiltIn(table.styleName);
  if (!colours) return style;
  CellStyle result = style;
  if (result.fill == "none") {
    // Records outside a stripe match neither branch and get no fill.
    if (element == TablePaintingElement::header)
      result.fill = colours->accent;
    else if (element != TablePaintingElement::whole)
      result.fill = colours->light;
  }
  if (element == TablePaintingElement::header) {
    result.bold = true;
    if (tablePaintingPlainText(result.foreground, inherited)) result.foreground = "white";
  } else if (element == TablePaintingElement::totals) {
    result.bold = true;
  }
  return result;
}

CellStyle sheetTablesPaint(const Sheet& sheet, const CellStyle& style, std::int64_t row, std::int64_t col) {
  if (!sheet.tables || sheet.tables->empty()) return style;
  const CellStyle* inherited = sheet.defaultStyle ? &*sheet.defaultStyle : nullptr;
  CellStyle result = style;
  // Where two tables cover a cell, a fill given by the earlier one stays, because later ones fill
  // only "none".
  for (const SpreadsheetTable& table : *sheet.tables) result = tableCellPaint(table, result, row, col, inherited);
  return result;
}

}  // namespace tarnell
