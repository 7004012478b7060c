#pragma once
// A small workbook for formula tests: three sheets, a few defined names and one table.
#include <string>

#include "expressions/parser/parser.h"
#include "expressions/parser/stringify.h"
#include "language/language.h"
#include "locale/locale.h"

namespace vantrel::testing {

inline Parser make_parser() {
  std::vector<std::string> sheets = {"Sheet1", "Sheet2", "Data", "My Sheet"};
  std::vector<DefinedNameEntry> names = {
      {"Rate", std::nullopt, "0.05"},
      {"Local", 1u, "Sheet2!$A$1"},
  };
  // Sales on Sheet1, A1:C6: a header row, four data rows, a totals row.
  std::vector<TableInfo> tables = {
      {"Sales", "Sheet1", "A1:C6", {"Region", "Amount", "Unit Price"}, 1, 1},
      {"Small", "Sheet2", "E1:F2", {"Key", "Value"}, 1, 0},
  };
  return Parser(std::move(sheets), std::move(names), std::move(tables), locale::default_locale(),
                language::default_language());
}

inline FormulaCellContext cell(std::int32_t column, std::int32_t row, std::string sheet = "Sheet1") {
  return FormulaCellContext{std::move(sheet), column, row};
}

// Parses in the context of a cell and prints back in the same cell, in English.
inline std::string reprint(Parser& parser, const std::string& text, const FormulaCellContext& context) {
  return formula_to_text_english_in_context(parser.parse(text, context), context);
}

}  // namespace vantrel::testing
