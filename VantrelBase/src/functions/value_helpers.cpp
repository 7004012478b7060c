#include "functions/value_helpers.h"

#include <algorithm>
#include <cmath>

#include "model/model.h"
#include "number_format/parse_number.h"

namespace vantrel {

std::vector<CalcValue> area_first_row_values(Model& model, const CalcValue& area, CellReferenceIndex cell) {
  std::int64_t count = 0;
  if (const auto* array = area.get_if<CalcValue::Array>()) count = array->rows.empty() ? 0 : static_cast<std::int64_t>(array->rows.front().size());
  if (const auto* range = area.get_if<CalcValue::Range>()) count = std::max<std::int64_t>(0, std::int64_t{range->right.column} - range->left.column + 1);
  std::vector<CalcValue> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) out.push_back(model.evaluate_at_offset(area, 0, static_cast<std::int32_t>(i), cell));
  return out;
}

std::vector<bool> array_row_truth_flags(const std::vector<ArrayElement>& elements) {
  std::vector<bool> flags;
  flags.reserve(elements.size());
  for (const ArrayElement& element : elements) {
    if (element.is_boolean()) flags.push_back(std::get<bool>(element.data));
    else if (element.is_number()) flags.push_back(std::get<double>(element.data) != 0);  // NaN is true
    else flags.push_back(false);
  }
  return flags;
}

bool is_error_literal(std::string_view text) {
  for (int k = 0; k < kErrorKindCount; ++k)
    if (text == english_error_text(static_cast<ErrorKind>(k))) return true;
  return false;
}

int parse_true_false(std::string_view text) {
  if (text == "true") return 1;
  if (text == "false") return 0;
  return 2;
}

std::optional<double> criterion_date_value(std::string_view text, const Locale& locale) {
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
  if (std::optional<double> number = parse_finite_f64(text)) return std::nullopt;
  Result<number_format::DateReading> date = number_format::parse_text_to_date(text, locale);
  if (!date) return std::nullopt;
  return static_cast<double>(date->serial);
}

std::int64_t gcd_i64(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    const std::int64_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

char32_t upper_ascii_char(char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }

void retain_not_nan(std::vector<double>& numbers) {
  numbers.erase(std::remove_if(numbers.begin(), numbers.end(), [](double x) { return std::isnan(x); }), numbers.end());
}

bool cell_index_slice_contains(CellReferenceIndex cell, const std::vector<CellReferenceIndex>& list) {
  return std::find(list.begin(), list.end(), cell) != list.end();
}

std::optional<CellReferenceIndex> find_first_listed_cell(const std::vector<CellReferenceIndex>& cells,
                                                         const std::vector<CellReferenceIndex>& list) {
  for (const CellReferenceIndex& c : cells)
    if (cell_index_slice_contains(c, list)) return c;
  return std::nullopt;
}

std::optional<CellReferenceIndex> find_first_spilled_value(
    const std::vector<std::pair<CellReferenceIndex, StoredCell>>& records) {
  for (const auto& [cell, stored] : records)
    if (stored.is<StoredCell::SpilledValue>()) return cell;
  return std::nullopt;
}

bool range_excludes_cell(const std::optional<std::vector<CellReferenceIndex>>& current,
                         const std::vector<CellReferenceIndex>& anchors,
                         const std::pair<CellReferenceIndex, StoredCell>& record) {
  if (current && cell_index_slice_contains(record.first, *current)) return false;
  if (const auto* spilled = record.second.get_if<StoredCell::SpilledValue>()) {
    const CellReferenceIndex anchor{record.first.sheet, spilled->anchor_column, spilled->anchor_row};
    if (cell_index_slice_contains(anchor, anchors)) return false;
  }
  return true;
}

}  // namespace vantrel
