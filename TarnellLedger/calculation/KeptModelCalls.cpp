#include "calculation/KeptModelCalls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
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

// Sends one command (JSON text) in the kept-model envelope and hands the engine's answer to
// `read` where the engine wrote it; false when the command is too long or the engine gave no
// answer. The command is let go once the envelope holds it: an edit of every formula of a
// large sheet is megabytes of text, and the engine's work on it is the call's largest moment.
bool keptModelCommandRead(std::string command, const CalcEngine& engine,
                          const std::function<void(std::string_view)>& read) {
  // The command may be as long as a whole request (an edit lists every cell a sort moved), not
  // only as a cell's text.
  if (command.size() + 8 > calc_request::kMaxRequestBytes) return false;
  RequestBytes request;
  request.reserve(command.size() + 8);
  appendRequestU32(calc_request::kKeptModelProtocol, request);
  appendRequestU32(static_cast<std::uint32_t>(command.size()), request);
  appendUTF8Bytes(command, request);
  std::string().swap(command);
  return readCalcEngine(request, engine, read);
}

// The same, the engine's text copied, or none.
std::optional<std::string> keptModelCommand(std::string command, const CalcEngine& engine) {
  std::optional<std::string> text;
  if (!keptModelCommandRead(std::move(command), engine, [&](std::string_view answer) { text.emplace(answer); }))
    return std::nullopt;
  return text;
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

namespace {

std::vector<std::string> keptModelSheetIDs(const std::vector<const Sheet*>& sheets) {
  std::vector<std::string> ids;
  ids.reserve(sheets.size());
  for (const Sheet* sheet : sheets) ids.push_back(sheet->id);
  return ids;
}

// Appends a text as a JSON string. Plain printable ASCII is written as it stands (a number's
// text, most entries); anything else is escaped by the JSON library.
void keptModelAppendString(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (!plain) {
    out += nlohmann::json(text).dump();
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// The JSON text of a command: `head` with the member `key` added last, its value the JSON text
// `value` (a long list written without a tree of nodes), which is let go once copied.
std::string keptModelCommandText(const nlohmann::json& head, std::string_view key, std::string value) {
  std::string text = head.dump();
  const std::string name = nlohmann::json(std::string(key)).dump();
  text.reserve(text.size() + name.size() + value.size() + 2);
  text.pop_back();  // the closing brace
  if (!head.empty()) text += ',';
  text += name;
  text += ':';
  text += value;
  std::string().swap(value);
  text += '}';
  return text;
}

// The cells `changed` of `book` as an edit command lists them (constants, or -1 for a cell
// cleared), as JSON text; none when one holds a formula or stands in a sheet that is gone.
std::optional<std::string> keptModelCells(const Workbook& book, const std::vector<const Sheet*>& sheets,
                                          const std::vector<CellKey>& changed, bool formulas = false) {
  std::string cells = "[";
  cells.reserve(16 + changed.size() * 32);
  for (const CellKey& key : changed) {
    std::size_t index = 0;
    while (index < sheets.size() && sheets[index]->id != key.sheet) ++index;
    if (index == sheets.size()) {
      // A sheet the request leaves out is read by nothing; one that is gone is no cell edit.
      const bool present = std::any_of(book.sheets.begin(), book.sheets.end(),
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
      if (record.kind == calc_request::kLegacyArray || (record.kind == calc_request::kFormula && !formulas))
        return std::nullopt;
      // A formula the request would cut to the engine's limit goes with the whole workbook.
      if (record.kind == calc_request::kFormula && record.text.size() > calc_request::kMaxTextBytes) return std::nullopt;
      kind = record.kind;
      text = std::move(record.text);
    }
    if (cells.size() > 1) cells += ',';
    cells += '[';
    cells += std::to_string(index);
    cells += ',';
    cells += std::to_string(key.address.row + 1);
    cells += ',';
    cells += std::to_string(key.address.col + 1);
    cells += ',';
    cells += std::to_string(kind);
    cells += ',';
    keptModelAppendString(cells, text);
    cells += ']';
  }
  cells += ']';
  return cells;
}

// Takes the runs of cells whose answers the model carried (`,"carried":[sheet, column, top,
// bottom, ...]` before the last field; 0-based sheet, 1-based rows and columns) out of an
// answer, as 0-based {column, top, bottom} of the sheet `sheet`; false when the answer names
// them malformed or on another sheet.
bool keptModelCarriedRuns(std::string& text, std::size_t sheet, std::vector<std::array<std::int64_t, 3>>& runs) {
  constexpr std::string_view kCarried = R"(,"carried":[)";
  constexpr std::string_view kKept = R"(,"kept":true})";
  const std::size_t at = text.rfind(kCarried);
  if (at == std::string::npos) return true;
  const std::size_t close = text.find(']', at);
  if (close == std::string::npos || text.compare(close + 1, std::string::npos, kKept) != 0) return false;
  std::vector<std::int64_t> numbers;
  const char* next = text.data() + at + kCarried.size();
  const char* end = text.data() + close;
  while (next < end) {
    std::int64_t number = 0;
    const auto [stop, failed] = std::from_chars(next, end, number);
    if (failed != std::errc() || number < 0) return false;
    numbers.push_back(number);
    next = stop;
    if (next < end && *next++ != ',') return false;
  }
  if (numbers.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < numbers.size(); i += 4) {
    if (static_cast<std::size_t>(numbers[i]) != sheet || numbers[i + 1] < 1 || numbers[i + 2] < 1 ||
        numbers[i + 3] < numbers[i + 2])
      return false;
    runs.push_back({numbers[i + 1] - 1, numbers[i + 2] - 1, numbers[i + 3] - 1});
  }
  text.erase(at, close + 1 - at);
  return true;
}

// The engine's answer to a kept-model command as a patch of the last result; none when it
// refused or answered with anything but single values. `carriedSheet`: the sheet (its index in
// the request) on which the answer may name answers carried with their records.
std::optional<SnapshotPatch> keptModelPatch(std::string command, const std::vector<std::string>& sheetIDs,
                                            const CalcEngine& engine,
                                            std::optional<std::size_t> carriedSheet = std::nullopt,
                                            const std::string* heldSheet = nullptr) {
  // The answer is read where the engine wrote it: a patch of every formula of a large sheet is
  // tens of megabytes of text, which a copy would hold beside the cells read from it. An answer
  // that names carried runs is a short one (the carried answers are not in it), so it is copied
  // to take the runs out.
  std::optional<Outcome<ResultCellList>> read;
  std::vector<std::array<std::int64_t, 3>> carried;
  bool carriedReadable = true;
  if (!keptModelCommandRead(std::move(command), engine, [&](std::string_view text) {
        if (!keptModelAnswer(text)) return;
        if (!carriedSheet) {
          read.emplace(resultCellsFromText(text, sheetIDs, heldSheet));
          return;
        }
        std::string owned(text);
        carriedReadable = keptModelCarriedRuns(owned, *carriedSheet, carried);
        if (carriedReadable) read.emplace(resultCellsFromText(owned, sheetIDs, heldSheet));
      }))
    return std::nullopt;
  if (!read || !carriedReadable) return std::nullopt;
  Outcome<ResultCellList>& answer = *read;
  if (!answer || !answer->warnings.empty()) return std::nullopt;
  // One value in its own cell: a plain formula's, or a dynamic one's that spills nowhere.
  const auto single = [](const Address& address, const CalculatedCell& cell) {
    return !cell.anchor ? cell.width == 0 && cell.height == 0 && !cell.dynamic
                        : *cell.anchor == address && cell.width == 1 && cell.height == 1;
  };
  for (const auto& [key, cell] : answer->cells)
    if (!single(key.address, cell)) return std::nullopt;
  for (const auto& [address, cell] : answer->held)
    if (!single(address, cell)) return std::nullopt;
  SnapshotPatch patch;
  patch.set = std::move(answer->cells);
  patch.held = std::move(answer->held);
  if (heldSheet) patch.heldSheet = *heldSheet;
  patch.formulas = patch.set.size() + patch.held.size();
  patch.carried = std::move(carried);
  return patch;
}

}  // namespace

std::optional<SnapshotPatch> recalculateInKeptModel(const Workbook& proposed, const std::vector<CellKey>& changed,
                                                    const std::string& id, std::uint64_t from, std::uint64_t to,
                                                    const CalcEngine& engine, bool formulas,
                                                    const RowOrderChange* order) {
  if (!engine.keepsModels || changed.size() > kKeptModelMaxListedCells) return std::nullopt;
  const std::vector<const Sheet*> sheets = calculationSheets(proposed);
  std::optional<std::string> cells = keptModelCells(proposed, sheets, changed, formulas);
  if (!cells) return std::nullopt;
  nlohmann::json head{{"edit", id}, {"from", from}, {"to", to}};
  if (formulas) head["formulas"] = true;
  std::optional<std::size_t> carriedSheet;
  if (order && !formulas) {
    const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const Sheet* s) { return s->id == order->sheetID; });
    const std::int64_t rows = order->bottom - order->top + 1;
    if (sheet != sheets.end() && rows > 0 && order->sources.size() == static_cast<std::size_t>(rows)) {
      carriedSheet = static_cast<std::size_t>(sheet - sheets.begin());
      nlohmann::json sources = nlohmann::json::array();
      sources.get_ref<nlohmann::json::array_t&>().reserve(order->sources.size());
      for (const std::int64_t source : order->sources) sources.push_back(source + 1);
      head["carry"] = nlohmann::json::array(
          {*carriedSheet, order->top + 1, order->left + 1, order->bottom + 1, order->right + 1, std::move(sources)});
    }
  }
  std::string command = keptModelCommandText(head, "cells", std::move(*cells));
  cells.reset();
  std::optional<SnapshotPatch> patch = keptModelPatch(std::move(command), keptModelSheetIDs(sheets), engine, carriedSheet);
  if (patch) patch->requestCells = changed.size();
  return patch;
}

std::optional<SnapshotPatch> moveKeptModel(const Workbook& old, const std::vector<CellKey>& pending,
                                           const Workbook& proposed, const LineEditChange& change,
                                           const std::vector<CellKey>& recalculate, const std::string& id,
                                           std::uint64_t from, std::uint64_t to, const CalcEngine& engine) {
  if (!engine.keepsModels || change.edits.empty() || pending.size() > kKeptModelMaxEditCells ||
      recalculate.size() > kKeptModelMaxEditCells)
    return std::nullopt;
  const bool rows = change.edits.front().rows;
  nlohmann::json edits = nlohmann::json::array();
  for (const StructureEdit& edit : change.edits) {
    if (edit.rows != rows) return std::nullopt;
    edits.push_back(nlohmann::json::array({edit.at + 1, edit.count, edit.deleting}));
  }
  const std::vector<const Sheet*> sheets = calculationSheets(proposed);
  const std::vector<std::string> sheetIDs = keptModelSheetIDs(sheets);
  const auto sheetIndex = [&](const std::string& sheetID) -> std::optional<std::size_t> {
    const auto found = std::find(sheetIDs.begin(), sheetIDs.end(), sheetID);
    if (found == sheetIDs.end()) return std::nullopt;
    return static_cast<std::size_t>(found - sheetIDs.begin());
  };
  const std::optional<std::size_t> sheet = sheetIndex(change.sheetID);
  if (!sheet) return std::nullopt;
  // The pending cells stand where they were before the edits: in the old workbook.
  std::optional<std::string> stored = keptModelCells(old, calculationSheets(old), pending);
  if (!stored) return std::nullopt;
  nlohmann::json named = nlohmann::json::array();
  for (const CellKey& key : recalculate) {
    const std::optional<std::size_t> index = sheetIndex(key.sheet);
    if (!index) return std::nullopt;
    named.push_back(nlohmann::json::array({*index, key.address.row + 1, key.address.col + 1}));
  }
  std::string command = keptModelCommandText({{"lines", id},
                                                    {"from", from},
                                                    {"to", to},
                                                    {"sheet", *sheet},
                                                    {"rows", rows},
                                                    {"edits", std::move(edits)},
                                                    {"recalculate", std::move(named)}},
                                                   "pending", std::move(*stored));
  stored.reset();
  // The edited sheet's answers move with its results, by address alone.
  std::optional<SnapshotPatch> patch = keptModelPatch(std::move(command), sheetIDs, engine, std::nullopt, &change.sheetID);
  if (patch) patch->requestCells = pending.size() + recalculate.size();
  return patch;
}

namespace {

// What a command's job noted for the commit of its result, one note per kept model: a later note
// of the same model replaces it, and taking it (at any version) lets it go.
template <typename Change>
class KeptModelNotes {
 public:
  void note(const KeptModelRequest& model, Change change) {
    std::lock_guard<std::mutex> guard(lock_);
    byModel_.insert_or_assign(model.id, std::make_pair(model.version, std::move(change)));
  }
  // The note of the model `id` when it was made at `version`.
  std::optional<Change> take(const std::string& id, std::uint64_t version) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = byModel_.find(id);
    if (found == byModel_.end()) return std::nullopt;
    std::optional<Change> change;
    if (found->second.first == version) change = std::move(found->second.second);
    byModel_.erase(found);
    return change;
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::pair<std::uint64_t, Change>> byModel_;
};

template <typename Change>
KeptModelNotes<Change>& keptModelNotes() {
  // Never destroyed: a job may note a change while the process exits.
  static KeptModelNotes<Change>* const notes = new KeptModelNotes<Change>;
  return *notes;
}

const char* keptCellMoveAction(CellMoveChange::Kind kind) {
  switch (kind) {
    case CellMoveChange::Kind::insertDown: return "insert_down";
    case CellMoveChange::Kind::deleteUp: return "delete_up";
    case CellMoveChange::Kind::insertRight: return "insert_right";
    case CellMoveChange::Kind::deleteLeft: return "delete_left";
    case CellMoveChange::Kind::moveCells: return "move_cells";
  }
  return "";
}

}  // namespace

void noteKeptModelRowOrder(const KeptModelRequest& model, RowOrderChange order) {
  keptModelNotes<RowOrderChange>().note(model, std::move(order));
}

std::optional<RowOrderChange> takeKeptModelRowOrder(const std::string& id, std::uint64_t version) {
  return keptModelNotes<RowOrderChange>().take(id, version);
}

void noteKeptModelCellMove(const KeptModelRequest& model, CellMoveChange move) {
  keptModelNotes<CellMoveChange>().note(model, std::move(move));
}

std::optional<CellMoveChange> takeKeptModelCellMove(const std::string& id, std::uint64_t version) {
  return keptModelNotes<CellMoveChange>().take(id, version);
}

std::optional<SnapshotPatch> recalculateKeptModelCellMove(const Workbook& proposed, const CellMoveChange& move,
                                                          const std::string& id, std::uint64_t from, std::uint64_t to,
                                                          const CalcEngine& engine) {
  if (!engine.keepsModels) return std::nullopt;
  const std::vector<std::string> sheetIDs = keptModelSheetIDs(calculationSheets(proposed));
  const auto sheet = std::find(sheetIDs.begin(), sheetIDs.end(), move.sheetID);
  if (sheet == sheetIDs.end()) return std::nullopt;
  const bool moving = move.kind == CellMoveChange::Kind::moveCells;
  const nlohmann::json geometry = nlohmann::json::array(
      {keptCellMoveAction(move.kind), sheet - sheetIDs.begin(), move.range.start.row + 1, move.range.start.col + 1,
       move.range.end.row - move.range.start.row + 1, move.range.end.col - move.range.start.col + 1,
       moving ? move.target.row + 1 : 1, moving ? move.target.col + 1 : 1});
  std::string command = nlohmann::json{{"shift", id}, {"from", from}, {"to", to}, {"geometry", geometry}}.dump();
  return keptModelPatch(std::move(command), sheetIDs, engine);
}

void dropKeptModel(const std::string& id, std::uint64_t version, const CalcEngine& engine) {
  if (!engine.keepsModels || id.empty()) return;
  (void)keptModelCommand(nlohmann::json{{"drop", id}, {"version", version}}.dump(), engine);
}

void releaseKeptModel(const std::string& id, const CalcEngine& engine) {
  if (!engine.keepsModels || id.empty()) return;
  (void)keptModelCommand(nlohmann::json{{"release", id}}.dump(), engine);
}

}  // namespace tarnell
