#pragma once
// The bodies of the lookup, information, counting and criteria families.
#include "evaluation/values.h"
#include "expressions/formula_node.h"

namespace vantrel {
class Model;
namespace functions {
#define TARNELL_BODY(name) CalcValue name(Model& model, const NodeList& arguments, CellReferenceIndex cell);
TARNELL_BODY(fn_vlookup)
TARNELL_BODY(fn_hlookup)
TARNELL_BODY(fn_match)
TARNELL_BODY(fn_lookup)
TARNELL_BODY(fn_xmatch)
TARNELL_BODY(fn_xlookup)
TARNELL_BODY(fn_index)
TARNELL_BODY(fn_countif)
TARNELL_BODY(fn_countifs)
TARNELL_BODY(fn_sumif)
TARNELL_BODY(fn_sumifs)
TARNELL_BODY(fn_averageif)
TARNELL_BODY(fn_averageifs)
TARNELL_BODY(fn_maxifs)
TARNELL_BODY(fn_minifs)
#undef TARNELL_BODY
}  // namespace functions
}  // namespace vantrel
