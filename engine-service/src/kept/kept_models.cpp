#include "kept/kept_models.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "build/model_build.h"
#include "formatter/dates.h"
#include "frame.h"
#include "kept/reader_index.h"
#include "kept/kept_store.h"
#include "model/cell_iter.h"
#include "model/model.h"
#include "request/request_decoder.h"
#include "result/calc_result.h"

namespace tarnell::service::kept {
namespace {

// A command may be as long as a whole request: an edit lists every cell a sort moved.
constexpr std::size_t kMaxKeptCommandBytes = kMaxRequestBytes;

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

}  // namespace

json::MallocText kept_fallback(std::string_view reason) {
  json::MallocText out;
  out.append(R"({"kept":false,"fallback":)");
  json::append_string(out, reason);
  out.push_back('}');
  return out;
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

// Takes the model `id` kept at version `from`, lets `work` bring it to version `to` and keeps it
// again. Any failure answers the fallback, and the model taken stays dropped: it may be half
// changed, or older than the document's. `lines` says the work is the recalculation of line edits.
json::MallocText kept_step(const std::string& id, std::uint64_t from, std::uint64_t to,
                           const std::function<vantrel::Result<CalcOutput>(KeptModel&)>& work, bool lines,
                           const std::string* trail) {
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
