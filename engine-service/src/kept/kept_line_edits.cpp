// The "lines" and "shift" commands: the kept model moved through row, column and cell edits as the
// structure edit moved the workbook, and the formulas whose answers moved or changed recalculated.
#include "kept/kept_models.h"
#include "kept/kept_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "formatter/dates.h"
#include "kept/kept_cell_move.h"
#include "kept/reader_index.h"
#include "model/cell_iter.h"
#include "model/model.h"
#include "request/request_decoder.h"
#include "result/calc_result.h"

namespace tarnell::service::kept {
namespace {

// The formula cells whose answers are pending: after a line edit, those whose reads it changed
// (the others keep their answers, moved with their cells, whether or not their trees changed).
std::vector<CellReferenceIndex> kept_pending_formulas(const vantrel::Model& model) {
  std::vector<CellReferenceIndex> cells;
  for (std::uint32_t sheet = 0; sheet < model.worksheets.size(); ++sheet)
    model.worksheets[sheet].cells.for_each_row([&](std::int32_t row, const vantrel::CellRow& slot) {
      const vantrel::CellRow::Entries* entries = slot.entry_list();
      if (!entries) return;
      for (const vantrel::CellEntry& entry : *entries) {
        bool pending = false;
        if (const auto* formula = entry.cell.get_if<vantrel::StoredCell::Formula>())
          pending = formula->result.is_pending();
        else if (const auto* array = entry.cell.get_if<vantrel::StoredCell::ArrayFormula>())
          pending = array->result.is_pending();
        if (pending) cells.push_back(CellReferenceIndex{sheet, entry.column, row});
      }
    });
  return cells;
}

// Recalculates, in a model an edit moved, the formula cells `recalculated` and what reads them,
// the readers found where the edit left the formulas; every recalculated answer, or the reason
// the whole calculation must decide (the model is then spoilt).
vantrel::Result<CalcOutput> kept_recalculate_moved(KeptModel& kept, std::vector<CellReferenceIndex> recalculated) {
  vantrel::Model& model = *kept.model;
  // The readers stand where the edits left the formulas.
  std::string reason;
  std::optional<ReaderIndex> readers = ReaderIndex::build(model, reason);
  if (!readers) return vantrel::fail(reason);
  std::optional<std::vector<CellReferenceIndex>> dirty = readers->recalculated_after(recalculated, kKeptLookBudget);
  if (!dirty) return vantrel::fail("too many formulas read the cells");
  const auto order = [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
    return std::tie(a.sheet, a.row, a.column) < std::tie(b.sheet, b.row, b.column);
  };
  // The readers come sorted, and the pending formulas too but for those the caller named: two
  // sorted lists merged, not one long list sorted again.
  for (std::vector<CellReferenceIndex>* list : {&*dirty, &recalculated})
    if (!std::is_sorted(list->begin(), list->end(), order)) std::sort(list->begin(), list->end(), order);
  const auto middle = static_cast<std::ptrdiff_t>(dirty->size());
  dirty->insert(dirty->end(), recalculated.begin(), recalculated.end());
  std::inplace_merge(dirty->begin(), dirty->begin() + middle, dirty->end(), order);
  dirty->erase(std::unique(dirty->begin(), dirty->end(),
                           [](const CellReferenceIndex& a, const CellReferenceIndex& b) {
                             return a.sheet == b.sheet && a.row == b.row && a.column == b.column;
                           }),
               dirty->end());
  {
    const vantrel::dates::DateSystemScope date_system(kept.date1904);
    model.recalculate_cells(*dirty);
  }
  if (!model.circular_cells.empty()) return vantrel::fail("circular references");
  CalcOutput output;
  output.cells.reserve(dirty->size());
  for (const CellReferenceIndex& cell : *dirty) {
    vantrel::Result<std::optional<OutputCell>> out = kept_formula_answer(model, cell);
    if (!out) return out.error();
    output.cells.push_back(std::move(**out));
  }
  kept.readers = std::move(*readers);
  return output;
}

// Moves the kept model through row or column edits of one sheet, as the structure edit moved
// the workbook, and recalculates the formulas the edits rewrote, those the caller names (whose
// answers depend on where they or their cells stand), and what reads them; every recalculated
// answer, or the reason the whole calculation must decide (the model is then spoilt).
vantrel::Result<CalcOutput> kept_lines(KeptModel& kept, const nlohmann::json& command) {
  vantrel::Model& model = *kept.model;
  const std::size_t sheets = model.worksheets.size();
  // The constants changed since the model was made that no formula read: stored first.
  std::optional<std::vector<KeptEditCell>> pending = kept_edit_cells(command.at("pending"), sheets, kMaxKeptEditCells);
  if (!pending) return vantrel::fail("an edit the kept model does not take");
  if (vantrel::Result<std::vector<CellReferenceIndex>> changed = kept_changed_cells(model, *pending); !changed)
    return changed.error();
  if (vantrel::Status stored = kept_store_cells(model, *pending); !stored) return stored.error();

  const std::int64_t sheet = command.at("sheet").get<std::int64_t>();
  const nlohmann::json& list = command.at("edits");
  if (sheet < 0 || static_cast<std::size_t>(sheet) >= sheets || !list.is_array() || list.empty() || list.size() > 1'000)
    return vantrel::fail("an edit the kept model does not take");
  std::vector<vantrel::RowEdit> edits;
  for (const nlohmann::json& item : list) {
    if (!item.is_array() || item.size() != 3) return vantrel::fail("an edit the kept model does not take");
    const std::int64_t at = item[0].get<std::int64_t>();
    const std::int64_t count = item[1].get<std::int64_t>();
    if (at < 1 || at > vantrel::kMaxRow || count < 1 || count > vantrel::kMaxRow)
      return vantrel::fail("an edit the kept model does not take");
    edits.push_back(vantrel::RowEdit{static_cast<std::int32_t>(at), static_cast<std::int32_t>(count), item[2].get<bool>()});
  }
  const auto index = static_cast<std::uint32_t>(sheet);
  const bool rows = command.at("rows").get<bool>();
  if (!kept.moved.empty()) {
    // A structure transform moved the model through these very edits already; constants
    // changed since would stand where they no longer are.
    if (!pending->empty() || kept.moved != kept_lines_mark(index, rows, edits))
      return vantrel::fail("another version");
    kept.moved.clear();
  } else {
    const vantrel::Status moved = rows ? model.edit_rows(index, edits, nullptr) : model.edit_columns(index, edits, nullptr);
    if (!moved) return moved.error();
  }

  std::vector<CellReferenceIndex> recalculated = kept_pending_formulas(model);
  // Formulas that read the cells they read before, each where the edits moved it, keep their
  // answers and are not pending; those left are recalculated here up to the bound of an edit
  // that lists its cells, past which the whole calculation costs less.
  if (recalculated.size() > kMaxKeptListedEditCells) return vantrel::fail("too many formulas rewritten");
  const nlohmann::json& named = command.at("recalculate");
  if (!named.is_array() || named.size() > kMaxKeptEditCells) return vantrel::fail("too many formulas to recalculate");
  for (const nlohmann::json& item : named) {
    if (!item.is_array() || item.size() != 3) return vantrel::fail("an edit the kept model does not take");
    const std::int64_t at_sheet = item[0].get<std::int64_t>();
    const std::int64_t row = item[1].get<std::int64_t>();
    const std::int64_t column = item[2].get<std::int64_t>();
    if (at_sheet < 0 || static_cast<std::size_t>(at_sheet) >= sheets || row < 1 || row > vantrel::kMaxRow ||
        column < 1 || column > vantrel::kMaxColumn)
      return vantrel::fail("an edit the kept model does not take");
    const CellReferenceIndex cell{static_cast<std::uint32_t>(at_sheet), static_cast<std::int32_t>(column),
                                  static_cast<std::int32_t>(row)};
    std::optional<vantrel::CellView> view = model.cell_at(cell.sheet, cell.row, cell.column);
    if (!view || !kept_holds_formula(**view)) return vantrel::fail("a formula without an answer");
    recalculated.push_back(cell);
  }

  return kept_recalculate_moved(kept, std::move(recalculated));
}

// The cell edit a "shift" command names: [action, sheet, row, column, height, width, target
// row, target column], 1-based, within the sheet as a cell transform takes it.
std::optional<vantrel::CellGeometry> kept_shift_geometry(const nlohmann::json& list, std::size_t sheets) {
  if (!list.is_array() || list.size() != 8 || !list[0].is_string()) return std::nullopt;
  const std::optional<vantrel::GeometryKind> kind = vantrel::geometry_kind_from_action(list[0].get<std::string>());
  if (!kind) return std::nullopt;
  std::int64_t fields[7];
  for (std::size_t i = 0; i < 7; ++i) {
    if (!list[i + 1].is_number_integer()) return std::nullopt;
    fields[i] = list[i + 1].get<std::int64_t>();
    if (fields[i] < 0 || fields[i] > vantrel::kMaxRow) return std::nullopt;
  }
  vantrel::CellGeometry geometry;
  geometry.kind = *kind;
  geometry.sheet = static_cast<std::uint32_t>(fields[0]);
  geometry.target_sheet = geometry.sheet;
  geometry.row = static_cast<std::int32_t>(fields[1]);
  geometry.column = static_cast<std::int32_t>(fields[2]);
  geometry.height = static_cast<std::int32_t>(fields[3]);
  geometry.width = static_cast<std::int32_t>(fields[4]);
  geometry.target_row = static_cast<std::int32_t>(fields[5]);
  geometry.target_column = static_cast<std::int32_t>(fields[6]);
  if (!geometry.is_valid(sheets)) return std::nullopt;
  return geometry;
}

// Moves the kept model through a cell edit, as the cell transform moved the workbook, and
// recalculates the formulas whose answers the move may have changed and what reads them; every
// recalculated answer, or the reason the whole calculation must decide (the model is then
// dropped, whether the move declined or failed part way).
vantrel::Result<CalcOutput> kept_shift(KeptModel& kept, const nlohmann::json& command) {
  const std::optional<vantrel::CellGeometry> geometry =
      kept_shift_geometry(command.at("geometry"), kept.model->worksheets.size());
  if (!geometry) return vantrel::fail("an edit the kept model does not take");
  KeptCellMove moved = move_kept_cells(*kept.model, *geometry, kMaxKeptEditCells);
  if (moved.kind != KeptCellMove::Kind::moved) return vantrel::fail(moved.reason);
  return kept_recalculate_moved(kept, std::move(moved.recalculate));
}

}  // namespace

json::MallocText lines_call(const nlohmann::json& command) {
  return kept_step(command, "lines", [&](KeptModel& kept) {
    // The edits moved every copy of a column away. A recalculation of many formulas (a column
    // deleted under all of them) copies the long columns its aggregates read, megabytes the
    // model would hold from then on; the copies go with it, and the next typed edit makes
    // those it reads, as after a whole calculation.
    vantrel::Result<CalcOutput> output = kept_lines(kept, command);
    for (vantrel::Worksheet& sheet : kept.model->worksheets) sheet.cells.drop_mirrors();
    return output;
  });
}

json::MallocText shift_call(const nlohmann::json& command) {
  return kept_step(command, "shift", [&](KeptModel& kept) { return kept_shift(kept, command); });
}

}  // namespace tarnell::service::kept
