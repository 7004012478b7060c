#pragma once
// The conditional formatting manager's chooser: a pop-up of four entries for new rules and one
// per rule of the sheet by priority, with "Continue", "Cancel" and "Delete Rule".
#include <optional>
#include <string>
#include <vector>

namespace tarnell {

class ConditionalRuleChooser {
 public:
  enum class Button { proceed, remove };
  struct Answer {
    Button button;
    int entry;  // 0 to 3: the new-rule entries; 4 and on: the rules in the order given
  };
  static constexpr int kFixedEntries = 4;

  // `ruleEntries`: each rule's line; `selected`: the entry chosen at first.
  static std::optional<Answer> ask(const std::vector<std::string>& ruleEntries, int selected);
};

}  // namespace tarnell
