#pragma once
// What the filter checklist shows and which values are checked: the distinct values, the rows
// displayed (narrowed by a search text) and the checked values, kept for values not displayed.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnell {

class FilterChecklistState {
 public:
  // Without checked texts every value starts checked; otherwise each value equal to one of
  // them ignoring case. `labels` are display texts by value (date columns).
  FilterChecklistState(std::vector<std::string> values, const std::optional<std::vector<std::string>>& checked,
                       std::map<std::string, std::string> labels);

  const std::vector<std::string>& values() const { return values_; }
  // The displayed rows: indices into values(), ascending.
  const std::vector<std::size_t>& indices() const { return indices_; }
  bool isChecked(std::size_t index) const { return chosen_.count(index) > 0; }
  void setChecked(std::size_t index, bool checked);

  // "(Blanks)" for the empty text, else its label, else its first 1,000 characters.
  std::string displayText(std::size_t index) const;
  // Shows the values whose label (or text) contains the search text ignoring case; all for
  // the empty text. Checks are kept.
  void search(const std::string& text);
  // Checks or unchecks every displayed value.
  void selectDisplayed(bool checked);
  // The checked values, in list order.
  std::vector<std::string> chosenValues() const;

 private:
  std::vector<std::string> values_;
  std::map<std::string, std::string> labels_;
  std::vector<std::size_t> indices_;
  std::set<std::size_t> chosen_;
};

}  // namespace tarnell
