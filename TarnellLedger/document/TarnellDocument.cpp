#include "document/TarnellDocument.h"

#include <algorithm>
#include <utility>

#include "calculation/CalculationRequest.h"
#include "calculation/RowVisibility.h"
#include "commands/CellChanges.h"
#include "document/AddressBlocks.h"
#include "document/EditUndoRecord.h"
#include "model/Uuid.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"
#include "model/SheetHelpers.h"

namespace tarnell {

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  return absolute.lexically_normal();
}

TarnellDocument::TarnellDocument()
    : clipboardIdentity(newUUIDText()),
      recoveryID(newUUIDText()),
      snapshotKey("TarnellWrite." + newUUIDText()),
      book_(newWorkbook()) {
  // Undo and redo move steps between the stacks after their commit refreshed the windows:
  // the windows' Undo and Redo items follow then.
  undoManager_.onChange = [this] { refreshWindowChromeInAllWindows(); };
}

TarnellDocument::~TarnellDocument() {
  // Windows first: they may still read the document while they go.
  windows_.clear();
}

std::vector<std::string> TarnellDocument::readableTypes() { return {kWorkbookFileType, kNativeSnapshotFileType}; }
std::vector<std::string> TarnellDocument::writableTypes() { return {kWorkbookFileType}; }
bool TarnellDocument::isNativeType(std::string_view type) { return type == kWorkbookFileType; }

void TarnellDocument::replaceBook(Workbook book) {
  book_ = std::move(book);
  ++bookRevision_;
}

void TarnellDocument::setFileURL(std::optional<std::filesystem::path> path) {
  const std::optional<std::filesystem::path> old = fileURL_;
  fileURL_ = std::move(path);
  if (old == fileURL_) return;
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  const auto refresh = [weak] {
    if (const auto document = weak.lock()) document->refreshWindowChromeInAllWindows();
  };
  if (const std::shared_ptr<MainThreadPoster> poster = mainThreadPoster()) {
    poster->post(refresh);
  } else {
    refresh();
  }
}

std::string TarnellDocument::displayName() const {
  if (fileURL_) return fileURL_->filename().string();
  if (recoveryTitle) return *recoveryTitle;
  return kUntitledDisplayName;
}

void TarnellDocument::addFileAccessLease(FileAccessLeaseRef lease) {
  if (!lease) return;
  const std::filesystem::path key = standardizedPath(lease->url());
  for (const FileAccessLeaseRef& held : fileAccessLeases_) {
    if (standardizedPath(held->url()) == key) return;
  }
  fileAccessLeases_.push_back(std::move(lease));
}

DocumentWindow* TarnellDocument::createWindowController() {
  {
    std::lock_guard<std::mutex> guard(snapshotLock_);
    if (!savedSnapshot_) savedSnapshot_ = book_;
  }
  // A result already shown stays until this one replaces it; with none, this calculation is
  // the one later edits may build on. It starts before the window is built, so that the
  // window's construction and first layout run while the worker calculates.
  const bool calculates = !closed;
  if (calculates) {
    const std::weak_ptr<TarnellDocument> weak = weak_from_this();
    const bool firstResult = !engine().prepared() && !engine().isCalculating();
    engine().scheduleCalculation(book_, [weak] {
      if (const auto document = weak.lock()) document->refreshAllWindows();
    });
    if (firstResult) {
      if (engine_->calculatedRevision != bookRevision_) engine_->readIndex.reset();
      engine_->calculatedRevision = bookRevision_;
    }
    prepareReadIndex();
  }
  DocumentWindow* made = nullptr;
  if (const auto& factory = TarnellDocumentController::shared().windowFactory()) {
    if (std::unique_ptr<DocumentWindow> window = factory(*this)) {
      made = window.get();
      addWindowController(std::move(window));
    }
  }
  // Closed while its window was made: the calculation is not wanted any more.
  if (calculates && closed) engine().cancelPendingCalculation();
  return made;
}

void TarnellDocument::addWindowController(std::unique_ptr<DocumentWindow> window) {
  if (window) windows_.push_back(std::move(window));
}

std::unique_ptr<DocumentWindow> TarnellDocument::removeWindowController(DocumentWindow* window) {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const std::unique_ptr<DocumentWindow>& held) { return held.get() == window; });
  if (found == windows_.end()) return nullptr;
  std::unique_ptr<DocumentWindow> removed = std::move(*found);
  windows_.erase(found);
  return removed;
}

std::vector<DocumentWindow*> TarnellDocument::windowControllers() const {
  std::vector<DocumentWindow*> result;
  for (const auto& window : windows_) result.push_back(window.get());
  return result;
}

void TarnellDocument::showWindows() {
  for (DocumentWindow* window : windowControllers()) window->showWindow();
}

void TarnellDocument::refreshAllWindows() {
  ++renderGeneration;
  for (DocumentWindow* window : windowControllers()) window->refreshContent();
}

void TarnellDocument::refreshWindowChromeInAllWindows() {
  for (DocumentWindow* window : windowControllers()) window->refreshWindowChrome();
}

bool TarnellDocument::commitWorkbookEdit(Workbook proposed, const std::string& actionName,
                                         std::optional<std::vector<CellKey>> changedCells,
                                         ProtectionRule protection,
                                         std::optional<std::vector<CellKey>> calculationCells) {
  resetArrayFormulaCells(proposed);
  if (proposed == book_) return true;
  const bool replaying = undoManager_.isUndoing() || undoManager_.isRedoing();
  if (!replaying && protection != ProtectionRule::wholeEarlierSave) {
    if (std::optional<std::string> refusal =
            checkProtection(book_, proposed, protection == ProtectionRule::allowProtectionChange)) {
      presentAlert(*refusal);
      return false;
    }
    // Undo and redo only go back to workbooks this check already let through (or the one opened).
    if (std::optional<std::string> refusal = checkWorkbookLimits(book_, proposed)) {
      presentAlert(*refusal);
      return false;
    }
  }
  std::vector<UnfinishedEntry> entries;
  for (DocumentWindow* window : windowControllers()) {
    if (std::optional<UnfinishedEntry> entry = window->unfinishedEntry()) entries.push_back(std::move(*entry));
  }
  if (std::optional<std::string> refusal = checkOtherViewsForDrafts(book_, proposed, changedCells, entries)) {
    presentAlert(*refusal);
    return false;
  }
  ++editGeneration;
  ++renderGeneration;
  const bool opensGroup = undoManager_.groupingLevel() == 0 && !replaying;
  if (opensGroup) undoManager_.beginUndoGrouping();
  const std::weak_ptr<TarnellDocument> weak = weak_from_this();
  // The step keeps what the edit changed (the old cells, or only their old styles), not the
  // rows the edit copied. Going back changes the same cells the edit changed, so the
  // calculation is told as little: the record's cells, or, for a record of the whole workbook,
  // the edit's list kept as blocks of addresses per sheet (not one sheet name per cell).
  EditUndoRecord record = EditUndoRecord::between(book_, proposed);
  std::optional<std::vector<std::pair<std::string, AddressBlocks>>> changedBySheet;
  if (changedCells && !record.keepsCellsOnly()) {
    changedBySheet.emplace();
    const std::vector<CellKey>& keys = *changedCells;
    for (std::size_t first = 0; first < keys.size();) {
      std::size_t end = first + 1;
      while (end < keys.size() && keys[end].sheet == keys[first].sheet) ++end;
      changedBySheet->push_back({keys[first].sheet, {}});
      AddressBlocks& addresses = changedBySheet->back().second;
      for (; first < end; ++first) addresses.append(keys[first].address);
      // The step keeps these lists as long as it lives.
      addresses.shrinkToFit();
    }
    changedBySheet->shrink_to_fit();
  }
  undoManager_.registerUndo([this, previous = std::move(record), listed = changedCells.has_value(),
                             calculationListed = !changedCells && calculationCells.has_value(), actionName,
                             changedBySheet = std::move(changedBySheet)] {
    // Going back changes the cells the edit changed: an edit listed for its calculation alone
    // is undone so too.
    if (calculationListed && previous.keepsCellsOnly())
      return commitWorkbookEdit(previous.restore(book_), actionName, std::nullopt, ProtectionRule::enforce,
                                previous.changedCells());
    std::optional<std::vector<CellKey>> cells;
    if (listed && previous.keepsCellsOnly()) {
      cells = previous.changedCells();
    } else if (changedBySheet) {
      cells.emplace();
      std::size_t count = 0;
      for (const auto& entry : *changedBySheet) count += entry.second.size();
      cells->reserve(count);
      for (const auto& entry : *changedBySheet) {
        const auto& sheet = entry.first;
        entry.second.forEach([&](const Address& address) { cells->push_back(CellKey{sheet, address}); });
      }
    }
    return commitWorkbookEdit(previous.restore(book_), actionName, std::move(cells), ProtectionRule::enforce);
  });
  undoManager_.setActionName(actionName);
  Workbook old = std::exchange(book_, std::move(proposed));
  const std::uint64_t oldRevision = bookRevision_++;
  // The missing-font check walks every cell; an edit that leaves every cell's fonts as they were
  // keeps its answer.
  if (fontCheck_ && fontCheck_->revision == oldRevision && cellFontsUnchanged(old, book_))
    fontCheck_->revision = bookRevision_;

  // The read index of the workbook's formulas, when the last calculation stands for the old
  // workbook: the one built in the background for exactly that workbook, else made at the
  // first edit that types constants only; then carried from edit to edit while only cell
  // contents change.
  std::shared_ptr<const FormulaReadIndex> readIndex;
  // The index of the old workbook itself, for an edit that also appends sheets.
  std::shared_ptr<const FormulaReadIndex> oldIndex;
  const bool calculatedOld = engine_ && engine_->calculatedRevision == oldRevision;
  if (calculatedOld && changedCells) {
    std::shared_ptr<const FormulaReadIndex> held = engine_->readIndex;
    if (!held) {
      const bool wanted = editKeepsFormulas(old, book_, *changedCells) || book_.sheets.size() > old.sheets.size();
      held = backgroundReadIndex(*engine_, oldRevision, wanted);
      if (!held && wanted) {
        held = std::make_shared<const FormulaReadIndex>(FormulaReadIndex::build(old));
        ++readIndexesBuiltAtEdit;
      }
    }
    oldIndex = held;
    readIndex = carriedReadIndex(old, book_, *changedCells, std::move(held));
  }

  // Rows hidden or shown by a filter (or by hand) where no formula reads which rows are hidden:
  // the last calculation, its formula readers and its indexes all stay as they are.
  const bool visibilityAlone = calculatedOld && !changedCells && onlyRowVisibilityDiffers(old, book_) &&
                               !formulasReadRowVisibility(book_);

  // Which formulas read each cell, carried from edit to edit while only cell contents change.
  if (engine_ && visibilityAlone) {
    if (engine_->readersRevision == oldRevision) engine_->readersRevision = bookRevision_;
  } else if (engine_) {
    carryFormulaReaders(*engine_, old, book_, changedCells, oldRevision, bookRevision_);
  }

  // The cells the calculation starts from, when the edit lists them. An edit listed for its
  // calculation alone (many cells rewritten) carries no read index or formula readers: they are
  // made again beside, as after any edit of the whole workbook.
  const std::optional<std::vector<CellKey>>& calcCells = changedCells ? changedCells : calculationCells;
  if (visibilityAlone || !calculationInputsDiffer(old, book_, calcCells)) {
    if (engine_) {
      if (calcCells) {
        invalidateCells(*engine_, *calcCells);
      } else {
        engine_->invalidate(true);
      }
      if (calculatedOld) {
        engine_->calculatedRevision = bookRevision_;
        // The same formulas, names and tables: an index of the old workbook is one of this.
        if (readIndex) engine_->readIndex = std::move(readIndex);
        if (engine_->readIndexBuild && engine_->readIndexBuild->revision() == oldRevision)
          engine_->readIndexBuild->setRevision(bookRevision_);
      }
    }
  } else if (readIndex && !closed && editLeavesCalculation(old, book_, *calcCells, *engine_, *readIndex)) {
    ++calculationsSkipped;
    invalidateCells(*engine_, *calcCells);
    noteEditBesideKeptModel(*calcCells, *engine_);
    engine_->calculatedRevision = bookRevision_;
    engine_->readIndex = std::move(readIndex);
  } else if (oldIndex && !closed && outputLeavesCalculation(old, book_, *calcCells, *engine_, *oldIndex)) {
    // Many cells (a pivot's output), perhaps on a sheet the edit added, that nothing reads.
    ++calculationsSkipped;
    invalidateCells(*engine_, *calcCells);
    // The engine's kept model has the old sheets alone; nothing reads the added ones.
    std::vector<CellKey> kept;
    for (const CellKey& key : *calcCells)
      if (std::any_of(old.sheets.begin(), old.sheets.end(), [&](const Sheet& sheet) { return sheet.id == key.sheet; }))
        kept.push_back(key);
    noteEditBesideKeptModel(kept, *engine_);
    engine_->calculatedRevision = bookRevision_;
    // None when sheets were added: it is built again beside, knowing them.
    engine_->readIndex = std::move(readIndex);
  } else if (calculatedOld && calcCells && !closed && recalculateEditInKeptModel(old, book_, *calcCells, *engine_)) {
    ++calculationsIncremental;
    ++calculationsInKeptModel;
    engine_->calculatedRevision = bookRevision_;
    engine_->readIndex = std::move(readIndex);
  } else if (calculatedOld && calcCells && !closed && recalculateEditAlone(old, book_, *calcCells, *engine_, bookRevision_)) {
    ++calculationsIncremental;
    engine_->calculatedRevision = bookRevision_;
    engine_->readIndex = std::move(readIndex);
  } else if (calculatedOld && !calcCells && !closed && recalculateLineEdits(old, book_, *engine_)) {
    ++calculationsIncremental;
    ++calculationsInKeptModel;
    ++calculationsAfterLineEdits;
    engine_->calculatedRevision = bookRevision_;
    engine_->readIndex = std::move(readIndex);
  } else if (calculatedOld && !changedCells && !closed && recalculateCellMove(old, book_, *engine_)) {
    ++calculationsIncremental;
    ++calculationsInKeptModel;
    ++calculationsAfterCellMoves;
    engine_->calculatedRevision = bookRevision_;
    engine_->readIndex = std::move(readIndex);
  } else {
    engine().invalidate(false);
    if (!closed) {
      ++calculationsScheduled;
      engine().scheduleCalculation(book_, [weak] {
        if (const auto document = weak.lock()) {
          if (!document->closed) document->refreshAllWindows();
        }
      });
      engine_->calculatedRevision = bookRevision_;
      engine_->readIndex = std::move(readIndex);
    }
  }
  prepareReadIndex();
  if (opensGroup) undoManager_.endUndoGrouping();
  for (DocumentWindow* window : windowControllers()) window->refreshContent();
  scheduleAutosave();
  scheduleRecoverySnapshot(TarnellDocumentController::shared().recoverySnapshotDelay);
  updateStatusInAllWindows();
  return true;
}

bool TarnellDocument::applyCellChanges(const std::string& sheetID, const std::vector<std::pair<Address, Cell>>& batch,
                                       const std::string& actionName, const std::optional<Sheet>& annotations,
                                       BatchFormulaKinds kinds, BatchValidation validation) {
  const CalculationSnapshot* snapshot = engine_ && engine_->prepared() ? &*engine_->prepared() : nullptr;
  std::variant<PreparedChange, Refusal> outcome =
      prepareCellChanges(book_, snapshot, sheetID, batch, annotations, kinds, validation);
  if (const Refusal* refusal = std::get_if<Refusal>(&outcome)) {
    presentAlert(refusal->message);
    return false;
  }
  PreparedChange& prepared = std::get<PreparedChange>(outcome);
  if (prepared.unchanged) return true;
  return commitWorkbookEdit(std::move(prepared.book), actionName, std::move(prepared.changedCells),
                            ProtectionRule::enforce);
}

void TarnellDocument::prepareReadIndex() {
  if (!engine_) return;
  // An index of any other workbook than the one calculated is of no use.
  if (engine_->readIndexBuild && engine_->readIndexBuild->revision() != engine_->calculatedRevision)
    engine_->readIndexBuild.reset();
  // Built beside the calculation (it needs the formulas, not their values), so that it is
  // there when the first edit comes.
  if (!closed && engine_->calculatedRevision == bookRevision_ && !engine_->readIndex)
    engine_->buildReadIndexInBackground(book_, bookRevision_);
}

FormulaEngine& TarnellDocument::engine() {
  if (!engine_) {
    engine_ = std::make_unique<FormulaEngine>([this] { return book_; });
    engine_->keepEngineModels();
  }
  return *engine_;
}

std::shared_ptr<const CalculationSnapshot> TarnellDocument::currentCalculation() const {
  if (!engine_ || !engine_->prepared() || engine_->isCalculating() || engine_->nativePending()) return nullptr;
  if (engine_->calculatedRevision != bookRevision_) return nullptr;
  // A warning that is not the result's own (a cancelled or failed calculation) leaves the
  // result of an earlier workbook in place.
  const std::optional<std::string>& warning = engine_->calculationWarning();
  const std::vector<std::string>& own = engine_->prepared()->warnings;
  if (warning && (own.empty() || own.front() != *warning)) return nullptr;
  // A calculation now would give other values than the last one did.
  if (callsTimeOrChanceFunctions(book_)) return nullptr;
  return engine_->sharedPrepared();
}

bool TarnellDocument::isEdited() const {
  if (requiresSaveAs || changeDone_) return true;
  std::lock_guard<std::mutex> guard(snapshotLock_);
  return savedSnapshot_ && !(*savedSnapshot_ == book_);
}

bool TarnellDocument::isUntouchedNewDocument() const {
  if (closed || fileURL_ || recoveryTitle || example || requiresSaveAs || changeDone_) return false;
  if (editGeneration != 0 || undoManager_.canUndo() || undoManager_.canRedo() || savingCount > 0) return false;
  for (const auto& window : windows_) {
    if (window->unfinishedEntry()) return false;
  }
  return true;
}

const std::vector<std::string>& TarnellDocument::missingFonts(
    const std::function<bool(const std::string&)>& isAvailable, const void* predicateIdentity) {
  if (!fontCheck_ || fontCheck_->revision != bookRevision_ || fontCheck_->predicate != predicateIdentity) {
    fontCheck_ = FontCheck{bookRevision_, predicateIdentity, missingWorkbookFonts(book_, isAvailable)};
  }
  return fontCheck_->missing;
}

void TarnellDocument::close() {
  if (closed) return;
  // A running save keeps the leases until it ends (its end releases them on a closed document).
  if (savingCount == 0) fileAccessLeases_.clear();
  closed = true;
  // A closed workbook needs no recovery copy: the one kept for it goes, after any copy in
  // progress (which its stopped token keeps from being stored).
  cancelScheduledRecovery();
  if (localStore) {
    recoveryQueue().async([store = localStore, owner = recoveryID] { (void)store->lockedDeleteEntry(owner); });
  }
  if (conditionalToken && *conditionalToken) (*conditionalToken)->stop();
  if (engine_) {
    engine_->cancelPendingCalculation();
    engine_->readIndexBuild.reset();
  }
  if (scheduledSave_) *scheduledSave_ = false;
  scheduledSave_.reset();
  // Every panel and sheet goes first (a destination sheet hears that nothing was chosen), and
  // every background job of the windows stops.
  for (DocumentWindow* window : windowControllers()) window->dismissForClose();
  std::vector<std::unique_ptr<DocumentWindow>> windows = std::move(windows_);
  windows_.clear();
  for (auto& window : windows) window->closeWindow();
  // Keep the document alive until its windows are gone, then let the controller drop it.
  const std::shared_ptr<TarnellDocument> keep = weak_from_this().lock();
  windows.clear();
  TarnellDocumentController::shared().removeDocument(this);
}

SerialQueue& TarnellDocument::nativeSaveQueue() {
  if (!nativeSaveQueue_) nativeSaveQueue_ = makeSerialQueue(kNativeSaveQueueLabel);
  return *nativeSaveQueue_;
}

SerialQueue& TarnellDocument::recoveryQueue() {
  if (!recoveryQueue_) recoveryQueue_ = makeSerialQueue(kRecoveryQueueLabel);
  return *recoveryQueue_;
}

std::optional<Workbook> TarnellDocument::savedSnapshot() const {
  std::lock_guard<std::mutex> guard(snapshotLock_);
  return savedSnapshot_;
}

void TarnellDocument::setSavedSnapshot(std::optional<Workbook> snapshot) {
  std::lock_guard<std::mutex> guard(snapshotLock_);
  savedSnapshot_ = std::move(snapshot);
}

std::optional<std::string> TarnellDocument::savedContents() const {
  std::lock_guard<std::mutex> guard(snapshotLock_);
  return savedContents_;
}

void TarnellDocument::setSavedContents(std::optional<std::string> contents) {
  std::lock_guard<std::mutex> guard(snapshotLock_);
  savedContents_ = std::move(contents);
}

TarnellDocumentController& TarnellDocumentController::shared() {
  static TarnellDocumentController controller;
  return controller;
}

std::vector<std::string> TarnellDocumentController::recentDocumentPaths() const {
  std::vector<std::string> paths = standardUserDefaults().stringArray(kRecentWorkbookPathsKey).value_or(std::vector<std::string>{});
  if (paths.size() > kMaxRecentWorkbooks) paths.resize(kMaxRecentWorkbooks);
  return paths;
}

void TarnellDocumentController::noteRecentDocument(const std::filesystem::path& path) {
  if (path.empty()) return;
  const std::string key = standardizedPath(path).string();
  std::vector<std::string> paths = standardUserDefaults().stringArray(kRecentWorkbookPathsKey).value_or(std::vector<std::string>{});
  std::erase(paths, key);
  paths.insert(paths.begin(), key);
  if (paths.size() > kMaxRecentWorkbooks) paths.resize(kMaxRecentWorkbooks);
  standardUserDefaults().setStringArray(kRecentWorkbookPathsKey, paths);
}

void TarnellDocumentController::clearRecentDocuments() { standardUserDefaults().remove(kRecentWorkbookPathsKey); }

void TarnellDocumentController::addDocument(std::shared_ptr<TarnellDocument> document) {
  if (!document) return;
  if (!document->localStore) document->localStore = versionStore_;
  documents_.push_back(std::move(document));
}

void TarnellDocumentController::setVersionStore(std::shared_ptr<LocalWorkbookStore> store) {
  for (const std::shared_ptr<TarnellDocument>& document : documents_)
    if (!document->localStore || document->localStore == versionStore_) document->localStore = store;
  versionStore_ = std::move(store);
}

void TarnellDocumentController::removeDocument(const TarnellDocument* document) {
  std::erase_if(documents_, [&](const std::shared_ptr<TarnellDocument>& held) { return held.get() == document; });
}

std::shared_ptr<TarnellDocument> openNewWorkbookDocument(const std::function<Workbook()>& builder, bool example) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(builder());
  document->example = example;
  TarnellDocumentController::shared().addDocument(document);
  document->createWindowController();
  document->showWindows();
  return document;
}

std::shared_ptr<TarnellDocument> openWorkbookAsNewDocument(Workbook book, bool example,
                                                           std::optional<std::string> title) {
  auto document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(book));
  document->example = example;
  document->recoveryTitle = std::move(title);
  TarnellDocumentController::shared().addDocument(document);
  document->createWindowController();
  document->showWindows();
  document->requiresSaveAs = true;
  document->updateChangeCountDone();
  document->refreshWindowChromeInAllWindows();
  return document;
}

std::string duplicateDocumentTitle(const std::string& displayName) {
  std::filesystem::path name(displayName);
  const std::string extension = name.extension().string();
  const bool known = extension == ".xlsx" || extension == ".csv" || extension == ".tsv" || extension == ".txt";
  return (known ? name.stem().string() : displayName) + " copy";
}

}  // namespace tarnell
