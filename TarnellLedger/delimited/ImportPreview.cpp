#include "delimited/ImportPreview.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "model/Address.h"

namespace tarnell {

std::string importColumnTypeName(std::string_view caseName) {
  static const std::map<std::string_view, std::string_view> kNames = {
      {"automatic", "Automatic (keep zero IDs)"}, {"text", "Text"},
      {"number", "Number"},                       {"dateISO", "Date yyyy-MM-dd"},
      {"dateDMY", "Date dd/MM/yyyy"},             {"dateMDY", "Date MM/dd/yyyy"},
      {"skip", "Skip"}};
  auto found = kNames.find(caseName);
  return found == kNames.end() ? std::string(caseName) : std::string(found->second);
}

std::string delimitedPreviewStatus(std::int64_t rows, std::int64_t columns,
                                   std::vector<std::pair<std::int64_t, std::string>> typedColumns) {
  std::stable_sort(typedColumns.begin(), typedColumns.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string types;
  for (std::size_t i = 0; i < typedColumns.size(); ++i) {
    if (i > 0) types += "; ";
    types += columnLetters(typedColumns[i].first) + ": " + importColumnTypeName(typedColumns[i].second);
  }
  return std::to_string(rows) + " rows \u00D7 " + std::to_string(columns) + " columns. Types: " + types +
         ". Formula-looking text stays literal.";
}

}  // namespace tarnell
