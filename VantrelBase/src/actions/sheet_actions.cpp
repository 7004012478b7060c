// The engine's sheet edits on a model: a sheet deleted or duplicated, and the defined names as
// their texts read after such an edit.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expressions/lexer/ranges.h"
#include "expressions/parser/displace.h"
#include "expressions/parser/stringify.h"
#include "expressions/parser/table_references.h"
#include "expressions/reference_shift.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/model.h"
#include "base/text_case.h"
#include "common/utf8.h"


namespace vantrel {

// The formulas of the other sheets are rewritten in their stored trees, so that cells of any
// kind (legacy arrays included) keep their kind; references to the deleted sheet and names
// scoped to it become #REF!, and every text is read again once the sheet is gone.
Status Model::delete_sheet(std::uint32_t sheet) {
  if (worksheets.size() == 1) return fail("Cannot delete only sheet");
  if (sheet >= worksheets.size()) return fail("Sheet index too large");
  rewrite_formulas_for_sheet_edit(sheet, "delete_sheet", {});
  std::vector<DefinedNameRecord> names;
  for (DefinedNameRecord& record : defined_names) {
    if (record.scope && *record.scope == sheet) continue;
    if (record.scope && *record.scope > sheet) --*record.scope;
    names.push_back(std::move(record));
  }
  defined_names = std::move(names);
  // The sheet's tables go with it; references to them became #REF! above.
  std::erase_if(tables, [&](const TableInfo& table) { return sheet_index_by_name(table.sheet_name) == sheet; });
  worksheets.erase(worksheets.begin() + sheet);
  parsed_formulas.clear();
  formula_registry.clear();
  evaluation_order.clear();
  rebuild_and_evaluate();
  return {};
}

Status Model::duplicate_sheet(std::uint32_t sheet) {
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  const std::string base = (*found)->name;
  // Characters, not bytes, are counted and cut (sheet names are well-formed UTF-8).
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < base.size();) {
    const std::size_t length = std::max<std::size_t>(
        1, utf8::sequence_length(reinterpret_cast<const unsigned char*>(base.data() + i), base.size() - i));
    characters.push_back(base.substr(i, length));
    i += length;
  }
  std::string name;
  for (std::uint32_t n = 1;; ++n) {
    std::string suffix = " (";
    suffix += std::to_string(n);
    suffix += ')';
    const std::int64_t room = 31 - static_cast<std::int64_t>(suffix.size());
    std::string candidate;
    const std::size_t keep = static_cast<std::int64_t>(characters.size() + suffix.size()) > 31
                                 ? static_cast<std::size_t>(std::max<std::int64_t>(room, 0))
                                 : characters.size();
    for (std::size_t i = 0; i < keep && i < characters.size(); ++i) candidate += characters[i];
    candidate += suffix;
    if (is_valid_sheet_name(candidate) && !sheet_index_by_name(candidate)) {
      name = std::move(candidate);
      break;
    }
  }
  Worksheet copy = **found;
  copy.name = name;
  copy.sheet_id = next_sheet_id();
  const std::uint32_t copy_index = sheet + 1;

  // Names scoped to later sheets follow their sheet.
  for (DefinedNameRecord& record : defined_names)
    if (record.scope && *record.scope > sheet) ++*record.scope;

  // Sheet-level names for the copy: those scoped to the source first, then workbook names
  // that name the source sheet.
  std::vector<DefinedNameRecord> candidates;
  for (const DefinedNameRecord& record : defined_names)
    if (record.scope == sheet) candidates.push_back(record);
  for (const DefinedNameRecord& record : defined_names)
    if (!record.scope) candidates.push_back(record);
  const DefinedNameContext first = defined_name_context(worksheets);
  const FormulaCellContext context{first.sheet_name, 1, 1};
  Parser& p = formula_parser();
  std::vector<DefinedNameRecord> added;
  for (const DefinedNameRecord& record : candidates) {
    const std::string lowered = text::lower(record.name);
    if (std::any_of(added.begin(), added.end(),
                    [&](const DefinedNameRecord& made) { return text::lower(made.name) == lowered; }))
      continue;
    const DefinitionBody definition = definition_body(record.formula);
    FormulaNode tree = p.parse(definition.body, context);
    const std::string t1 = formula_to_text_english_in_context(tree, context);
    displace::rename_sheet_in_text(tree, sheet, name);
    const std::string t2 = formula_to_text_english_in_context(tree, context);
    if (!record.scope && t1 == t2) continue;
    DefinedNameRecord made;
    made.name = record.name;
    made.formula = definition.had_equals ? std::string(1, '=') : std::string();
    made.formula += t2;
    made.comment = record.comment;
    made.hidden = record.hidden;
    made.scope = copy_index;
    added.push_back(std::move(made));
  }
  worksheets.insert(worksheets.begin() + copy_index, std::move(copy));
  for (DefinedNameRecord& made : added) defined_names.push_back(std::move(made));
  parsed_formulas.clear();
  formula_registry.clear();
  evaluation_order.clear();
  rebuild_and_evaluate();
  return {};
}

std::vector<DefinedNameRecord> Model::rendered_defined_names() {
  std::vector<DefinedNameRecord> out;
  const DefinedNameContext first = defined_name_context(worksheets);
  const FormulaCellContext context{first.sheet_name, 1, 1};
  Parser& p = formula_parser();
  const DefaultParserLanguage english(p);
  for (const DefinedNameRecord& record : defined_names) {
    DefinedNameRecord item = record;
    if (item.scope && *item.scope >= worksheets.size()) item.scope.reset();
    std::string_view body = record.formula;
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t' || body.front() == '\n' || body.front() == '\r'))
      body.remove_prefix(1);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\n' || body.back() == '\r'))
      body.remove_suffix(1);
    const bool equals = !body.empty() && body.front() == '=';
    if (equals) body.remove_prefix(1);
    if (!body.empty()) {
      FormulaNode tree = p.parse(body, context);
      if (!tree.is<node::ParseError>())
      {
        item.formula = equals ? std::string(1, '=') : std::string();
        item.formula += formula_to_text(tree, &context, ReferenceShift::none(), *locale, *language);
      }
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace vantrel
