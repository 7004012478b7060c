#include "calculation/KeptModelCalls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "calculation/CalculationRequest.h"
#include "calculation/CalculationRequestFormat.h"

namespace tarnell {
namespace {

std::atomic<bool>& keptModelsSwitch() {
  static std::atomic<bool> enabled = [] {
    const char* asked = std::getenv("TARNELL_ENGINE_KEPT_MODELS");
    return asked == nullptr || std::string_view(asked) != "0";
  }();
  return enabled;
}

// Sends one command in the kept-model envelope; the engine's text, or none.
std::optional<std::string> keptModelCommand(const nlohmann::json& command, const CalcEngine& engine) {
  RequestBytes request;
  appendRequestU32(calc_request::kKeptModelProtocol, request);
  if (!appendRequestText(command.dump(), request)) return std::nullopt;
  Outcome<std::string> text = callCalcEngine(request, engine);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

bool keptModelAnswer(std::string_view text) {
  constexpr std::string_view kKept = R"(,"kept":true})";
  return text.size() >= kKept.size() && text.substr(text.size() - kKept.size()) == kKept;
}

RequestBytes keptModelUseRequest(const KeptModelRequest& model) {
  RequestBytes request;
  appendRequestU32(calc_request::kKeptModelProtocol, request);
  (void)appendRequestText(nlohmann::json{{"use", model.id}, {"version", model.version}}.dump(), request);
  return request;
}

bool keptModelFallback(std::string_view answer) {
  constexpr std::string_view kFallback = R"({"kept":false)";
  return answer.substr(0, kFallback.size()) == kFallback;
}

bool engineKeptModelsEnabled() { return keptModelsSwitch().load(); }
void setEngineKeptModelsEnabled(bool enabled) { keptModelsSwitch().store(enabled); }

std::string newKeptModelID() {
  static std::atomic<std::uint64_t> next{0};
  return "document-" + std::to_string(static_cast<long long>(getpid())) + "-" + std::to_string(++next);
}

std::optional<SnapshotPatch> recalculateInKeptModel(const Workbook& proposed, const std::vector<CellKey>& changed,
                                                    const std::string& id, std::uint64_t from, std::uint64_t to,
                                                    const CalcEngine& engine) {
  if (!engine.keepsModels || changed.size() > kKeptModelMaxEditCells) return std::nullopt;
  const std::vector<const Sheet*> sheets = calculationSheets(proposed);
  std::vector<std::string> sheetIDs;
  sheetIDs.reserve(sheets.size());
  for (const Sheet* sheet : sheets) sheetIDs.push_back(sheet->id);
  nlohmann::json cells = nlohmann::json::array();
  for (const CellKey& key : changed) {
    std::size_t index = 0;
    while (index < sheets.size() && sheets[index]->id != key.sheet) ++index;
    if (index == sheets.size()) {
      // A sheet the request leaves out is read by nothing; one that is gone is no cell edit.
      const bool present = std::any_of(proposed.sheets.begin(), proposed.sheets.end(),
                                       [&](const Sheet& sheet) { return sheet.id == key.sheet; });
      if (!present) return std::nullopt;
      continue;
    }
    const Sheet& sheet = *sheets[index];
    const Cell* cell = sheet.cells.find(key.address);
    std::int64_t kind = -1;  // cleared
    std::string text;
    if (cell != nullptr && !cell->input.empty()) {
      RequestCellRecord record = requestCellRecord(*cell, key.address.row, key.address.col, sheetTableAreas(sheet));
      if (record.kind == calc_request::kFormula || record.kind == calc_request::kLegacyArray) return std::nullopt;
      kind = record.kind;
      text = std::move(record.text);
    }
    cells.push_back(nlohmann::json::array({index, key.address.row + 1, key.address.col + 1, kind, std::move(text)}));
  }
  const nlohmann::json command = {{"edit", id}, {"from", from}, {"to", to}, {"cells", std::move(cells)}};
  std::optional<std::string> text = keptModelCommand(command, engine);
  if (!text || !keptModelAnswer(*text)) return std::nullopt;
  Outcome<CalculationSnapshot> answer = snapshotFromText(*text, sheetIDs);
  if (!answer || !answer->warnings.empty()) return std::nullopt;
  SnapshotPatch patch;
  patch.set.reserve(answer->cells.size());
  for (auto& [key, cell] : answer->cells) {
    // One value in its own cell: a plain formula's, or a dynamic one's that spills nowhere.
    const bool single = !cell.anchor ? cell.width == 0 && cell.height == 0 && !cell.dynamic
                                     : *cell.anchor == key.address && cell.width == 1 && cell.height == 1;
    if (!single) return std::nullopt;
    patch.set.emplace_back(key, std::move(cell));
  }
  patch.formulas = patch.set.size();
  patch.requestCells = changed.size();
  return patch;
}

void dropKeptModel(const std::string& id, std::uint64_t version, const CalcEngine& engine) {
  if (!engine.keepsModels || id.empty()) return;
  (void)keptModelCommand(nlohmann::json{{"drop", id}, {"version", version}}, engine);
}

void releaseKeptModel(const std::string& id, const CalcEngine& engine) {
  if (!engine.keepsModels || id.empty()) return;
  (void)keptModelCommand(nlohmann::json{{"release", id}}, engine);
}

}  // namespace tarnell
