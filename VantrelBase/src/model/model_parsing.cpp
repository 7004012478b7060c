// The model's parser, parsed formulas and defined names.
#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/model.h"

namespace vantrel {

// Defaulted here, where Parser is a complete type, because destroying or moving a Model handles
// its unique_ptr to the parser.
Model::~Model() = default;
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;

// Switches the parser to the default locale and language for the guard's lifetime; the destructor
// puts back what was read here before the switch. The model's parser must not be rebuilt
// meanwhile, since the guard goes back to the one it was given. The lexer mode is left alone.
DefaultParserLanguage::DefaultParserLanguage(Parser& parser)
    : parser_(parser), locale_(parser.locale()), language_(parser.language()) {
  parser_.set_locale(locale::default_locale());
  parser_.set_language(language::default_language());
}

DefaultParserLanguage::~DefaultParserLanguage() {
  parser_.set_locale(locale_);
  parser_.set_language(language_);
}

void Model::rebuild_parser() {
  std::vector<std::string> names;
  names.reserve(worksheets.size());
  for (const Worksheet& sheet : worksheets) names.push_back(sheet.name);
  std::vector<DefinedNameEntry> entries;
  entries.reserve(defined_names.size());
  for (const DefinedNameRecord& record : defined_names) entries.push_back({record.name, record.scope, record.formula});
  parser = std::make_unique<Parser>(std::move(names), std::move(entries), tables, *locale,
                                    *language);
  // Shapes met with the former parser may read otherwise now.
  if (formula_shapes) formula_shapes->reset(*parser);
}

// Only the sheet list is compared, by count and then name by name in order, so a change to defined
// names or tables must reset the parser itself. The returned reference holds until the next
// rebuild.
Parser& Model::formula_parser() {
  bool stale = !parser || parser->sheet_names().size() != worksheets.size();
  for (std::size_t i = 0; !stale && i < worksheets.size(); ++i) stale = parser->sheet_names()[i] != worksheets[i].name;
  if (stale) rebuild_parser();
  return *parser;
}

// The returned pointer shares ownership, so a tree stays alive after reparse_formulas() has
// replaced the list. An index out of range gives null.
std::shared_ptr<const FormulaNode> Model::parsed_formula(std::uint32_t sheet, std::uint32_t formula_index) const {
  if (sheet >= parsed_formulas.size() || formula_index >= parsed_formulas[sheet].size()) return nullptr;
  return parsed_formulas[sheet][formula_index].tree;
}

// Has three outcomes: an error for a bad sheet or a formula cell whose tree is not there, a null
// pointer for a cell without a formula of its own, spilled cells included, and otherwise the tree.
Result<std::shared_ptr<const FormulaNode>> Model::formula_tree_at(std::uint32_t sheet, std::int32_t row,
                                                                  std::int32_t column) const {
  Result<const Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  std::optional<CellView> view = cell_at(sheet, row, column);
  if (!view) return std::shared_ptr<const FormulaNode>();
  std::uint32_t index = 0;
  if (const auto* formula = (*view)->get_if<StoredCell::Formula>()) {
    index = formula->formula_index;
  } else if (const auto* array = (*view)->get_if<StoredCell::ArrayFormula>()) {
    index = array->formula_index;
  } else {
    return std::shared_ptr<const FormulaNode>();
  }
  if (sheet >= parsed_formulas.size()) return fail("missing sheet");
  if (index >= parsed_formulas[sheet].size() || !parsed_formulas[sheet][index].tree) return fail("missing formula");
  return parsed_formulas[sheet][index].tree;
}

Result<std::optional<std::string>> Model::get_cell_formula_text(std::uint32_t sheet, std::int32_t row,
                                                                std::int32_t column) const {
  Result<std::shared_ptr<const FormulaNode>> tree = formula_tree_at(sheet, row, column);
  if (!tree) return tree.error();
  if (!*tree) return std::optional<std::string>();
  // The tree holds relative references as offsets, so the cell asked about decides the text: a
  // reference meaning "one row up" prints as "=B2" for row 3, column 2.
  const FormulaCellContext context{worksheets[sheet].name, column, row};
  std::string text = "=";
  text += formula_to_text_in_context(**tree, context, *locale, *language);
  return std::optional<std::string>(std::move(text));
}

const NameDefinition* Model::lookup_scoped_name(const NameKey& key) const {
  auto it = name_table.find(key);
  return it == name_table.end() ? nullptr : &it->second;
}

std::optional<NameDefinition> Model::find_defined_name_node(std::string_view name,
                                                            std::optional<std::uint32_t> scope) const {
  // Looks in the given scope alone: a sheet scope does not fall back to the workbook's names,
  // which take a second call without a scope.
  if (const NameDefinition* found = lookup_scoped_name(NameKey{scope, text::lower(name)})) return *found;
  return std::nullopt;
}

void Model::resolve_defined_names() {
  name_table.clear();
  Parser& p = formula_parser();
  for (const DefinedNameRecord& record : defined_names) {
    if (record.scope && *record.scope >= worksheets.size()) continue;  // its sheet is gone
    const std::uint32_t context_sheet = record.scope.value_or(0);
    const FormulaCellContext context{worksheets.empty() ? std::string("Sheet1") : worksheets[context_sheet].name, 1, 1};
    std::string_view formula = record.formula;
    if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
    FormulaNode tree = p.parse(formula, context);
    NameDefinition definition{NameDefinition::Invalid{}};
    // A fixed place needs a sheet name and both parts absolute: "Sheet1!$B$2" becomes a Cell,
    // while "Sheet1!B2" depends on the cell using it and is kept as a Formula tree.
    if (const auto* reference = tree.get_if<node::Reference>(); reference && reference->sheet_name &&
                                                                reference->absolute_row && reference->absolute_column) {
      definition.data = NameDefinition::Cell{{reference->sheet_index, reference->column, reference->row}};
    } else if (const auto* range = tree.get_if<node::Range>(); range && range->sheet_name && range->absolute_row1 &&
                                                               range->absolute_row2 && range->absolute_column1 &&
                                                               range->absolute_column2) {
      // Corners may be written in any order: "Sheet1!$C$5:$A$2" is stored with left at column 1,
      // row 2 and right at column 3, row 5.
      definition.data = NameDefinition::Area{{range->sheet_index, std::min(range->column1, range->column2),
                                              std::min(range->row1, range->row2)},
                                             {range->sheet_index, std::max(range->column1, range->column2),
                                              std::max(range->row1, range->row2)}};
    } else if (auto* lambda = tree.get_if<node::LambdaDefinition>()) {
      definition.data = NameDefinition::Lambda{lambda->parameters, std::make_shared<const FormulaNode>(*lambda->body)};
    } else if (tree.is<node::ParseError>() || tree.is<node::MissingSheetReference>() ||
               tree.is<node::MissingSheetRange>()) {
      // Entered as Invalid rather than left out, so a lookup can tell a broken name from an
      // unknown one.
      definition.data = NameDefinition::Invalid{};
    } else {
      definition.data = NameDefinition::Formula{std::make_shared<const FormulaNode>(std::move(tree))};
    }
    // The key is the scope with the lower-cased name; of two records with the same key the later
    // one wins.
    name_table.insert_or_assign(NameKey{record.scope, text::lower(record.name)}, std::move(definition));
  }
}

}  // namespace vantrel
