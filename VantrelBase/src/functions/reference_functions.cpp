// Registration of the lookup, information, counting and criteria bodies.
#include "functions/arguments.h"
#include "functions/dispatch.h"
#include "functions/lookup/lookup_bodies.h"

namespace vantrel::functions {

void register_reference_functions(BodyTable& table) {
#define TARNELL_REGISTER(kind, body) set_body(table, FunctionKind::kind, body);
  TARNELL_LOOKUP_BODIES(TARNELL_REGISTER)
#undef TARNELL_REGISTER
}

void register_math_functions(BodyTable& table) { set_body(table, FunctionKind::SUM, fn_sum); }

}  // namespace vantrel::functions
