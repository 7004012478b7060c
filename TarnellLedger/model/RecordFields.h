#pragma once
// Reading the fields of a feature record kept as JSON (hyperlinks, rules, charts, sparklines):
// a member that is absent or null reads as absent, and a text only when it is a string.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/Address.h"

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

// An address kept as {"row", "col"} (0-based), when both are whole numbers.
inline std::optional<Address> recordAddress(const nlohmann::json& value) {
  const nlohmann::json* row = recordMember(value, "row");
  const nlohmann::json* col = recordMember(value, "col");
  if (!row || !col || !row->is_number_integer() || !col->is_number_integer()) return std::nullopt;
  return Address{row->get<std::int64_t>(), col->get<std::int64_t>()};
}

inline nlohmann::json addressRecord(const Address& address) {
  return nlohmann::json{{"row", address.row}, {"col", address.col}};
}

}  // namespace tarnell
