/*
 * Builds the status line and the cell texts of the import preview. Cell text is worked out from
 * the cell's stored input and style, with date serials turned back into calendar dates by
 * ImportDates.
 */
#include "delimited/ImportPreview.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "delimited/ImportDates.h"
#include "model/Address.h"
#include "model/ValueText.h"

namespace tarnell {

std::string delimitedPreviewStatus(std::int64_t rows, std::int64_t columns,
                                   const std::map<std::int64_t, ImportColumnType>& types) {
  // With no column given a type, say what every column is read as rather than list nothing.
  std::string list = types.empty() ? std::string(importColumnTypeTitle(ImportColumnType::automatic)) + " for every column"
                                   : std::string();
  // The map iterates in ascending column order. When it is empty the loop adds nothing and the
  // sentence above stands.
  for (const auto& [column, type] : types) {
    if (!list.empty()) list += ", ";
    list += columnLetters(column) + ": " + std::string(importColumnTypeTitle(type));
  }
  return std::to_string(rows) + " rows \u00D7 " + std::to_string(columns) + " columns. Types: " + list +
         ". Formula-looking text stays literal.";
}

std::string importPreviewText(const Sheet& sheet, std::int64_t row, std::int64_t column) {
  const Cell* cell = sheet.cells.find(Address{row, column});
  if (!cell) return "";
  const CellStyle& style = cell->style();
  if (style.format == "date") {
    // A date cell whose input is not a number, or whose serial has no calendar date, falls through
    // and shows its input.
    if (const std::optional<double> serial = doubleFromString(cell->input)) {
      if (const std::optional<CivilDate> date = civilFromSerial(*serial))
        return formatDateSection(*date, style.numberCode.value_or("yyyy-mm-dd"));
    }
  }
  // Just one apostrophe is taken off, so ''x shows as 'x.
  if (!cell->input.empty() && cell->input.front() == '\'') return cell->input.substr(1);
  return cell->input;
}

}  // namespace tarnell
