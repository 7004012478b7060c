#pragma once
// The index over a worksheet's sheetData that lets the save edit cells in place, and the rules
// for a formula cell's cached result.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "model/Address.h"
#include "model/Cell.h"

namespace tarnell {

// The application's own error codes, which no other program knows: never written as a value.
bool isInternalErrorCode(std::string_view code);

// A number as saved packages write it: shortest round-trip digits, "42.0" for whole numbers.
std::string packageNumberText(double value);

// The `v` text of a constant number: the number as the user typed it (blanks around it
// dropped) when that text is in plain notation (optional "-", digits, a fraction with digits
// after the point, an exponent) and reads back as the same number, so that reopening gives the
// same input; otherwise the shortest text that reads back as the value.
std::string constantNumberText(std::string_view input, double value);

// The value stored as a formula's cached result: internal errors give nothing, a number that is
// not finite becomes "#NUM!", everything else stays.
std::optional<Value> cachedValueForSave(const Value& value);
// Replaces the cell's cached result (v, is and t) by the value's, after cachedValueForSave.
void setCachedCellValue(const Value& value, pugi::xml_node cell);

class ExcelSheetData {
 public:
  // Indexes the worksheet's first sheetData (made in schema order when missing). Rows and cells
  // without a usable `r` are numbered first (the format counts them on from the one before),
  // so none is lost or left out of the order.
  explicit ExcelSheetData(pugi::xml_node worksheet);

  pugi::xml_node data() const { return data_; }
  // The cell element of a 0-based address; when missing and `create` is set, a new `c` (with its
  // row when needed) placed in column and row order.
  pugi::xml_node cellElement(std::int64_t row, std::int64_t col, bool create);
  // The row element of a 1-based row number, made in order when missing.
  pugi::xml_node rowElement(std::int64_t number);
  // Removes the cell element of the address; with a template, puts a copy of it there instead
  // (its `r` set to the address) and returns the copy.
  pugi::xml_node replaceCellElement(std::int64_t row, std::int64_t col, pugi::xml_node replacement = {});
  // Elements are placed in order as they are made, so nothing is left to do but forget what
  // was made; kept for the callers' calling order.
  void finishRows();

  bool insertedRows() const { return insertedRows_; }
  const std::set<std::int64_t>& insertedCells() const { return insertedCells_; }

 private:
  pugi::xml_node placeCell(pugi::xml_node row, std::int64_t col, pugi::xml_node copyOf);

  pugi::xml_node data_;
  std::map<std::int64_t, pugi::xml_node> rows_;
  std::unordered_map<Address, pugi::xml_node, AddressHash> cells_;
  bool insertedRows_ = false;
  std::set<std::int64_t> insertedCells_;
};

}  // namespace tarnell
