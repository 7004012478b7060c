#pragma once
// The calculation result: every formula cell of the workbook with its calculated value, and
// the warnings of the model build; written as compact JSON field by field.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/json_text.h"
#include "result/outcome.h"

namespace tarnell::service {

enum class OutputKind : std::uint8_t { Blank, Number, Text, Bool, Error };

// The cause of an error value that a call of a function the engine does not have gave (#NAME?,
// as a name that is not defined gives too), and every error passed on from it.
inline constexpr std::string_view kUnknownFunctionCause = "unknown_function";

struct OutputAnchor {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool operator==(const OutputAnchor&) const = default;
};

struct OutputCell {
  std::uint32_t sheet = 0;  // 0-based sheet index of the request
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  OutputKind kind = OutputKind::Blank;
  double number = 0;      // Number
  bool boolean = false;   // Bool
  std::string text;       // Text: the text; Error: the error literal, such as "#DIV/0!"
  std::optional<OutputAnchor> anchor;  // the array the cell belongs to, if any
  std::uint32_t width = 0;             // an array anchor's size; 0 for every other cell
  std::uint32_t height = 0;
  bool dynamic = false;
  std::string message;  // the engine's message for an error value, else ""
  // Why an error value arose, where its kind alone does not tell (kUnknownFunctionCause); else
  // "", and the cell's object then has no "cause".
  std::string_view cause;
  bool operator==(const OutputCell&) const = default;
};

struct CalcOutput {
  std::vector<OutputCell> cells;      // sheet, then row, then column
  std::vector<std::string> warnings;  // in the order they arose
  bool operator==(const CalcOutput&) const = default;
};

using CalcOutcome = CallOutcome<CalcOutput>;

namespace bridge {

// {"cells":[...],"warnings":[...]} or {"error":text}. A number that is not finite is never
// written as a number: such a cell is reported as the error "#NUM!".
std::string write_calc_result(const CalcOutcome& outcome);
// The same text in a buffer of the C allocator, handed out by the exported call as it stands.
json::MallocText write_calc_text(const CalcOutcome& outcome);
// The same with `trail`, one or more fields each after a comma, written last in the object of
// a result (an error is written as ever).
json::MallocText write_calc_text(const CalcOutcome& outcome, std::string_view trail);

}  // namespace bridge
}  // namespace tarnell::service
