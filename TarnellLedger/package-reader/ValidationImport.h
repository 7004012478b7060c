#pragma once
// Reading a worksheet's data validations into the sheet's rules: one rule per dataValidation
// child of the first dataValidations element, in order, each remembering its position so an
// unchanged rule is written back as the element it came from.
#include <cstdint>
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "model/ValidationRecord.h"

namespace tarnell {

// One rule from a dataValidation element at position `position`. Never fails: missing
// attributes take their defaults and range pieces that do not parse are dropped.
ValidationFields readValidationRule(pugi::xml_node element, std::int64_t position);

std::vector<ValidationRule> readDataValidations(pugi::xml_node worksheet);

}  // namespace tarnell
