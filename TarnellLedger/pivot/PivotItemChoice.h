#pragma once
// The filter item chooser as values: which items of a field start checked for a stored
// filter, what the search shows, what checking, unchecking and the "all items" switch do, and
// the filter that "Apply" stores in the editor's list.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/PivotModel.h"

namespace tarnell {

struct PivotItemChoice {
  std::vector<PivotAtom> items;  // the field's shared items, in cache order
  std::set<std::size_t> selected;
  std::vector<std::size_t> visible;  // in item order
  bool all = true;

  // Every item shown; checked: all of them without a stored filter or with its `all`, else the
  // items whose keys match an allowed item (a stored item the source lost is not checked).
  static PivotItemChoice make(std::vector<PivotAtom> items, const std::optional<std::vector<PivotAtom>>& allowed,
                              std::optional<bool> all);

  // Checking or unchecking an item turns the "all items" switch off.
  void toggle(std::size_t index, bool on);
  // Turning the switch on checks every item; turning it off leaves the checks as they are.
  void chooseAll(bool on);
  // The items whose text holds the search text without regard to case; every item for an
  // empty search. The checks stay as they are.
  void find(const std::string& text);

  // The filter "Apply" stores: the checked items in item order, and `all` when the switch is on.
  PivotFilter filter(std::int64_t field) const;
};

// The editor's filters after "Apply": the field's entries removed (others keep their order)
// and the new filter appended.
std::vector<PivotFilter> applyPivotFilter(std::vector<PivotFilter> filters, PivotFilter filter);
// After "Remove Filter": the field's entries removed.
std::vector<PivotFilter> removePivotFilter(std::vector<PivotFilter> filters, std::int64_t field);

}  // namespace tarnell
