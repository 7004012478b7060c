#pragma once
// The conditions of a record filter (a sheet's own or a table's) as values, and the rule that
// decides whether a value passes them: what the filter commands and the importer share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Address.h"
#include "model/Cell.h"
#include "model/FeatureTypes.h"

namespace tarnell {

// One condition on one column (`column` is the sheet's absolute column).
struct ColumnFilter {
  std::int64_t column = 0;
  std::string operation = "equal";
  std::string operand;
  std::optional<std::string> secondOperation;
  std::optional<std::string> secondOperand;
  bool any = false;
  std::optional<std::vector<std::string>> values;

  friend bool operator==(const ColumnFilter&, const ColumnFilter&) = default;
};

// A filter's conditions as stored; conditions that do not decode are left out.
std::vector<ColumnFilter> columnFiltersOf(const RecordFilter& filter);
// The filter's stored range; none when it has no readable one.
std::optional<MergeRange> recordFilterRange(const RecordFilter& filter);
bool recordFilterUnsupported(const RecordFilter& filter);

// One criterion against a value; one condition (its value list, or its one or two criteria).
bool criterionMatches(const std::string& operation, const std::string& operand, const Value& value);
bool columnFilterMatches(const ColumnFilter& condition, const Value& value);

}  // namespace tarnell
