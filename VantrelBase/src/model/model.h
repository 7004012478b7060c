#pragma once
// The engine's whole workbook while one engine call runs: the sheets with their cells, the
// workbook texts and names, the locale and language, and the state of one recalculation.
// One mutable Model belongs to the one call that built it; only a model the service keeps for a
// document's later edits survives the call, and then one call at a time uses it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "base/values.h"
#include "expressions/formula_node.h"
#include "model/inspection_types.h"
#include "model/cell_states.h"
#include "model/formula_shapes.h"
#include "model/scopes.h"
#include "expressions/parser/parser.h"
#include "model/user_input.h"
#include "model/worksheet.h"
#include "styles/styles.h"

namespace vantrel {

struct Locale;
struct Language;
class Parser;

// One row edit of a batch (Model::edit_rows): `count` rows inserted before row `at`, or
// deleted from it on; a column edit (Model::edit_columns) likewise.
struct RowEdit {
  std::int32_t at = 0;
  std::int32_t count = 0;
  bool deleting = false;
};
using ColumnEdit = RowEdit;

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

using CellSet = std::unordered_set<CellReferenceIndex, CellReferenceIndexHash>;

// True when the name is not empty, has at most 31 characters and none of \ / * ? : [ ].
bool is_valid_sheet_name(std::string_view name);
// A name a rename may give: valid, and free of control characters (NUL, tab, line breaks, C1
// controls) and of the line and paragraph separators, which a workbook's sheet list cannot
// hold. Names read from files are only checked for validity, so such a file still opens.
bool is_writable_sheet_name(std::string_view name);

class Model {
 public:
  // Evaluation of nodes and cells nested deeper than this fails.
  static constexpr std::uint64_t kMaxDepth = 255;
  // A formula that starts reading another formula cell this deep hands that cell to the
  // bottom-up resume instead, so chains of cells never use up the node nesting limit.
  static constexpr std::uint64_t kFormulaHandOffDepth = 160;
  // A recalculation repeats a pass at most this many times; spill conflicts still open then
  // end as #SPILL! at their anchors.
  static constexpr std::uint32_t kMaxRecalculationPasses = 64;

  // A model in the "en" locale and language.
  Model();
  Model(const Locale& locale, const Language& language, std::string timezone);
  ~Model();
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;

  // Document.
  std::vector<Worksheet> worksheets;  // position = sheet index
  std::vector<std::string> shared_strings;
  std::vector<DefinedNameRecord> defined_names;
  // Tables by name (a later table of a name replaces an earlier one); the parser reads them.
  std::vector<TableInfo> tables;
  Styles styles = Styles::new_default();  // style index 0 is the default style
  WorkbookMetadata metadata;
  const Locale* locale = nullptr;
  const Language* language = nullptr;  // also the texts of stored errors
  std::string timezone;                // NOW and TODAY without a zone

  // Parsing. The parser is made on first use from the sheet names, defined names and the
  // model's locale and language (formula_parser()); rebuild_parser() replaces it.
  std::unique_ptr<Parser> parser;
  // Per sheet, the parsed trees with their result shapes by formula index (the index a formula
  // cell stores, the position in Worksheet::formulas); the trees are shared so that evaluation
  // holds one while the cell that owns it changes.
  std::vector<std::vector<ParsedFormula>> parsed_formulas;
  // Per sheet: the canonical (English, relative R1C1) text of each formula to its index, so
  // that an equal formula typed into several cells shares one index.
  std::vector<FormulaRegistry> formula_registry;
  // Present while a caller stores many typed cells (see formula_shapes.h): formulas of one
  // shape then share one parse. Cleared whenever the parser is made again.
  std::unique_ptr<FormulaShapeCache> formula_shapes;
  // Defined names as read: (scope, lower-cased name) -> definition.
  NameTable name_table;
  // Finds an equal text in shared_strings when a text cell is stored.
  SharedTextIndex shared_string_index;
  // What a number-format code says about the values it shows, read once per code: formulas
  // typed down a column keep meeting the same few codes, and reading one is dear.
  std::unordered_map<std::string, std::optional<InferredFormat>> formats_by_code;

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
  // What worksheet functions keep for the rest of one recalculation pass (the vectors the lookup
  // functions search, the sorted numbers of the ranges RANK reads), by what it is and the area it
  // was read from. Present only while evaluate_workbook runs a pass and dropped at its end, so a
  // value is never kept across an edit.
  struct PassCache {
    using Key = std::tuple<std::uint8_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
    std::map<Key, std::shared_ptr<const void>> kept;
  };
  std::shared_ptr<PassCache> pass_cache;
  bool pass_cache_enabled() const { return pass_cache != nullptr; }
  // While an aggregate that weighs repeated elements (SUM, COUNT, MAX ...) reads one argument
  // made of element-wise operators, the ranges the operators read are cut to the sheets' used
  // area and one empty row (or column) beyond it: every element outside that block is the same,
  // and the element computed in the empty row stands for all of them. All ranges read so must
  // have one size, and no other array may take part, else the argument is read as written.
  struct OperandClip {
    bool active = false;
    bool failed = false;
    bool used = false;
    std::int64_t rows = 0, columns = 0;              // the size of the ranges as written
    std::int32_t block_rows = 0, block_columns = 0;  // the part read, the empty row or column included
    bool cut() const { return used && (block_rows < rows || block_columns < columns); }
  };
  OperandClip operand_clip;
  // Elements the operators of the evaluation now running have read from ranges and made as
  // results (values::kMaxElementWork at most). Every entry into evaluation counts on its own:
  // a formula cell, a conditional probe's target, an audit; a cell read on the way counts in
  // its own formula's work, once.
  std::int64_t element_work = 0;
  class ElementWorkScope {
   public:
    explicit ElementWorkScope(std::int64_t& slot) : slot_(slot), saved_(slot) { slot = 0; }
    ~ElementWorkScope() { slot_ = saved_; }
    ElementWorkScope(const ElementWorkScope&) = delete;
    ElementWorkScope& operator=(const ElementWorkScope&) = delete;

   private:
    std::int64_t& slot_;
    std::int64_t saved_;
  };
  // Counts an operator's array result in element_work; past the limit, the limit's error instead.
  CalcValue charged_for_elements(CalcValue&& value, CellReferenceIndex cell);
  // Counts `elements` read or made by an operator; false once the limit is passed.
  bool charge_elements(std::int64_t elements) {
    element_work += elements;
    return element_work <= values::kMaxElementWork;
  }
  // Asked at the safe points of a recalculation: before each formula cell, and at each row of a
  // range an operator reads. A non-zero answer ends the recalculation there; the cells not yet
  // evaluated then hold no meaningful result, and the caller reports the stop instead. Set by a
  // caller that can be cancelled (what-if analysis); asked no more once it said yes.
  int (*stop_requested)(void* context) = nullptr;
  void* stop_context = nullptr;
  bool stopped = false;
  bool stop_at_safe_point() {
    if (!stopped && stop_requested != nullptr && stop_requested(stop_context) != 0) stopped = true;
    return stopped;
  }
  // Sets operand_clip aside while something other than the argument's own element-wise work is
  // evaluated (a function call, a LAMBDA, another cell's formula), and puts it back after.
  class OperandClipPause {
   public:
    explicit OperandClipPause(OperandClip& slot) : slot_(slot), saved_(slot) { slot = OperandClip{}; }
    ~OperandClipPause() { slot_ = saved_; }
    OperandClipPause(const OperandClipPause&) = delete;
    OperandClipPause& operator=(const OperandClipPause&) = delete;

   private:
    OperandClip& slot_;
    OperandClip saved_;
  };
  // Marks the clip failed when a value other than a cut range's takes part in its element-wise
  // work as an array (an array constant, a function's or a variable's array), since that array
  // is not cut alike. Gives the value back.
  CalcValue&& checked_for_clip(CalcValue&& value) {
    if (operand_clip.active)
      if (const auto* array = value.get_if<CalcValue::Array>();
          array && (array->rows.size() != 1 || array->rows.front().size() != 1))
        operand_clip.failed = true;
    return std::move(value);
  }
  VariableScopes variable_scopes;
  std::uint64_t next_variable_slot = 0;
  LambdaStore lambdas;
  std::uint64_t next_lambda_handle = 0;
  // While set, a recalculation of the formula cells of recalculating_rows alone: every other
  // formula cell reads as the result it holds. Set only by recalculate_cells, for a model kept
  // from a whole-workbook recalculation whose results still stand for every cell outside them.
  bool recalculating_only = false;
  // One column's cells of such a recalculation: its rows ascending and, unless they lie too far
  // apart, a bit per row from the first of them, so that a formula read is told in or out with
  // one look-up of its column and one bit instead of a search.
  struct RecalculatingColumn {
    std::vector<std::int32_t> rows;
    std::int32_t first = 0;
    std::vector<std::uint64_t> bits;
    void finish();
    bool has(std::int32_t row) const {
      if (!bits.empty()) {
        const std::int64_t at = std::int64_t{row} - first;
        if (at < 0 || static_cast<std::uint64_t>(at) >= bits.size() * 64) return false;
        return (bits[static_cast<std::size_t>(at) / 64] >> (static_cast<std::size_t>(at) % 64)) & 1U;
      }
      return std::binary_search(rows.begin(), rows.end(), row);
    }
  };
  bool recalculated_here(CellReferenceIndex cell) const {
    const auto found = recalculating_rows.find(recalculating_column_key(cell.sheet, cell.column));
    return found != recalculating_rows.end() && found->second.has(cell.row);
  }
  // While recalculating_only is set: its cells by sheet and column (recalculating_column_key).
  // A long range read then takes the other cells of a column from the copy its sheet keeps
  // (mirrored_column) and evaluates only these.
  std::unordered_map<std::uint64_t, RecalculatingColumn> recalculating_rows;
  static std::uint64_t recalculating_column_key(std::uint32_t sheet, std::int32_t column) {
    return (std::uint64_t{sheet} << 32) | static_cast<std::uint32_t>(column);
  }
  // The copy of a column's values over first_row..last_row that its sheet keeps, made or
  // extended and brought up to date here, each cell as evaluate_cell reads a cell it does not
  // recalculate; null when a copy would pass the bound on their memory.
  static constexpr std::size_t kMaxMirrorBytes = std::size_t{64} << 20;
  std::shared_ptr<ColumnMirror> mirrored_column(std::uint32_t sheet, std::int32_t column, std::int32_t first_row,
                                                std::int32_t last_row);
  // Reads the mirror's changed rows again.
  void refresh_mirror(std::uint32_t sheet, ColumnMirror& mirror);
  // The state of RAND's generator: each model (each calculation call) seeds its own at the first
  // draw; 0 until then.
  std::uint64_t random_state = 0;

  // The worksheet at an index that came from the model itself.
  Worksheet& worksheet_at(std::uint32_t sheet) { return worksheets[sheet]; }
  const Worksheet& worksheet_at(std::uint32_t sheet) const { return worksheets[sheet]; }
  // The worksheet, or "Invalid sheet index".
  Result<Worksheet*> worksheet(std::uint32_t sheet);
  Result<const Worksheet*> worksheet(std::uint32_t sheet) const;
  // The cell as a formula writes it, its sheet quoted where a formula quotes it: Sheet1!D11,
  // 'My Sheet'!A1. Messages name cells this way.
  std::string cell_reference_text(CellReferenceIndex cell) const;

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

  // Parsing --------------------------------------------------------------------------------
  // The model's parser, made (or made again) when it is missing or its sheet names are stale.
  Parser& formula_parser();
  void rebuild_parser();
  // The parsed tree of a formula cell's index, or null.
  std::shared_ptr<const FormulaNode> parsed_formula(std::uint32_t sheet, std::uint32_t formula_index) const;
  // The stored tree of a cell's formula (a formula cell or an array formula's anchor); null for
  // a cell without a formula; "Invalid sheet index", "missing sheet" or "missing formula".
  Result<std::shared_ptr<const FormulaNode>> formula_tree_at(std::uint32_t sheet, std::int32_t row,
                                                             std::int32_t column) const;
  // "=" and the cell's formula printed for that cell in the model's locale and language; none
  // for a cell without a formula; "Invalid sheet index", "missing sheet" or "missing formula".
  Result<std::optional<std::string>> get_cell_formula_text(std::uint32_t sheet, std::int32_t row,
                                                           std::int32_t column) const;

  // Names ----------------------------------------------------------------------------------
  // The entry stored under exactly this key, or null.
  const NameDefinition* lookup_scoped_name(const NameKey& key) const;
  // The definition of the name (compared in lower case) under exactly this scope.
  std::optional<NameDefinition> find_defined_name_node(std::string_view name,
                                                       std::optional<std::uint32_t> scope) const;
  // Reads every defined name into name_table (cells and ranges on a named sheet, LAMBDA
  // definitions, other formulas, or invalid definitions).
  void resolve_defined_names();

  // Node evaluation (evaluation/evaluate_node*.cpp) ------------------------------------------
  CalcValue evaluate_node(const FormulaNode& node, CellReferenceIndex cell);
  // Like evaluate_node, but references stay Range values.
  CalcValue evaluate_reference_node(const FormulaNode& node, CellReferenceIndex cell);
  CalcValue implicit_intersection(CalcValue value, CellReferenceIndex cell);
  // The values of a rectangle on one sheet, left being the top-left corner.
  ArrayRows get_range_values(CellReferenceIndex left, CellReferenceIndex right, CellReferenceIndex cell);
  // The same rectangle read as a product reads it, row by row into `numbers` (resized to its
  // width times its height): a number's value, 0 for anything else. Without the arrays of
  // get_range_values, a long range costs no allocation per row. The answer is the first error
  // in that order, as its index and kind, if any.
  std::optional<std::pair<std::size_t, ErrorKind>> get_range_numbers(CellReferenceIndex left, CellReferenceIndex right,
                                                                      std::vector<double>& numbers);
  // Operand of concatenation: an Array, a String or an Error.
  CalcValue evaluate_node_to_value(const FormulaNode& node, CellReferenceIndex cell);
  // Operand of NOT and the comparison operators: a Range becomes the Array of its values.
  CalcValue evaluate_operand(const FormulaNode& node, CellReferenceIndex cell);
  CalcValue evaluate_binary_operation(CompareOperator op, const FormulaNode& left, const FormulaNode& right,
                                      CellReferenceIndex cell);
  CalcValue evaluate_variable(const FormulaNode& node, CellReferenceIndex cell);
  // A number, an Array for element-wise work, or an error.
  CalcValue get_number(const FormulaNode& node, CellReferenceIndex cell);
  CalcValue array_top_left_value(const ArrayRows& rows, CellReferenceIndex cell) const;
  // Whether the node denotes a reference (ISREF).
  bool node_is_reference(const FormulaNode& node, CellReferenceIndex cell);
  // The area of a range that an operator reads as an array: the range itself, or its cut block
  // while an aggregate reads an element-wise argument (operand_clip); an error when the range is
  // on two sheets or holds more than values::kMaxArrayElements cells. The whole range is recorded as
  // read, so recalculation orders the formula after any cell of it.
  Expected<CalcValue::Range, CalcValue> operand_area(const CalcValue::Range& range, CellReferenceIndex cell);
  std::vector<CalcValue> evaluate_vector_cells(CellReferenceIndex left, std::int32_t right_column,
                                               std::int32_t right_row, bool is_column);

  // LAMBDA values (evaluation/lambda_call.cpp) ---------------------------------------------------
  // Stores a definition under the next handle and gives its Lambda value.
  CalcValue store_lambda(std::vector<LambdaParameter> parameters, FormulaNode body);
  CalcValue call_lambda(const CalcValue& callee, const NodeList& arguments, CellReferenceIndex cell);
  CalcValue call_lambda_with_values(const CalcValue& callee, std::vector<CalcValue> arguments,
                                    CellReferenceIndex cell);

  // Function dispatch (functions/dispatch*.cpp) -------------------------------------------------
  CalcValue dispatch_function(FunctionKind kind, const NodeList& arguments, CellReferenceIndex cell);

  // Cell evaluation (evaluation/evaluate_cell.cpp) -----------------------------------------------
  CalcValue evaluate_cell(CellReferenceIndex cell);
  // Writes a formula's result into its cell and, for arrays, into the area it covers; a
  // failure text when the value cannot be stored.
  Status store_formula_result(CellReferenceIndex cell, CalcValue value);
  void record_cell_access(CellReferenceIndex cell, int slot);
  void record_range_read(std::uint32_t sheet, std::int32_t first_column, std::int32_t first_row,
                         std::int32_t last_column, std::int32_t last_row);

  // Recalculation (evaluation/evaluate_workbook.cpp) -----------------------------------------------
  void evaluate_workbook();
  // Evaluates the given formula cells again, in the given order, reading every other formula
  // cell as its stored result; for a model whose last whole-workbook recalculation stands
  // except for constants changed since, when `cells` holds every formula that reads them,
  // directly or through others. Spills are not tracked (the caller keeps no array formula),
  // and conditional formats are left as they were.
  void recalculate_cells(const std::vector<CellReferenceIndex>& cells);
  // The same for a caller that reads only `roots` afterwards: the cells of `cells` are
  // evaluated again only where a root reads them, directly or through others (the roots in
  // the given order); the rest keep results that no longer stand until a later recalculation
  // evaluates them.
  void recalculate_cells(const std::vector<CellReferenceIndex>& cells, const std::vector<CellReferenceIndex>& roots);
  // Evaluates every sheet's conditional-format rules against the calculated values; done last in
  // a whole-workbook recalculation (conditional/conditional_formats.cpp).
  void evaluate_conditional_formats();
  // The spill bookkeeping before a dynamic anchor writes; true when it recorded a pending
  // update (the store then writes nothing).
  bool check_spill_area(CellReferenceIndex anchor, const std::vector<CellReferenceIndex>& covered,
                        const std::vector<CellReferenceIndex>& cleared);

 private:
  // Evaluates the formula of the given index stored in the cell and stores its result.
  CalcValue evaluate_formula_cell(CellReferenceIndex cell, std::uint32_t formula_index);
  // The evaluation state every recalculation pass starts from (the loops settled before and the
  // formulas' links are the caller's).
  void start_pass(bool track_spills);
  bool is_circular(CellReferenceIndex cell) const { return !circular_cells.empty() && circular_cells.count(cell) != 0; }
  CalcValue read_back(CellReferenceIndex cell);
  CalcValue evaluate_function_node(const node::Function& call, CellReferenceIndex cell);
  void resume_aborted(std::size_t height);
  Status store_scalar_result(CellReferenceIndex cell, CalcValue value);
  Status store_spill(CellReferenceIndex cell, const ArrayRows& rows);
  Status clear_dynamic_extent(CellReferenceIndex cell, std::int32_t new_rows, std::int32_t new_columns,
                              std::vector<CellReferenceIndex>& former);
  // Stored formula texts, their trees and the defined names after the sheet is renamed
  // ("rename_sheet", to `new_name`) or deleted ("delete_sheet": its references become #REF!).
  void rewrite_formulas_for_sheet_edit(std::uint32_t sheet, std::string_view action, const std::string& new_name);

 public:
  // Building a model (model/model_build.cpp) -----------------------------------------------------
  // A model with one sheet, named as the language names a first sheet ("Sheet1"), in the given
  // locale, language and time zone; an unknown locale or language is refused with its sentence.
  static Result<Model> new_empty(std::string_view locale_name, std::string_view language_name,
                                 std::string timezone);
  // Appends a sheet with the given id. Refused with "Invalid name for a sheet: '<name>'." or
  // "A worksheet already exists with that name" (names compared without regard to case).
  Status insert_sheet(std::string_view name, std::uint32_t sheet_id);
  // Renames a sheet under the same rules (a sheet may keep its own name in another case).
  // Parsed trees name sheets by index and stay valid; the parser is made again on next use.
  // Renames the sheet and every stored formula text and defined name that names it.
  Status rename_sheet(std::uint32_t sheet, std::string_view new_name);
  // Adds a defined name after checking it: a valid name, an existing scope sheet, no name of
  // the same text (without regard to case) in that scope, a formula the parser reads, and a
  // comment of at most 255 characters. A refusal is one sentence and changes nothing.
  Status add_defined_name(std::string_view name, std::optional<std::uint32_t> scope, std::string_view formula,
                          bool hidden, std::string_view comment);
  // Adds a table; a table of the same name (without regard to case) is replaced.
  void add_table(TableInfo table);
  // Every stored cell: sheet by sheet, within a sheet by row and then column.
  std::vector<CellReferenceIndex> stored_cells() const;
  // Derives the parser, the parsed formulas and the defined-name map again from the sheets,
  // formula texts and defined names, then recalculates the workbook.
  void rebuild_and_evaluate();
  // Parses every sheet's formula texts again, in the default locale and language.
  void reparse_formulas();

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
  // `same_tree`, when given, tells whether the index holds this very tree (and not another
  // that prints the same).
  Result<std::uint32_t> register_formula(std::uint32_t sheet, FormulaNode tree, bool* same_tree = nullptr);
  // The number format a formula in `cell` implies, or nothing.
  std::optional<InferredFormat> infer_formula_format(const FormulaNode& tree, CellReferenceIndex cell);
  // The tree of a typed formula body in the context of its cell: a body that fails to parse
  // only for want of its last ")" gets it (`repaired`, when given, tells whether it did).
  FormulaNode parse_typed_formula(std::uint32_t sheet, std::int32_t row, std::int32_t column, std::string_view body,
                                  bool* repaired = nullptr);

  // Structure actions (rows and columns in actions/structure_actions.cpp, sheets in
  // actions/sheet_actions.cpp). Each succeeds or fails with one
  // sentence; a model whose action failed part way is discarded by its caller.
  Status insert_rows(std::uint32_t sheet, std::int32_t row, std::int32_t count);
  Status delete_rows(std::uint32_t sheet, std::int32_t row, std::int32_t count);
  Status insert_columns(std::uint32_t sheet, std::int32_t column, std::int32_t count);
  Status delete_columns(std::uint32_t sheet, std::int32_t column, std::int32_t count);
  // Several row insertions and deletions of one sheet in order, each `at` as the edits before
  // it left the sheet: each is checked, and fails, as insert_rows or delete_rows would, and the
  // model ends as after those calls, but the workbook's formulas are rewritten once for all
  // of them. `before_step`, when given, runs before each edit (probes of the caller follow
  // the same edit) and may stop the batch with its failure.
  Status edit_rows(std::uint32_t sheet, const std::vector<RowEdit>& edits,
                   const std::function<Status(std::size_t)>& before_step = {});
  // The same for column insertions and deletions (insert_columns, delete_columns).
  Status edit_columns(std::uint32_t sheet, const std::vector<ColumnEdit>& edits,
                      const std::function<Status(std::size_t)>& before_step = {});
  Status delete_sheet(std::uint32_t sheet);
  Status duplicate_sheet(std::uint32_t sheet);
  // The defined names as a transform reports them: formulas printed again where they parse.
  std::vector<DefinedNameRecord> rendered_defined_names();
  // Reported values (expressions/inspection): the plain value and type code of a stored cell;
  // "Invalid sheet index" is the only failure.
  Result<CellValue> get_cell_value(std::uint32_t sheet, std::int32_t row, std::int32_t column) const;
  Result<std::uint8_t> get_cell_type(std::uint32_t sheet, std::int32_t row, std::int32_t column) const;
  // The rectangles a formula cell reads (names, tables, INDIRECT, OFFSET and INDEX evaluated
  // on the current values) and, when asked, the steps of its evaluation. `before_values` runs
  // before the first reference that needs values is evaluated, so a caller can calculate the
  // workbook only when a formula's references depend on it.
  Result<FormulaInspection> inspect_formula(std::uint32_t sheet, std::int32_t row, std::int32_t column,
                                            bool with_steps, const std::function<void()>& before_values = {});
  // The results of conditional-format rules after the last recalculation, by cell.
  std::unordered_map<CellReferenceIndex, std::vector<ConditionalResult>, CellReferenceIndexHash> conditional_results;
};

// True for a name a defined name may have: a letter, "_" or "\\" first, then letters, digits,
// "_", "." or "?"; at most 255 characters; neither TRUE, FALSE nor a cell reference.
bool is_valid_defined_name(std::string_view name);

// The parser reads the default locale and language while this lives (stored formula texts and
// rule formulas are written that way), then its own again.
class DefaultParserLanguage {
 public:
  explicit DefaultParserLanguage(Parser& parser);
  ~DefaultParserLanguage();
  DefaultParserLanguage(const DefaultParserLanguage&) = delete;
  DefaultParserLanguage& operator=(const DefaultParserLanguage&) = delete;

 private:
  Parser& parser_;
  const Locale& locale_;
  const Language& language_;
};

// A defined name's formula as the parser reads it: without the spaces and tabs before it and
// without its "=", and whether it had one.
struct DefinitionBody {
  std::string_view body;
  bool had_equals = false;
};
DefinitionBody definition_body(std::string_view formula);

// A1 of the first worksheet ("Sheet1" when there is none), whatever the name's scope.
DefinedNameContext defined_name_context(const std::vector<Worksheet>& worksheets);

}  // namespace vantrel
