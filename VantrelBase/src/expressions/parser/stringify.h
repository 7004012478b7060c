#pragma once
// The formula printer: a FormulaNode tree back to formula text, in A1 notation for a cell or
// in R1C1 notation without one. It never fails: what it cannot place prints as "#REF!".
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
// The same text appended to `out`.
void append_reference_text(const ReferenceCorner& corner, const FormulaCellContext* context,
                           const ReferenceShift& shift, bool whole_column, bool whole_row, std::string& out);

// The text of one tree in many cells: formula_to_text_in_context of the tree in a cell, with
// the parts that are the same in every cell printed once. A tree whose relative references
// are filled down a column (a formula typed down a column is one tree in every cell) then
// costs each cell only the texts of those references.
class FormulaTextPattern {
 public:
  // None for a tree whose text depends on its cell otherwise than through the texts of its
  // references and ranges (a range or intersection operator, a run of sheets, a reference to a
  // sheet the workbook lacks), which is then printed cell by cell.
  static std::optional<FormulaTextPattern> make(const FormulaNode& node, const Locale& locale,
                                                const Language& language);
  // Appends the text the tree has in the cell at (row, column), as formula_to_text_in_context
  // gives it.
  void append(std::int32_t row, std::int32_t column, std::string& out) const;

  // A reference or range whose text depends on the cell, at `at` in the constant text.
  struct Slot {
    std::size_t at = 0;
    std::optional<std::string> sheet_name;
    ReferenceCorner first;   // its sheet name pointer unused: `sheet_name` above
    ReferenceCorner second;  // a range's second corner
    bool range = false;
    bool whole_column = false;
    bool whole_row = false;
  };

 private:
  std::string text_;  // the text with every slot left out
  std::vector<Slot> slots_;
};

// The texts of many formula cells, as formula_to_text_in_context gives each: a tree met in a
// second cell is made a pattern (FormulaTextPattern) that its later cells fill in. The trees
// are told apart by address, so each must stay alive and unchanged while this is in use.
class FormulaCellTexts {
 public:
  FormulaCellTexts(const Locale& locale, const Language& language) : locale_(locale), language_(language) {}
  // Appends the tree's text in the cell at (row, column) of a sheet named `sheet_name`.
  void append(const FormulaNode& tree, const std::string& sheet_name, std::int32_t row, std::int32_t column,
              std::string& out);

 private:
  struct Seen {
    bool repeated = false;
    std::optional<FormulaTextPattern> pattern;  // once repeated, unless the tree refuses one
  };
  const Locale& locale_;
  const Language& language_;
  std::unordered_map<const FormulaNode*, Seen> seen_;
  const FormulaNode* last_tree_ = nullptr;
  Seen* last_ = nullptr;
};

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
