/*
 * Builds and compares records kept as shared JSON, and reads yes-or-no values from attribute maps.
 */
#include "model/FeatureTypes.h"

#include "model/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace tarnell {

// An empty object, not a null pointer, lets json() dereference a default record.
PreservedRecord::PreservedRecord() : value_(std::make_shared<const nlohmann::json>(nlohmann::json::object())) {}

PreservedRecord::PreservedRecord(nlohmann::json value)
    : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

bool operator==(const PreservedRecord& a, const PreservedRecord& b) {
  // Copies share a pointer, which spares them the deep comparison.
  return a.value_ == b.value_ || *a.value_ == *b.value_;
}

bool boolAttribute(const std::map<std::string, std::string>& attributes, const std::string& key, bool fallback) {
  auto found = attributes.find(key);
  if (found == attributes.end()) return fallback;
  return found->second == "1" || unicode::toLower(found->second) == "true";
}

}  // namespace tarnell
