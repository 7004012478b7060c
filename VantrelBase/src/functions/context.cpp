// The workbook services of function bodies, and the one walk of aggregate arguments.
#include "functions/context.h"

#include <algorithm>
#include <random>
#include <unordered_set>

#include "expressions/lexer/ranges.h"
#include "expressions/parser/stringify.h"
#include "functions/arguments.h"
#include "language/language.h"
#include "model/model.h"

namespace vantrel::functions {

// Gives function bodies their access to the model, mostly by forwarding calls, and holds the walk
// that feeds aggregates. In that walk walk_arguments evaluates each argument, walk_value tells
// ranges, arrays and single values apart, and walk_range reads the cells; the first result a
// visitor returns ends it all. The state shared between calls lives in the model: the pass cache,
// the operand clip, the formula hyperlinks and the random state. Code that reads an area also has
// to record it, so that recalculation can order the formulas.
CalcValue evaluate(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return model.evaluate_node(node, cell);
}

CalcValue evaluate_reference(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return model.evaluate_reference_node(node, cell);
}

CalcValue evaluate_operand(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return model.evaluate_operand(node, cell);
}

CalcValue numbers_of(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return model.get_number(node, cell);
}

CalcValue cell_value(Model& model, CellReferenceIndex at) { return model.evaluate_cell(at); }

Expected<ArrayRows, CalcValue> range_values(Model& model, CellReferenceIndex top_left,
                                            CellReferenceIndex bottom_right, CellReferenceIndex cell) {
  // The order of the corners is tested first because a negative count cast to size_t would become
  // huge. Corners in the wrong order skip the size check and go straight to the model.
  if (bottom_right.row >= top_left.row && bottom_right.column >= top_left.column &&
      !values::array_size_allowed(static_cast<std::size_t>(bottom_right.row - top_left.row + 1),
                                  static_cast<std::size_t>(bottom_right.column - top_left.column + 1)))
    return values::array_limit_error(cell);
  return model.get_range_values(top_left, bottom_right, cell);
}

std::optional<std::pair<std::size_t, ErrorKind>> range_numbers(Model& model, CellReferenceIndex top_left,
                                                               CellReferenceIndex bottom_right, std::vector<double>& numbers) {
  return model.get_range_numbers(top_left, bottom_right, numbers);
}

bool calculation_stopped(const Model& model) { return model.stopped; }

CalcValue range_array(Model& model, CellReferenceIndex top_left, CellReferenceIndex bottom_right,
                      CellReferenceIndex cell) {
  Expected<ArrayRows, CalcValue> rows = range_values(model, top_left, bottom_right, cell);
  if (!rows) return std::move(rows.error());
  return CalcValue::array(std::move(*rows));
}

CalcValue call_lambda(Model& model, const CalcValue& callee, std::vector<CalcValue> arguments,
                      CellReferenceIndex cell) {
  return model.call_lambda_with_values(callee, std::move(arguments), cell);
}

const Locale& locale_of(const Model& model) { return *model.locale; }

std::string_view timezone_of(const Model& model) { return model.timezone; }

std::uint32_t sheet_count(const Model& model) { return static_cast<std::uint32_t>(model.worksheets.size()); }

std::optional<std::uint32_t> sheet_index(const Model& model, std::string_view name) {
  return model.sheet_index_by_name(name);
}

std::string error_text(const Model& model, ErrorKind kind) { return model.error_text(kind); }

std::vector<std::pair<std::int32_t, RowVisibility>> hidden_rows_between(const Model& model, std::uint32_t sheet,
                                                                        std::int32_t first_row, std::int32_t last_row,
                                                                        std::int32_t column) {
  // The result starts empty and gets hidden rows only; an index past the last sheet gives an empty
  // list.
  std::vector<std::pair<std::int32_t, RowVisibility>> rows;
  if (sheet >= model.worksheets.size()) return rows;
  const Worksheet& ws = model.worksheets[sheet];
  // The tables of the sheet that hold the column, with their rows, read once.
  struct TableRows {
    std::int32_t top, bottom;
    bool filtered;
  };
  std::vector<TableRows> tables;
  bool tables_read = false;
  std::unordered_set<std::int32_t> seen;  // the first record of a row decides
  for (const RowInfo& info : ws.row_infos) {
    if (info.row < first_row || info.row > last_row) continue;
    // The row is marked as seen before its hidden flag is tested, so a first record that is
    // visible also silences a later hidden one for the same row.
    if (!seen.insert(info.row).second) continue;
    if (!info.hidden) continue;
    // The table references are parsed at the first hidden row only, so a sheet without hidden rows
    // in the span never pays for it.
    if (!tables_read) {
      tables_read = true;
      for (const TableInfo& table : model.tables) {
        if (table.sheet_name != ws.name) continue;
        const Result<std::array<std::int32_t, 4>> area = parse_range_text(table.reference);
        // A table whose reference cannot be parsed is passed over, and its hidden rows are then
        // reported as hidden rather than filtered.
        if (!area) continue;
        const auto [left, top, right, bottom] = *area;
        if (column < left || column > right) continue;
        tables.push_back(TableRows{top, bottom, table.filtered});
      }
    }
    RowVisibility visibility = RowVisibility::hidden;
    // The first listed table that holds the row decides. With a filtered table on B2:D10 and
    // column 3, hidden row 5 comes out as filtered and hidden row 12 as hidden.
    for (const TableRows& table : tables) {
      if (info.row < table.top || info.row > table.bottom) continue;
      visibility = table.filtered ? RowVisibility::filtered : RowVisibility::hidden;
      break;
    }
    rows.emplace_back(info.row, visibility);
  }
  return rows;
}

namespace {

// The parsed formula of a cell holding one (a formula or an array formula), or null.
std::shared_ptr<const FormulaNode> stored_formula(const Model& model, CellReferenceIndex at) {
  const std::optional<CellView> view = model.cell_at(at.sheet, at.row, at.column);
  if (!view) return nullptr;
  // The index is set by either kind of formula cell; other cells leave through the last branch, so
  // the initial 0 is never used for a lookup.
  std::uint32_t index = 0;
  if (const auto* formula = (*view)->get_if<StoredCell::Formula>()) index = formula->formula_index;
  else if (const auto* array = (*view)->get_if<StoredCell::ArrayFormula>()) index = array->formula_index;
  else return nullptr;
  return model.parsed_formula(at.sheet, index);
}

}  // namespace

bool cell_formula_calls(const Model& model, CellReferenceIndex at, FunctionKind kind) {
  const std::shared_ptr<const FormulaNode> tree = stored_formula(model, at);
  if (!tree) return false;
  // Only the root of the tree is looked at: in a formula such as 1+SUM(A1:A3) the root is a sum,
  // so asking for SUM gives false.
  const auto* call = tree->get_if<node::Function>();
  return call && call->kind == kind;
}

void record_range_read(Model& model, std::uint32_t sheet, std::int32_t first_column, std::int32_t first_row,
                       std::int32_t last_column, std::int32_t last_row) {
  model.record_range_read(sheet, first_column, first_row, last_column, last_row);
}

Result<std::pair<std::int32_t, std::int32_t>> used_extent(const Model& model, std::uint32_t sheet) {
  Result<const Worksheet*> found = model.worksheet(sheet);
  if (!found) return fail("Invalid worksheet index: '" + std::to_string(sheet) + "'");
  const CellExtent extent = (*found)->dimension();
  return std::make_pair(extent.last_row, extent.last_column);
}

std::optional<std::string_view> sheet_name(const Model& model, std::uint32_t sheet) {
  if (sheet >= model.worksheets.size()) return std::nullopt;
  return std::string_view(model.worksheets[sheet].name);
}

bool names_one_cell(const Model& model, const FormulaNode& node) {
  const FormulaNode& target = referenced_node(node);
  if (target.is<node::Reference>()) return true;
  // A name counts only if its definition is found in this scope and is a single cell. A name for
  // an area gives false, as does an unknown one.
  if (const auto* name = target.get_if<node::DefinedName>()) {
    const std::optional<NameDefinition> definition = model.find_defined_name_node(name->name, name->scope);
    return definition && std::holds_alternative<NameDefinition::Cell>(definition->data);
  }
  return false;
}

bool is_reference(Model& model, const FormulaNode& node, CellReferenceIndex cell) {
  return model.node_is_reference(node, cell);
}

std::optional<std::uint32_t> defined_name_sheet(const Model& model, std::string_view name,
                                                std::optional<std::uint32_t> scope) {
  std::optional<NameDefinition> definition = model.find_defined_name_node(name, scope);
  if (!definition) return std::nullopt;
  // A cell or an area carries its sheet index, for an area that of its left corner. Every other
  // kind of definition gives nothing.
  if (const auto* one = std::get_if<NameDefinition::Cell>(&definition->data)) return one->cell.sheet;
  if (const auto* area = std::get_if<NameDefinition::Area>(&definition->data)) return area->left.sheet;
  return std::nullopt;
}

std::optional<std::uint32_t> table_sheet(const Model& model, std::string_view name) {
  // The table name is compared exactly, and the sheet is then looked up by the name stored in the
  // table, so a sheet name that is not found also gives nothing.
  for (const TableInfo& table : model.tables)
    if (table.name == name) return model.sheet_index_by_name(table.sheet_name);
  return std::nullopt;
}

bool holds_formula(const Model& model, CellReferenceIndex at) { return stored_formula(model, at) != nullptr; }

std::optional<std::string> english_formula_text(const Model& model, CellReferenceIndex at) {
  std::shared_ptr<const FormulaNode> tree = stored_formula(model, at);
  if (!tree) return std::nullopt;
  // The printer needs the position of the cell because the text is written as seen from there. The
  // sheet can be fetched directly, since stored_formula has already found a cell on it.
  const FormulaCellContext context{model.worksheet_at(at.sheet).name, at.column, at.row};
  std::string text = "=";
  // The language is the default one while the locale stays the model's, so the text does not
  // follow the model's language.
  text += formula_to_text_in_context(*tree, context, *model.locale, language::default_language());
  return text;
}

void record_formula_hyperlink(Model& model, CellReferenceIndex cell, std::string target, bool in_workbook) {
  // A later call for the same cell replaces the earlier link.
  model.formula_hyperlinks[cell] = FormulaHyperlink{std::move(target), in_workbook};
}

namespace {

// The use is part of the key, so a lookup vector and sorted numbers of the same area are separate
// entries. The untyped pointers rely on this: reuse_or_read casts without a check, so one use must
// always store one type.
Model::PassCache::Key pass_cache_key(PassCacheUse use, const PassCacheArea& area) {
  return {static_cast<std::uint8_t>(use), area.sheet, area.first_column, area.first_row, area.last_column,
          area.last_row};
}

}  // namespace

// Null means that the caller has to read the area itself and record that read; only a hit is
// recorded here. The shared pointer keeps the value alive for the caller.
std::shared_ptr<const void> pass_cached(Model& model, PassCacheUse use, const PassCacheArea& area) {
  if (!model.pass_cache_enabled()) return nullptr;
  const auto found = model.pass_cache->kept.find(pass_cache_key(use, area));
  if (found == model.pass_cache->kept.end()) return nullptr;
  model.record_range_read(area.sheet, area.first_column, area.first_row, area.last_column, area.last_row);
  return found->second;
}

void keep_for_pass(Model& model, PassCacheUse use, const PassCacheArea& area, std::shared_ptr<const void> value) {
  // The interruption is tested after the value was made, so it covers whatever happened while
  // reading. Placeholders stored here would be handed to other formulas of the pass.
  if (!model.pass_cache_enabled() || evaluation_interrupted(model)) return;
  // An entry already present under the key is left as it is, because emplace does not overwrite.
  model.pass_cache->kept.emplace(pass_cache_key(use, area), std::move(value));
}

bool evaluation_interrupted(const Model& model) {
  return model.evaluation_aborted || model.pending_spill_update.is_pending();
}


// The element pointer decides where an item's data lies: when it is set the value pointer is not
// used, and without it the value must be set. An item of another type reads as false.
bool WalkItem::boolean() const {
  if (element) return element->is_boolean() && std::get<bool>(element->data);
  const auto* b = value->get_if<CalcValue::Boolean>();
  return b && b->value;
}

// The view borrows from the item's element or value. In a cell-by-cell walk that value goes away
// after the visitor returns, so a visitor that keeps the text must copy it.
std::string_view WalkItem::text() const {
  if (element) return element->is_string() ? std::string_view(std::get<std::string>(element->data)) : std::string_view();
  const auto* s = value->get_if<CalcValue::String>();
  return s ? std::string_view(s->text) : std::string_view();
}

CalcValue WalkItem::error_value(CellReferenceIndex cell) const {
  if (element) {
    // An element carries only the kind of its error, so message and origin are made here. An
    // element that is no error gives #VALUE!.
    const ErrorKind kind = element->is_error() ? std::get<ErrorKind>(element->data) : ErrorKind::VALUE;
    return CalcValue::error(kind, "Error in array", cell);
  }
  // The value is returned as it is, without a test, so callers ask is_error first.
  return *value;
}

namespace {

WalkResult walk_range(Model& model, const CalcValue::Range& range, std::size_t argument, CellReferenceIndex cell,
                      const WalkOptions& options, const WalkVisitor& visitor) {
  if (range.left.sheet != range.right.sheet)
    return CalcValue::error(ErrorKind::VALUE, "Ranges are in different sheets", cell);
  // From here on the clipped corner bounds the loops. A range wholly past the used area may come
  // back with its last row before its first, and then nothing is visited.
  auto clipped = clip_range_to_used_area(model, range.left.sheet, range.left.row, range.left.column,
                                         range.right.row, range.right.column);
  if (!clipped) return CalcValue::error(ErrorKind::ERROR, clipped.error().message, cell);
  // The clip recorded only what it cut off; this records the rectangle that is walked. Together
  // they cover the whole range as written.
  model.record_range_read(range.left.sheet, range.left.column, range.left.row, clipped->second, clipped->first);
  WalkItem item;
  item.source = ItemSource::cell;
  item.argument = argument;
  if (ColumnCells::suits(model, std::int64_t{clipped->first} - range.left.row + 1,
                         std::int64_t{clipped->second} - range.left.column + 1)) {
    // The same cells in the same order, each column read from its kept copy.
    std::vector<ColumnCells> columns;
    columns.reserve(static_cast<std::size_t>(clipped->second - range.left.column + 1));
    // One reader per column is made before the loops, as the walk goes row by row and returns to
    // each column on every row.
    for (std::int32_t column = range.left.column; column <= clipped->second; ++column)
      columns.emplace_back(model, range.left.sheet, column, range.left.row, clipped->first);
    for (std::int32_t row = range.left.row; row <= clipped->first; ++row) {
      for (std::int32_t column = range.left.column; column <= clipped->second; ++column) {
        item.at = {range.left.sheet, column, row};
        // The readers are indexed from the left edge: in a range that starts at column C, column D
        // is entry 1.
        item.value = &columns[static_cast<std::size_t>(column - range.left.column)].value(row);
        // Cells cut off by the clip are not visited even when empty cells are asked for: A:A on a
        // sheet used down to row 20 yields 20 items at most, and a visitor that counts blanks has
        // to account for the rest.
        if (!options.include_empty_cells && item.is_empty()) continue;
        if (WalkResult result = visitor(item)) return result;
      }
    }
    return std::nullopt;
  }
  for (std::int32_t row = range.left.row; row <= clipped->first; ++row) {
    for (std::int32_t column = range.left.column; column <= clipped->second; ++column) {
      item.at = {range.left.sheet, column, row};
      const CalcValue value = model.evaluate_cell(item.at);
      // The item points at a value that lives for this turn of the loop only, so a visitor must
      // not keep the pointer.
      item.value = &value;
      if (!options.include_empty_cells && item.is_empty()) continue;
      if (WalkResult result = visitor(item)) return result;
    }
  }
  return std::nullopt;
}

}  // namespace

WalkResult walk_value(Model& model, const CalcValue& value, std::size_t argument, CellReferenceIndex cell,
                      const WalkOptions& options, WalkVisitor visitor) {
  // A range is handed on before an item is set up, since its cells become items of their own.
  if (const auto* range = value.get_if<CalcValue::Range>())
    return walk_range(model, *range, argument, cell, options, visitor);
  WalkItem item;
  item.argument = argument;
  if (const auto* array = value.get_if<CalcValue::Array>()) {
    item.source = ItemSource::element;
    for (const auto& row : array->rows) {
      // Empty elements do reach the visitor; the option to skip empties applies to the cells of
      // ranges only.
      for (const ArrayElement& element : row) {
        item.element = &element;
        if (WalkResult result = visitor(item)) return result;
      }
    }
    return std::nullopt;
  }
  // A single value is passed on whatever it is, an error or an omitted argument included, and the
  // visitor decides what it means.
  item.source = ItemSource::argument;
  item.value = &value;
  return visitor(item);
}

namespace {

// Picks the arguments worth reading through the operand clip; all others are evaluated in the
// normal way. A defined name is let in as well, and if nothing is cut while it is evaluated its
// value is walked like any other.
bool is_element_wise_operator(const FormulaNode& node) {
  switch (node.kind()) {
    case NodeKind::Unary:
    case NodeKind::Sum:
    case NodeKind::Product:
    case NodeKind::Power:
    case NodeKind::Compare:
    case NodeKind::Concatenate:
    case NodeKind::DefinedName: return true;
    default: return false;
  }
}

// An argument of element-wise operators read with its ranges cut to the used area (the model's
// operand clip): its block of elements within the used area, and the element that stands for
// every other one, visited once with the count of those it stands for. When nothing was cut the
// value is the argument's own and is walked as such; nothing when a cut was undone (ranges of
// different sizes, another array in the work): the argument is then read again as written.
std::optional<WalkResult> walk_cut_argument(Model& model, const FormulaNode& argument, std::size_t index,
                                            CellReferenceIndex cell, const WalkOptions& options,
                                            const WalkVisitor& visitor) {
  // Declared first so that it lives until every return of this function, the visitor calls
  // included.
  Model::OperandClipPause outer(model.operand_clip);
  model.operand_clip.active = true;
  CalcValue value = model.evaluate_node(argument, cell);
  // The clip's record is copied before the mode is switched off. The rest works from the copy,
  // because the model's own is shared and later evaluations may change it.
  const Model::OperandClip clip = model.operand_clip;
  model.operand_clip.active = false;
  if (!clip.cut()) return walk_value(model, value, index, cell, options, visitor);
  // The empty outer result asks the caller to read the argument again. It has to be returned
  // before any visit, or elements would be counted twice.
  if (clip.failed) return std::nullopt;
  const auto* array = value.get_if<CalcValue::Array>();
  // Even after a cut the result can be something other than an array, such as an error, and is
  // then passed on as one item.
  if (!array) return walk_value(model, value, index, cell, options, visitor);
  const auto block_rows = static_cast<std::size_t>(clip.block_rows);
  const auto block_columns = static_cast<std::size_t>(clip.block_columns);
  if (array->rows.size() != block_rows || array_width(array->rows) != block_columns) return std::nullopt;
  // The last row (or column) of the block lies past the used area: its first element is the
  // element of every position outside the block, and it is not itself part of the used block.
  const bool past_rows = static_cast<std::int64_t>(block_rows) < clip.rows;
  // Example: for 1000 by 10 elements and a block of 21 by 5, the last block row is the filler, so
  // 20 by 5 are used. If only columns were cut, the last block column is the filler instead.
  const std::size_t used_rows = past_rows ? block_rows - 1 : block_rows;
  const std::size_t used_columns = past_rows ? block_columns : block_columns - 1;
  const ArrayElement fill = past_rows ? array->rows.back().front() : array->rows.front().back();
  WalkItem item;
  item.argument = index;
  item.source = ItemSource::element;
  for (std::size_t r = 0; r < used_rows; ++r) {
    for (std::size_t c = 0; c < used_columns; ++c) {
      item.element = &array->rows[r][c];
      if (WalkResult result = visitor(item)) return result;
    }
  }
  const std::uint64_t all = static_cast<std::uint64_t>(clip.rows) * static_cast<std::uint64_t>(clip.columns);
  item.element = &fill;
  // The filler stands for everything outside the used block: with 1000 by 10 elements and 20 by 5
  // used, that is 10000 - 100 = 9900. It comes after all used elements, so an error among those
  // reaches the visitor first.
  item.repeat = all - used_rows * used_columns;
  return visitor(item);
}

}  // namespace

WalkResult walk_arguments(Model& model, const NodeList& arguments, CellReferenceIndex cell,
                          const WalkOptions& options, WalkVisitor visitor) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const FormulaNode& argument = arguments[index];
    // Declared outside the branches so that it outlives the walk below, whose items point into it.
    CalcValue value;
    // Read as a reference, the cell becomes a range and its content arrives as a cell item. Plain
    // evaluation would make it an argument item, which an aggregate may treat as typed into the
    // call.
    if (options.references_as_ranges && names_one_cell(model, argument)) {
      value = model.evaluate_reference_node(argument, cell);
    } else {
      if (options.repeated_elements && is_element_wise_operator(argument)) {
        // Two layers of optional are told apart here. An empty outer one means the argument must
        // be read again as written; an inner result ends the whole call; an empty inner one means
        // the argument is finished and the next one follows.
        if (std::optional<WalkResult> cut = walk_cut_argument(model, argument, index, cell, options, visitor)) {
          if (*cut) return *cut;
          continue;
        }
      }
      value = model.evaluate_node(argument, cell);
    }
    if (WalkResult result = walk_value(model, value, index, cell, options, visitor)) return result;
  }
  return std::nullopt;
}

double random_number(Model& model) {
  // A state of 0 means not seeded yet. The final | 1 keeps a fresh seed from being 0, which would
  // look unseeded again.
  if (model.random_state == 0) {
    std::random_device entropy;
    model.random_state = (std::uint64_t{entropy()} << 32 | entropy()) | 1;
  }
  // SplitMix64: a Weyl sequence through a strong mixing function; every 64-bit state is valid.
  std::uint64_t z = (model.random_state += 0x9E3779B97F4A7C15ull);
  // Only the copy z is mixed; the stored state moves on by the constant alone.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits: every double of that grid in [0, 1) is equally likely.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace vantrel::functions
