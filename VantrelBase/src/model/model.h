#pragma once
// The engine's whole workbook while one engine call runs: the sheets with their cells, the
// workbook texts and names, the locale and language, and the state of one recalculation.
// One mutable Model belongs to the one call that built it; nothing survives the call.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "evaluation/values.h"
#include "expressions/parser/parser.h"
#include "model/user_input.h"
#include "model/worksheet.h"
#include "styles/styles.h"

namespace vantrel {

struct Locale;
struct Language;

// A defined name as the request gives it. scope is the sheet index of a sheet-scoped name.
struct DefinedNameRecord {
  std::string name;
  std::string formula;
  std::optional<std::string> comment;
  std::optional<std::uint32_t> scope;
  std::uint8_t hidden = 0;
  bool operator==(const DefinedNameRecord&) const = default;
};

// Carried for the builder; its content is the builder's choice.
struct WorkbookMetadata {
  std::string application;
  std::string creator;
  std::string last_modified_by;
  bool operator==(const WorkbookMetadata&) const = default;
};

// The cell in which defined names are parsed: A1 of the first sheet. Same fields, in the same
// order, as the parser's cell context.
struct DefinedNameContext {
  std::string sheet_name;
  std::int32_t column = 1;
  std::int32_t row = 1;
  bool operator==(const DefinedNameContext&) const = default;
};

enum class CellEvaluationState : std::uint8_t { Evaluating = 0, Done = 1 };

// A spill event that forces another recalculation pass; kind -1 means none.
struct PendingSpillUpdate {
  std::int32_t kind = -1;
  CellReferenceIndex cell;
  std::vector<CellReferenceIndex> cells;

  bool is_pending() const { return kind != -1; }
  void clear() { *this = PendingSpillUpdate{}; }
};

// Slot 0: the first root that read the cell while it held nothing; slot 1: the first root
// whose spill the cell blocked.
struct CellAccess {
  std::array<std::optional<CellReferenceIndex>, 2> roots;
};

// A rectangle read as a whole under a root formula cell.
struct RangeRead {
  CellReferenceIndex root;
  std::uint32_t sheet = 0;
  std::int32_t first_column = 0;
  std::int32_t first_row = 0;
  std::int32_t last_column = 0;
  std::int32_t last_row = 0;
};

// The link that a HYPERLINK call created: a place in this workbook (the text after "#") or
// an external address.
struct FormulaHyperlink {
  std::string target;
  bool in_workbook = false;
};

using CellStateMap = std::unordered_map<CellReferenceIndex, CellEvaluationState, CellReferenceIndexHash>;
using CellSet = std::unordered_set<CellReferenceIndex, CellReferenceIndexHash>;

// True when the name is not empty, has at most 31 characters and none of \ / * ? : [ ].
bool is_valid_sheet_name(std::string_view name);

class Model {
 public:
  // Evaluation of nodes and cells nested deeper than this fails.
  static constexpr std::uint64_t kMaxDepth = 255;

  // A model in the "en" locale and language.
  Model();
  Model(const Locale& locale, const Language& language, std::string timezone);

  // Document.
  std::vector<Worksheet> worksheets;  // position = sheet index
  std::vector<std::string> shared_strings;
  std::vector<DefinedNameRecord> defined_names;
  // The tables join here with the Part that defines them.
  Styles styles = Styles::new_default();  // style index 0 is the default style
  WorkbookMetadata metadata;
  const Locale* locale = nullptr;
  const Language* language = nullptr;  // also the texts of stored errors
  std::string timezone;                // NOW and TODAY without a zone

  // Parsing. The name table joins here with the formula parser.
  // Set up with the sheet names, defined names and tables of this model; a new model's parser
  // knows none yet and works in the model's locale and language.
  Parser parser{{}, {}, {}, *locale, *language};
  // Per sheet, in the order of Worksheet::formulas: position = formula index.
  std::vector<std::vector<ParsedFormula>> parsed_formulas;
  // Per sheet: the canonical (English, relative R1C1) text of each formula to its index, so
  // that an equal formula typed into several cells shares one index.
  std::vector<FormulaRegistry> formula_registry;
  // Finds an equal text in shared_strings when a text cell is stored.
  SharedTextIndex shared_string_index;

  // Evaluation state, reset before each recalculation pass.
  std::vector<CellReferenceIndex> evaluation_order;  // kept between recalculations
  std::uint32_t recalculation_passes = 0;
  std::uint64_t depth = 0;
  CellStateMap cell_states;
  std::vector<CellReferenceIndex> evaluation_stack;  // innermost last
  CellSet circular_cells;
  std::uint64_t formula_nesting = 0;
  std::uint64_t max_formula_nesting = 64;
  std::uint64_t stack_budget = 262144;  // bytes of native stack
  std::uintptr_t stack_base = 0;
  bool evaluation_aborted = false;
  bool spill_tracking = false;
  bool spill_tracking_active = false;
  PendingSpillUpdate pending_spill_update;
  std::unordered_map<CellReferenceIndex, CellAccess, CellReferenceIndexHash> access_tracking;
  std::vector<RangeRead> range_reads;
  std::unordered_map<CellReferenceIndex, FormulaHyperlink, CellReferenceIndexHash> formula_hyperlinks;
  std::optional<CellReferenceIndex> current_root;
  // Variable scopes and the lambda store join here with LET and LAMBDA.
  std::uint64_t next_lambda_handle = 0;

  // The worksheet at an index that came from the model itself.
  Worksheet& worksheet_at(std::uint32_t sheet) { return worksheets[sheet]; }
  const Worksheet& worksheet_at(std::uint32_t sheet) const { return worksheets[sheet]; }
  // The worksheet, or "Invalid sheet index".
  Result<Worksheet*> worksheet(std::uint32_t sheet);
  Result<const Worksheet*> worksheet(std::uint32_t sheet) const;

  // The stored cell at a position, or nothing: a number of a packed run comes back owned,
  // any other cell borrowed.
  static std::optional<CellView> cell_at(const CellStore& cells, std::int32_t row, std::int32_t column);
  // The same on a sheet; an invalid sheet index gives nothing.
  std::optional<CellView> cell_at(std::uint32_t sheet, std::int32_t row, std::int32_t column) const;

  // The first sheet whose name equals the given one after full Unicode upper-casing.
  static std::optional<std::uint32_t> sheet_index_by_name(const std::vector<Worksheet>& worksheets,
                                                          std::string_view name);
  std::optional<std::uint32_t> sheet_index_by_name(std::string_view name) const {
    return sheet_index_by_name(worksheets, name);
  }

  // One more than the largest sheet id, and at least 2.
  std::uint32_t next_sheet_id() const;

  // Every dynamic-array anchor of the sheet goes back to a pending 1 by 1 result and the
  // other cells of its former extent are cleared (keeping their style).
  Status reset_dynamic_spills(std::uint32_t sheet);

  // The value of a stored cell as evaluation reads it, `self` being the cell's own position.
  CalcValue value_of_stored_cell(const StoredCell& cell, CellReferenceIndex self) const;

  // The kind's text in the model's language.
  std::string error_text(ErrorKind kind) const;

  // Typed input (user_input*.cpp). None of these recalculates.
  // Stores what a user typed into a cell: a formula, number (with the format it implies),
  // boolean, error literal or text, keeping the cell's style; web and mail addresses become
  // hyperlinks. A failure is one sentence and leaves the cell as it was before that step.
  Status set_user_input(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view text);
  // Whether input may go into the cell: refuses merged cells other than the top-left one, places
  // outside the grid and cells of legacy array formulas; clears the dynamic spill the input
  // replaces or blocks.
  Status check_input_target(std::uint32_t sheet, std::int32_t row, std::int32_t column);
  // Stores a number as it is, keeping the style of the position less a quote-prefix mark.
  Status set_cell_number_keep_style(std::uint32_t sheet, std::int32_t row, std::int32_t column, double number);
  // Stores a text cell, sharing an equal text already in shared_strings.
  Status set_text_cell(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view text,
                       std::uint32_t style);
  // Parses a legacy array formula ("=..." text) in the context of its anchor and stores it over a
  // block of width by height cells (Worksheet::set_array_formula and its refusals); a text that is
  // not a formula goes into every cell of the block as typed input instead.
  Status set_array_formula_input(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view text,
                                 std::uint32_t width, std::uint32_t height);

  // The result shape of a tree. Without a cell, relative coordinates count as the offsets they
  // are stored as; with the cell the formula belongs to, ranges are measured where they lie.
  static NodeShape infer_node_shape(const FormulaNode& node);
  static NodeShape infer_node_shape(const FormulaNode& node, CellReferenceIndex cell);
  // The index of the formula's canonical text on the sheet, registering it when it is new.
  Result<std::uint32_t> register_formula(std::uint32_t sheet, FormulaNode tree);
  // The number format a formula in `cell` implies, or nothing.
  std::optional<InferredFormat> infer_formula_format(const FormulaNode& tree, CellReferenceIndex cell) const;
  // The tree of a typed formula body in the context of its cell: a body that fails to parse
  // only for want of its last ")" gets it.
  FormulaNode parse_typed_formula(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view body);
};

// A1 of the first worksheet ("Sheet1" when there is none), whatever the name's scope.
DefinedNameContext defined_name_context(const std::vector<Worksheet>& worksheets);

}  // namespace vantrel
