#pragma once
// The formula printer: a FormulaNode tree back to formula text, in A1 notation for a cell or
// in R1C1 notation without one. It never fails: what it cannot place prints as "#REF!".
#include <optional>
#include <string>
#include <string_view>

#include "expressions/formula_node.h"
#include "expressions/parser/parser.h"
#include "expressions/reference_shift.h"

namespace vantrel {

struct Locale;
struct Language;

std::string formula_to_text(const FormulaNode& node, const FormulaCellContext* context, const ReferenceShift& shift,
                            const Locale& locale, const Language& language);
std::string formula_to_text_in_context(const FormulaNode& node, const FormulaCellContext& context,
                                       const Locale& locale, const Language& language);
// Relative R1C1 text in English: the key under which a sheet keeps each distinct formula.
std::string formula_to_text_english(const FormulaNode& node);
std::string formula_to_text_english_in_context(const FormulaNode& node, const FormulaCellContext& context);

// One corner of a reference, with its sheet prefix when it has one.
struct ReferenceCorner {
  const std::optional<std::string>* sheet_name = nullptr;
  std::uint32_t sheet_index = 0;
  std::int32_t row = 0;
  std::int32_t column = 0;
  bool absolute_row = false;
  bool absolute_column = false;
};
std::string reference_to_text(const ReferenceCorner& corner, const FormulaCellContext* context,
                              const ReferenceShift& shift, bool whole_column, bool whole_row);

// "name(" + the arguments joined by the argument separator + ")".
std::string call_to_text(std::string_view name, const NodeList& args, const FormulaCellContext* context,
                         const ReferenceShift& shift, const Locale& locale, const Language& language);

// The General text of a number as formulas write it: at most 15 significant digits.
std::string formula_number_text(double value);

// The kind's name in the language, and the name the workbook file format uses ("_xlfn.IFS").
std::string function_name_xlfn(FunctionKind kind);

// A sheet name as it stands in front of a reference: quoted when it would not read back as a
// name ('My Sheet', 'O''Neil', '2024', 'A1').
std::string quote_sheet_name_if_needed(std::string_view name);

namespace actions {
// Parses a formula text (with or without its "=") and prints it back with the shift applied,
// in English. A text that does not parse comes back unchanged.
std::string rewrite_formula_text(Parser& parser, std::string_view text, const FormulaCellContext& context,
                                 const ReferenceShift& shift);
}  // namespace actions

}  // namespace vantrel
