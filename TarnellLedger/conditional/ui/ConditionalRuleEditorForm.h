#pragma once
// The rule editor for formula ("expression"), top and bottom ("top10") and icon set ("iconSet")
// rules.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarnell {

class ConditionalRuleEditorForm {
 public:
  // Shows the form with the answers it starts with; the answers given, or nothing on Cancel.
  static std::optional<nlohmann::json> ask(const nlohmann::json& initial, std::string_view kind, bool existing);
};

}  // namespace tarnell
