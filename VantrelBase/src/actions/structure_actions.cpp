// The engine's row and column edits on a model: each line edit alone, or a batch of them moved
// together; the sheet edits are in sheet_actions.cpp.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expressions/lexer/ranges.h"
#include "expressions/parser/displace.h"
#include "expressions/parser/stringify.h"
#include "expressions/parser/table_references.h"
#include "expressions/reference_shift.h"
#include "expressions/text.h"
#include "language/language.h"
#include "locale/locale.h"
#include "model/model.h"
#include "base/text_case.h"
#include "common/utf8.h"

namespace vantrel {
namespace {

enum class Axis { Rows, Columns };

struct AxisTexts {
  const char* negative;
  const char* break_insert;
  const char* past_end;
  const char* use_insert;
  const char* invalid_line;  // "{}" stands for the line number
  const char* delete_beyond;
  const char* break_delete;
  std::int32_t limit;
};

const AxisTexts kRowTexts{"Cannot add a negative number of cells.",
                          "Cannot insert rows because that would break an array formula",
                          "Cannot shift cells because that would delete cells at the end of a column",
                          "Please use insert rows instead",
                          "Row number '{}' is not valid.",
                          "Cannot delete rows beyond the last row of the sheet",
                          "Cannot delete rows because that would break an array formula",
                          kMaxRow};
const AxisTexts kColumnTexts{"Cannot add a negative number of cells.",
                             "Cannot insert columns because that would break an array formula",
                             "Cannot shift cells because that would delete cells at the end of a row",
                             "Please use insert columns instead",
                             "Column number '{}' is not valid.",
                             "Cannot delete columns beyond the last column of the sheet",
                             "Cannot delete columns because that would break an array formula",
                             kMaxColumn};

std::string with_number(std::string_view pattern, std::int32_t value) {
  std::string out(pattern);
  const std::size_t at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

// Each legacy array formula of the sheet as (first line, line count) on the axis.
std::vector<std::pair<std::int64_t, std::int64_t>> legacy_array_spans(const Worksheet& ws, Axis axis) {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  // A packed run holds only numbers: the entry rows are all there is to look at.
  ws.cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
    const CellRow::Entries* entries = slot.entry_list();
    if (!entries) return;
    for (const CellEntry& entry : *entries) {
      const auto* array = entry.cell.get_if<StoredCell::ArrayFormula>();
      if (!array || array->dynamic) continue;
      if (axis == Axis::Rows)
        spans.emplace_back(row, std::max<std::int64_t>(array->rows, 1));
      else
        spans.emplace_back(entry.column, std::max<std::int64_t>(array->columns, 1));
    }
  });
  return spans;
}

ReferenceShift shift_for(Axis axis, std::uint32_t sheet, std::int32_t at, std::int32_t delta) {
  return axis == Axis::Rows ? ReferenceShift::rows(sheet, at, delta) : ReferenceShift::columns(sheet, at, delta);
}

// A cell's line on the shift's axis after the edit; none when it lay in the deleted band or left the grid.
std::optional<std::pair<std::int32_t, std::int32_t>> moved_cell(const ReferenceShift& shift, std::int32_t row,
                                                                std::int32_t column) {
  const auto to = shift.apply_to_cell(shift.sheet, row, column, false, false);
  if (!to) return std::nullopt;
  const bool rows = shift.kind == ReferenceShift::Kind::ShiftRows;
  if (rows ? !is_valid_row(to->first) : !is_valid_column(to->second)) return std::nullopt;
  return to;
}

// Row infos, hidden rows and hyperlinks after rows moved; hyperlinks after columns moved.
void move_side_tables(Worksheet& ws, const ReferenceShift& shift) {
  if (shift.kind == ReferenceShift::Kind::ShiftRows) {
    std::vector<RowInfo> infos;
    for (RowInfo info : ws.row_infos)
      if (auto to = moved_cell(shift, info.row, 1)) {
        info.row = to->first;
        infos.push_back(info);
      }
    ws.row_infos = std::move(infos);
    std::vector<std::int32_t> hidden;
    for (std::int32_t row : ws.hidden_rows)
      if (auto to = moved_cell(shift, row, 1)) hidden.push_back(to->first);
    ws.hidden_rows = std::move(hidden);
  }
  std::map<CellPosition, Hyperlink> links;
  for (auto& [position, link] : ws.hyperlinks)
    if (auto to = moved_cell(shift, position.first, position.second)) links.emplace(*to, std::move(link));
  ws.hyperlinks = std::move(links);
}

// Merged areas after the edit: an area pushed past the grid's edge is cut there, and one left
// a single cell is no longer merged.
void move_merged_areas(Worksheet& ws, const ReferenceShift& shift) {
  const bool rows = shift.kind == ReferenceShift::Kind::ShiftRows;
  const std::int32_t limit = rows ? kMaxRow : kMaxColumn;
  std::vector<CellArea> kept;
  for (CellArea area : ws.merged_ranges) {
    if (area.height < 1 || area.width < 1) continue;
    const ReferenceShift::Rect before{area.first_row, area.first_column, area.first_row + area.height - 1,
                                      area.first_column + area.width - 1};
    const std::optional<ReferenceShift::Rect> after = shift.apply_to_range(shift.sheet, before, false, false);
    if (!after) continue;
    const std::int32_t first = rows ? after->row1 : after->column1;
    std::int32_t last = rows ? after->row2 : after->column2;
    if (shift.delta > 0) {
      if (first > limit) continue;
      last = std::min(last, limit);
    }
    if ((rows ? area.width : area.height) == 1 && first == last) continue;
    if (rows) {
      area.first_row = first;
      area.height = last - first + 1;
    } else {
      area.first_column = first;
      area.width = last - first + 1;
    }
    kept.push_back(area);
  }
  ws.merged_ranges = std::move(kept);
}

// A formula cell (its formula's index on its sheet) and a spilled value with its anchor.
struct FormulaCellAt {
  std::uint32_t sheet;
  std::int32_t row, column;
  std::uint32_t index;
};
struct SpilledCellAt {
  std::int32_t row, column, anchor_row, anchor_column;
};

// Every formula cell of the workbook, and the spilled values of `spill_sheet` when given.
void gather_formula_cells(const Model& model, std::optional<std::uint32_t> spill_sheet,
                          std::vector<FormulaCellAt>& formulas, std::vector<SpilledCellAt>& spills) {
  for (std::uint32_t s = 0; s < model.worksheets.size(); ++s) {
    model.worksheets[s].cells.for_each_row([&](std::int32_t row, const CellRow& slot) {
      for (RowCellIterator it = slot.iter_from(); std::optional<RowCell> item = it.next();) {
        const StoredCell& cell = *item->view;
        if (const auto* f = cell.get_if<StoredCell::Formula>())
          formulas.push_back({s, row, item->column, f->formula_index});
        else if (const auto* a = cell.get_if<StoredCell::ArrayFormula>())
          formulas.push_back({s, row, item->column, a->formula_index});
        else if (const auto* v = cell.get_if<StoredCell::SpilledValue>(); v && spill_sheet == s)
          spills.push_back({row, item->column, v->anchor_row, v->anchor_column});
      }
    });
  }
}

// A formula cell's tree after an edit changed it: registered under its text and left pending;
// a dynamic array or a formula takes the kind its new shape asks for, a legacy array keeps its
// kind. `keeps_answer`: the new tree reads the very cells the old one read (see
// displace::reads_follow_line_edits), so a one-value formula keeps its answer.
// A rewritten tree as registered: its index on its sheet and whether it computes one value.
struct ShiftedFormula {
  std::uint32_t index = 0;
  bool scalar = true;
};

Result<ShiftedFormula> register_shifted_formula(Model& model, std::uint32_t sheet, FormulaNode changed) {
  const NodeShape shape = Model::infer_node_shape(changed);
  Result<std::uint32_t> index = model.register_formula(sheet, std::move(changed));
  if (!index) return index.error();
  return ShiftedFormula{*index, std::holds_alternative<NodeShape::Scalar>(shape.data)};
}

// The formula cell at (row, column) given its registered rewritten tree.
Status place_shifted_formula(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column,
                             const ShiftedFormula& shifted, bool keeps_answer) {
  Result<Worksheet*> ws = model.worksheet(sheet);
  if (!ws) return ws.error();
  StoredCell* cell = (*ws)->cells.cell_mut(row, column);
  if (!cell) return {};
  const std::uint32_t index = shifted.index;
  const bool scalar = shifted.scalar;
  if (auto* formula = cell->get_if<StoredCell::Formula>()) {
    const std::uint32_t style = formula->style;
    if (scalar && keeps_answer) {
      formula->formula_index = index;
      return {};
    }
    *cell = scalar ? StoredCell::formula(FormulaResult::pending(), index, style)
                   : StoredCell::array_formula(FormulaResult::pending(), 1, 1, index, style, true);
  } else if (auto* array = cell->get_if<StoredCell::ArrayFormula>()) {
    if (array->dynamic) {
      const std::uint32_t style = array->style;
      *cell = scalar ? StoredCell::formula(FormulaResult::pending(), index, style)
                     : StoredCell::array_formula(FormulaResult::pending(), 1, 1, index, style, true);
    } else {
      array->formula_index = index;
    }
  }
  return {};
}

Status store_shifted_formula(Model& model, std::uint32_t sheet, std::int32_t row, std::int32_t column,
                             FormulaNode changed, bool keeps_answer) {
  Result<ShiftedFormula> shifted = register_shifted_formula(model, sheet, std::move(changed));
  if (!shifted) return shifted.error();
  return place_shifted_formula(model, sheet, row, column, *shifted, keeps_answer);
}

// What a column edit made of one shared tree in one column, for every row its relative
// references stay on the sheet from: nothing, or a registered tree and whether it keeps the
// cell's answer.
struct SharedColumnOutcome {
  std::optional<ShiftedFormula> shifted;
  bool keeps_answer = false;
};

struct SharedColumnKey {
  std::uint32_t sheet, index;
  std::int32_t old_column, new_column;
  bool operator==(const SharedColumnKey&) const = default;
};

struct SharedColumnKeyHash {
  std::size_t operator()(const SharedColumnKey& key) const noexcept {
    std::uint64_t h = (static_cast<std::uint64_t>(key.sheet) << 32) ^ key.index;
    h = h * 0x9E3779B97F4A7C15ull ^ ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.old_column)) << 32) |
                                     static_cast<std::uint32_t>(key.new_column));
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9ull ^ (h >> 29));
  }
};

// Spilled-value anchors and every formula of the workbook after the cell store moved the
// shift's band: formulas whose stored tree changes are registered again and left pending; the
// others keep their cell and computed result.
Status shift_formulas(Model& model, const ReferenceShift& shift) {
  // The first line the cell store moved: an insertion of n lines at p moved p on by n, a
  // deletion of n lines from p moved p + n on back by n.
  const bool moves = shift.kind != ReferenceShift::Kind::NoShift && shift.delta != 0;
  const bool rows = shift.kind == ReferenceShift::Kind::ShiftRows;
  const std::int64_t first_moved = static_cast<std::int64_t>(shift.at) + std::max(0, -shift.delta);
  const std::vector<ReferenceShift> steps{shift};
  std::vector<FormulaCellAt> formulas;
  std::vector<SpilledCellAt> anchors;
  gather_formula_cells(model, moves ? std::optional<std::uint32_t>(shift.sheet) : std::nullopt, formulas, anchors);
  std::erase_if(anchors, [&](SpilledCellAt& anchor) {
    std::int32_t& line = rows ? anchor.anchor_row : anchor.anchor_column;
    if (line < first_moved) return true;
    line += shift.delta;
    return false;
  });
  for (const SpilledCellAt& anchor : anchors) {
    StoredCell* cell = model.worksheet_at(shift.sheet).cells.cell_mut(anchor.row, anchor.column);
    if (!cell) continue;
    if (auto* v = cell->get_if<StoredCell::SpilledValue>()) {
      v->anchor_row = anchor.anchor_row;
      v->anchor_column = anchor.anchor_column;
    }
  }
  // A column edit moves no row, so the cells of a column sharing one tree (a formula filled
  // down) are rewritten alike wherever their references stay on the sheet: the tree is rewritten
  // and registered once per column, and the other cells take that outcome.
  const bool columns = moves && shift.kind == ReferenceShift::Kind::ShiftColumns;
  std::unordered_map<std::uint64_t, std::optional<displace::RelativeRowReach>> reaches;
  std::unordered_map<SharedColumnKey, SharedColumnOutcome, SharedColumnKeyHash> outcomes;
  for (const FormulaCellAt& f : formulas) {
    std::int32_t old_row = f.row, old_column = f.column;
    if (f.sheet == shift.sheet && moves) {
      std::int32_t& line = rows ? old_row : old_column;
      if (line >= first_moved + shift.delta) line -= shift.delta;
    }
    std::shared_ptr<const FormulaNode> tree = model.parsed_formula(f.sheet, f.index);
    if (!tree) continue;
    bool shared = false;
    if (columns) {
      const std::uint64_t tree_key = (static_cast<std::uint64_t>(f.sheet) << 32) | f.index;
      auto reach = reaches.find(tree_key);
      if (reach == reaches.end()) reach = reaches.emplace(tree_key, displace::relative_row_reach(*tree)).first;
      shared = reach->second && reach->second->fits(f.row);
    }
    SharedColumnOutcome* outcome = nullptr;
    if (shared) {
      const auto [found, fresh] = outcomes.try_emplace(SharedColumnKey{f.sheet, f.index, old_column, f.column});
      outcome = &found->second;
      if (!fresh) {
        if (!outcome->shifted) continue;
        if (Status placed =
                place_shifted_formula(model, f.sheet, f.row, f.column, *outcome->shifted, outcome->keeps_answer);
            !placed)
          return placed;
        continue;
      }
    }
    const ShiftContext context{shift, old_row, old_column, f.row, f.column};
    std::optional<FormulaNode> changed = displace::shift_formula_node(*tree, context);
    if (!changed) continue;
    const bool keeps_answer =
        moves && displace::reads_follow_line_edits(*tree, *changed, steps, old_row, old_column, f.row, f.column);
    Result<ShiftedFormula> shifted = register_shifted_formula(model, f.sheet, std::move(*changed));
    if (!shifted) return shifted.error();
    if (outcome) *outcome = SharedColumnOutcome{*shifted, keeps_answer};
    if (Status placed = place_shifted_formula(model, f.sheet, f.row, f.column, *shifted, keeps_answer); !placed)
      return placed;
  }
  return {};
}

void shift_conditional_formats(Model& model, std::uint32_t sheet, const ReferenceShift& shift) {
  if (sheet >= model.worksheets.size()) return;
  Worksheet& ws = model.worksheets[sheet];
  if (ws.conditional_formats.empty()) return;
  Parser& parser = model.formula_parser();
  const DefaultParserLanguage english(parser);
  for (ConditionalFormatRule& rule : ws.conditional_formats) {
    std::string range;
    for (const std::string& piece : shift_reference_text(rule.sqref, shift, sheet)) {
      if (!range.empty()) range.push_back(' ');
      range += piece;
    }
    std::string_view first = rule.sqref;
    while (!first.empty() && (first.front() == ' ' || first.front() == '\t' || first.front() == '\n')) first.remove_prefix(1);
    first = first.substr(0, first.find_first_of(" \t\r\n"));
    first = first.substr(0, first.find(':'));
    const std::optional<ParsedReference> anchor = parse_reference_a1(upper_case(first));
    if (!anchor) continue;
    const FormulaCellContext context{ws.name, anchor->column, anchor->row};
    auto rewrite = [&](std::string& text) { text = actions::rewrite_formula_text(parser, text, context, shift); };
    auto rewrite_optional = [&](std::optional<std::string>& text) {
      if (text) rewrite(*text);
    };
    auto rewrite_threshold = [&](RuleThreshold& threshold) {
      if (threshold.kind == RuleThreshold::Kind::Formula) rewrite(threshold.formula);
    };
    rewrite_optional(rule.formula1);
    rewrite_optional(rule.formula2);
    for (RuleStop& stop : rule.stops) rewrite_threshold(stop.threshold);
    if (rule.minimum) rewrite_threshold(*rule.minimum);
    if (rule.maximum) rewrite_threshold(*rule.maximum);
    rule.sqref = std::move(range);
  }
}

void shift_defined_names(Model& model, const ReferenceShift& shift, const std::vector<TableInfo>& tables_after) {
  if (model.worksheets.empty()) return;
  std::vector<std::string> sheet_names;
  for (const Worksheet& ws : model.worksheets) sheet_names.push_back(ws.name);
  Parser& parser = model.formula_parser();
  for (DefinedNameRecord& record : model.defined_names) {
    if (record.scope && *record.scope >= model.worksheets.size()) continue;
    const FormulaCellContext context{model.worksheets[record.scope.value_or(0)].name, 1, 1};
    const DefinitionBody definition = definition_body(record.formula);
    FormulaNode tree = parser.parse(definition.body, context);
    // A definition that does not parse, or that the edit leaves as it was, stays as written.
    if (!formula_is_rewritable(tree)) continue;
    const ShiftContext moved{shift, context.row, context.column, context.row, context.column, true};
    std::optional<FormulaNode> changed = displace::shift_formula_node(tree, moved);
    if (has_structured_reference(changed ? *changed : tree)) {
      if (!changed) changed = tree;
      if (!refresh_structured_references(*changed, tables_after, sheet_names, record.scope.value_or(0)) &&
          *changed == tree)
        changed.reset();
    }
    if (!changed) continue;
    record.formula = definition.had_equals ? "=" : "";
    record.formula += formula_to_text_english_in_context(*changed, context);
  }
  model.parser.reset();
}

// Rule formulas, names and tables after one edit; the cells' formulas are the caller's.
void shift_rules_names_and_tables(Model& model, std::uint32_t sheet, const ReferenceShift& shift);

// Formulas, conditional formats and names follow the edit, read against the tables as they were;
// then the tables themselves move, and the parser, which holds a copy of them, is made anew.
Status shift_formulas_and_tables(Model& model, std::uint32_t sheet, const ReferenceShift& shift) {
  if (Status shifted = shift_formulas(model, shift); !shifted) return shifted;
  shift_rules_names_and_tables(model, sheet, shift);
  return {};
}

void shift_rules_names_and_tables(Model& model, std::uint32_t sheet, const ReferenceShift& shift) {
  std::vector<std::string> sheet_names;
  for (const Worksheet& ws : model.worksheets) sheet_names.push_back(ws.name);
  std::vector<TableInfo> tables_after = shift_tables(model.tables, sheet_names, shift);
  shift_conditional_formats(model, sheet, shift);
  shift_defined_names(model, shift, tables_after);
  if (tables_after == model.tables) return;
  // A table reference prints the same wherever its table stands, so the one tree registered for
  // its text is read again in place: every cell sharing that text reads the moved table.
  // One whose table or column is gone prints #REF! from now on, and its text says so.
  for (std::uint32_t s = 0; s < model.parsed_formulas.size() && s < model.worksheets.size(); ++s) {
    std::vector<ParsedFormula>& parsed = model.parsed_formulas[s];
    std::vector<std::string>& texts = model.worksheets[s].formulas;
    for (std::size_t i = 0; i < parsed.size() && i < texts.size(); ++i) {
      ParsedFormula& formula = parsed[i];
      if (!formula.tree || !has_structured_reference(*formula.tree)) continue;
      FormulaNode tree = *formula.tree;
      if (!refresh_structured_references(tree, tables_after, sheet_names, s)) continue;
      if (std::string text = formula_to_text_english(tree); text != texts[i]) texts[i] = std::move(text);
      formula.shape = Model::infer_node_shape(tree);
      formula.tree = std::make_shared<const FormulaNode>(std::move(tree));
    }
  }
  model.tables = std::move(tables_after);
  model.parser.reset();
}

Status insert_lines(Model& model, Axis axis, std::uint32_t sheet, std::int32_t p, std::int32_t n) {
  const AxisTexts& texts = axis == Axis::Rows ? kRowTexts : kColumnTexts;
  if (n < 1) return fail(texts.negative);
  if (p < 1 || p > texts.limit) return fail(with_number(texts.invalid_line, p));
  Result<Worksheet*> found = model.worksheet(sheet);
  if (!found) return found.error();
  Worksheet& ws = **found;
  for (const auto& [first, count] : legacy_array_spans(ws, axis))
    if (first < p && p < first + count) return fail(texts.break_insert);
  if (ws.cells.row_count() > 0) {
    const CellExtent extent = ws.dimension();
    const std::int64_t last = axis == Axis::Rows ? extent.last_row : extent.last_column;
    if (last + n > texts.limit) return fail(texts.past_end);
  }
  if (Status reset = model.reset_dynamic_spills(sheet); !reset) return reset;
  if (axis == Axis::Rows)
    ws.cells.shift_rows(p, n);
  else
    ws.cells.shift_columns(p, n);
  const ReferenceShift shift = shift_for(axis, sheet, p, n);
  move_side_tables(ws, shift);
  move_merged_areas(ws, shift);
  return shift_formulas_and_tables(model, sheet, shift);
}

Status delete_lines(Model& model, Axis axis, std::uint32_t sheet, std::int32_t p, std::int32_t n) {
  const AxisTexts& texts = axis == Axis::Rows ? kRowTexts : kColumnTexts;
  if (n < 1) return fail(texts.use_insert);
  if (p < 1 || p > texts.limit) return fail(with_number(texts.invalid_line, p));
  const std::int64_t band_last = static_cast<std::int64_t>(p) + n - 1;
  if (band_last > texts.limit) return fail(texts.delete_beyond);
  Result<Worksheet*> found = model.worksheet(sheet);
  if (!found) return found.error();
  Worksheet& ws = **found;
  for (const auto& [first, count] : legacy_array_spans(ws, axis)) {
    const std::int64_t last = first + count - 1;
    const bool overlaps = first <= band_last && last >= p;
    const bool inside = first >= p && last <= band_last;
    if (overlaps && !inside) return fail(texts.break_delete);
  }
  if (Status reset = model.reset_dynamic_spills(sheet); !reset) return reset;
  if (axis == Axis::Rows)
    ws.cells.shift_rows(p + n, -n);
  else
    ws.cells.shift_columns(p + n, -n);
  const ReferenceShift shift = shift_for(axis, sheet, p, -n);
  move_side_tables(ws, shift);
  move_merged_areas(ws, shift);
  return shift_formulas_and_tables(model, sheet, shift);
}

// The lines of a sheet as a batch of edits moves them, carried edit by edit so that each edit
// is checked against the sheet the ones before it left: for rows, the present rows in ascending
// order with whether each holds a cell (which the sheet's extent counts); for columns, the
// columns holding a cell and the number of present rows without one (column edits never empty
// those, and remove the rows they empty). Beside them the legacy arrays' spans on the axis.
class LineBatchSheet {
 public:
  LineBatchSheet(const Worksheet& ws, Axis axis) : axis_(axis), spans_(legacy_array_spans(ws, axis)) { read_lines(ws); }

  void read_lines(const Worksheet& ws) {
    lines_.clear();
    bare_rows_ = 0;
    if (axis_ == Axis::Rows) {
      ws.cells.for_each_row([&](std::int32_t row, const CellRow& slot) { lines_.emplace_back(row, !slot.holds_no_cells()); });
      return;
    }
    std::vector<bool> held(static_cast<std::size_t>(kMaxColumn) + 1, false);
    ws.cells.for_each_row([&](std::int32_t, const CellRow& slot) {
      if (const CellRow::Entries* list = slot.entry_list()) {
        if (list->empty()) ++bare_rows_;
        for (const CellEntry& entry : *list)
          if (is_valid_column(entry.column)) held[static_cast<std::size_t>(entry.column)] = true;
      } else if (const NumberRun* run = slot.run(); run && !run->values.empty()) {
        const std::int64_t last = run->first_column + static_cast<std::int64_t>(run->values.size()) - 1;
        for (std::int64_t column = run->first_column; column <= last; ++column)
          if (is_valid_column(column)) held[static_cast<std::size_t>(column)] = true;
      } else {
        ++bare_rows_;
      }
    });
    for (std::int32_t column = 1; column <= kMaxColumn; ++column)
      if (held[static_cast<std::size_t>(column)]) lines_.emplace_back(column, true);
  }

  const std::vector<std::pair<std::int64_t, std::int64_t>>& spans() const { return spans_; }
  // Whether the sheet has no present row, as CellStore::row_count reads it.
  bool empty() const { return lines_.empty() && bare_rows_ == 0; }
  // The last line holding a cell (1 when none does), as Worksheet::dimension reads it.
  std::int64_t last_line() const {
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
      if (it->second) return it->first;
    return 1;
  }

  void insert(std::int32_t p, std::int32_t n) {
    auto from = std::lower_bound(lines_.begin(), lines_.end(), std::pair<std::int32_t, bool>{p, false});
    for (auto it = from; it != lines_.end(); ++it) it->first += n;
    const std::int32_t limit = axis_ == Axis::Rows ? kMaxRow : kMaxColumn;
    while (!lines_.empty() && lines_.back().first > limit) lines_.pop_back();
    for (auto& [first, count] : spans_)
      if (first >= p) first += n;
  }

  void remove(std::int32_t p, std::int32_t n) {
    const std::int64_t band_last = static_cast<std::int64_t>(p) + n - 1;
    auto from = std::lower_bound(lines_.begin(), lines_.end(), std::pair<std::int32_t, bool>{p, false});
    auto to = std::lower_bound(from, lines_.end(), std::pair<std::int32_t, bool>{p + n, false});
    from = lines_.erase(from, to);
    for (auto it = from; it != lines_.end(); ++it) it->first -= n;
    std::erase_if(spans_, [&](const auto& span) { return span.first >= p && span.first <= band_last; });
    for (auto& [first, count] : spans_)
      if (first > band_last) first -= n;
  }

 private:
  Axis axis_;
  std::vector<std::pair<std::int32_t, bool>> lines_;
  std::int64_t bare_rows_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> spans_;
};

// Whether a line edit may go ahead on the sheet as the edits before it left it; the checks and
// sentences of insert_lines and delete_lines, in their order.
Status check_line_edit(Model& model, Axis axis, std::uint32_t sheet, const RowEdit& edit, const LineBatchSheet& lines) {
  const AxisTexts& texts = axis == Axis::Rows ? kRowTexts : kColumnTexts;
  const std::int32_t p = edit.at, n = edit.count;
  if (n < 1) return fail(edit.deleting ? texts.use_insert : texts.negative);
  if (p < 1 || p > texts.limit) return fail(with_number(texts.invalid_line, p));
  const std::int64_t band_last = static_cast<std::int64_t>(p) + n - 1;
  if (edit.deleting && band_last > texts.limit) return fail(texts.delete_beyond);
  Result<Worksheet*> found = model.worksheet(sheet);
  if (!found) return found.error();
  if (!edit.deleting) {
    for (const auto& [first, count] : lines.spans())
      if (first < p && p < first + count) return fail(texts.break_insert);
    if (!lines.empty() && lines.last_line() + n > texts.limit) return fail(texts.past_end);
    return {};
  }
  for (const auto& [first, count] : lines.spans()) {
    const std::int64_t last = first + count - 1;
    const bool overlaps = first <= band_last && last >= p;
    const bool inside = first >= p && last <= band_last;
    if (overlaps && !inside) return fail(texts.break_delete);
  }
  return {};
}

// A line's number after every edit of the batch; none when an edit deleted it or pushed it
// off the sheet.
std::optional<std::int32_t> batch_line_after(const LineShiftSequence& sequence, Axis axis, std::int32_t line) {
  const std::int32_t limit = axis == Axis::Rows ? kMaxRow : kMaxColumn;
  if (sequence.fits(line, static_cast<std::int64_t>(limit) + 1)) {
    const std::optional<std::int64_t> moved = sequence.line(line);
    if (!moved) return std::nullopt;
    return static_cast<std::int32_t>(*moved);
  }
  std::int64_t at = line;
  for (const ReferenceShift& step : sequence.steps()) {
    if (at < step.at) continue;
    if (step.delta < 0 && at < static_cast<std::int64_t>(step.at) - step.delta) return std::nullopt;
    at += step.delta;
    if (at < 1 || at > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(at);
}

// Several row (or column) edits of one sheet, each checked and followed by names, rules,
// tables and side tables as alone, while the cells move and the workbook's formulas are
// rewritten once for all of them: the end equals the edits made one at a time.
Status edit_lines_together(Model& model, Axis axis, std::uint32_t sheet, const std::vector<RowEdit>& edits,
                           const std::function<Status(std::size_t)>& before_step) {
  if (edits.empty()) return {};
  const bool rows = axis == Axis::Rows;
  Result<Worksheet*> first = model.worksheet(sheet);
  std::optional<LineBatchSheet> lines;
  if (first) lines.emplace(**first, axis);
  std::vector<ReferenceShift> shifts;
  shifts.reserve(edits.size());
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (before_step)
      if (Status ready = before_step(k); !ready) return ready;
    const RowEdit& edit = edits[k];
    // A missing sheet fails as the single edit would, after the checks of the edit itself.
    if (!lines) return check_line_edit(model, axis, sheet, edit, LineBatchSheet(Worksheet("", 0), axis));
    if (Status allowed = check_line_edit(model, axis, sheet, edit, *lines); !allowed) return allowed;
    if (k == 0) {
      // Clearing the spills may leave lines without cells; the later edits are checked on that.
      if (Status reset = model.reset_dynamic_spills(sheet); !reset) return reset;
      lines->read_lines(model.worksheet_at(sheet));
    }
    if (edit.deleting) lines->remove(edit.at, edit.count);
    else lines->insert(edit.at, edit.count);
    const ReferenceShift shift = shift_for(axis, sheet, edit.at, edit.deleting ? -edit.count : edit.count);
    Worksheet& ws = model.worksheet_at(sheet);
    move_side_tables(ws, shift);
    move_merged_areas(ws, shift);
    shift_rules_names_and_tables(model, sheet, shift);
    shifts.push_back(shift);
  }
  const LineShiftSequence sequence(std::move(shifts));
  const auto after = [&](std::int32_t line) { return batch_line_after(sequence, axis, line); };

  // Formula cells and spilled-value anchors where they stand before the edits.
  std::vector<FormulaCellAt> formulas;
  std::vector<SpilledCellAt> anchors;
  gather_formula_cells(model, sheet, formulas, anchors);
  Worksheet& ws = model.worksheet_at(sheet);
  if (rows) ws.cells.move_rows(after);
  else ws.cells.move_columns(after);
  // An anchor follows each edit as shift_formulas moves it: lines from the first one the
  // store moved, whatever the anchor's own fate.
  for (const SpilledCellAt& anchor : anchors) {
    const std::optional<std::int32_t> moved = after(rows ? anchor.row : anchor.column);
    if (!moved) continue;
    std::int64_t line = rows ? anchor.anchor_row : anchor.anchor_column;
    for (const ReferenceShift& step : sequence.steps())
      if (line >= static_cast<std::int64_t>(step.at) + std::max(0, -step.delta)) line += step.delta;
    StoredCell* cell = rows ? ws.cells.cell_mut(*moved, anchor.column) : ws.cells.cell_mut(anchor.row, *moved);
    if (!cell) continue;
    if (auto* v = cell->get_if<StoredCell::SpilledValue>()) {
      if (rows) v->anchor_row = static_cast<std::int32_t>(line);
      else v->anchor_column = static_cast<std::int32_t>(line);
    }
  }
  for (const FormulaCellAt& f : formulas) {
    std::int32_t row = f.row, column = f.column;
    if (f.sheet == sheet) {
      const std::optional<std::int32_t> moved = after(rows ? f.row : f.column);
      if (!moved) continue;
      (rows ? row : column) = *moved;
    }
    std::shared_ptr<const FormulaNode> tree = model.parsed_formula(f.sheet, f.index);
    if (!tree) continue;
    std::optional<FormulaNode> changed =
        displace::shift_formula_node_through(*tree, sequence, f.sheet, f.row, f.column, row, column);
    if (!changed) continue;
    const bool keeps_answer =
        displace::reads_follow_line_edits(*tree, *changed, sequence.steps(), f.row, f.column, row, column);
    if (Status stored = store_shifted_formula(model, f.sheet, row, column, std::move(*changed), keeps_answer);
        !stored)
      return stored;
  }
  return {};
}

}  // namespace


Status Model::insert_rows(std::uint32_t sheet, std::int32_t row, std::int32_t count) {
  return insert_lines(*this, Axis::Rows, sheet, row, count);
}

Status Model::delete_rows(std::uint32_t sheet, std::int32_t row, std::int32_t count) {
  return delete_lines(*this, Axis::Rows, sheet, row, count);
}

Status Model::insert_columns(std::uint32_t sheet, std::int32_t column, std::int32_t count) {
  return insert_lines(*this, Axis::Columns, sheet, column, count);
}

Status Model::delete_columns(std::uint32_t sheet, std::int32_t column, std::int32_t count) {
  return delete_lines(*this, Axis::Columns, sheet, column, count);
}

Status Model::edit_rows(std::uint32_t sheet, const std::vector<RowEdit>& edits,
                        const std::function<Status(std::size_t)>& before_step) {
  return edit_lines_together(*this, Axis::Rows, sheet, edits, before_step);
}

Status Model::edit_columns(std::uint32_t sheet, const std::vector<ColumnEdit>& edits,
                           const std::function<Status(std::size_t)>& before_step) {
  return edit_lines_together(*this, Axis::Columns, sheet, edits, before_step);
}

}  // namespace vantrel
