#pragma once
// What a workbook's file cached of the other workbooks its formulas read: each linked book's
// sheets with the cell values last read from it, and its names. Formulas over another workbook
// are calculated from these values until the link is updated.
#include <map>
#include <string>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"

namespace tarnell {

struct ExternalBookSheet {
  std::string name;
  // The last update could not read the sheet: its cells are unknown, not empty.
  bool refreshError = false;
  std::map<Address, Value> cells;

  friend bool operator==(const ExternalBookSheet&, const ExternalBookSheet&) = default;
};

struct ExternalBook {
  // The linked file as the link names it ("other.xlsx", "../data/other.xlsx", a URL).
  std::string target;
  std::vector<ExternalBookSheet> sheets;
  // Workbook-level names of the other book and what they refer to ("=Sheet1!$A$1", or
  // empty when the file did not say).
  std::map<std::string, std::string> names;

  friend bool operator==(const ExternalBook&, const ExternalBook&) = default;
};

}  // namespace tarnell
