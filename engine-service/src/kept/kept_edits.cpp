// The "edit" command: constants (and formulas of one value) typed over the kept model, and what
// reads them recalculated there.
#include "kept/kept_models.h"
#include "kept/kept_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "build/model_build.h"
#include "commands/json_tape.h"
#include "formatter/dates.h"
#include "frame.h"
#include "kept/kept_row_order.h"
#include "kept/reader_index.h"
#include "model/cell_iter.h"
#include "model/formula_shapes.h"
#include "model/model.h"
#include "request/request_decoder.h"
#include "request/request_format.h"
#include "result/calc_result.h"

namespace tarnell::service::kept {
namespace {

// One changed cell as an edit command lists it, [sheet, row, column, kind, text]; none when a
// field lies outside its bounds or the kind is no constant's.
std::optional<KeptEditCell> kept_edit_cell(std::int64_t sheet, std::int64_t row, std::int64_t column, std::int64_t kind,
                                           std::string text, std::size_t sheets) {
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets || row < 1 || row > vantrel::kMaxRow || column < 1 ||
      column > vantrel::kMaxColumn)
    return std::nullopt;
  KeptEditCell edit;
  edit.sheet = static_cast<std::uint32_t>(sheet);
  edit.cell.row = static_cast<std::uint32_t>(row);
  edit.cell.column = static_cast<std::uint32_t>(column);
  edit.cell.text = std::move(text);
  switch (kind) {
    case -1: edit.clear = true; break;
    case request_format::kInput: edit.cell.kind = RequestCellKind::Input; break;
    case request_format::kText: edit.cell.kind = RequestCellKind::Text; break;
    case request_format::kNumber: edit.cell.kind = RequestCellKind::Number; break;
    case request_format::kBoolean: edit.cell.kind = RequestCellKind::Boolean; break;
    case request_format::kError: edit.cell.kind = RequestCellKind::Error; break;
    default: return std::nullopt;  // an array formula is no constant
  }
  return edit;
}

// The same list read from a tape (see edit_call_from_tape), whose items are known to be arrays of
// four whole numbers within 64 bits and a text.
std::optional<std::vector<KeptEditCell>> kept_edit_cells_from_tape(const json::Tape& tape, std::size_t list,
                                                                   std::size_t sheets, std::size_t limit) {
  if (tape.count(list) > limit) return std::nullopt;
  std::vector<KeptEditCell> cells;
  cells.reserve(static_cast<std::size_t>(tape.count(list)));
  const auto number = [&](std::size_t index) {
    return tape.type(index) == json::Tape::Type::Integer ? tape.integer(index)
                                                        : static_cast<std::int64_t>(tape.unsigned_integer(index));
  };
  for (std::size_t item = list + 1; item < tape.at(list).extent; item = tape.next(item)) {
    std::optional<KeptEditCell> edit = kept_edit_cell(number(item + 1), number(item + 2), number(item + 3),
                                                      number(item + 4), std::string(tape.text(item + 5)), sheets);
    if (!edit) return std::nullopt;
    cells.push_back(std::move(*edit));
  }
  return cells;
}

bool kept_holds_array(const vantrel::StoredCell& cell) {
  return cell.is<vantrel::StoredCell::ArrayFormula>() || cell.is<vantrel::StoredCell::SpilledValue>();
}

bool kept_typed_formula(const KeptEditCell& edit) {
  return !edit.clear && edit.cell.kind == RequestCellKind::Input && !edit.cell.text.empty() &&
         edit.cell.text.front() == '=';
}

// Whether the edit types a formula or replaces one: the readers then change with it.
bool kept_edit_changes_formulas(const vantrel::Model& model, const std::vector<KeptEditCell>& cells) {
  for (const KeptEditCell& edit : cells) {
    if (kept_typed_formula(edit)) return true;
    if (std::optional<vantrel::CellView> view = model.cell_at(edit.sheet, static_cast<std::int32_t>(edit.cell.row),
                                                              static_cast<std::int32_t>(edit.cell.column)))
      if (kept_holds_formula(**view)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::vector<KeptEditCell>> kept_edit_cells(const nlohmann::json& list, std::size_t sheets,
                                                         std::size_t limit) {
  if (!list.is_array() || list.size() > limit) return std::nullopt;
  std::vector<KeptEditCell> cells;
  cells.reserve(list.size());
  for (const nlohmann::json& item : list) {
    if (!item.is_array() || item.size() != 5) return std::nullopt;
    std::optional<KeptEditCell> edit =
        kept_edit_cell(item[0].get<std::int64_t>(), item[1].get<std::int64_t>(), item[2].get<std::int64_t>(),
                       item[3].get<std::int64_t>(), item[4].get<std::string>(), sheets);
    if (!edit) return std::nullopt;
    cells.push_back(std::move(*edit));
  }
  return cells;
}

bool kept_holds_formula(const vantrel::StoredCell& cell) {
  return cell.is<vantrel::StoredCell::Formula>() || cell.is<vantrel::StoredCell::ArrayFormula>() ||
         cell.is<vantrel::StoredCell::SpilledValue>();
}

// The cells an edit changes; the reason when the kept model cannot take it (a formula typed or
// replaced where `formulas` is false, an array replaced, a merged cell).
vantrel::Result<std::vector<CellReferenceIndex>> kept_changed_cells(vantrel::Model& model,
                                                                    const std::vector<KeptEditCell>& cells,
                                                                    bool formulas) {
  std::vector<CellReferenceIndex> changed;
  changed.reserve(cells.size());
  for (const KeptEditCell& edit : cells) {
    const auto row = static_cast<std::int32_t>(edit.cell.row);
    const auto column = static_cast<std::int32_t>(edit.cell.column);
    if (!formulas && kept_typed_formula(edit)) return vantrel::fail("a formula typed");
    if (std::optional<vantrel::CellView> view = model.cell_at(edit.sheet, row, column)) {
      if (kept_holds_array(**view)) return vantrel::fail("an array replaced");
      if (!formulas && kept_holds_formula(**view)) return vantrel::fail("a formula replaced");
    }
    for (const vantrel::CellArea& merge : model.worksheet_at(edit.sheet).merged_ranges)
      if (merge.contains(row, column)) return vantrel::fail("a merged cell");
    changed.push_back(CellReferenceIndex{edit.sheet, column, row});
  }
  return changed;
}

// Each changed cell as a fresh build stores it: its former style, number format and link go
// with its former content. A formula is stored only where `formulas` is true, and only one the
// whole calculation would take as it is: within the limits, stored whole, no array.
vantrel::Status kept_store_cells(vantrel::Model& model, const std::vector<KeptEditCell>& cells, bool formulas) {
  // Formulas of one shape (a column's, rewritten alike) are parsed once, as the build does.
  struct ShapesWhileStoring {
    vantrel::Model& model;
    explicit ShapesWhileStoring(vantrel::Model& m) : model(m) {
      model.formula_shapes = std::make_unique<vantrel::FormulaShapeCache>(model.formula_parser());
    }
    ~ShapesWhileStoring() { model.formula_shapes.reset(); }
    ShapesWhileStoring(const ShapesWhileStoring&) = delete;
    ShapesWhileStoring& operator=(const ShapesWhileStoring&) = delete;
  };
  std::optional<ShapesWhileStoring> shapes;
  if (formulas) shapes.emplace(model);
  for (const KeptEditCell& edit : cells) {
    vantrel::Worksheet& sheet = model.worksheet_at(edit.sheet);
    const auto row = static_cast<std::int32_t>(edit.cell.row);
    const auto column = static_cast<std::int32_t>(edit.cell.column);
    if (vantrel::Status emptied = sheet.update_cell(row, column, vantrel::StoredCell::empty(0)); !emptied)
      return emptied.error();
    sheet.hyperlinks.erase({row, column});
    if (edit.clear) continue;
    if (formulas && kept_typed_formula(edit))
      if (vantrel::Status limits = bridge::check_formula_limits(edit.cell.text); !limits)
        return vantrel::fail("a formula refused");
    if (vantrel::Status stored = bridge::store_request_cell(model, edit.sheet, edit.cell); !stored)
      return stored.error();
    if (std::optional<vantrel::CellView> view = model.cell_at(edit.sheet, row, column)) {
      if (kept_holds_array(**view)) return vantrel::fail("an array typed");
      if (!formulas && kept_holds_formula(**view)) return vantrel::fail("a formula typed");
    }
  }
  return {};
}

// The answer of a recalculated formula: one value in its own cell (always present), or the
// reason the whole calculation must decide. The answer stays in the optional it was made in: a
// cell moved out of it costs two string moves, on every formula a structure edit recalculates.
vantrel::Result<std::optional<OutputCell>> kept_formula_answer(const vantrel::Model& model,
                                                               const CellReferenceIndex& cell) {
  std::optional<vantrel::CellView> view = model.cell_at(cell.sheet, cell.row, cell.column);
  if (!view) return vantrel::fail("a formula without an answer");
  if (const auto* array = (*view)->get_if<vantrel::StoredCell::ArrayFormula>()) {
    if (!array->dynamic || array->rows != 1 || array->columns != 1) return vantrel::fail("spills");
  } else if (!(*view)->is<vantrel::StoredCell::Formula>()) {
    return vantrel::fail("a formula without an answer");
  }
  vantrel::Result<std::optional<OutputCell>> out = bridge::formula_cell_output(model, cell.sheet, cell.row, cell.column);
  if (!out) return out.error();
  if (!*out) return vantrel::fail("a formula without an answer");
  if (!kept_single_value(**out)) return vantrel::fail("spills");
  return out;
}

namespace {

// An edit that types or replaces formulas: the formulas stored, the readers found again from
// the trees as they now stand, and the changed cells' formulas and whatever reads the changed
// cells recalculated; the answers that differ from before, or the reason the whole calculation
// must decide (the model is then spoilt).
vantrel::Result<CalcOutput> kept_formula_edit(KeptModel& kept, const std::vector<KeptEditCell>& cells) {
  vantrel::Model& model = *kept.model;
  vantrel::Result<std::vector<CellReferenceIndex>> changed = kept_changed_cells(model, cells, true);
  if (!changed) return changed.error();
  // A formula not among the changed cells reads what it read before the edit, so the readers
  // of the changed cells now are among those before, or changed cells themselves.
  std::optional<std::vector<CellReferenceIndex>> readers_before =
      kept.readers.recalculated_after(*changed, kKeptLookBudget);
  if (!readers_before) return vantrel::fail("too many formulas read the cells");
  const auto order = [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
    return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
  };
  // The answers before the edit, in the cells' order.
  std::vector<CellReferenceIndex> asked = std::move(*readers_before);
  asked.insert(asked.end(), changed->begin(), changed->end());
  std::sort(asked.begin(), asked.end(), order);
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  std::vector<std::optional<OutputCell>> before;
  before.reserve(asked.size());
  for (const CellReferenceIndex& cell : asked) {
    vantrel::Result<std::optional<OutputCell>> out = bridge::formula_cell_output(model, cell.sheet, cell.row, cell.column);
    if (!out) return out.error();
    before.push_back(std::move(*out));
  }
  if (vantrel::Status stored = kept_store_cells(model, cells, true); !stored) return stored.error();

  std::string reason;
  std::optional<ReaderIndex> readers = ReaderIndex::build(model, reason);
  if (!readers) return vantrel::fail(reason);
  std::optional<std::vector<CellReferenceIndex>> dirty = readers->recalculated_after(*changed, kKeptLookBudget);
  if (!dirty) return vantrel::fail("too many formulas read the cells");
  for (const CellReferenceIndex& cell : *changed)
    if (std::optional<vantrel::CellView> view = model.cell_at(cell.sheet, cell.row, cell.column))
      if ((*view)->is<vantrel::StoredCell::Formula>()) dirty->push_back(cell);
  std::sort(dirty->begin(), dirty->end(), order);
  dirty->erase(std::unique(dirty->begin(), dirty->end()), dirty->end());
  {
    const vantrel::dates::DateSystemScope date_system(kept.date1904);
    model.recalculate_cells(*dirty);
  }
  if (!model.circular_cells.empty()) return vantrel::fail("circular references");
  CalcOutput output;
  output.cells.reserve(dirty->size());
  // Both lists are in the cells' order: one walk pairs each answer with the one before.
  std::size_t was = 0;
  for (const CellReferenceIndex& cell : *dirty) {
    vantrel::Result<std::optional<OutputCell>> out = kept_formula_answer(model, cell);
    if (!out) return out.error();
    while (was < asked.size() && order(asked[was], cell)) ++was;
    if (was < asked.size() && asked[was] == cell && before[was] && *before[was] == **out) continue;
    output.cells.push_back(std::move(**out));
  }
  kept.readers = std::move(*readers);
  return output;
}

// Applies the edit to the kept model and recalculates what reads it; the changed answers, or
// the reason the whole calculation must decide (the model is then spoilt). With `order`, the
// edit moved records of a band into another order: the formulas that moved whole with their
// records keep their former answers (kept/kept_row_order.h) and are named in `carried`
// instead of the answers.
vantrel::Result<CalcOutput> kept_edit(KeptModel& kept, const std::vector<KeptEditCell>& cells, bool formulas,
                                      const std::optional<KeptRowOrder>& order = std::nullopt,
                                      std::vector<CellReferenceIndex>* carried = nullptr) {
  vantrel::Model& model = *kept.model;
  if (formulas && kept_edit_changes_formulas(model, cells)) return kept_formula_edit(kept, cells);
  vantrel::Result<std::vector<CellReferenceIndex>> changed = kept_changed_cells(model, cells);
  if (!changed) return changed.error();
  std::optional<std::vector<CellReferenceIndex>> dirty = kept.readers.recalculated_after(*changed, kKeptLookBudget);
  if (!dirty) return vantrel::fail("too many formulas read the cells");
  std::optional<KeptRowCarry> carry;
  if (order && carried) carry.emplace(model, *order);
  if (vantrel::Status stored = kept_store_cells(model, cells); !stored) return stored.error();

  // The cells recalculated: the dirty ones but those that carried their answers (both lists
  // in the cells' order).
  std::vector<CellReferenceIndex> recalculated;
  if (carry) {
    *carried = carry->carry(model, *dirty);
    recalculated.reserve(dirty->size() - carried->size());
    std::set_difference(dirty->begin(), dirty->end(), carried->begin(), carried->end(),
                        std::back_inserter(recalculated), [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
                          return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
                        });
  } else {
    recalculated = std::move(*dirty);
  }
  // Their answers before: only constants were stored, so each formula still holds its own.
  std::vector<std::optional<OutputCell>> before;
  before.reserve(recalculated.size());
  for (const CellReferenceIndex& cell : recalculated) {
    vantrel::Result<std::optional<OutputCell>> out = bridge::formula_cell_output(model, cell.sheet, cell.row, cell.column);
    if (!out) return out.error();
    before.push_back(std::move(*out));
  }
  {
    const vantrel::dates::DateSystemScope date_system(kept.date1904);
    model.recalculate_cells(recalculated);
  }
  if (!model.circular_cells.empty()) return vantrel::fail("circular references");
  CalcOutput output;
  for (std::size_t i = 0; i < recalculated.size(); ++i) {
    vantrel::Result<std::optional<OutputCell>> out = kept_formula_answer(model, recalculated[i]);
    if (!out) return out.error();
    if (before[i] && *before[i] == **out) continue;
    output.cells.push_back(std::move(**out));
  }
  return output;
}

// An edit of the cells `cells` (none when the list was refused), counted in the model's bytes.
vantrel::Result<CalcOutput> kept_edit_counted(KeptModel& kept, const std::optional<std::vector<KeptEditCell>>& cells,
                                              bool formulas, const std::optional<KeptRowOrder>& order = std::nullopt,
                                              std::string* trail = nullptr) {
  if (!cells) return vantrel::fail("an edit the kept model does not take");
  const std::size_t mirrors_before = kept_mirror_bytes(*kept.model);
  std::vector<CellReferenceIndex> carried;
  vantrel::Result<CalcOutput> output = kept_edit(kept, *cells, formulas, order, trail ? &carried : nullptr);
  if (output && trail && !carried.empty()) *trail = KeptRowCarry::runs_text(carried);
  if (!output) return output;
  // Texts typed grow the model a little; a fresh count would walk every cell. The copies of
  // long columns the recalculation keeps count as they grow or go.
  for (const KeptEditCell& edit : *cells) kept.bytes += 64 + edit.cell.text.size();
  kept.bytes = kept.bytes + kept_mirror_bytes(*kept.model) - std::min(mirrors_before, kept.bytes);
  return output;
}

// The row order an edit command gives ("carry": [sheet, top, left, bottom, right, [source
// rows]]); none when it gives none. False when it gives one the model cannot take.
bool kept_edit_order(const nlohmann::json& command, std::size_t sheets, std::optional<KeptRowOrder>& order) {
  if (!command.contains("carry")) return true;
  const nlohmann::json& carry = command.at("carry");
  if (!carry.is_array() || carry.size() != 6 || !carry[5].is_array()) return false;
  for (std::size_t i = 0; i < 5; ++i)
    if (!carry[i].is_number_integer()) return false;
  std::vector<std::int64_t> sources;
  sources.reserve(carry[5].size());
  for (const nlohmann::json& row : carry[5]) {
    if (!row.is_number_integer()) return false;
    sources.push_back(row.get<std::int64_t>());
  }
  order = kept_row_order(carry[0].get<std::int64_t>(), carry[1].get<std::int64_t>(), carry[2].get<std::int64_t>(),
                         carry[3].get<std::int64_t>(), carry[4].get<std::int64_t>(), sources, sheets,
                         kMaxKeptListedEditCells);
  return order.has_value();
}

// The value of the member `key` of the object at the tape's start; none when it is absent or
// given twice.
std::optional<std::size_t> kept_tape_member(const json::Tape& tape, std::string_view key) {
  std::optional<std::size_t> found;
  for (std::size_t at = 1; at < tape.at(0).extent; at = tape.next(at + 1)) {
    if (tape.text(at) != key) continue;
    if (found) return std::nullopt;
    found = at + 1;
  }
  return found;
}

}  // namespace

json::MallocText edit_call(const nlohmann::json& command) {
  const bool formulas = command.contains("formulas") && command.at("formulas").get<bool>();
  std::string trail;
  return kept_step(
      command.at("edit").get<std::string>(), command.at("from").get<std::uint64_t>(),
      command.at("to").get<std::uint64_t>(),
      [&](KeptModel& kept) -> vantrel::Result<CalcOutput> {
        std::optional<KeptRowOrder> order;
        if (!kept_edit_order(command, kept.model->worksheets.size(), order))
          return vantrel::fail("an edit the kept model does not take");
        return kept_edit_counted(
            kept, kept_edit_cells(command.at("cells"), kept.model->worksheets.size(), kMaxKeptListedEditCells),
            formulas, order, &trail);
      },
      false, &trail);
}

// An edit command as the application writes it ({"edit", "from", "to", "cells"} and perhaps
// "formulas", the cells arrays of four whole numbers and a text), read from a tape instead of a
// tree: a sorted range lists tens of thousands of cells. Nothing for any other text, which the
// tree reader then takes as ever.
std::optional<json::MallocText> edit_call_from_tape(std::string_view text) {
  std::optional<json::Tape> tape = json::Tape::parse(text);
  if (!tape || tape->size() == 0 || tape->type(0) != json::Tape::Type::Object || tape->count(0) < 4 ||
      tape->count(0) > 6)
    return std::nullopt;
  const std::optional<std::size_t> id = kept_tape_member(*tape, "edit");
  const std::optional<std::size_t> from = kept_tape_member(*tape, "from");
  const std::optional<std::size_t> to = kept_tape_member(*tape, "to");
  const std::optional<std::size_t> list = kept_tape_member(*tape, "cells");
  using Type = json::Tape::Type;
  if (!id || !from || !to || !list || tape->type(*id) != Type::String || tape->type(*from) != Type::Unsigned ||
      tape->type(*to) != Type::Unsigned || tape->type(*list) != Type::Array)
    return std::nullopt;
  const std::optional<std::size_t> flag = kept_tape_member(*tape, "formulas");
  const std::optional<std::size_t> carry = kept_tape_member(*tape, "carry");
  if (tape->count(0) != 4 + (flag ? 1u : 0u) + (carry ? 1u : 0u)) return std::nullopt;
  bool formulas = false;
  if (flag) {
    if (tape->type(*flag) != Type::Boolean) return std::nullopt;
    formulas = tape->at(*flag).boolean;
  }
  const auto whole = [&](std::size_t index) {
    return tape->type(index) == Type::Integer ||
           (tape->type(index) == Type::Unsigned &&
            tape->unsigned_integer(index) <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  };
  const auto number = [&](std::size_t index) {
    return tape->type(index) == Type::Integer ? tape->integer(index)
                                              : static_cast<std::int64_t>(tape->unsigned_integer(index));
  };
  // The row order, read in full before the model is taken; checked against the model there.
  std::optional<std::array<std::int64_t, 5>> band;
  std::vector<std::int64_t> sources;
  if (carry) {
    if (tape->type(*carry) != Type::Array || tape->count(*carry) != 6) return std::nullopt;
    std::array<std::int64_t, 5> fields{};
    std::size_t item = *carry + 1;
    for (std::size_t i = 0; i < 5; ++i, item = tape->next(item)) {
      if (!whole(item)) return std::nullopt;
      fields[i] = number(item);
    }
    if (tape->type(item) != Type::Array) return std::nullopt;
    sources.reserve(static_cast<std::size_t>(tape->count(item)));
    for (std::size_t row = item + 1; row < tape->at(item).extent; row = tape->next(row)) {
      if (!whole(row)) return std::nullopt;
      sources.push_back(number(row));
    }
    band = fields;
  }
  for (std::size_t item = *list + 1; item < tape->at(*list).extent; item = tape->next(item)) {
    if (tape->type(item) != Type::Array || tape->count(item) != 5) return std::nullopt;
    for (std::size_t field = item + 1; field < item + 5; ++field)
      if (!whole(field)) return std::nullopt;
    if (tape->type(item + 5) != Type::String) return std::nullopt;
  }
  std::string trail;
  return kept_step(
      std::string(tape->text(*id)), tape->unsigned_integer(*from), tape->unsigned_integer(*to),
      [&](KeptModel& kept) -> vantrel::Result<CalcOutput> {
        std::optional<KeptRowOrder> order;
        if (band) {
          order = kept_row_order((*band)[0], (*band)[1], (*band)[2], (*band)[3], (*band)[4], sources,
                                 kept.model->worksheets.size(), kMaxKeptListedEditCells);
          if (!order) return vantrel::fail("an edit the kept model does not take");
        }
        const std::optional<std::vector<KeptEditCell>> cells =
            kept_edit_cells_from_tape(*tape, *list, kept.model->worksheets.size(), kMaxKeptListedEditCells);
        // The command's tape is read: it goes before the recalculation, the call's largest
        // moment (a Replace All lists every formula of a sheet).
        tape.reset();
        return kept_edit_counted(kept, cells, formulas, order, &trail);
      },
      false, &trail);
}

}  // namespace tarnell::service::kept
