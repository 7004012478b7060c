/*
 * Keeps a fixed list of values and two collections of positions in it: those the current search
 * shows, and those that are ticked. A search replaces only the first, so ticks on values out of
 * view survive it. A value's label stands in for it when searching, while chosenValues() returns
 * the values themselves.
 */
#include "tables/FilterChecklistState.h"

#include "model/UnicodeText.h"

namespace tarnell {

FilterChecklistState::FilterChecklistState(std::vector<std::string> values,
                                           const std::optional<std::vector<std::string>>& checked,
                                           std::map<std::string, std::string> labels)
    : values_(std::move(values)), labels_(std::move(labels)) {
  std::set<std::string> wanted;
  if (checked)
    for (const std::string& text : *checked) wanted.insert(unicode::foldCase(text));
  for (std::size_t i = 0; i < values_.size(); ++i) {
    indices_.push_back(i);
    // With no checked list every value starts ticked, whereas an empty list ticks none. Both sides
    // are case-folded, so "ABC" ticks "abc".
    if (!checked || wanted.count(unicode::foldCase(values_[i]))) chosen_.insert(i);
  }
}

void FilterChecklistState::setChecked(std::size_t index, bool checked) {
  if (index >= values_.size()) return;
  if (checked)
    chosen_.insert(index);
  else
    chosen_.erase(index);
}

std::string FilterChecklistState::displayText(std::size_t index) const {
  if (index >= values_.size()) return {};
  const std::string& value = values_[index];
  if (value.empty()) return "(Blanks)";
  if (const auto label = labels_.find(value); label != labels_.end()) return label->second;
  const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(value);
  if (bounds.size() <= 1001) return value;
  // Cutting at a grapheme boundary keeps a visible character from being split; bounds[1000] serves
  // as the byte length to keep.
  return value.substr(0, bounds[1000]);
}

void FilterChecklistState::search(const std::string& text) {
  indices_.clear();
  const std::string wanted = unicode::foldCase(text);
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (text.empty()) {
      indices_.push_back(i);
      continue;
    }
    const auto label = labels_.find(values_[i]);
    const std::string& shown = label != labels_.end() ? label->second : values_[i];
    // A value with no text to show is listed only while the search is empty.
    if (!shown.empty() && unicode::foldCase(shown).find(wanted) != std::string::npos) indices_.push_back(i);
  }
}

void FilterChecklistState::selectDisplayed(bool checked) {
  // setChecked leaves indices_ alone, so looping over it here is sound.
  for (std::size_t index : indices_) setChecked(index, checked);
}

std::vector<std::string> FilterChecklistState::chosenValues() const {
  std::vector<std::string> chosen;
  for (std::size_t index : chosen_) chosen.push_back(values_[index]);
  return chosen;
}

}  // namespace tarnell
