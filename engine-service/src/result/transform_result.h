#pragma once
// The result of both transform calls (moved cells; inserted or deleted rows, columns and
// sheets): the workbook's sheet names, the formula cells whose input changed, the rewritten
// probe formulas and every defined name after the operation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result/outcome.h"

namespace tarnell::service {

struct TransformCell {
  std::uint32_t sheet = 0;  // 0-based
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::string input;  // the new formula text
  bool operator==(const TransformCell&) const = default;
};

struct TransformProbe {
  std::string key;
  std::string formula;
  bool operator==(const TransformProbe&) const = default;
};

struct TransformName {
  std::string name;
  std::string formula;
  std::optional<std::uint32_t> scope;  // sheet index; absent for a workbook name
  bool hidden = false;
  std::string comment;
  bool operator==(const TransformName&) const = default;
};

struct TransformResult {
  std::vector<std::string> sheets;
  std::vector<TransformCell> cells;
  std::vector<TransformProbe> probes;
  std::vector<TransformName> names;
  bool operator==(const TransformResult&) const = default;
};

using TransformOutcome = CallOutcome<TransformResult>;

namespace bridge {

// {"sheets":[...],"cells":[...],"probes":[...],"names":[...]} or {"error":text}.
std::string write_transform_result(const TransformOutcome& outcome);

}  // namespace bridge
}  // namespace tarnell::service
