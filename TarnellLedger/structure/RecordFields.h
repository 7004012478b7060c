#pragma once
// Reading the fields of a feature record kept as JSON (hyperlinks, rules, charts, sparklines):
// a member that is absent or null reads as absent, and a text only when it is a string.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarnell {

inline const nlohmann::json* recordMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

inline std::optional<std::string> recordText(const nlohmann::json& object, const char* key) {
  const nlohmann::json* value = recordMember(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace tarnell
