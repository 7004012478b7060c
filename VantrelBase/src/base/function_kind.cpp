/*
 * Reads a kind's English name from its table facts.
 */
#include "base/function_kind.h"

#include "base/function_facts.h"

namespace vantrel {

std::string_view english_function_name(FunctionKind kind) { return function_facts(kind).name; }

}  // namespace vantrel
