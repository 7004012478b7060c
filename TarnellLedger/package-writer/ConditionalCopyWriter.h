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
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"

namespace tarnell {

// Writes the edit of `old` into `rule` into the copy the rule's element `cfRule` links to,
// found in `copies` (the worksheet's copies by id, `conditionalExtensionCopies`). A rule that is
// no longer of its copy's kind loses its link instead.
void writeLinkedConditionalCopy(const std::map<std::string, pugi::xml_node>& copies, pugi::xml_node cfRule,
                                const ConditionalStyleRule& old, const ConditionalStyleRule& rule);

// A copy belongs to one rule. The elements of rules read from the part (`readWith`) keep their
// links; an element written for another rule from such an element or its portable text
// (`takenOver`: a piece of a split rule, a rule carried from another sheet or a copied one)
// keeps its link only while that copy is here and no other element holds the link, the first
// one winning, and loses it otherwise.
void settleTakenConditionalCopyLinks(const std::map<std::string, pugi::xml_node>& copies,
                                     const std::vector<pugi::xml_node>& readWith,
                                     const std::vector<pugi::xml_node>& takenOver);

// Removes the copies of the ids in `released` that no cfRule element of the worksheet's groups
// links to any more, and every copy group, list, extension and extension list they leave empty.
void removeReleasedConditionalCopies(pugi::xml_node worksheet, const std::map<std::string, pugi::xml_node>& copies,
                                     const std::set<std::string>& released);

}  // namespace tarnell
