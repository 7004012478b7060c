#pragma once
// The manager's form for number, text, duplicate, unique, colour scale and data bar rules.
#include <optional>

#include <nlohmann/json.hpp>

namespace tarnell {

class ConditionalBasicForm {
 public:
  // Shows the form with the answers it starts with; the answers given, or nothing on Cancel.
  static std::optional<nlohmann::json> ask(const nlohmann::json& initial, bool existing);
};

}  // namespace tarnell
