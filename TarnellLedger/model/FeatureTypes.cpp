#include "model/FeatureTypes.h"

#include "model/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace tarnell {

PreservedRecord::PreservedRecord() : value_(std::make_shared<const nlohmann::json>(nlohmann::json::object())) {}

PreservedRecord::PreservedRecord(nlohmann::json value)
    : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

bool operator==(const PreservedRecord& a, const PreservedRecord& b) {
  return a.value_ == b.value_ || *a.value_ == *b.value_;
}

std::optional<MergeRange> pivotOutput(const WorkbookPivot& pivot) {
  const nlohmann::json& json = pivot.json();
  if (!json.is_object()) return std::nullopt;
  auto found = json.find("output");
  if (found == json.end() || !found->is_object()) return std::nullopt;
  auto coordinate = [](const nlohmann::json& address, const char* key) -> std::optional<std::int64_t> {
    if (!address.is_object()) return std::nullopt;
    auto value = address.find(key);
    if (value == address.end() || !value->is_number_integer()) return std::nullopt;
    return value->get<std::int64_t>();
  };
  auto start = found->find("start");
  auto end = found->find("end");
  if (start == found->end() || end == found->end()) return std::nullopt;
  auto sr = coordinate(*start, "row"), sc = coordinate(*start, "col");
  auto er = coordinate(*end, "row"), ec = coordinate(*end, "col");
  if (!sr || !sc || !er || !ec) return std::nullopt;
  return MergeRange{{*sr, *sc}, {*er, *ec}};
}

bool boolAttribute(const std::map<std::string, std::string>& attributes, const std::string& key, bool fallback) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return fallback;
  return found->second == "1" || unicode::toLower(found->second) == "true";
}

}  // namespace tarnell
