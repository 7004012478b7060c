/*
 * Reads the stored JSON of a record filter into plain conditions and decides whether a cell value
 * passes one of them. Reading is lenient: what has the wrong type is skipped or counts as absent,
 * and no error is raised. `columnFiltersOf` produces the conditions that `columnFilterMatches`
 * takes, which checks a value list itself and hands the criteria to `criterionMatches`. Matching
 * ignores case and works on the value's general text, except where both the value and the operand
 * are numbers.
 */
#include "filters/ColumnFilters.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "formatting/CellValueText.h"
#include "model/UnicodeText.h"
#include "model/ValueText.h"

namespace tarnell {

namespace {

using json = nlohmann::json;

std::optional<std::string> columnFilterText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Address> columnFilterAddress(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto row = value.find("row");
  const auto col = value.find("col");
  // Only JSON integers count; a row stored as 3.0 or "3" makes the whole address unreadable.
  if (row == value.end() || col == value.end() || !row->is_number_integer() || !col->is_number_integer())
    return std::nullopt;
  return Address{row->get<std::int64_t>(), col->get<std::int64_t>()};
}

// Returns -1, 0 or 1 from the byte order of the folded texts, not from a language's sorting rules.
int columnFilterCompare(const std::string& a, const std::string& b) {
  const std::string x = unicode::foldCase(a);
  const std::string y = unicode::foldCase(b);
  return x < y ? -1 : (x == y ? 0 : 1);
}

}  // namespace

std::vector<ColumnFilter> columnFiltersOf(const RecordFilter& filter) {
  std::vector<ColumnFilter> conditions;
  const json& object = filter.json();
  if (!object.is_object()) return conditions;
  const auto columns = object.find("columns");
  if (columns == object.end() || !columns->is_array()) return conditions;
  for (const json& entry : *columns) {
    if (!entry.is_object()) continue;
    const auto column = entry.find("column");
    if (column == entry.end() || !column->is_number_integer()) continue;
    ColumnFilter condition;
    condition.column = column->get<std::int64_t>();
    // A missing operation becomes empty text, not the struct's default "equal", and
    // `criterionMatches` lets nothing pass for it.
    condition.operation = columnFilterText(entry, "operation").value_or("");
    condition.operand = columnFilterText(entry, "operand").value_or("");
    // These stay optional because the presence of a second operation is what makes
    // `columnFilterMatches` look at a second criterion.
    condition.secondOperation = columnFilterText(entry, "secondOperation");
    condition.secondOperand = columnFilterText(entry, "secondOperand");
    const auto any = entry.find("any");
    condition.any = any != entry.end() && any->is_boolean() && any->get<bool>();
    const auto values = entry.find("values");
    // A stored empty array gives a list that is present but empty, which no value passes. Without
    // an array the list stays absent and the criteria decide.
    if (values != entry.end() && values->is_array()) {
      std::vector<std::string> texts;
      for (const json& text : *values)
        if (text.is_string()) texts.push_back(text.get<std::string>());
      condition.values = std::move(texts);
    }
    conditions.push_back(std::move(condition));
  }
  return conditions;
}

std::optional<MergeRange> recordFilterRange(const RecordFilter& filter) {
  const json& object = filter.json();
  // The key must be known to exist before the subscript, as a const JSON object cannot be indexed
  // with a missing key. A missing start or end reads as null below and gives no range.
  if (!object.is_object() || !object.contains("range") || !object["range"].is_object()) return std::nullopt;
  const std::optional<Address> start = columnFilterAddress(object["range"].value("start", json()));
  const std::optional<Address> end = columnFilterAddress(object["range"].value("end", json()));
  if (!start || !end) return std::nullopt;
  return MergeRange{*start, *end};
}

bool recordFilterUnsupported(const RecordFilter& filter) {
  const json& object = filter.json();
  if (!object.is_object()) return false;
  const auto flag = object.find("hasUnsupportedCriteria");
  return flag != object.end() && flag->is_boolean() && flag->get<bool>();
}

// The text tests come first and apply to numbers as well, through their general text. An empty
// operand passes "contains", "beginsWith" and "endsWith" for every value.
bool criterionMatches(const std::string& operation, const std::string& operand, const Value& value) {
  const std::string text = generalText(value);
  if (operation == "contains") return unicode::foldCase(text).find(unicode::foldCase(operand)) != std::string::npos;
  if (operation == "beginsWith") return unicode::toLower(text).starts_with(unicode::toLower(operand));
  if (operation == "endsWith") return unicode::toLower(text).ends_with(unicode::toLower(operand));
  if (operation == "blank") return text.empty();
  if (operation == "notBlank") return !text.empty();
  const auto* number = std::get_if<Value::Number>(&value.kind);
  const std::optional<double> bound = number ? doubleFromString(operand) : std::nullopt;
  // Numbers are compared as numbers only when the operand reads as one too: 10 is then greater
  // than 9, although "10" sorts before "9" as text.
  if (number && bound) {
    const double v = number->value;
    const double n = *bound;
    if (operation == "equal") return v == n;
    if (operation == "notEqual") return v != n;
    if (operation == "greaterThan") return v > n;
    if (operation == "lessThan") return v < n;
    if (operation == "greaterThanOrEqual") return v >= n;
    if (operation == "lessThanOrEqual") return v <= n;
    // One operand: "between" reads it as the upper bound from zero.
    if (operation == "between") return v >= std::min(0.0, n) && v <= std::max(0.0, n);
    // The band also works downwards: with the operand -5 it runs from -5 to 0, so -3 lies between
    // and 2 does not.
    if (operation == "notBetween") return !(v >= std::min(0.0, n) && v <= std::max(0.0, n));
    return false;
  }
  // Reached by values that are not numbers and by numbers whose operand is not one. "between" and
  // "notBetween" have no text form and end in false, like an unknown operation.
  const int order = columnFilterCompare(text, operand);
  if (operation == "equal") return order == 0;
  if (operation == "notEqual") return order != 0;
  if (operation == "greaterThan") return order > 0;
  if (operation == "lessThan") return order < 0;
  if (operation == "greaterThanOrEqual") return order >= 0;
  if (operation == "lessThanOrEqual") return order <= 0;
  return false;
}

bool columnFilterMatches(const ColumnFilter& condition, const Value& value) {
  // A value list takes precedence: when it is present, the operations and operands are not looked
  // at.
  if (condition.values) {
    const std::string text = unicode::foldCase(generalText(value));
    return std::any_of(condition.values->begin(), condition.values->end(),
                       [&](const std::string& listed) { return unicode::foldCase(listed) == text; });
  }
  const bool first = criterionMatches(condition.operation, condition.operand, value);
  if (!condition.secondOperation) return first;
  const bool second = criterionMatches(*condition.secondOperation, condition.secondOperand.value_or(""), value);
  // With "greaterThan" 5 and "lessThan" 10, the value 12 passes when `any` is set and fails when
  // both must hold.
  return condition.any ? (first || second) : (first && second);
}

}  // namespace tarnell
