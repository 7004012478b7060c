#include "document/WorkbookCommit.h"

#include <map>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "calculation/CalculationRequest.h"
#include "calculation/CalculationRequestFormat.h"
#include "calculation/IncrementalCalculation.h"
#include "calculation/KeptModelCalls.h"
#include "calculation/LegacyFormula.h"
#include "calculation/LineEditCalculation.h"
#include "calculation/ReadIndexBuild.h"
#include "common/number_text.h"
#include "common/utf8.h"
#include "commands/CellChanges.h"
#include "model/CellTextLimit.h"
#include "model/Queries.h"

namespace tarnell {
namespace {

const Sheet* findSheet(const Workbook& book, const std::string& id) {
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id == id) return &sheet;
  }
  return nullptr;
}

template <typename T>
bool sameShared(const SharedOptional<T>& a, const SharedOptional<T>& b) {
  return a == b;
}

std::vector<std::int64_t> hiddenRowSet(const Sheet& sheet) {
  std::vector<std::int64_t> rows = sheet.hiddenRows ? *sheet.hiddenRows : std::vector<std::int64_t>{};
  const std::vector<std::int64_t> filtered = filterExcludedRows(sheet);
  rows.insert(rows.end(), filtered.begin(), filtered.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::optional<bool> date1904(const Workbook& book) {
  if (!book.source) return std::nullopt;
  return book.source->date1904;
}

// The input and then the error code of two cells, each as an optional text: a missing cell has
// neither, so it equals no cell, not even an empty one.
bool sameContent(const Cell* a, const Cell* b) {
  if (!a || !b) return !a && !b;
  return a->input == b->input && a->errorCode() == b->errorCode();
}

std::string cellMessage(const Workbook& current, const std::string& sheetID, const Address& address) {
  const Sheet* sheet = findSheet(current, sheetID);
  return "Another view has unfinished text in " + (sheet ? sheet->name : std::string("Worksheet")) + "!" +
         cellKey(address) +
         ". Finish or cancel that draft before changing this cell or its worksheet structure.";
}

constexpr const char* kFormulaDraftMessage =
    "Another view has an unfinished formula. Finish or cancel it before moving cells, changing worksheet "
    "structure or applying a bulk workbook edit.";

}  // namespace

std::optional<std::string> checkWorkbookLimits(const Workbook& current, const Workbook& proposed) {
  if (proposed.sheets.size() > std::max(kMaxSheets, current.sheets.size())) return std::string(kSheetLimitSentence);
  const std::size_t cells = proposed.storedCellCount();
  if (cells > kMaxStoredCells && cells > current.storedCellCount()) return std::string(kStoredCellLimitSentence);
  if (bringsOverlongInput(current, proposed)) return std::string(kCellTextLimitSentence);
  return std::nullopt;
}

std::optional<std::string> checkOtherViewsForDrafts(const Workbook& current, const Workbook& proposed,
                                                    const std::optional<std::vector<CellKey>>& changedCells,
                                                    const std::vector<UnfinishedEntry>& entries) {
  for (const UnfinishedEntry& entry : entries) {
    const Sheet* old = findSheet(current, entry.sheetID);
    const Sheet* next = findSheet(proposed, entry.sheetID);
    if (!old || !next || old->name != next->name || old->structureEdits != next->structureEdits ||
        old->cellAt(entry.address.row, entry.address.col) != next->cellAt(entry.address.row, entry.address.col)) {
      return cellMessage(current, entry.sheetID, entry.address);
    }
    if (!entry.formula) continue;
    bool differs = sheetIDs(current.sheets) != sheetIDs(proposed.sheets) ||
                   sheetNames(current.sheets) != sheetNames(proposed.sheets);
    for (std::size_t i = 0; !differs && i < current.sheets.size(); ++i) {
      differs = current.sheets[i].structureEdits != proposed.sheets[i].structureEdits ||
                (!changedCells && !(current.sheets[i].cells == proposed.sheets[i].cells));
    }
    if (differs) return std::string(kFormulaDraftMessage);
  }
  return std::nullopt;
}

// Whether anything the calculation reads differs other than cell contents.
bool calculationStructureDiffers(const Workbook& old, const Workbook& proposed) {
  const auto perSheet = [&](auto&& differ) {
    if (old.sheets.size() != proposed.sheets.size()) return true;
    for (std::size_t i = 0; i < old.sheets.size(); ++i) {
      if (differ(old.sheets[i], proposed.sheets[i])) return true;
    }
    return false;
  };
  // Hidden and filtered rows: cheap to skip when the feature records are shared.
  if (perSheet([](const Sheet& a, const Sheet& b) {
        if (a.hiddenRows == b.hiddenRows && a.recordFilter == b.recordFilter && a.tables == b.tables) return false;
        return hiddenRowSet(a) != hiddenRowSet(b);
      })) {
    return true;
  }
  if (!sameShared(old.names, proposed.names)) return true;
  if (perSheet([](const Sheet& a, const Sheet& b) { return !(a.tables == b.tables); })) return true;
  if (perSheet([](const Sheet& a, const Sheet& b) { return !(a.recordFilter == b.recordFilter); })) return true;
  if (date1904(old) != date1904(proposed)) return true;
  if (sheetIDs(old.sheets) != sheetIDs(proposed.sheets)) return true;
  if (sheetNames(old.sheets) != sheetNames(proposed.sheets)) return true;
  return perSheet([](const Sheet& a, const Sheet& b) { return !(a.merges == b.merges); });
}

bool calculationInputsDiffer(const Workbook& old, const Workbook& proposed,
                             const std::optional<std::vector<CellKey>>& changedCells) {
  if (calculationStructureDiffers(old, proposed)) return true;
  if (changedCells) {
    for (const CellKey& key : *changedCells) {
      const Sheet* a = findSheet(old, key.sheet);
      const Sheet* b = findSheet(proposed, key.sheet);
      const std::optional<Cell> cellA = a ? std::optional<Cell>(a->cellAt(key.address.row, key.address.col)) : std::nullopt;
      const std::optional<Cell> cellB = b ? std::optional<Cell>(b->cellAt(key.address.row, key.address.col)) : std::nullopt;
      if (!sameContent(cellA ? &*cellA : nullptr, cellB ? &*cellB : nullptr)) return true;
    }
    return false;
  }
  // Storage the two stores share holds the same cells: only the rest is compared, in one walk
  // of both.
  for (std::size_t i = 0; i < old.sheets.size(); ++i) {
    const CellStore& a = old.sheets[i].cells;
    const CellStore& b = proposed.sheets[i].cells;
    bool same = true;
    a.forEachDifference(b, [&](const Address&, const Cell* mine, const Cell* theirs) {
      return same = sameContent(mine, theirs);
    });
    if (!same) return true;
  }
  return false;
}

namespace {

// A cell whose record in a request is a plain constant: no formula, no array member.
bool constantForCalculation(const Cell& cell) {
  return (cell.input.empty() || cell.input.front() != '=') && !cell.formulaKind() && !cell.arrayRef() &&
         !cell.dynamicArray;
}

// Calls `visit` with each cell's stored cell before and after the edit (null where the sheet
// stores none), in the order listed, while it answers true. False when it answered false or a
// cell's sheet is missing on either side.
template <typename Visit>
bool workbookCommitEachChange(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                              Visit&& visit) {
  const Sheet* oldSheet = nullptr;
  const Sheet* newSheet = nullptr;
  for (const CellKey& key : changedCells) {
    if (oldSheet == nullptr || newSheet == nullptr || newSheet->id != key.sheet) {
      oldSheet = findSheet(old, key.sheet);
      newSheet = findSheet(proposed, key.sheet);
      if (oldSheet == nullptr || newSheet == nullptr) return false;
    }
    if (!visit(key, oldSheet->cells.find(key.address), newSheet->cells.find(key.address))) return false;
  }
  return true;
}

}  // namespace

bool editKeepsFormulas(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells) {
  if (calculationStructureDiffers(old, proposed)) return false;
  // A cell a sheet does not store reads as the empty cell, a constant.
  return workbookCommitEachChange(old, proposed, changedCells,
                                  [](const CellKey&, const Cell* before, const Cell* after) {
                                    return (!before || constantForCalculation(*before)) &&
                                           (!after || constantForCalculation(*after));
                                  });
}

std::shared_ptr<const FormulaReadIndex> carriedReadIndex(const Workbook& old, const Workbook& proposed,
                                                         const std::vector<CellKey>& changedCells,
                                                         std::shared_ptr<const FormulaReadIndex> index) {
  if (!index || calculationStructureDiffers(old, proposed)) return nullptr;
  std::shared_ptr<FormulaReadIndex> grown;
  for (const CellKey& key : changedCells) {
    const Sheet* sheet = findSheet(proposed, key.sheet);
    if (sheet == nullptr) return nullptr;
    if (sheet->readOnlyReason) continue;
    const Cell after = sheet->cellAt(key.address.row, key.address.col);
    if (after.input.empty() || after.input.front() != '=') continue;
    if (!grown) grown = std::make_shared<FormulaReadIndex>(*index);
    grown->addFormula(after.input, key.sheet);
    grown->grow(1024 + 16 * after.input.size());
  }
  if (grown) return grown;
  return index;
}

std::shared_ptr<const FormulaReadIndex> backgroundReadIndex(FormulaEngine& engine, std::uint64_t revision, bool wait) {
  const std::unique_ptr<ReadIndexBuild> build = std::move(engine.readIndexBuild);
  if (!build || build->revision() != revision || (!wait && !build->finished())) return nullptr;
  return build->take();
}

namespace {

// The checks of a kept calculation on each changed cell (see editLeavesCalculation): no formula,
// name or table reads it, no array result lies on it, the engine would take it as it is, and the
// request stays within its limits. Cells are constants before and after (the caller checks).
bool workbookCommitUnreadCellsLeave(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                                 const FormulaEngine& engine, const FormulaReadIndex& index) {
  const CalculationSnapshot& snapshot = *engine.prepared();
  std::size_t grown = 0;
  bool added = false;
  static const Cell kNoCell;
  const Sheet* oldSheet = nullptr;
  const Sheet* newSheet = nullptr;
  for (const CellKey& key : changedCells) {
    if (newSheet == nullptr || newSheet->id != key.sheet) {
      oldSheet = findSheet(old, key.sheet);  // none for a sheet the edit added
      newSheet = findSheet(proposed, key.sheet);
    }
    const Cell* beforeStored = oldSheet ? oldSheet->cells.find(key.address) : nullptr;
    const Cell* afterStored = newSheet->cells.find(key.address);
    const Cell& before = beforeStored ? *beforeStored : kNoCell;
    const Cell& after = afterStored ? *afterStored : kNoCell;
    if (sameContent(&before, &after)) continue;
    // A sheet the request leaves out is read by nothing.
    if (newSheet->readOnlyReason) continue;
    if (index.mayRead(key) || snapshot.find(key) != nullptr) return false;
    // The engine refuses input into a merged cell, with a warning of its own.
    if (newSheet->merges)
      for (const MergeRange& merge : *newSheet->merges)
        if (merge.contains(key.address.row, key.address.col)) return false;
    if (after.input.size() > 4096) return false;
    if (!after.input.empty()) {
      // A number the request's reader would refuse fails the whole calculation.
      const RequestCellRecord record = requestCellRecord(after, key.address.row, key.address.col, {});
      if (record.kind == calc_request::kNumber && !number_text::parse_decimal(utf8::trim(record.text))) return false;
      if (before.input.empty()) added = true;
      grown += 32 + after.input.size();
    }
  }
  // The limits: 200,000 cells with the arrays' cells, 100,000,000 request bytes, checked on
  // generous bounds.
  const ResultFacts& facts = engine.preparedFacts();
  if (added && proposed.storedCellCount() + facts.arrayMembers > calc_request::kMaxRequestCells) return false;
  if (index.requestBytesBound() + grown > calc_request::kMaxRequestBytes) return false;
  // A blocked spill may be freed by a cleared cell anywhere in its way.
  return !facts.blockedSpill;
}

// The sheets `proposed` adds after the last of `old`, when that is all that differs in the
// sheets' list and in what the calculation reads of the sheets both have: 0 when none are
// added, none when anything else differs.
std::optional<std::size_t> workbookCommitAppendedSheets(const Workbook& old, const Workbook& proposed) {
  if (proposed.sheets.size() < old.sheets.size()) return std::nullopt;
  if (proposed.sheets.size() == old.sheets.size())
    return calculationStructureDiffers(old, proposed) ? std::nullopt : std::optional<std::size_t>(0);
  // The same comparison over the sheets both have, on a workbook cut to them (its sheets share
  // their stores with the proposal's).
  Workbook cut;
  cut.names = proposed.names;
  cut.source = proposed.source;
  cut.sheets.assign(proposed.sheets.begin(), proposed.sheets.begin() + static_cast<std::ptrdiff_t>(old.sheets.size()));
  if (calculationStructureDiffers(old, cut)) return std::nullopt;
  return proposed.sheets.size() - old.sheets.size();
}

}  // namespace

bool editLeavesCalculation(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                           const FormulaEngine& engine, const FormulaReadIndex& index) {
  if (!engine.prepared() || engine.isCalculating()) return false;
  // Large batches (a paste, a fill) go to the engine: typing is what this is for.
  if (changedCells.size() > 1000) return false;
  if (index.readsEverything() || !editKeepsFormulas(old, proposed, changedCells)) return false;
  return workbookCommitUnreadCellsLeave(old, proposed, changedCells, engine, index);
}

bool outputLeavesCalculation(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                             const FormulaEngine& engine, const FormulaReadIndex& index) {
  if (!engine.prepared() || engine.isCalculating() || index.readsEverything()) return false;
  const std::optional<std::size_t> added = workbookCommitAppendedSheets(old, proposed);
  if (!added) return false;
  // A formula that counts or numbers the sheets sees a new one; one that names it would have
  // named a sheet the index did not know, which reads everything.
  if (*added > 0 && index.readsSheetList()) return false;
  for (std::size_t s = old.sheets.size(); s < proposed.sheets.size(); ++s) {
    const Sheet& sheet = proposed.sheets[s];
    if (sheet.readOnlyReason) continue;
    // What a new sheet brings beside its cells is calculated with the whole workbook.
    if (sheet.tables || sheet.merges || sheet.recordFilter || sheet.hiddenRows) return false;
    for (const auto& [address, cell] : sheet.cells)
      if (!constantForCalculation(cell)) return false;
  }
  // Every cell the edit changed is listed; those of the sheets both have are constants before
  // and after.
  for (const CellKey& key : changedCells) {
    const Sheet* before = findSheet(old, key.sheet);
    const Sheet* after = findSheet(proposed, key.sheet);
    if (after == nullptr) return false;
    if (before == nullptr) continue;
    const Cell* was = before->cells.find(key.address);
    const Cell* now = after->cells.find(key.address);
    if ((was && !constantForCalculation(*was)) || (now && !constantForCalculation(*now))) return false;
  }
  return workbookCommitUnreadCellsLeave(old, proposed, changedCells, engine, index);
}

void carryFormulaReaders(FormulaEngine& engine, const Workbook& old, const Workbook& proposed,
                         const std::optional<std::vector<CellKey>>& changedCells, std::uint64_t oldRevision,
                         std::uint64_t revision) {
  std::shared_ptr<FormulaReaders>& readers = engine.formulaReaders;
  // Every formula typed adds entries; past this many a fresh index is smaller.
  constexpr std::size_t kMaxAddedFormulas = 100'000;
  if (!readers || engine.readersRevision != oldRevision || !changedCells || readers->added() > kMaxAddedFormulas ||
      calculationStructureDiffers(old, proposed)) {
    readers.reset();
    engine.readersRevision.reset();
    return;
  }
  for (const CellKey& key : *changedCells) {
    const std::optional<std::uint32_t> sheet = readers->sheetIndex(key.sheet);
    if (!sheet) continue;  // a sheet the request leaves out
    const Sheet* now = findSheet(proposed, key.sheet);
    if (now == nullptr) {
      readers.reset();
      engine.readersRevision.reset();
      return;
    }
    const Cell* cell = now->cells.find(key.address);
    if (cell == nullptr || cell->input.empty() || cell->input.front() != '=') continue;
    const Sheet* before = findSheet(old, key.sheet);
    const Cell* was = before ? before->cells.find(key.address) : nullptr;
    if (was != nullptr && was->input == cell->input) continue;
    readers->addFormula(*sheet, key.address, cell->input);
    readers->grow(1024 + 16 * cell->input.size());
  }
  engine.readersRevision = revision;
}

bool recalculateEditAlone(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& changedCells,
                          FormulaEngine& engine, std::uint64_t revision) {
  if (!engine.prepared() || engine.isCalculating()) return false;
  if (changedCells.size() > kIncrementalMaxChangedCells || calculationStructureDiffers(old, proposed)) return false;
  if (!engine.formulaReaders || engine.readersRevision != revision) {
    if (proposed.storedCellCount() > kIncrementalMaxIndexedCells) return false;
    engine.formulaReaders = std::make_shared<FormulaReaders>(FormulaReaders::build(proposed));
    engine.readersRevision = revision;
  }
  if (engine.formulaReaders->unbounded()) return false;
  std::optional<SnapshotPatch> patch =
      recalculateEdit(proposed, changedCells, *engine.prepared(), engine.preparedArrays(),
                      engine.preparedFacts().arrayMembers, *engine.formulaReaders, engine.calcEngine());
  if (!patch) return false;
  engine.patchPrepared(std::move(*patch));
  return true;
}

namespace {

// The listed cells whose contents differ between the two workbooks: a cell restyled, or a
// formula that moved onto one that read alike (records sorted), is read as it was.
std::vector<CellKey> workbookCommitContentChanges(const Workbook& old, const Workbook& proposed,
                                                  const std::vector<CellKey>& changedCells) {
  std::vector<CellKey> changed;
  changed.reserve(changedCells.size());
  const Sheet* oldSheet = nullptr;
  const Sheet* newSheet = nullptr;
  for (const CellKey& key : changedCells) {
    if (newSheet == nullptr || newSheet->id != key.sheet || oldSheet == nullptr) {
      oldSheet = findSheet(old, key.sheet);
      newSheet = findSheet(proposed, key.sheet);
    }
    // A sheet on one side only: the checks after this decide.
    if (oldSheet == nullptr || newSheet == nullptr) {
      changed.push_back(key);
      continue;
    }
    // A cell the sheet does not store reads as the empty cell.
    static const Cell kNoCell;
    const Cell* was = oldSheet->cells.find(key.address);
    const Cell* now = newSheet->cells.find(key.address);
    if (!sameContent(was ? was : &kNoCell, now ? now : &kNoCell)) changed.push_back(key);
  }
  return changed;
}

}  // namespace

namespace {

// A formula the kept model can take in an edit: one that holds one value of its own, written in
// its cell (typed, or an ordinary one of a file; no shared or array formula, no array result
// marked).
bool workbookCommitPlainFormula(const Cell& cell) {
  return !cell.input.empty() && cell.input.front() == '=' &&
         (!cell.formulaKind() || *cell.formulaKind() == kOrdinaryFormulaKind) && !cell.arrayRef() &&
         !cell.dynamicArray;
}

// Whether an edit of these cells may go to the kept model with formulas among them: the
// calculation reads nothing else that changed; every cell is a constant or a plain formula
// before and after; and the workbook has no names, tables or other workbooks' values, which the
// whole request carries beside the cells and a formula edit would have to follow. The cells
// that held formulas and hold none now are added to `formulasGone`. False as soon as one fails.
bool workbookCommitFormulaEditTakes(const Workbook& old, const Workbook& proposed,
                                    const std::vector<CellKey>& changedCells, std::vector<CellKey>& formulasGone) {
  if (calculationStructureDiffers(old, proposed)) return false;
  if (proposed.names && !proposed.names->empty()) return false;
  if (proposed.source && !proposed.source->externalBooks.empty()) return false;
  for (const Sheet& sheet : proposed.sheets)
    if (sheet.tables && !sheet.tables->empty()) return false;
  return workbookCommitEachChange(old, proposed, changedCells,
                                  [&](const CellKey& key, const Cell* before, const Cell* after) {
                                    const bool formulaBefore = before && workbookCommitPlainFormula(*before);
                                    const bool formulaAfter = after && workbookCommitPlainFormula(*after);
                                    if ((before && !formulaBefore && !constantForCalculation(*before)) ||
                                        (after && !formulaAfter && !constantForCalculation(*after)))
                                      return false;
                                    if (formulaBefore && !formulaAfter) formulasGone.push_back(key);
                                    return true;
                                  });
}

// The answers the kept model carried along with their records (`runs`, see SnapshotPatch),
// moved in the last result: each carried cell takes the answer its record's former cell had.
// False, with nothing changed, when a former or a carried cell has no answer (the result and
// the model part); else their count is added to `carried`.
bool workbookCommitCarryAnswers(CalculationSnapshot& last, const RowOrderChange& order,
                                const std::vector<std::array<std::int64_t, 3>>& runs, std::uint64_t& carried) {
  if (order.sources.size() != static_cast<std::size_t>(order.bottom - order.top + 1) ||
      std::any_of(order.sources.begin(), order.sources.end(),
                  [&](std::int64_t source) { return source < order.top || source > order.bottom; }))
    return false;
  std::size_t count = 0;
  for (const auto& [column, top, bottom] : runs) {
    if (top < order.top || bottom > order.bottom || column < order.left || column > order.right) return false;
    count += static_cast<std::size_t>(bottom - top + 1);
  }
  // The band's answers found in one walk of the result rather than looked up cell by cell.
  const std::int64_t columns = order.right - order.left + 1;
  std::vector<CalculatedCell*> band(static_cast<std::size_t>((order.bottom - order.top + 1) * columns), nullptr);
  if (ResultCells::SheetMap* table = last.cells.sheetCells(order.sheetID)) {
    for (auto& [packed, cell] : *table) {
      const Address at = ResultCells::unpack(packed);
      if (at.row >= order.top && at.row <= order.bottom && at.col >= order.left && at.col <= order.right)
        band[static_cast<std::size_t>((at.row - order.top) * columns + (at.col - order.left))] = &cell;
    }
  }
  const auto at = [&](std::int64_t row, std::int64_t column) {
    return band[static_cast<std::size_t>((row - order.top) * columns + (column - order.left))];
  };
  // Every answer is read before the first is written: a former cell may be carried too.
  std::vector<CalculatedCell> answers;
  std::vector<CalculatedCell*> places;
  answers.reserve(count);
  places.reserve(count);
  for (const auto& [column, top, bottom] : runs)
    for (std::int64_t row = top; row <= bottom; ++row) {
      const CalculatedCell* former = at(order.sources[static_cast<std::size_t>(row - order.top)], column);
      CalculatedCell* place = at(row, column);
      if (!former || !place) return false;
      answers.push_back(*former);
      places.push_back(place);
    }
  for (std::size_t i = 0; i < count; ++i) *places[i] = std::move(answers[i]);
  carried += count;
  return true;
}

}  // namespace

bool recalculateEditInKeptModel(const Workbook& old, const Workbook& proposed, const std::vector<CellKey>& listedCells,
                                FormulaEngine& engine) {
  if (!engine.prepared() || engine.isCalculating() || !engine.keptModelVersion()) return false;
  // The note of a sort's job stands for this step only, whatever comes next.
  const std::optional<RowOrderChange> order = takeKeptModelRowOrder(engine.keptModelID(), *engine.keptModelVersion());
  const std::vector<CellKey> changedCells = workbookCommitContentChanges(old, proposed, listedCells);
  // Many cells at once only when they are listed in one edit, and not most of the workbook's
  // (sending them costs more than calculating the rest); pending cells are held few.
  const std::size_t cells = changedCells.size() + engine.keptModelPending.size();
  bool formulas = false;
  std::vector<CellKey> formulasGone;
  if ((cells > kKeptModelMaxEditCells && (cells > kKeptModelMaxListedCells || cells * 2 > proposed.storedCellCount())) ||
      engine.keptModelPending.size() > kKeptModelMaxEditCells ||
      (!editKeepsFormulas(old, proposed, changedCells) &&
       !(formulas = workbookCommitFormulaEditTakes(old, proposed, changedCells, formulasGone)))) {
    engine.forgetKeptModel();
    return false;
  }
  std::vector<CellKey> sent = engine.keptModelPending;
  sent.insert(sent.end(), changedCells.begin(), changedCells.end());
  const std::uint64_t from = *engine.keptModelVersion();
  const std::uint64_t to = engine.nextKeptModelVersion();
  std::optional<SnapshotPatch> patch = recalculateInKeptModel(proposed, sent, engine.keptModelID(), from, to,
                                                              engine.calcEngine(), formulas, order ? &*order : nullptr);
  if (!patch) {
    engine.forgetKeptModel();
    return false;
  }
  // The answers carried with their records move first: the patch's own answers are set over
  // the result as it then stands. A refusal drops the result and the model.
  if (!patch->carried.empty() && !engine.reshapePrepared([&](CalculationSnapshot& last) {
        return workbookCommitCarryAnswers(last, *order, patch->carried, engine.answersCarried);
      }))
    return false;
  // A formula replaced by a constant, or cleared, leaves no result.
  patch->erase = std::move(formulasGone);
  engine.patchPrepared(std::move(*patch), true);
  engine.setKeptModelVersion(to);
  engine.keptModelPending.clear();
  return true;
}

bool recalculateLineEdits(const Workbook& old, const Workbook& proposed, FormulaEngine& engine) {
  if (!engine.prepared() || engine.isCalculating() || !engine.keptModelVersion()) return false;
  const std::optional<LineEditChange> change = lineEditChange(old, proposed);
  if (!change || engine.keptModelPending.size() > kKeptModelMaxEditCells) return false;
  // An edit undone gives back the formulas as they were before it, which the kept model cannot
  // always take back from what the edit left: a reference a deletion made "#REF!" or cut from a
  // range, or one an insertion pushed off the sheet's end. The model and the workbook would
  // part (and a later structure edit rewritten in the model would write its formulas), so the
  // workbook is calculated whole and kept anew.
  if (change->undone) return false;
  // Arrays move only as formulas whose one value is held as an array of one cell.
  const ArrayAreas& arrays = engine.preparedArrays();
  if (arrays.blockedSpill || engine.preparedFacts().arrayMembers != 0) return false;
  for (const auto& [sheet, area] : arrays.areas)
    if (area.top != area.bottom || area.left != area.right) return false;
  const std::uint64_t from = *engine.keptModelVersion();
  const std::uint64_t to = engine.nextKeptModelVersion();
  const std::vector<CellKey> pending = engine.keptModelPending;
  const bool moved = engine.reshapePrepared([&](CalculationSnapshot& last) {
    return moveCalculationThroughLineEdits(old, proposed, *change, last, [&](const std::vector<CellKey>& recalculate) {
      return moveKeptModel(old, pending, proposed, *change, recalculate, engine.keptModelID(), from, to,
                           engine.calcEngine());
    });
  });
  if (!moved) return false;
  engine.setKeptModelVersion(to);
  engine.keptModelPending.clear();
  return true;
}

bool recalculateCellMove(const Workbook& old, const Workbook& proposed, FormulaEngine& engine) {
  if (!engine.prepared() || engine.isCalculating() || !engine.keptModelVersion()) return false;
  // The note is taken whatever comes next: it stands for this one step only.
  const std::optional<CellMoveChange> move = takeKeptModelCellMove(engine.keptModelID(), *engine.keptModelVersion());
  if (!move || !engine.keptModelPending.empty()) return false;
  const std::uint64_t from = *engine.keptModelVersion();
  const std::uint64_t to = engine.nextKeptModelVersion();
  const bool moved = engine.reshapePrepared([&](CalculationSnapshot& last) {
    return moveCalculationThroughCellMove(old, proposed, *move, last, [&] {
      return recalculateKeptModelCellMove(proposed, *move, engine.keptModelID(), from, to, engine.calcEngine());
    });
  });
  if (!moved) return false;
  engine.setKeptModelVersion(to);
  return true;
}

void noteEditBesideKeptModel(const std::vector<CellKey>& changedCells, FormulaEngine& engine) {
  if (!engine.keptModelVersion()) return;
  if (engine.keptModelPending.size() + changedCells.size() > kKeptModelMaxEditCells) {
    engine.forgetKeptModel();
    return;
  }
  engine.keptModelPending.insert(engine.keptModelPending.end(), changedCells.begin(), changedCells.end());
}

void invalidateCells(FormulaEngine& engine, const std::vector<CellKey>& cells) {
  std::vector<CellKey> work(cells.begin(), cells.end());
  std::unordered_set<CellKey, CellKeyHash> visited;
  while (!work.empty()) {
    const CellKey key = std::move(work.back());
    work.pop_back();
    if (!visited.insert(key).second) continue;
    engine.cache.erase(key);
    const auto found = engine.dependents.find(key);
    if (found == engine.dependents.end()) continue;
    work.insert(work.end(), found->second.begin(), found->second.end());
  }
}

}  // namespace tarnell
