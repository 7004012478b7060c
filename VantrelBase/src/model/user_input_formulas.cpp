// Typed formulas: parsing a body with the closing-bracket repair, the per-sheet registry that
// lets equal formulas share one index, and the lookups shared by typed input.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "expressions/parser/stringify.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/formula_identity.h"
#include "model/model.h"
#include "formatter/text_scan.h"
#include "expressions/text.h"

namespace vantrel {

namespace {

// The sheet's parsed formulas must line up with its formula texts, since cells refer to both
// by the same index. Texts that others appended without a tree are parsed here (they are
// English relative R1C1 texts); trees without a text are dropped.
void align_parsed_formulas(Model& model, std::uint32_t sheet) {
  const Worksheet& ws = model.worksheet_at(sheet);
  std::vector<ParsedFormula>& list = model.parsed_formulas[sheet];
  if (list.size() > ws.formulas.size()) list.resize(ws.formulas.size());
  if (list.size() == ws.formulas.size()) return;

  Parser& parser = model.formula_parser();
  const LexerMode mode = parser.mode();
  const Locale& locale = parser.locale();
  const Language& language = parser.language();
  parser.set_mode(LexerMode::R1C1);
  parser.set_locale(locale::default_locale());
  parser.set_language(language::default_language());
  const FormulaCellContext context{ws.name, 1, 1};
  for (std::size_t i = list.size(); i < ws.formulas.size(); ++i) {
    FormulaNode tree = parser.parse(ws.formulas[i], context);
    const NodeShape shape = Model::infer_node_shape(tree);
    list.push_back({std::make_shared<const FormulaNode>(std::move(tree)), shape});
  }
  parser.set_mode(mode);
  parser.set_locale(locale);
  parser.set_language(language);
}

// Makes the registry hold every formula text of the sheet, the first index of a text winning:
// texts appended since it last looked are added, and a list that shrank is read again.
void catch_up_registry(FormulaRegistry& registry, const Worksheet& ws, bool from_scratch) {
  if (from_scratch || registry.covered > ws.formulas.size()) {
    registry.indices.clear();
    registry.by_tree.clear();
    registry.covered = 0;
  }
  for (; registry.covered < ws.formulas.size(); ++registry.covered)
    registry.indices.emplace(ws.formulas[registry.covered], static_cast<std::uint32_t>(registry.covered));
}

}  // namespace

FormulaNode Model::parse_typed_formula(std::uint32_t sheet, std::int32_t row, std::int32_t column,
                                       std::string_view body, bool* repaired) {
  if (repaired) *repaired = false;
  const FormulaCellContext context{sheet < worksheets.size() ? worksheets[sheet].name : std::string(), column, row};
  Parser& parser = formula_parser();
  FormulaNode tree = parser.parse(body, context);
  if (!tree.is<node::ParseError>()) return tree;
  std::string closed(body);
  closed += ')';
  FormulaNode closed_tree = parser.parse(closed, context);
  if (closed_tree.is<node::ParseError>()) return tree;
  if (repaired) *repaired = true;
  return closed_tree;
}

Result<std::uint32_t> Model::register_formula(std::uint32_t sheet, FormulaNode tree, bool* same_tree) {
  if (same_tree) *same_tree = false;
  Result<Worksheet*> found = worksheet(sheet);
  if (!found) return found.error();
  Worksheet& ws = **found;
  if (formula_registry.size() < worksheets.size()) formula_registry.resize(worksheets.size());
  if (parsed_formulas.size() < worksheets.size()) parsed_formulas.resize(worksheets.size());
  align_parsed_formulas(*this, sheet);

  FormulaRegistry& registry = formula_registry[sheet];
  catch_up_registry(registry, ws, false);
  const std::vector<ParsedFormula>& parsed = parsed_formulas[sheet];
  // A tree the same as one already registered prints the same text, so it needs no printing:
  // a formula filled down a column arrives as the same relative tree in every cell.
  // The entry's text must still be the sheet's text of that index, as for a text found below.
  const std::size_t tree_hash = formula_tree_hash(tree);
  const auto [first, last] = registry.by_tree.equal_range(tree_hash);
  for (auto it = first; it != last; ++it) {
    const auto& [registered_text, index] = *it->second;
    if (index < parsed.size() && parsed[index].tree && ws.formulas[index] == registered_text &&
        same_formula_tree(*parsed[index].tree, tree)) {
      if (same_tree) *same_tree = true;
      return index;
    }
  }

  std::string text = formula_to_text_english(tree);
  auto hit = registry.indices.find(text);
  // An entry naming another text means the texts were rewritten in place: read them again.
  if (hit != registry.indices.end() && ws.formulas[hit->second] != text) {
    catch_up_registry(registry, ws, true);
    hit = registry.indices.find(text);
  }
  if (hit != registry.indices.end()) {
    const std::uint32_t index = hit->second;
    // Remembered only when the registered tree is this very tree, which is what a later
    // lookup checks.
    if (index < parsed.size() && parsed[index].tree && same_formula_tree(*parsed[index].tree, tree)) {
      registry.by_tree.emplace(tree_hash, &*hit);
      if (same_tree) *same_tree = true;
    }
    return index;
  }

  if (ws.formulas.size() >= std::numeric_limits<std::uint32_t>::max()) return fail("Too many formulas on one sheet");
  const auto index = static_cast<std::uint32_t>(ws.formulas.size());
  const NodeShape shape = infer_node_shape(tree);
  ws.formulas.push_back(text);
  parsed_formulas[sheet].push_back({std::make_shared<const FormulaNode>(std::move(tree)), shape});
  const auto added = registry.indices.emplace(std::move(text), index).first;
  registry.by_tree.emplace(tree_hash, &*added);
  registry.covered = ws.formulas.size();
  if (same_tree) *same_tree = true;
  return index;
}

std::optional<std::int32_t> SharedTextIndex::find(const std::vector<std::string>& texts, std::string_view text) {
  catch_up(texts);
  std::optional<std::int32_t> first;
  const auto [begin, end] = positions_.equal_range(std::hash<std::string_view>{}(text));
  for (auto it = begin; it != end; ++it) {
    const auto position = static_cast<std::size_t>(it->second);
    if (position < texts.size() && texts[position] == text && (!first || it->second < *first)) first = it->second;
  }
  return first;
}

void SharedTextIndex::appended(const std::vector<std::string>& texts) { catch_up(texts); }

void SharedTextIndex::catch_up(const std::vector<std::string>& texts) {
  if (covered_ > texts.size()) {
    positions_.clear();
    covered_ = 0;
  }
  for (; covered_ < texts.size(); ++covered_)
    positions_.emplace(std::hash<std::string_view>{}(texts[covered_]), static_cast<std::int32_t>(covered_));
}

std::optional<std::string> hyperlink_target_for_text(std::string_view text) {
  const std::string_view u = text_scan::trim(text);
  if (u.empty()) return std::nullopt;
  for (char32_t c : text::to_code_points(u))
    if (text_scan::is_white_space(c)) return std::nullopt;

  std::string l(u);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view prefix : {"http://", "https://", "ftp://", "ftps://", "mailto:"})
    if (l.starts_with(prefix) && l.size() > prefix.size()) return std::string(u);

  if (l.starts_with("www.")) {
    const std::string_view rest = u.substr(4);
    if (rest.find('.') != std::string_view::npos && !rest.starts_with('.')) return "https://" + std::string(u);
  }

  const std::size_t at = u.find('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view domain = u.substr(at + 1);
  if (domain.empty() || domain.find('@') != std::string_view::npos || domain.find('.') == std::string_view::npos ||
      domain.starts_with('.') || domain.ends_with('.'))
    return std::nullopt;
  return "mailto:" + std::string(u);
}

const std::string& InferredFormat::code() const {
  return std::visit([](const auto& format) -> const std::string& { return format.code; }, data);
}

std::uint32_t InferredFormat::format_decimals() const {
  if (const auto* number = std::get_if<Number>(&data)) return number->decimals;
  if (const auto* currency = std::get_if<Currency>(&data)) return currency->decimals;
  if (const auto* percentage = std::get_if<Percentage>(&data)) return percentage->decimals;
  return 0;
}

}  // namespace vantrel
