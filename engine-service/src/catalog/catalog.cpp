/*
 * Hands out the engine's function order and renders it as JSON, taking each stored name from
 * file_format_function_name so that both ways of asking agree.
 */
#include "catalog/catalog.h"

#include "expressions/parser/stringify.h"
#include "base/function_facts.h"
#include "language/language.h"

namespace tarnell::service {

const std::array<vantrel::FunctionKind, vantrel::kFunctionKindCount>& catalog_order() {
  return vantrel::function_catalog_order();
}

std::string file_format_function_name(vantrel::FunctionKind kind) { return vantrel::function_name_xlfn(kind); }

nlohmann::json function_catalog() {
  const vantrel::Language& english = vantrel::language::default_language();
  // Made an array explicitly, because a default JSON value is null and would stay so with nothing
  // to list.
  nlohmann::json functions = nlohmann::json::array();
  for (const vantrel::FunctionKind kind : vantrel::function_catalog_order())
    functions.push_back({{"name", vantrel::function_name(kind, english)}, {"xlsx", file_format_function_name(kind)}});
  return {{"functions", std::move(functions)}};
}

}  // namespace tarnell::service
