#pragma once
// What the kept-model commands share inside the engine library: the kept model itself, the step
// that takes one at a version and keeps it again, and the reading and storing of edited cells.
// kept_models.cpp holds the store of models and reads the envelope ("keep", "drop", "release"),
// kept_edits.cpp answers "edit", kept_line_edits.cpp answers "lines" and "shift".
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kept/reader_index.h"
#include "model/model.h"
#include "request/request_decoder.h"
#include "result/calc_result.h"
#include "result/json_text.h"

namespace tarnell::service::kept {

using vantrel::CellReferenceIndex;

// Entries looked at in the reader index for one edit before the whole calculation is cheaper.
inline constexpr std::size_t kKeptLookBudget = 4'000'000;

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

// One changed cell of an edit command.
struct KeptEditCell {
  std::uint32_t sheet = 0;
  RequestCell cell;
  bool clear = false;
};

// {"kept":false,"fallback":reason}
json::MallocText kept_fallback(std::string_view reason);

// What the copies of long columns kept with the model's sheets take.
std::size_t kept_mirror_bytes(const vantrel::Model& model);

// Whether an answer is one value in its own cell: a plain formula's, or a dynamic formula's
// that spills nowhere (and is not blocked).
bool kept_single_value(const OutputCell& cell);

// Takes the model `id` kept at version `from`, lets `work` bring it to version `to` and keeps it
// again. Any failure answers the fallback, and the model taken stays dropped: it may be half
// changed, or older than the document's. `lines` says the work is the recalculation of line edits.
json::MallocText kept_step(const std::string& id, std::uint64_t from, std::uint64_t to,
                           const std::function<vantrel::Result<CalcOutput>(KeptModel&)>& work, bool lines = false,
                           const std::string* trail = nullptr);
// The same for a command whose model is `command[key]`, at versions "from" and "to".
json::MallocText kept_step(const nlohmann::json& command, const char* key,
                           const std::function<vantrel::Result<CalcOutput>(KeptModel&)>& work);

// The changed cells an edit command lists ([sheet, row, column, kind, text] each); none when the
// list is longer than `limit` or a field lies outside its bounds.
std::optional<std::vector<KeptEditCell>> kept_edit_cells(const nlohmann::json& list, std::size_t sheets,
                                                         std::size_t limit);
bool kept_holds_formula(const vantrel::StoredCell& cell);
// The cells an edit changes; the reason when the kept model cannot take it (a formula typed or
// replaced where `formulas` is false, an array replaced, a merged cell).
vantrel::Result<std::vector<CellReferenceIndex>> kept_changed_cells(vantrel::Model& model,
                                                                    const std::vector<KeptEditCell>& cells,
                                                                    bool formulas = false);
// Each changed cell as a fresh build stores it (see kept_edits.cpp).
vantrel::Status kept_store_cells(vantrel::Model& model, const std::vector<KeptEditCell>& cells, bool formulas = false);
// The answer of a recalculated formula: one value in its own cell, or the reason the whole
// calculation must decide.
vantrel::Result<std::optional<OutputCell>> kept_formula_answer(const vantrel::Model& model,
                                                               const CellReferenceIndex& cell);

// The commands' answers.
json::MallocText edit_call(const nlohmann::json& command);
std::optional<json::MallocText> edit_call_from_tape(std::string_view text);
json::MallocText lines_call(const nlohmann::json& command);
json::MallocText shift_call(const nlohmann::json& command);

}  // namespace tarnell::service::kept
