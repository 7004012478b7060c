#pragma once
// Structured table references read against the workbook's tables, and the tables themselves
// moved and resized by a row or column edit, so that a reference keeps its written text and
// follows the table it names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/formula_node.h"
#include "expressions/parser/parser.h"
#include "expressions/reference_shift.h"

namespace vantrel {

// The table of this name (without regard to ASCII case), or none.
const TableInfo* find_table(const std::vector<TableInfo>& tables, std::string_view name);

// The cells a reference into `table` (on sheet `table_sheet`) stands for: a Range, a Reference or
// a #REF! error (no totals row, or no data rows left). None when it names a column the table
// lacks or the table's range does not read. `sheet_name` is written on the target when the
// table lies on another sheet than the formula.
std::optional<FormulaNode> table_reference_target(const TableInfo& table, std::uint32_t table_sheet,
                                                  const std::optional<std::string>& sheet_name,
                                                  std::optional<TableItemSpecifier> specifier,
                                                  const std::optional<TableReference>& columns);

bool has_structured_reference(const FormulaNode& node);

// Reads every structured reference of the tree again in `tables`; one whose table or named
// column is gone becomes #REF!. True when some node changed.
bool refresh_structured_references(FormulaNode& tree, const std::vector<TableInfo>& tables,
                                   const std::vector<std::string>& sheet_names, std::uint32_t formula_sheet);

// The table after a row or column edit of its sheet, or none when the edit deleted all of it.
// Rows inserted inside it widen it, a deleted header or totals row leaves it without one, and
// columns inserted inside it become new columns named Column1, Column2, ...
std::optional<TableInfo> shift_table(const TableInfo& table, std::uint32_t table_sheet, const ReferenceShift& shift);

// Every table after the edit (tables deleted by it left out).
std::vector<TableInfo> shift_tables(const std::vector<TableInfo>& tables, const std::vector<std::string>& sheet_names,
                                    const ReferenceShift& shift);

}  // namespace vantrel
