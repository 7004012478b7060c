#pragma once
// What a validation rule allows: its fields read from the sheet's record, whether the
// application evaluates it, the permitted texts of a list rule and the verdict on a typed entry.
// Pure functions, callable from any thread (the cell check runs on the main thread, change
// sets of data tools in background jobs).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/CalculationResults.h"
#include "commands/CellChanges.h"
#include "model/Address.h"
#include "model/FeatureTypes.h"
#include "model/ValidationRecord.h"
#include "model/Workbook.h"

namespace tarnell {

// A list source is read up to this many cells; a larger one cannot be checked.
inline constexpr std::int64_t kValidationListCellLimit = 100'000;

// The length of a text in UTF-16 code units, as text lengths and list sources are measured.
std::size_t validationTextUnits(std::string_view text);

// "list", "whole", "decimal" and "textLength" with bounds the checks can read.
bool validationIsSupported(const ValidationFields& rule);

// A list rule's permitted texts: a quoted literal, a range on the rule's sheet or another, a
// defined name of a range, or a table column ("Table1[Name]", directly or through a name).
// None when the source cannot be read (no such sheet, name, table or column, or more than
// kValidationListCellLimit cells).
std::optional<std::vector<std::string>> validationListChoices(const ValidationFields& rule, const Workbook& book,
                                                              const Sheet& sheet, const CalculationSnapshot* snapshot);

enum class ValidationVerdict { accepted, refused, noVerdict };

// The verdict on a typed entry. A list that cannot be read refuses: a rule the user set must
// not let every entry through because its list moved.
ValidationVerdict validationAccepts(const ValidationFields& rule, std::string_view entry, const Workbook& book,
                                    const Sheet& sheet, const CalculationSnapshot* snapshot);

// The judge the cell checks ask. A list's choices are read once while the same stored cells
// stand (so a paste of many cells into one validated range reads its list once).
ValidationJudge validationRuleJudge();

}  // namespace tarnell
