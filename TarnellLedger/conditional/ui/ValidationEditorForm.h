#pragma once
// The validation editor: the rule at the active cell (or a new one), with "Apply", "Cancel" and
// "Remove Rule".
#include <optional>

#include <nlohmann/json.hpp>

namespace tarnell {

class ValidationEditorForm {
 public:
  // The answers given with "button" ("Apply" or "Remove Rule"), or nothing on Cancel.
  static std::optional<nlohmann::json> ask(const nlohmann::json& initial);
};

}  // namespace tarnell
