#pragma once
// The JSON commands of the engine calls and the table list of the calculation request, as
// read by the strict readers of command_readers.h.
//
// Integer fields: a non-negative field (std::uint32_t) takes 0 to 4,294,967,295; a signed
// field (std::int64_t) takes a 32-bit value, -2,147,483,648 to 2,147,483,647, stored wide so
// that the sum or difference of two fields never overflows. A value outside its range
// refuses the command. The work that uses a field checks its own range (rows 1 to 100,000,
// columns 1 to 16,384, existing sheets) and answers with its own message.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarnell::service {

// A cell of the request: 0-based sheet index, 1-based row and column.
struct Coordinate {
  std::uint32_t sheet = 0;
  std::int64_t row = 0;
  std::int64_t column = 0;
  bool operator==(const Coordinate&) const = default;
};

struct AuditCommand {
  std::uint32_t sheet = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  std::string kind;  // "precedents", "dependents" or "evaluate"; others are refused by the audit
  bool operator==(const AuditCommand&) const = default;
};

struct GoalSeekCommand {
  Coordinate target;
  Coordinate changing;
  double goal = 0;
  double tolerance = 0;
  double lower = 0;
  double upper = 0;
  bool operator==(const GoalSeekCommand&) const = default;
};

struct SensitivityCommand {
  Coordinate target;
  Coordinate changing;
  std::vector<double> values;
  std::optional<Coordinate> second;
  std::optional<std::vector<double>> second_values;
  bool operator==(const SensitivityCommand&) const = default;
};

// The what-if command, tagged by its "kind".
using Command = std::variant<GoalSeekCommand, SensitivityCommand>;

struct ConditionalProbe {
  std::string id;
  std::uint32_t sheet = 0;
  std::int64_t origin_row = 0;
  std::int64_t origin_column = 0;
  std::string formula;
  std::vector<std::pair<std::int64_t, std::int64_t>> cells;  // (row, column)
  bool operator==(const ConditionalProbe&) const = default;
};

// A formula text the application keeps outside cells (a chart series, a rule, a name), with
// its cell before and after the edit, so that a transform rewrites it as it rewrites cells.
struct FormulaProbe {
  std::string key;
  std::string formula;
  std::uint32_t sheet = 0;
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t new_row = 0;
  std::int64_t new_column = 0;
  std::optional<std::uint32_t> new_sheet;  // cell moves only; absent: the probe's own sheet
  // A defined name's text: its relative parts are offsets from the cell that uses it, so only
  // its absolute parts follow the edit.
  bool relative_fixed = false;
  bool operator==(const FormulaProbe&) const = default;
};

// Where a probe stands for one later line edit: its cell before and after that edit.
struct StepProbe {
  std::string key;
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t new_row = 0;
  std::int64_t new_column = 0;
  bool operator==(const StepProbe&) const = default;
};

// A further row or column edit of the same sheet, applied after the ones before it. A probe
// listed in `probes` is rewritten between the cells given; one named in `dropped` is no longer
// rewritten (its object is gone); any other keeps its cell (the new cell of the edit before).
struct ReferenceStep {
  std::string action;  // "insert_rows", "delete_rows", "insert_columns", "delete_columns"
  std::int64_t at = 0;
  std::int64_t count = 0;
  std::vector<StepProbe> probes;
  std::vector<std::string> dropped;
  bool operator==(const ReferenceStep&) const = default;
};

struct ReferenceOperation {
  std::string action;
  std::uint32_t sheet = 0;
  std::int64_t at = 0;
  std::int64_t count = 0;
  std::string name;
  std::vector<FormulaProbe> probes;
  std::vector<ReferenceStep> then;  // further line edits of the same sheet, in order
  bool operator==(const ReferenceOperation&) const = default;
};

struct GeometryOperation {
  std::string action;  // "insert_down", "delete_up", "insert_right", "delete_left", "move_cells"
  std::uint32_t sheet = 0;
  std::int64_t row = 0;
  std::int64_t column = 0;
  std::int64_t height = 0;
  std::int64_t width = 0;
  std::optional<std::uint32_t> target_sheet;  // absent: the same sheet
  std::int64_t target_row = 0;
  std::int64_t target_column = 0;
  std::vector<FormulaProbe> probes;
  bool operator==(const GeometryOperation&) const = default;
};

// One table of the request's table list.
struct InputTable {
  std::string name;
  std::string sheet;      // name of the sheet holding the table
  std::string reference;  // A1 range
  std::uint32_t headers = 0;
  std::uint32_t totals = 0;
  std::vector<std::string> columns;
  bool filtered = false;
  bool operator==(const InputTable&) const = default;
};

}  // namespace tarnell::service
