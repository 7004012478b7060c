/*
 * Reads calculated values as text and as true or false. Both readings test the kinds in turn, and
 * a value that matches none gives "" and counts as false.
 */
#include "model/ValueText.h"

#include <cmath>

#include "common/number_text.h"

namespace tarnell {

std::optional<double> doubleFromString(std::string_view text) { return number_text::parse_decimal(text); }

bool allValuesTruthy(const std::vector<Value>& values) {
  for (const Value& value : values) {
    bool truthy = false;
    if (auto n = std::get_if<Value::Number>(&value.kind)) {
      truthy = n->value != 0;
    } else if (auto t = std::get_if<Value::Text>(&value.kind)) {
      // Text that parses as a number is judged by that number, so "0" counts as false; other text,
      // such as "abc", counts as true unless empty.
      if (std::optional<double> number = doubleFromString(t->value)) {
        truthy = *number != 0;
      } else {
        truthy = !t->value.empty();
      }
    } else if (auto b = std::get_if<Value::Bool>(&value.kind)) {
      truthy = b->value;
    } else if (auto e = std::get_if<Value::Error>(&value.kind)) {
      truthy = !e->code.empty();
    }
    if (!truthy) return false;
  }
  return true;
}

std::string valueText(const Value& value) {
  if (auto n = std::get_if<Value::Number>(&value.kind)) {
    // Infinity and NaN have no number text, so they read as an error code.
    if (!std::isfinite(n->value)) return "#NUM!";
    // Catches -0.0 too, which equals 0 but would format as "-0".
    if (n->value == 0) return "0";
    return number_text::general(n->value, 15);
  }
  if (auto t = std::get_if<Value::Text>(&value.kind)) return t->value;
  if (auto b = std::get_if<Value::Bool>(&value.kind)) return b->value ? "TRUE" : "FALSE";
  if (auto e = std::get_if<Value::Error>(&value.kind)) return e->code;
  return "";
}

std::vector<std::string> valueTexts(const std::vector<Value>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const Value& v : values) out.push_back(valueText(v));
  return out;
}

}  // namespace tarnell
