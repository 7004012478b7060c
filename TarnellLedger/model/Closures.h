#pragma once
// Element tests and small decisions shared by background completions, fill from examples,
// pivot calculation, charts and multi-range checks.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnell {

// The six default series colours; entry i % 6 colours series or slice i.
inline constexpr std::array<const char*, 6> kDefaultSeriesPalette = {"#176B57", "#3D73B9", "#C27D24",
                                                                     "#9F507D", "#5F8C39", "#6B64A9"};

// The colour of pie slice i: the series' own point colour when it has one, else the palette.
std::string pieSliceColor(std::size_t index, const std::optional<std::map<std::int64_t, std::string>>& pointColors);

// The warning after conditional statistics: absent when no expression failed.
std::optional<std::string> conditionalErrorsWarning(std::int64_t evaluationErrors);

// The status line of the delimited import preview. `typedColumns` are (column, case name
// of the column's import type: "automatic", "text", "number", "dateISO", "dateDMY",
// "dateMDY", "skip"); they are listed in column order.
std::string importColumnTypeName(std::string_view caseName);
std::string delimitedPreviewStatus(std::int64_t rows, std::int64_t columns,
                                   std::vector<std::pair<std::int64_t, std::string>> typedColumns);

// Fill from examples: row index -> wanted text; rows of cell texts; the source column.
struct FillExamples {
  std::map<std::int64_t, std::string> examples;
  std::vector<std::vector<std::string>> rows;
  std::int64_t sourceColumn = 0;

  std::string sourceText(std::int64_t row) const;
  // Length in characters of the first example (the lowest row index); 0 without examples.
  std::size_t firstExampleLength() const;
};
bool examplesMatchSource(const FillExamples& data);
bool examplesMatchCasedSource(const FillExamples& data, bool upper);
bool examplesMatchCapitalizedSource(const FillExamples& data);
bool examplesMatchSourceSlice(const FillExamples& data, std::size_t start);
bool examplesMatchSourceSuffix(const FillExamples& data);

// Pivot filters: (field index, allowed item indices). A record passes when every filter
// allows its item; an empty allowed set rejects every record.
using PivotFilter = std::pair<std::size_t, std::set<std::int64_t>>;
bool recordPassesPivotFilters(const std::vector<PivotFilter>& filters, const std::vector<std::int64_t>& record);

// Item key -> index of its first occurrence.
std::map<std::string, std::int64_t> firstIndexByPivotItemKey(const std::vector<std::pair<std::string, std::int64_t>>& items);

// True when every reference names the given sheet text.
bool referencesShareSheet(const std::vector<std::string>& referenceSheets, std::string_view sheet);

}  // namespace tarnell
