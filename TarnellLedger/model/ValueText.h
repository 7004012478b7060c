#pragma once
// Values as text and truth: whole-text decimal numbers, the text of calculated values as
// CONCAT joins them, and whether every value counts as true.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Cell.h"

namespace tarnell {

// A whole-text decimal number; leading or trailing blanks, "nan", "inf" and hex are refused.
std::optional<double> doubleFromString(std::string_view text);

// True when every value counts as true (an empty list too).
bool allValuesTruthy(const std::vector<Value>& values);
// The text of each value as CONCAT joins them ("%.15g" numbers, "TRUE"/"FALSE").
std::vector<std::string> valueTexts(const std::vector<Value>& values);
std::string valueText(const Value& value);

}  // namespace tarnell
