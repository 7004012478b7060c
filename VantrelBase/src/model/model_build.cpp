// Building a model from scratch: the empty model, sheets, defined names and tables, the list of
// stored cells, and the rebuild of everything derived from them.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "expressions/lexer/ranges.h"
#include "expressions/parser/displace.h"
#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/model.h"
#include "base/text_case.h"

namespace vantrel {
namespace {

bool is_ascii_letter(char c) { return text::is_ascii_letter(static_cast<unsigned char>(c)); }
bool is_ascii_digit(char c) { return text::is_ascii_digit(static_cast<unsigned char>(c)); }

// "R1C1", "R", "C", "RC" and "R12C3" style names read as references too.
bool looks_like_r1c1(std::string_view name) {
  // The index moves over an optional R with its digits and an optional C with its digits, so the
  // name matches when it lands exactly on the end. "R12C3" takes it to 1, 3, 4 and 5, its length,
  // while "Rate" stops at 1 of 4 and stays usable.
  std::size_t i = 0;
  if (i < name.size() && (name[i] == 'R' || name[i] == 'r')) {
    ++i;
    while (i < name.size() && is_ascii_digit(name[i])) ++i;
  }
  if (i < name.size() && (name[i] == 'C' || name[i] == 'c')) {
    ++i;
    while (i < name.size() && is_ascii_digit(name[i])) ++i;
  }
  return i > 0 && i == name.size();
}

std::string sheet_name_refusal(std::string_view name) {
  std::string message = "Invalid name for a sheet: '";
  message += name;
  message += "'.";
  return message;
}

// Counts the characters of UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx:
// "é" is the bytes C3 A9 and counts 1.
std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace

bool is_valid_defined_name(std::string_view name) {
  if (name.empty() || code_points(name) > 255) return false;
  const char first = name.front();
  if (!is_ascii_letter(first) && first != '_' && first != '\\' && static_cast<unsigned char>(first) < 0x80)
    return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '.' || c == '?' || c == '\\')
      continue;
    return false;
  }
  // What would read as something else in a formula is refused last: the boolean words in any case,
  // A1 references such as "AB12", and the R1C1 style.
  const std::string upper = upper_case(name);
  if (upper == "TRUE" || upper == "FALSE") return false;
  if (parse_reference_a1(name)) return false;
  return !looks_like_r1c1(name);
}

// Takes blanks and one "=" off the front and remembers whether the sign was there, so a rewritten
// definition can be stored the way the old one was: "  =A1" gives "A1" with true, "A1" gives "A1"
// with false.
DefinitionBody definition_body(std::string_view formula) {
  while (!formula.empty() && (formula.front() == ' ' || formula.front() == '\t')) formula.remove_prefix(1);
  const bool equals = !formula.empty() && formula.front() == '=';
  if (equals) formula.remove_prefix(1);
  return {formula, equals};
}

Result<Model> Model::new_empty(std::string_view locale_name, std::string_view language_name,
                               std::string timezone) {
  Result<const Locale*> found_locale = locale::get_locale(locale_name);
  if (!found_locale) return found_locale.error();
  Result<const Language*> found_language = language::get_language(language_name);
  if (!found_language) return found_language.error();
  Model model(**found_locale, **found_language, std::move(timezone));
  model.metadata.application = "Tarnell Ledger";
  model.worksheets.emplace_back("Sheet1", 1);
  return model;
}

// Both refusals come before anything is added. The parser needs no reset here, because
// formula_parser() compares its sheet list with the worksheets and rebuilds when they differ.
Status Model::insert_sheet(std::string_view name, std::uint32_t sheet_id) {
  if (!is_valid_sheet_name(name)) return fail(sheet_name_refusal(name));
  if (sheet_index_by_name(name)) return fail("A worksheet already exists with that name");
  worksheets.emplace_back(std::string(name), sheet_id);
  return {};
}

Status Model::rename_sheet(std::uint32_t sheet, std::string_view new_name) {
  if (sheet >= worksheets.size()) return fail("Invalid sheet index");
  if (!is_valid_sheet_name(new_name)) return fail(sheet_name_refusal(new_name));
  // The sheet may itself hold the name already; only another holder is a clash.
  const std::optional<std::uint32_t> holder = sheet_index_by_name(new_name);
  if (holder && *holder != sheet) return fail("A worksheet already exists with that name");
  const std::string name(new_name);
  // Has to run before the new name is set below: formula texts and definitions are still written
  // with the old name, and the table loop also finds the sheet by it.
  rewrite_formulas_for_sheet_edit(sheet, "rename_sheet", name);
  // Tables name their sheet: they stay on it under its new name.
  for (TableInfo& table : tables)
    if (sheet_index_by_name(table.sheet_name) == sheet) table.sheet_name = name;
  worksheets[sheet].name = name;
  parser.reset();  // the parser's sheet list is stale now
  return {};
}

// Stored formula texts and defined names name their sheets. They are read while the old names
// still hold, rewritten in the trees (which know each reference's sheet by index) and printed
// again where that changed them.
void Model::rewrite_formulas_for_sheet_edit(std::uint32_t sheet, std::string_view action,
                                            const std::string& new_name) {
  const bool rename = action == "rename_sheet";
  bool any_formula = false;
  for (const Worksheet& ws : worksheets) any_formula = any_formula || !ws.formulas.empty();
  if (any_formula) {
    // The trees can stand in for the texts only when there is one list per sheet and one non-null
    // tree per text. Otherwise all texts are parsed again, while the sheets still carry the names
    // those texts use.
    bool parsed = parsed_formulas.size() == worksheets.size();
    for (std::size_t s = 0; parsed && s < worksheets.size(); ++s) {
      parsed = parsed_formulas[s].size() == worksheets[s].formulas.size();
      for (const ParsedFormula& formula : parsed_formulas[s]) parsed = parsed && formula.tree != nullptr;
    }
    if (!parsed) reparse_formulas();
    std::vector<std::string> sheet_names;
    for (const Worksheet& ws : worksheets) sheet_names.push_back(ws.name);
    for (std::size_t s = 0; s < worksheets.size(); ++s) {
      if (!rename && s == sheet) continue;  // its formulas go with it
      for (std::size_t i = 0; i < parsed_formulas[s].size(); ++i) {
        ParsedFormula& formula = parsed_formulas[s][i];
        // The stored tree is shared and const, and parsed_formula() hands it out, so the edit is
        // made on a clone and a changed tree replaces the pointer.
        FormulaNode tree = formula.tree->clone();
        if (rename) displace::rename_sheet_in_text(tree, sheet, new_name);
        else displace::delete_sheet_references(tree, sheet, sheet_names);
        if (tree == *formula.tree) continue;
        // Written back at the same position, since cells refer to a formula by its index in this
        // list.
        worksheets[s].formulas[i] = formula_to_text_english(tree);
        formula.tree = std::make_shared<const FormulaNode>(std::move(tree));
      }
    }
    formula_registry.assign(worksheets.size(), {});  // rebuilt from the texts when next used
  }
  Parser& p = formula_parser();
  for (DefinedNameRecord& record : defined_names) {
    if (record.scope && *record.scope >= worksheets.size()) continue;
    // A definition has no cell of its own, so it is read as if from row 1, column 1 of its scope's
    // sheet, or of the first sheet for a workbook name.
    const FormulaCellContext context{worksheets[record.scope.value_or(0)].name, 1, 1};
    Result<std::string> rewritten =
        rewrite_formula_for_structure_change(p, record.formula, context, 1, 1, sheet, action, 0, 0, new_name);
    // A definition that cannot be rewritten (a missing sheet, a parse failure) names no sheet
    // of this workbook and stays as written.
    if (!rewritten) continue;
    std::string_view text = *rewritten;
    // The rewritten text begins with "=", which is dropped when the record was stored without one:
    // "Old!$A$1" becomes "New!$A$1" and not "=New!$A$1".
    if (!definition_body(record.formula).had_equals) text.remove_prefix(1);
    record.formula = std::string(text);
  }
}

Status Model::add_defined_name(std::string_view name, std::optional<std::uint32_t> scope, std::string_view formula,
                               bool hidden, std::string_view comment) {
  if (!is_valid_defined_name(name)) return fail("Invalid defined name");
  if (scope && *scope >= worksheets.size()) return fail("Invalid sheet index");
  // Names clash per scope and without regard to case: with "Rate" in the workbook, "RATE" is
  // refused there but accepted on a sheet.
  const std::string lowered = text::lower(name);
  for (const DefinedNameRecord& record : defined_names)
    if (record.scope == scope && text::lower(record.name) == lowered) return fail("Defined name already exists");
  if (code_points(comment) > 255) return fail("Defined name comment is too long");

  std::string_view body = formula;
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  if (body.empty()) return fail("Invalid defined name formula");
  const std::uint32_t context_sheet = scope.value_or(0);
  const FormulaCellContext context{worksheets.empty() ? std::string("Sheet1") : worksheets[context_sheet].name, 1, 1};
  const FormulaNode tree = formula_parser().parse(body, context);
  if (tree.is<node::ParseError>()) return fail("Invalid defined name formula");

  DefinedNameRecord record;
  record.name = std::string(name);
  // The text is kept as given, with its "=" if it had one. name_table does not hold the name until
  // resolve_defined_names() runs.
  record.formula = std::string(formula);
  if (!comment.empty()) record.comment = std::string(comment);
  record.scope = scope;
  record.hidden = hidden ? 1 : 0;
  defined_names.push_back(std::move(record));
  parser.reset();  // the parser's name list is stale now
  return {};
}

// A table whose name matches in any case is replaced in place, so adding one never leaves two of
// the same name.
void Model::add_table(TableInfo table) {
  const std::string wanted = upper_case(table.name);
  auto same = std::find_if(tables.begin(), tables.end(),
                           [&](const TableInfo& existing) { return upper_case(existing.name) == wanted; });
  if (same != tables.end()) {
    *same = std::move(table);
  } else {
    tables.push_back(std::move(table));
  }
  // The stale check in formula_parser() looks at sheet names alone and would miss a changed table,
  // so the parser is dropped here.
  parser.reset();
}

std::vector<CellReferenceIndex> Model::stored_cells() const {
  std::vector<CellReferenceIndex> list;
  for (std::size_t sheet = 0; sheet < worksheets.size(); ++sheet) {
    worksheets[sheet].cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
      for (RowCellIterator it = slot.iter_from(); std::optional<RowCell> cell = it.next();)
        list.push_back(CellReferenceIndex{static_cast<std::uint32_t>(sheet), cell->column, row});
    });
  }
  return list;
}

void Model::reparse_formulas() {
  parsed_formulas.assign(worksheets.size(), {});
  formula_registry.assign(worksheets.size(), {});
  // Obtained before the settings are saved and changed, because a stale parser is rebuilt in this
  // call and the values restored at the end must belong to the parser in use.
  Parser& p = formula_parser();
  const LexerMode mode = p.mode();
  const Locale& own_locale = p.locale();
  const Language& own_language = p.language();
  // Formula texts are stored in English, relative to A1.
  p.set_mode(LexerMode::R1C1);
  p.set_locale(locale::default_locale());
  p.set_language(language::default_language());
  for (std::size_t sheet = 0; sheet < worksheets.size(); ++sheet) {
    const Worksheet& ws = worksheets[sheet];
    const FormulaCellContext context{ws.name, 1, 1};
    std::vector<ParsedFormula>& list = parsed_formulas[sheet];
    list.reserve(ws.formulas.size());
    for (const std::string& text : ws.formulas) {
      FormulaNode tree = p.parse(text, context);
      const NodeShape shape = infer_node_shape(tree);
      // Appended in the order of ws.formulas, so one index finds both text and tree. The shape is
      // taken beforehand, as the tree is moved away here.
      list.push_back({std::make_shared<const FormulaNode>(std::move(tree)), shape});
    }
  }
  p.set_mode(mode);
  p.set_locale(own_locale);
  p.set_language(own_language);
}

void Model::rebuild_and_evaluate() {
  // The parser is rebuilt outright, since a change to names or tables alone would go unnoticed.
  // Formulas and names are then read with it, and evaluation comes last because it needs both.
  rebuild_parser();
  reparse_formulas();
  resolve_defined_names();
  evaluate_workbook();
}

}  // namespace vantrel
