/*
 * Types text into a workbook model as a user would and reads back what was stored. Input goes
 * through set_user_input; the readers go from a position to its stored cell, and from there by
 * index to the shared text, style or parsed tree. Each test gets a model of its own, as GoogleTest
 * makes a new fixture object for each. Nothing here evaluates formulas, so a test that needs
 * results calls evaluate_workbook itself. Rows and columns count from 1, sheets from 0.
 */
#pragma once
// A model of two sheets, in a locale and language of the test's choice, for typed-input tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "expressions/parser/stringify.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/model.h"
#include "../sheet_data/stored_cell_printing.h"

namespace vantrel::testing {

inline Model make_input_model(const char* locale_name = "en", const char* language_code = "en") {
  Model model(**locale::get_locale(locale_name), **language::get_language(language_code), "UTC");
  model.worksheets.emplace_back("Sheet1", 1);
  model.worksheets.emplace_back("Sheet2", 2);
  // Comes after both sheets are added, so that formulas naming Sheet2 can be parsed.
  model.rebuild_parser();
  return model;
}

class InputTest : public ::testing::Test {
 protected:
  Status type(std::int32_t row, std::int32_t column, const std::string& text, std::uint32_t sheet = 0) {
    return model.set_user_input(sheet, row, column, text);
  }
  void type_ok(std::int32_t row, std::int32_t column, const std::string& text, std::uint32_t sheet = 0) {
    Status typed = type(row, column, text, sheet);
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(typed.ok()) << text << ": " << typed.error().message;
  }
  std::optional<StoredCell> cell(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    std::optional<CellView> view = model.cell_at(sheet, row, column);
    if (!view) return std::nullopt;
    // A copy, so it keeps the old content when the cell is typed over later.
    return view->clone();
  }
  Style style_of(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    return *model.styles.get_style(static_cast<std::int32_t>(model.worksheet_at(sheet).style_index_at(row, column)));
  }
  std::string format_of(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    return style_of(row, column, sheet).num_fmt;
  }
  // Gives the position a number format, as a user formatting the cell would.
  void format_cell(std::int32_t row, std::int32_t column, const std::string& code, std::uint32_t sheet = 0) {
    Worksheet& ws = model.worksheet_at(sheet);
    const auto style = static_cast<std::int32_t>(ws.style_index_at(row, column));
    ASSERT_TRUE(ws.set_cell_style(row, column, static_cast<std::uint32_t>(*model.styles.with_number_format(style, code)))
                    .ok());
  }
  std::optional<std::uint32_t> formula_index(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    std::optional<StoredCell> stored = cell(row, column, sheet);
    if (!stored) return std::nullopt;
    if (const auto* formula = stored->get_if<StoredCell::Formula>()) return formula->formula_index;
    if (const auto* array = stored->get_if<StoredCell::ArrayFormula>()) return array->formula_index;
    return std::nullopt;
  }
  // Only for formula cells: the index is dereferenced directly, so check the cell's kind first.
  // Formula indexes are counted per sheet.
  const FormulaNode& tree_at(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    return *model.parsed_formulas.at(sheet).at(*formula_index(row, column, sheet)).tree;
  }
  // The formula of a cell as the user sees it again.
  std::string formula_text(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    // The context takes column before row, the reverse of the parameters here.
    const FormulaCellContext context{model.worksheet_at(sheet).name, column, row};
    std::string text = "=";
    text += formula_to_text_in_context(tree_at(row, column, sheet), context, *model.locale, *model.language);
    return text;
  }
  std::optional<std::string> text_at(std::int32_t row, std::int32_t column, std::uint32_t sheet = 0) const {
    std::optional<StoredCell> stored = cell(row, column, sheet);
    // No value means "not a text", which keeps it apart from a stored empty text.
    if (!stored || !stored->is<StoredCell::SharedText>()) return std::nullopt;
    return model.shared_strings.at(static_cast<std::size_t>(stored->get_if<StoredCell::SharedText>()->index));
  }

  Model model = make_input_model();
};

}  // namespace vantrel::testing
