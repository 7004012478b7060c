#pragma once
// The function catalog: every worksheet function the engine knows, with the name a workbook
// file stores for it, in the catalog's fixed order.
#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "base/function_kind.h"

namespace tarnell::service {

// The 497 function kinds in the order the catalog lists them (grouped by family, not by number).
const std::array<vantrel::FunctionKind, vantrel::kFunctionKindCount>& catalog_order();

// The name a workbook file stores for the function: the English name, with "_xlfn." in front
// for functions added to the file format later ("_xlfn._xlws." for FILTER and SORT).
std::string file_format_function_name(vantrel::FunctionKind kind);

// {"functions":[{"name":"AND","xlsx":"AND"}, ...]}, built anew on every call.
nlohmann::json function_catalog();

}  // namespace tarnell::service
