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
#include "model/worksheet.h"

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
  // The tables and the Styles tables join here with the Parts that define them; style
  // index 0 is the default style meanwhile.
  WorkbookMetadata metadata;
  const Locale* locale = nullptr;
  const Language* language = nullptr;  // also the texts of stored errors
  std::string timezone;                // NOW and TODAY without a zone

  // Parsing: the parser, the parsed formulas per sheet, the formula registry and the name
  // table join here with the formula parser.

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
};

// A1 of the first worksheet ("Sheet1" when there is none), whatever the name's scope.
DefinedNameContext defined_name_context(const std::vector<Worksheet>& worksheets);

}  // namespace vantrel
