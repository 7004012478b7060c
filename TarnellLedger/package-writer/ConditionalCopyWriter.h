#pragma once
// The second copies of conditional rules that a recent producer keeps in the worksheet's
// extension list, linked from their rules by id, and from which other programs draw the rules.
// The writer keeps them in step with the rules: an edited rule's copy takes the edit (its
// places, its priority where it has one, and a data bar's thresholds, colour and lengths, the
// copy's other settings kept), and the copy of a rule that was deleted or became another kind
// goes, with the containers it leaves empty. Copies that no rule was read with stay as they are.
#include <map>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"

namespace tarnell {

// Removes from a cfRule element its link to a second copy (and its extension list when that
// leaves it empty).
void dropConditionalCopyLink(pugi::xml_node cfRule);

// Writes the edit of `old` into `rule` into the copy the rule's element `cfRule` links to,
// found in `copies` (the worksheet's copies by id, `conditionalExtensionCopies`). A rule that is
// no longer of its copy's kind loses its link instead.
void writeLinkedConditionalCopy(const std::map<std::string, pugi::xml_node>& copies, pugi::xml_node cfRule,
                                const ConditionalStyleRule& old, const ConditionalStyleRule& rule);

// Removes the copies of the ids in `released` that no cfRule element of the worksheet's groups
// links to any more, and every copy group, list, extension and extension list they leave empty.
void removeReleasedConditionalCopies(pugi::xml_node worksheet, const std::map<std::string, pugi::xml_node>& copies,
                                     const std::set<std::string>& released);

}  // namespace tarnell
