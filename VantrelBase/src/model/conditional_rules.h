#pragma once
// Conditional-format rules as a worksheet holds them, and what their evaluation records per
// cell. Models built from a calculation request carry no rules; a model that holds some gets
// them evaluated after every whole-workbook recalculation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct RuleColor {
  enum class Kind : std::uint8_t { Rgb, Theme, Automatic };
  Kind kind = Kind::Automatic;
  std::string rgb;           // Rgb: used as given, normally "#" and six hexadecimal digits
  std::uint32_t theme = 0;   // Theme: index into the theme's colours
  double tint = 0;           // Theme: -1..1
  bool operator==(const RuleColor&) const = default;
};

struct RuleThreshold {
  enum class Kind : std::uint8_t { Min, Max, Number, Percent, Percentile, Formula };
  Kind kind = Kind::Min;
  double value = 0;     // Number, Percent, Percentile
  std::string formula;  // Formula
  bool operator==(const RuleThreshold&) const = default;
};

enum class ConditionalRuleKind : std::uint8_t {
  ColorScale,
  CellValue,
  ExpressionRule,
  Text,
  TimePeriod,
  Duplicates,
  Unique,
  Blanks,
  NonBlanks,
  Errors,
  NonErrors,
  AboveAverage,
  BelowAverage,
  Top,
  Bottom,
  DataBar,
  ThresholdColors,
  IconSet,
};

// One item of a colour scale, threshold-colour list or icon set.
struct RuleStop {
  RuleColor color;
  RuleThreshold threshold;
  bool inclusive = false;
  std::uint8_t flag = 0;  // ThresholdColors: the item's flag
  bool operator==(const RuleStop&) const = default;
};

// A rule: the cells it covers, its kind and the fields that kind uses (the others stay at
// their defaults). Formula texts live in `formula1`, `formula2` and in Formula thresholds.
struct ConditionalFormatRule {
  std::string sqref;  // A1 ranges separated by white space
  ConditionalRuleKind kind = ConditionalRuleKind::ExpressionRule;
  std::uint32_t priority = 0;
  std::int32_t format_id = 0;
  bool exclusive = false;
  std::uint8_t op = 0;                  // CellValue: operator; Text: operator; TimePeriod: period
  std::optional<std::string> formula1;  // CellValue: first formula; ExpressionRule: the formula
  std::optional<std::string> formula2;  // CellValue: second formula
  std::string text;                     // Text: the rule's text
  std::optional<std::string> date1, date2;  // TimePeriod: the two date texts
  std::uint32_t rank = 0;               // Top, Bottom
  bool percent = false;                 // Top, Bottom
  std::vector<RuleStop> stops;          // ColorScale, ThresholdColors, IconSet
  RuleColor color, alternate_color;     // DataBar (both), IconSet (color)
  std::optional<RuleThreshold> minimum, maximum;  // DataBar
  std::uint8_t flag1 = 0, flag2 = 0;    // DataBar, IconSet: flags; ThresholdColors: flag1
  bool operator==(const ConditionalFormatRule&) const = default;
};

// What applies to one cell.
struct ConditionalResult {
  enum class Kind : std::uint8_t { Format, Fill, DataBar, ThresholdColor, IconSet };
  Kind kind = Kind::Format;
  std::int32_t format_id = 0;     // Format
  std::string fill;               // Fill
  RuleColor color, alternate;     // DataBar, ThresholdColor, IconSet
  double bar_fill = 0, axis = 0;  // DataBar
  std::uint32_t met = 0, total = 0;  // IconSet
  std::uint8_t flag1 = 0, flag2 = 0;
  bool operator==(const ConditionalResult&) const = default;
};

}  // namespace vantrel
