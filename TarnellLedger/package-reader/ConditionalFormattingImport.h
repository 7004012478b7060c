#pragma once
// Reading a worksheet's conditional formatting into the model's rules: the root-level
// `conditionalFormatting` groups and their `cfRule` elements, with styles from the styles
// part's differential formats. A cfRule that cannot be modelled stays in the package untouched
// and keeps its priority reserved; rules that are read but cannot be shown safely are kept and
// marked unsupported, so they are written back as they came.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "package-reader/ColorParsing.h"

namespace tarnell {

inline constexpr std::int64_t kMaxConditionalPriority = 65'535;
// A sheet holds at most 1,000 rules (more could never be edited again), and the rules read
// from one sheet hold at most 100,000 ranges together, so a hostile part cannot multiply a
// long range list by many rules. Rules past either bound stay in the package, reserved.
inline constexpr std::size_t kMaxConditionalRulesPerSheet = 1'000;
inline constexpr std::size_t kMaxConditionalRangesPerSheet = 100'000;

// Whether a stored rule can be shown and edited: one of the known kinds with operands and
// thresholds the application evaluates.
bool conditionalRuleIsSupported(const ConditionalStyleRule& rule);

// A rule may link (an `id` in an `ext` of its own extension list) to a second copy of itself that
// a recent producer keeps in the worksheet's extension list, and other programs draw the rule
// from that copy. The copies there, by their id (the first of an id wins).
std::map<std::string, pugi::xml_node> conditionalExtensionCopies(pugi::xml_node worksheet);
// The id of the copy a cfRule element links to, when it links to one.
std::optional<std::string> linkedConditionalCopyID(pugi::xml_node cfRule);
// Whether an edit of a rule of that kind can be written into its copy: a data bar's copy, whose
// bar the writer rewrites from the rule and whose other settings it keeps.
bool conditionalCopyWritable(std::string_view kind, pugi::xml_node copy);

// The rules of the worksheet's root-level groups, in document order; each records the position
// of its group and of its cfRule there. Never fails; what it cannot model (or what lies past
// the bounds above) is left out.
std::vector<ConditionalStyleRule> readConditionalFormatting(pugi::xml_node worksheet, pugi::xml_node styleSheet,
                                                            const ThemePalette& palette);

// The priorities of root-level cfRule elements that no rule was read from, in document order
// (a cfRule without a readable priority adds nothing).
std::vector<std::int64_t> unmodeledRulePriorities(pugi::xml_node worksheet,
                                                  const std::vector<ConditionalStyleRule>& rules);

// True when the reader left cfRule elements out or kept a rule it cannot show.
bool conditionalRulesNeedWarning(pugi::xml_node worksheet, const std::vector<ConditionalStyleRule>& rules);

}  // namespace tarnell
