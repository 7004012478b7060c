#pragma once
// What the engine reports about a cell and a formula: the plain value of a stored cell, and
// the rectangles a formula reads with the steps of its evaluation.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantrel {

// The plain value of a stored cell as the engine reports it: never an error value (errors
// read as their text).
struct CellValue {
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  // Empty, Number, Boolean, Text, in this order.
  std::variant<Empty, double, bool, std::string> data;
  bool operator==(const CellValue&) const = default;
};

// Cell type codes.
inline constexpr std::uint8_t kCellTypeNumber = 1;
inline constexpr std::uint8_t kCellTypeText = 2;
inline constexpr std::uint8_t kCellTypeBoolean = 4;
inline constexpr std::uint8_t kCellTypeError = 16;

struct InspectedReference {
  std::uint32_t sheet = 0;
  std::int32_t row = 0, column = 0, end_row = 0, end_column = 0;
  bool operator==(const InspectedReference&) const = default;
};

struct InspectionStep {
  std::string formula;
  std::string value;
  std::string kind;  // "text", "number", "bool", "error", "range", "blank", "array", "lambda"
  bool operator==(const InspectionStep&) const = default;
};

struct FormulaInspection {
  std::vector<InspectedReference> references;  // at most 2,048, without duplicates
  std::vector<InspectionStep> steps;           // at most 256, the whole formula last
  bool truncated = false;
};

}  // namespace vantrel
