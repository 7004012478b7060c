/*
 * Searches a formula tree for references that do not settle their sheet, and compares variable
 * names. The search recurses through operands, arguments and bodies and stops at the first hit.
 */
#include "expressions/formula_node.h"

#include "expressions/text.h"

namespace vantrel {

bool has_unqualified_or_missing_sheet_reference(const FormulaNode& n) {
  using namespace node;
  auto any = [](const NodeList& list) {
    for (const FormulaNode& item : list)
      if (has_unqualified_or_missing_sheet_reference(item)) return true;
    return false;
  };
  // A node kind with children needs a branch of its own here; without one it falls to the last
  // branch and its references go unseen.
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MissingSheetReference> || std::is_same_v<T, MissingSheetRange>) {
          return true;
        } else if constexpr (std::is_same_v<T, Reference> || std::is_same_v<T, Range>) {
          // Only the written name counts, not sheet_index: A1 gives true, Data!A1 gives false.
          return !v.sheet_name.has_value();
        } else if constexpr (std::is_same_v<T, RangeOperator> || std::is_same_v<T, Concatenate> ||
                             std::is_same_v<T, Sum> || std::is_same_v<T, Product> || std::is_same_v<T, Power> ||
                             std::is_same_v<T, Compare> || std::is_same_v<T, Intersection>) {
          return has_unqualified_or_missing_sheet_reference(*v.left) ||
                 has_unqualified_or_missing_sheet_reference(*v.right);
        } else if constexpr (std::is_same_v<T, Function> || std::is_same_v<T, UnknownFunction>) {
          return any(v.args);
        } else if constexpr (std::is_same_v<T, Union>) {
          return any(v.areas);
        } else if constexpr (std::is_same_v<T, SheetSpan>) {
          // The area is left out on purpose: it never carries a sheet name, so searching it would
          // report every span. One unresolved end is enough for true.
          return !v.first_index || !v.last_index;
        } else if constexpr (std::is_same_v<T, ExpressionCall>) {
          // The callee is searched too, as it can be any expression, for instance a LAMBDA whose
          // body holds a reference.
          return has_unqualified_or_missing_sheet_reference(*v.callee) || any(v.args);
        } else if constexpr (std::is_same_v<T, LambdaDefinition>) {
          return has_unqualified_or_missing_sheet_reference(*v.body);
        } else if constexpr (std::is_same_v<T, ImplicitIntersection> || std::is_same_v<T, SpillReference> ||
                             std::is_same_v<T, Unary>) {
          return has_unqualified_or_missing_sheet_reference(*v.child);
        } else {
          return false;  // a table reference names its table's own sheet; the rest hold no reference
        }
      },
      n.data);
}

bool variable_names_match(std::string_view a, std::string_view b) { return text::equal_ignoring_case(a, b); }

}  // namespace vantrel
