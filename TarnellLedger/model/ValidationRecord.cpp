/*
 * Translates a validation rule between its stored JSON record and the plain ValidationFields
 * struct, in both directions. Reading looks up each key by hand and checks its type, so a missing
 * or mistyped value falls back to a default or stays absent instead of failing. Writing builds a
 * new object from the fields alone, so keys that have no field are not carried over.
 */
#include "model/ValidationRecord.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace tarnell {

namespace {

using json = nlohmann::json;

// Missing, null and mistyped values all give nullopt, so the caller picks the fallback: {"first":
// 5} reads as no text, and first becomes "".
std::optional<std::string> validationTextField(const json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> validationFlagField(const json& record, const char* key) {
  const auto found = record.find(key);
  if (found == record.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

// A range written as {"start": {row, col}, "end": {row, col}} or as A1 text ("B2:C9", "B2").
std::optional<MergeRange> validationRangeOf(const json& value) {
  // Text is tried as a range first and as one address second, so a lone "B2" gives a range that
  // starts and ends at the same cell.
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (const auto corners = parseRange(text)) return MergeRange{corners->first, corners->second};
    if (const auto one = parseAddress(text)) return MergeRange{*one, *one};
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  const auto addressOf = [](const json& item) -> std::optional<Address> {
    if (!item.is_object()) return std::nullopt;
    const auto row = item.find("row");
    const auto col = item.find("col");
    // Only JSON integers count: 3 is accepted, while 3.0 or "3" makes the corner, and with it the
    // whole range, unreadable.
    if (row == item.end() || col == item.end() || !row->is_number_integer() || !col->is_number_integer()) return std::nullopt;
    return Address{row->get<std::int64_t>(), col->get<std::int64_t>()};
  };
  const auto start = value.find("start");
  const auto end = value.find("end");
  if (start == value.end() || end == value.end()) return std::nullopt;
  const std::optional<Address> a = addressOf(*start);
  const std::optional<Address> b = addressOf(*end);
  if (!a || !b) return std::nullopt;
  return MergeRange{*a, *b};
}

}  // namespace

ValidationFields validationFields(const ValidationRule& record) {
  ValidationFields fields;
  const json& value = record.json();
  if (!value.is_object()) return fields;
  fields.id = validationTextField(value, "id").value_or("");
  // A range that cannot be read is skipped and the others stay in order, so ["B2", 7] gives one
  // range.
  if (const auto ranges = value.find("ranges"); ranges != value.end() && ranges->is_array())
    for (const json& range : *ranges)
      if (const std::optional<MergeRange> parsed = validationRangeOf(range)) fields.ranges.push_back(*parsed);
  fields.kind = validationTextField(value, "kind").value_or("none");
  fields.comparison = validationTextField(value, "comparison").value_or("between");
  fields.first = validationTextField(value, "first").value_or("");
  fields.second = validationTextField(value, "second").value_or("");
  fields.allowBlank = validationFlagField(value, "allowBlank").value_or(false);
  fields.prompt = validationTextField(value, "prompt");
  fields.message = validationTextField(value, "message");
  fields.enforce = validationFlagField(value, "enforce").value_or(false);
  if (const auto index = value.find("sourceIndex"); index != value.end() && index->is_number_integer())
    fields.sourceIndex = index->get<std::int64_t>();
  fields.portableXML = validationTextField(value, "portableXML");
  return fields;
}

ValidationRule validationRecord(const ValidationFields& fields) {
  // Made an array up front: a default json is null, so a rule without ranges would otherwise store
  // null instead of [].
  json ranges = json::array();
  for (const MergeRange& range : fields.ranges)
    ranges.push_back({{"start", {{"row", range.start.row}, {"col", range.start.col}}},
                      {"end", {{"row", range.end.row}, {"col", range.end.col}}}});
  json value = {{"id", fields.id},         {"ranges", ranges},         {"kind", fields.kind},
                {"comparison", fields.comparison}, {"first", fields.first}, {"second", fields.second},
                {"allowBlank", fields.allowBlank}, {"enforce", fields.enforce}};
  // Optional fields are written only when set, so an absent prompt is still absent when read back,
  // while an empty one stays "".
  if (fields.prompt) value["prompt"] = *fields.prompt;
  if (fields.message) value["message"] = *fields.message;
  if (fields.sourceIndex) value["sourceIndex"] = *fields.sourceIndex;
  if (fields.portableXML) value["portableXML"] = *fields.portableXML;
  return ValidationRule(std::move(value));
}

}  // namespace tarnell
