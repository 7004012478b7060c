/*
 * Keeps a filter chooser's state as indices into one item list: make fills it from a stored
 * filter, toggle, chooseAll and find change it, and filter turns the checks back into a
 * PivotFilter for applyPivotFilter to store. The indices hold only while `items` stays unchanged
 * after make.
 */
#include "pivot/PivotItemChoice.h"

#include <algorithm>

#include "model/UnicodeText.h"

namespace tarnell {

PivotItemChoice PivotItemChoice::make(std::vector<PivotAtom> items, const std::optional<std::vector<PivotAtom>>& allowed,
                                      std::optional<bool> all) {
  PivotItemChoice choice;
  choice.items = std::move(items);
  for (std::size_t i = 0; i < choice.items.size(); ++i) choice.visible.push_back(i);
  choice.all = !allowed || all.value_or(false);
  if (choice.all) {
    choice.selected.insert(choice.visible.begin(), choice.visible.end());
    return choice;
  }
  PivotKeySet keys;
  for (const PivotAtom& atom : *allowed) keys.insert(pivotItemKey(atom));
  for (std::size_t i = 0; i < choice.items.size(); ++i) {
    // A stored item without a match here gets no index, so it is gone from the filter built
    // afterwards.
    if (keys.count(pivotItemKey(choice.items[i])) != 0) choice.selected.insert(i);
  }
  return choice;
}

void PivotItemChoice::toggle(std::size_t index, bool on) {
  if (on) selected.insert(index);
  else selected.erase(index);
  // Checking the last unchecked item does not turn the switch back on; only chooseAll does.
  all = false;
}

void PivotItemChoice::chooseAll(bool on) {
  all = on;
  if (!on) return;
  // Runs over all items, not just the visible ones, so items hidden by a search are checked too.
  for (std::size_t i = 0; i < items.size(); ++i) selected.insert(i);
}

void PivotItemChoice::find(const std::string& text) {
  visible.clear();
  const std::string folded = unicode::foldCase(text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (text.empty() || unicode::foldCase(pivotAtomText(items[i])).find(folded) != std::string::npos) visible.push_back(i);
  }
}

PivotFilter PivotItemChoice::filter(std::int64_t field) const {
  PivotFilter filter;
  filter.field = field;
  // The set runs in ascending order, which gives item order whatever the order of the clicks.
  for (std::size_t index : selected) filter.allowed.push_back(items[index]);
  if (all) filter.all = true;
  return filter;
}

std::vector<PivotFilter> removePivotFilter(std::vector<PivotFilter> filters, std::int64_t field) {
  std::erase_if(filters, [field](const PivotFilter& filter) { return filter.field == field; });
  return filters;
}

std::vector<PivotFilter> applyPivotFilter(std::vector<PivotFilter> filters, PivotFilter filter) {
  filters = removePivotFilter(std::move(filters), filter.field);
  filters.push_back(std::move(filter));
  return filters;
}

}  // namespace tarnell
