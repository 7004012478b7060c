#pragma once
// Small pure helpers with which the package writer decides what to rewrite.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

namespace tarnell {

// True when every string of `list` is in `set` (an empty list: true). Used to check that a
// collection is wholly modelled before it is replaced.
template <typename StringList, typename StringSet>
bool stringSetContainsAll(const StringList& list, const StringSet& set) {
  for (const auto& text : list)
    if (set.find(text) == set.end()) return false;
  return true;
}

// Inserts every string of `list` into `set`.
template <typename StringList, typename StringSet>
void insertStrings(const StringList& list, StringSet& set) {
  for (const auto& text : list) set.insert(text);
}

// The name an element is matched by: its local name (after the prefix), or its qualified name
// when it has no local name, or "" when it has neither.
std::string_view elementMatchName(pugi::xml_node element);

// The first element of `elements`, in list order, whose match name is one of `names`; a null
// node when none matches.
pugi::xml_node firstElementNamedInList(std::span<const pugi::xml_node> elements, std::span<const std::string_view> names);
pugi::xml_node firstElementNamedInList(std::span<const pugi::xml_node> elements,
                                       std::initializer_list<std::string_view> names);

// Appends to `destination` a deep copy of the node at `index` of `nodes` when the index is given,
// lies within the list and the node is an element, and returns the copy (editing it leaves the
// original unchanged); otherwise appends nothing and returns a null node.
pugi::xml_node copyNodeAtIndex(std::optional<std::ptrdiff_t> index, std::span<const pugi::xml_node> nodes,
                               pugi::xml_node destination);

// The (key, value) pairs of `dictionary` in its iteration order, each key replaced by its entry
// in `translation` when it has one; values unchanged. Keys that translate alike are not merged.
template <typename Dictionary, typename Translation>
std::vector<std::pair<std::string, std::string>> remapDictionaryKeys(const Dictionary& dictionary,
                                                                     const Translation& translation) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(dictionary.size());
  for (const auto& [key, value] : dictionary) {
    const auto found = translation.find(key);
    pairs.emplace_back(found == translation.end() ? std::string(key) : std::string(found->second), std::string(value));
  }
  return pairs;
}

}  // namespace tarnell
