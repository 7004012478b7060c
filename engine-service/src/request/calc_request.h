#pragma once
// A decoded calculation request: the workbook snapshot every engine call except the catalog
// and the trendline fit receives. Plain data of the service layer; the model build turns it
// into the engine's own model and checks what the decoder leaves alone (cell positions, merge
// corners, sheet and name validity, table contents).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_types.h"

namespace tarnell::service {

enum class RequestCellKind : std::uint8_t {
  Input,               // a formula or any other input, interpreted as typed
  Text,                // stored as text, never interpreted
  Number,              // the number as typed
  Boolean,             // "TRUE" or "FALSE"
  Error,               // an error literal such as "#DIV/0!"
  LegacyArrayFormula,  // a formula filling a block of `width` × `height` cells
};

struct RequestCell {
  std::uint32_t row = 0;     // 1-based, not yet checked
  std::uint32_t column = 0;  // 1-based, not yet checked
  RequestCellKind kind = RequestCellKind::Input;
  std::uint32_t width = 0;   // LegacyArrayFormula only
  std::uint32_t height = 0;  // LegacyArrayFormula only
  std::string text;
  bool operator==(const RequestCell&) const = default;
};

struct RequestMerge {
  std::uint32_t first_row = 0;
  std::uint32_t first_column = 0;
  std::uint32_t width = 0;   // columns
  std::uint32_t height = 0;  // rows
  bool operator==(const RequestMerge&) const = default;
};

struct RequestSheet {
  std::string name;
  std::vector<RequestCell> cells;
  std::vector<RequestMerge> merges;
  std::vector<std::uint32_t> hidden_rows;  // each 1 to 100,000; may repeat
  bool operator==(const RequestSheet&) const = default;
};

struct RequestName {
  std::string name;
  std::string formula;                 // as stored in the workbook
  std::optional<std::uint32_t> scope;  // 0-based sheet index; absent for a workbook name
  bool hidden = false;
  std::string comment;
  bool operator==(const RequestName&) const = default;
};

struct CalcRequest {
  std::string time_zone;  // checked when the model is built
  bool date1904 = false;
  std::vector<RequestSheet> sheets;  // 1 to 100, in workbook order; the index is the sheet index
  std::vector<RequestName> names;
  std::vector<InputTable> tables;
  bool operator==(const CalcRequest&) const = default;
};

}  // namespace tarnell::service
