/*
 * Maps each kind of cell value to the type attribute and text a worksheet cell carries. The role
 * matters just for finite numbers and texts; a blank or an internal error code gives the empty
 * description, so nothing is written for it.
 */
#include "package-writer/CellValueXml.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "calculation/KeptResults.h"
#include "package-writer/SheetData.h"

namespace tarnell {

CellValueXml cellValueXml(const Value& value, CellValueRole role, std::string_view input) {
  return std::visit(
      [&](const auto& kind) -> CellValueXml {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, Value::Blank>) {
          return {};
        } else if constexpr (std::is_same_v<Kind, Value::Number>) {
          // Tested before the role, so an infinite constant and an infinite cached result both
          // become the error.
          if (!std::isfinite(kind.value)) return {"e", "#NUM!", std::nullopt};
          if (role == CellValueRole::Constant) return {std::nullopt, constantNumberText(input, kind.value), std::nullopt};
          return {std::nullopt, packageNumberText(kind.value), std::nullopt};
        } else if constexpr (std::is_same_v<Kind, Value::Bool>) {
          return {"b", kind.value ? "1" : "0", std::nullopt};
        } else if constexpr (std::is_same_v<Kind, Value::Error>) {
          // The application's own codes mean nothing to other programs: no value is kept.
          if (isInternalErrorCode(kind.code)) return {};
          return {"e", kind.code, std::nullopt};
        } else {
          // Typed text goes inline, so it needs no shared string; a formula's text result belongs
          // in `v` with type "str".
          if (role == CellValueRole::Constant) return {"inlineStr", std::nullopt, kind.value};
          return {"str", kind.value, std::nullopt};
        }
      },
      value.kind);
}

}  // namespace tarnell
