/*
 * Turns structured table references into plain cell references, and carries tables through row and
 * column edits. A refresh walks a formula tree, looks up each reference's table and sheet, works
 * out the target from the table's range text, row counts and column names, and stores it in the
 * node. Shifting rewrites those same table fields and does not touch formulas. After an edit, a
 * tree's targets therefore match the moved tables only once the tree is refreshed against the
 * shifted list.
 */
#include "expressions/parser/table_references.h"

#include <algorithm>
#include <unordered_set>

#include "expressions/lexer/ranges.h"
#include "expressions/text.h"

namespace vantrel {
namespace {

// Gives a zero-based position within the table, to be added to its left column. When two names
// match, the first wins.
std::optional<std::int32_t> table_column_index(const TableInfo& table, const std::string& name) {
  const std::string key = text::lower(name);
  for (std::size_t i = 0; i < table.columns.size(); ++i)
    if (text::lower(table.columns[i]) == key) return static_cast<std::int32_t>(i);
  return std::nullopt;
}

std::string table_range_text(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return column_letters(left) + std::to_string(top) + ":" + column_letters(right) + std::to_string(bottom);
}

}  // namespace

// The result points into `tables`, so it lasts only as long as that vector is left unmodified.
const TableInfo* find_table(const std::vector<TableInfo>& tables, std::string_view name) {
  for (const TableInfo& candidate : tables)
    if (text::equal_ignoring_ascii_case(candidate.name, name)) return &candidate;
  return nullptr;
}

// The two ways to fail differ for the caller: an error node becomes the target and leaves the
// structured reference in place, so a later refresh can resolve it again, while none makes
// refresh_structured_references replace the reference itself.
std::optional<FormulaNode> table_reference_target(const TableInfo& table, std::uint32_t table_sheet,
                                                  const std::optional<std::string>& sheet_name,
                                                  std::optional<TableItemSpecifier> specifier,
                                                  const std::optional<TableReference>& columns) {
  auto bounds = parse_range_text(table.reference);
  if (!bounds) return std::nullopt;
  const auto [left, top, right, bottom] = *bounds;
  const std::int32_t h = table.header_row_count, u = table.totals_row_count;
  // Starts from the data rows: a table on rows 1 to 10 with one header and one totals row gives 2
  // to 9.
  std::int32_t first = top + h, last = bottom - u;
  // #This Row is the formula's own row: stored relative, so it follows the formula.
  bool this_row = false;
  switch (specifier.value_or(TableItemSpecifier::Data)) {
    case TableItemSpecifier::All:
      first = top;
      last = bottom;
      break;
    case TableItemSpecifier::Data:
      break;
    case TableItemSpecifier::Headers:
      if (h == 0) return FormulaNode(node::Error{ErrorKind::REF});
      first = last = top;
      break;
    case TableItemSpecifier::ThisRow:
      this_row = true;
      // With the row marked relative, 0 is an offset meaning the formula's own row.
      first = last = 0;
      break;
    case TableItemSpecifier::Totals:
      if (u == 0) return FormulaNode(node::Error{ErrorKind::REF});
      // With one totals row this is `bottom`; with more, it is the first of them.
      first = last = bottom - u + 1;
      break;
  }
  // Rows 1 to 2 holding just a header and a totals row give first = 2 and last = 1, so there is no
  // data to refer to.
  if (!this_row && first > last) return FormulaNode(node::Error{ErrorKind::REF});
  auto range = [&](std::int32_t c1, std::int32_t c2) -> FormulaNode {
    return node::Range{sheet_name, table_sheet, first, c1, last, c2, !this_row, true, !this_row, true};
  };
  if (!columns) return range(left, right);
  const auto i1 = table_column_index(table, columns->first);
  if (!i1) return std::nullopt;
  if (!columns->is_range) {
    // One column on one row becomes a single cell; the other shapes stay ranges, even when both
    // ends coincide.
    if (this_row || first == last)
      return FormulaNode(node::Reference{sheet_name, table_sheet, first, left + *i1, !this_row, true});
    return range(left + *i1, left + *i1);
  }
  const auto i2 = table_column_index(table, columns->last);
  if (!i2) return std::nullopt;
  // Columns may be named in either order, so they are sorted to keep the left corner first.
  return range(left + std::min(*i1, *i2), left + std::max(*i1, *i2));
}

bool has_structured_reference(const FormulaNode& node) {
  if (node.is<node::StructuredReference>()) return true;
  bool found = false;
  for_each_child(node, [&](const FormulaNode& child) { found = found || has_structured_reference(child); });
  return found;
}

// Works on the tree in place, from the node down.
bool refresh_structured_references(FormulaNode& tree, const std::vector<TableInfo>& tables,
                                   const std::vector<std::string>& sheet_names, std::uint32_t formula_sheet) {
  if (auto* s = tree.get_if<node::StructuredReference>()) {
    const TableInfo* table = find_table(tables, s->table);
    std::optional<std::uint32_t> table_sheet;
    if (table) table_sheet = find_sheet_index(sheet_names, table->sheet_name);
    std::optional<FormulaNode> target;
    if (table && table_sheet) {
      std::optional<std::string> sheet_name;
      // A table on the formula's own sheet gets no sheet prefix.
      if (*table_sheet != formula_sheet) sheet_name = table->sheet_name;
      target = table_reference_target(*table, *table_sheet, sheet_name, s->specifier, s->columns);
    }
    if (!target) {
      // This assignment destroys the node `s` points to, so `s` must not be used after it.
      tree = node::Error{ErrorKind::REF};
      return true;
    }
    // The old target is dereferenced untested, so a structured node must already carry one.
    if (*target == *s->target) return false;
    s->target = std::move(*target);
    return true;
  }
  bool changed = false;
  for_each_child(tree, [&](FormulaNode& child) {
    // The call comes first in the test so that each child is refreshed even after an earlier one
    // has changed.
    if (refresh_structured_references(child, tables, sheet_names, formula_sheet)) changed = true;
  });
  return changed;
}

std::optional<TableInfo> shift_table(const TableInfo& table, std::uint32_t table_sheet, const ReferenceShift& shift) {
  if (shift.kind == ReferenceShift::Kind::NoShift || shift.sheet != table_sheet || shift.delta == 0) return table;
  auto bounds = parse_range_text(table.reference);
  // A range that does not read leaves the table as it was.
  if (!bounds) return table;
  auto [left, top, right, bottom] = *bounds;
  TableInfo out = table;
  const std::int64_t at = shift.at, delta = shift.delta;
  auto deleted = [&](std::int64_t line) { return delta < 0 && line >= at && line < at - delta; };
  if (shift.kind == ReferenceShift::Kind::ShiftRows) {
    const auto span = shift_span(top, bottom, at, delta);
    // A table pushed wholly past the last row is dropped too, not just one deleted in full.
    if (!span || span->first > kMaxRows) return std::nullopt;
    // These tests need the old edges, so they must run before `top` and `bottom` are overwritten
    // below.
    if (out.header_row_count > 0 && deleted(top)) out.header_row_count = 0;
    if (out.totals_row_count > 0 && deleted(bottom)) out.totals_row_count = 0;
    top = static_cast<std::int32_t>(span->first);
    bottom = static_cast<std::int32_t>(std::min<std::int64_t>(span->second, kMaxRows));
  } else {
    const auto span = shift_span(left, right, at, delta);
    if (!span || span->first > kMaxColumns) return std::nullopt;
    // Inserting at the left edge just moves the table, while inserting at its last column still
    // adds names in front of that column.
    if (delta > 0 && at > left && at <= right) {
      // New columns are named Column1, Column2, ... skipping the names the table holds, with
      // one count and one set of names for the whole insertion.
      std::unordered_set<std::string> taken;
      for (const std::string& column : out.columns) taken.insert(text::lower(column));
      std::vector<std::string> added;
      std::int64_t number = 0;
      for (std::int64_t i = 0; i < delta; ++i) {
        std::string name;
        // Names already added count as taken too: with Column1 and Qty present, two new columns
        // become Column2 and Column3.
        do name = "Column" + std::to_string(++number);
        while (!taken.insert(text::lower(name)).second);
        added.push_back(std::move(name));
      }
      // With left = 2 and at = 3 the new names go in at index 1. The cap keeps the position inside
      // a name list shorter than the table is wide.
      out.columns.insert(out.columns.begin() + std::min<std::ptrdiff_t>(at - left, std::ssize(out.columns)),
                         added.begin(), added.end());
    } else if (delta < 0) {
      std::vector<std::string> kept;
      for (std::size_t i = 0; i < out.columns.size(); ++i)
        if (!deleted(left + static_cast<std::int64_t>(i))) kept.push_back(out.columns[i]);
      out.columns = std::move(kept);
    }
    left = static_cast<std::int32_t>(span->first);
    right = static_cast<std::int32_t>(std::min<std::int64_t>(span->second, kMaxColumns));
    // When the right edge was cut at the last column, surplus names are dropped from the end; a
    // list that is too short is not filled up.
    if (std::ssize(out.columns) > right - left + 1) out.columns.resize(static_cast<std::size_t>(right - left + 1));
  }
  out.reference = table_range_text(left, top, right, bottom);
  return out;
}

// Keeps the order of the tables. One whose sheet is not in `sheet_names` passes through unchanged.
std::vector<TableInfo> shift_tables(const std::vector<TableInfo>& tables, const std::vector<std::string>& sheet_names,
                                    const ReferenceShift& shift) {
  std::vector<TableInfo> out;
  for (const TableInfo& table : tables) {
    const std::optional<std::uint32_t> sheet = find_sheet_index(sheet_names, table.sheet_name);
    if (!sheet) {
      out.push_back(table);
      continue;
    }
    if (std::optional<TableInfo> moved = shift_table(table, *sheet, shift)) out.push_back(std::move(*moved));
  }
  return out;
}

}  // namespace vantrel
