#include "kept/kept_models.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "build/model_build.h"
#include "commands/json_tape.h"
#include "formatter/dates.h"
#include "frame.h"
#include "kept/kept_cell_move.h"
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

using vantrel::CellReferenceIndex;

// A command may be as long as a whole request: an edit lists every cell a sort moved.
constexpr std::size_t kMaxKeptCommandBytes = kMaxRequestBytes;

// Entries looked at in the reader index for one edit before the whole calculation is cheaper.
constexpr std::size_t kKeptLookBudget = 4'000'000;

struct KeptModel {
  std::unique_ptr<vantrel::Model> model;
  ReaderIndex readers;
  bool date1904 = false;
  bool transformable = false;
  std::uint64_t version = 0;
  std::size_t bytes = 0;
  // The line edits a structure transform moved the model through ahead of their "lines"
  // command; empty when none.
  std::string moved;
};

// The models by id, most recently used first in `order`.
class KeptModels {
 public:
  // Takes the model out of reach of other calls; none when it is not kept.
  std::unique_ptr<KeptModel> take(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    return take_locked(id);
  }

  // Keeps the model as `id` (replacing one of the id) unless the id was released; the least
  // recently used others go while the bounds are passed. False when it is not kept.
  bool put(const std::string& id, std::unique_ptr<KeptModel> model) {
    std::vector<std::unique_ptr<KeptModel>> dropped;  // freed outside the lock
    std::lock_guard<std::mutex> guard(lock_);
    if (released_.count(id) != 0 || model->bytes > kMaxKeptBytes) return false;
    if (std::unique_ptr<KeptModel> former = take_locked(id)) dropped.push_back(std::move(former));
    while (!order_.empty() && (models_.size() + 1 > kMaxKeptModels || bytes_ + model->bytes > kMaxKeptBytes))
      dropped.push_back(take_locked(order_.back()));
    order_.push_front(id);
    bytes_ += model->bytes;
    models_.emplace(id, Entry{std::move(model), order_.begin()});
    return true;
  }

  // Keeps a model taken for a call again, unless its id was released or kept anew meanwhile.
  bool put_back(const std::string& id, std::unique_ptr<KeptModel> model) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (models_.count(id) != 0) return false;
    }
    return put(id, std::move(model));
  }

  std::unique_ptr<KeptModel> release(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    released_.insert(id);
    return take_locked(id);
  }

  std::pair<std::size_t, std::size_t> usage() {
    std::lock_guard<std::mutex> guard(lock_);
    return {models_.size(), bytes_};
  }

 private:
  struct Entry {
    std::unique_ptr<KeptModel> model;
    std::list<std::string>::iterator place;
  };
  std::unique_ptr<KeptModel> take_locked(const std::string& id) {
    const auto found = models_.find(id);
    if (found == models_.end()) return nullptr;
    std::unique_ptr<KeptModel> model = std::move(found->second.model);
    bytes_ -= model->bytes;
    order_.erase(found->second.place);
    models_.erase(found);
    return model;
  }

  std::mutex lock_;
  std::unordered_map<std::string, Entry> models_;
  std::list<std::string> order_;
  std::unordered_set<std::string> released_;
  std::size_t bytes_ = 0;
};

KeptModels& kept_models() {
  // Never destroyed: a calculation still running on a detached worker, or a document let go by
  // the program's own static objects, may reach the store while the process exits.
  static KeptModels* const models = new KeptModels;
  return *models;
}

json::MallocText kept_text(std::string_view text) {
  json::MallocText out;
  out.append(text);
  return out;
}

json::MallocText kept_fallback(std::string_view reason) {
  json::MallocText out;
  out.append(R"({"kept":false,"fallback":)");
  json::append_string(out, reason);
  out.push_back('}');
  return out;
}

// What a model's cells, texts and formulas take, roughly: enough to bound how many are kept.
std::size_t kept_model_bytes(const vantrel::Model& model, const ReaderIndex& readers) {
  std::size_t bytes = 4096 + readers.bytes();
  for (const vantrel::Worksheet& sheet : model.worksheets) {
    vantrel::CellIter it(sheet.cells);
    while (std::optional<vantrel::CellIterItem> item = it.next()) bytes += 48;
    for (const std::string& formula : sheet.formulas) bytes += 160 + formula.size() * 4;
  }
  for (const std::string& text : model.shared_strings) bytes += 48 + text.size();
  return bytes;
}

// What the copies of long columns kept with the model's sheets take.
std::size_t kept_mirror_bytes(const vantrel::Model& model) {
  std::size_t bytes = 0;
  for (const vantrel::Worksheet& sheet : model.worksheets) bytes += sheet.cells.mirror_bytes();
  return bytes;
}

// Whether an answer is one value in its own cell: a plain formula's, or a dynamic formula's
// that spills nowhere (and is not blocked).
bool kept_single_value(const OutputCell& cell) {
  if (cell.kind == OutputKind::Error && cell.text == "#SPILL!") return false;
  if (!cell.anchor && cell.width == 0 && cell.height == 0 && !cell.dynamic) return true;
  return cell.anchor && cell.anchor->row == cell.row && cell.anchor->column == cell.column && cell.width == 1 &&
         cell.height == 1 && cell.dynamic;
}

// Whether the calculated model can be recalculated in part: no loop settled it, no spill, no
// refused cell; the reason when not.
const char* kept_refusal(const bridge::CalculatedModel& calculated) {
  const vantrel::Model& model = *calculated.built.model;
  if (!model.circular_cells.empty()) return "circular references";
  if (model.recalculation_passes != 0) return "spills";
  if (!calculated.built.refused_formulas.empty()) return "refused formulas";
  for (const OutputCell& cell : calculated.output.cells)
    if (!kept_single_value(cell)) return "arrays";
  return nullptr;
}

json::MallocText keep_call(const nlohmann::json& command, const std::uint8_t* request, std::size_t length) {
  const std::string id = command.at("keep").get<std::string>();
  const std::uint64_t version = command.at("version").get<std::uint64_t>();
  // The model kept before is of no use once its document calculates whole again.
  { std::unique_ptr<KeptModel> former = kept_models().take(id); }
  vantrel::Result<CalcRequest> decoded = bridge::decode_calc_request(request, length);
  if (!decoded) return bridge::write_calc_text(CalcOutcome::failure(decoded.error().message));
  vantrel::Result<bridge::CalculatedModel> calculated = bridge::calculate_request_model(*decoded);
  if (!calculated) return bridge::write_calc_text(CalcOutcome::failure(calculated.error().message));
  bool kept = false;
  if (kept_refusal(*calculated) == nullptr) {
    std::string reason;
    if (std::optional<ReaderIndex> readers = ReaderIndex::build(*calculated->built.model, reason)) {
      auto model = std::make_unique<KeptModel>();
      model->bytes = kept_model_bytes(*calculated->built.model, *readers);
      model->model = std::move(calculated->built.model);
      model->readers = std::move(*readers);
      model->date1904 = decoded->date1904;
      model->transformable =
          std::none_of(calculated->built.warnings.begin(), calculated->built.warnings.end(), [](const std::string& w) {
            return w == bridge::kUnresolvedNamesWarning || w == bridge::kRefusedCellsWarning;
          });
      model->version = version;
      kept = kept_models().put(id, std::move(model));
    }
  }
  return bridge::write_calc_text(CalcOutcome::of(std::move(calculated->output)),
                                 kept ? R"(,"kept":true)" : R"(,"kept":false)");
}

// One changed cell of an edit command.
struct KeptEditCell {
  std::uint32_t sheet = 0;
  RequestCell cell;
  bool clear = false;
};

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

// The same list read from a tape (see edit_call_from_tape), whose items are known to be arrays of
// four whole numbers within 64 bits and a text.
std::optional<std::vector<KeptEditCell>> kept_edit_cells(const json::Tape& tape, std::size_t list, std::size_t sheets,
                                                         std::size_t limit) {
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

bool kept_holds_formula(const vantrel::StoredCell& cell) {
  return cell.is<vantrel::StoredCell::Formula>() || cell.is<vantrel::StoredCell::ArrayFormula>() ||
         cell.is<vantrel::StoredCell::SpilledValue>();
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

// The cells an edit changes; the reason when the kept model cannot take it (a formula typed or
// replaced where `formulas` is false, an array replaced, a merged cell).
vantrel::Result<std::vector<CellReferenceIndex>> kept_changed_cells(vantrel::Model& model,
                                                                    const std::vector<KeptEditCell>& cells,
                                                                    bool formulas = false) {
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
vantrel::Status kept_store_cells(vantrel::Model& model, const std::vector<KeptEditCell>& cells, bool formulas = false) {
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

// Takes the model `id` kept at version `from`, lets `work` bring it to version `to` and keeps it
// again. Any failure answers the fallback, and the model taken stays dropped: it may be half
// changed, or older than the document's. `lines` says the work is the recalculation of line edits.
json::MallocText kept_step(const std::string& id, std::uint64_t from, std::uint64_t to,
                           const std::function<vantrel::Result<CalcOutput>(KeptModel&)>& work, bool lines = false,
                           const std::string* trail = nullptr) {
  std::unique_ptr<KeptModel> kept = kept_models().take(id);
  if (!kept) return kept_fallback("no model kept");
  if (kept->version != from) return kept_fallback("another version");
  // A model moved ahead by a structure transform waits for the recalculation of those edits.
  if (!kept->moved.empty() && !lines) return kept_fallback("another version");
  vantrel::Result<CalcOutput> output = work(*kept);
  if (!output) return kept_fallback(output.error().message);
  kept->version = to;
  if (!kept_models().put(id, std::move(kept))) return kept_fallback("released");
  if (trail && !trail->empty())
    return bridge::write_calc_text(CalcOutcome::of(std::move(*output)), *trail + R"(,"kept":true)");
  return bridge::write_calc_text(CalcOutcome::of(std::move(*output)), R"(,"kept":true)");
}

// The same for a command whose model is `command[key]`, at versions "from" and "to".
json::MallocText kept_step(const nlohmann::json& command, const char* key,
                           const std::function<vantrel::Result<CalcOutput>(KeptModel&)>& work) {
  return kept_step(command.at(key).get<std::string>(), command.at("from").get<std::uint64_t>(),
                   command.at("to").get<std::uint64_t>(), work, std::string_view(key) == "lines");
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
            kept_edit_cells(*tape, *list, kept.model->worksheets.size(), kMaxKeptListedEditCells);
        // The command's tape is read: it goes before the recalculation, the call's largest
        // moment (a Replace All lists every formula of a sheet).
        tape.reset();
        return kept_edit_counted(kept, cells, formulas, order, &trail);
      },
      false, &trail);
}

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

json::MallocText shift_call(const nlohmann::json& command) {
  return kept_step(command, "shift", [&](KeptModel& kept) { return kept_shift(kept, command); });
}

}  // namespace

std::optional<KeptModelUse> kept_model_use(const std::uint8_t* request, std::size_t length) {
  if (request == nullptr || length < 8 || length > kMaxRequestBytes) return std::nullopt;
  bridge::RequestCursor cursor{request, length, 0};
  vantrel::Result<std::uint32_t> protocol = bridge::read_request_u32(cursor);
  if (!protocol || *protocol != kKeptModelProtocol) return std::nullopt;
  vantrel::Result<std::string> text = bridge::read_request_text(cursor, kMaxKeptCommandBytes);
  if (!text || cursor.remaining() != 0) return std::nullopt;
  const nlohmann::json command = nlohmann::json::parse(*text, nullptr, false);
  if (!command.is_object() || !command.contains("use") || !command["use"].is_string() ||
      !command.contains("version") || !command["version"].is_number_unsigned())
    return std::nullopt;
  return KeptModelUse{command["use"].get<std::string>(), command["version"].get<std::uint64_t>()};
}

std::string kept_lines_mark(std::uint32_t sheet, bool rows, const std::vector<vantrel::RowEdit>& edits) {
  std::string mark = std::to_string(sheet) + (rows ? "r" : "c");
  for (const vantrel::RowEdit& edit : edits)
    mark += ";" + std::to_string(edit.at) + "," + std::to_string(edit.count) + (edit.deleting ? "d" : "i");
  return mark;
}

std::optional<json::MallocText> with_kept_model(const KeptModelUse& use,
                                                const std::function<bool(KeptModelAccess&)>& work) {
  std::unique_ptr<KeptModel> kept = kept_models().take(use.id);
  if (!kept) return kept_fallback("no model kept");
  if (kept->version != use.version || !kept->moved.empty()) {
    // It stays for the calls that know its version.
    (void)kept_models().put_back(use.id, std::move(kept));
    return kept_fallback("another version");
  }
  KeptModelAccess access{*kept->model, kept->readers, kept->date1904, kept->transformable, &kept->moved};
  if (work(access)) (void)kept_models().put_back(use.id, std::move(kept));
  return std::nullopt;
}

std::optional<json::MallocText> kept_model_call(const std::uint8_t* request, std::size_t length) {
  // A length beyond any request is refused by the ordinary path before a byte is read: the
  // pointer may not hold that many bytes. The envelope counts toward the same limit.
  if (request == nullptr || length < 8 || length > kMaxRequestBytes) return std::nullopt;
  bridge::RequestCursor cursor{request, length, 0};
  vantrel::Result<std::uint32_t> protocol = bridge::read_request_u32(cursor);
  if (!protocol || *protocol != kKeptModelProtocol) return std::nullopt;
  try {
    vantrel::Result<std::string_view> text = bridge::read_request_view(cursor, kMaxKeptCommandBytes);
    if (!text) return kept_text(error_text(text.error().message));
    if (cursor.remaining() == 0)
      if (std::optional<json::MallocText> edited = edit_call_from_tape(*text)) return std::move(*edited);
    const nlohmann::json command = nlohmann::json::parse(*text, nullptr, false);
    if (!command.is_object()) return kept_text(error_text("Invalid kept-model command"));
    try {
      if (command.contains("keep")) return keep_call(command, request + cursor.position, cursor.remaining());
      if (command.contains("edit")) {
        if (cursor.remaining() != 0) return kept_text(error_text("Invalid kept-model command"));
        return edit_call(command);
      }
      if (command.contains("lines")) {
        if (cursor.remaining() != 0) return kept_text(error_text("Invalid kept-model command"));
        return lines_call(command);
      }
      if (command.contains("shift")) {
        if (cursor.remaining() != 0) return kept_text(error_text("Invalid kept-model command"));
        return shift_call(command);
      }
      if (command.contains("drop")) {
        const std::string id = command.at("drop").get<std::string>();
        const std::uint64_t version = command.at("version").get<std::uint64_t>();
        std::unique_ptr<KeptModel> dropped = kept_models().take(id);
        // A newer model of the id stays.
        if (dropped && dropped->version != version) (void)kept_models().put(id, std::move(dropped));
        return kept_text(R"({"kept":false})");
      }
      if (command.contains("release")) {
        { std::unique_ptr<KeptModel> dropped = kept_models().release(command.at("release").get<std::string>()); }
        return kept_text(R"({"kept":false})");
      }
    } catch (const nlohmann::json::exception&) {
    }
    return kept_text(error_text("Invalid kept-model command"));
  } catch (...) {
    // A model being edited when the engine stopped is dropped with whatever it held.
    return kept_text(error_text(kStoppedMessage));
  }
}

std::pair<std::size_t, std::size_t> kept_model_usage() { return kept_models().usage(); }

}  // namespace tarnell::service::kept
