#pragma once
// The application's document: one workbook, the windows that show it, and the state that
// saving, recovery, refreshing and the status line need. Windows are reached through the
// DocumentWindow interface, so the document and its creation work without a display.
//
// Main thread only, except savedSnapshot/savedContents, which are guarded by snapshotLock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/FormulaEngine.h"
#include "base/OperationCancellation.h"
#include "commands/CellChanges.h"
#include "document/DocumentWriteSnapshot.h"
#include "document/WorkbookCommit.h"
#include "model/Workbook.h"
#include "platform/FileAccessLease.h"
#include "platform/TaskQueues.h"
#include "platform/UndoManager.h"

namespace tarnell {

class PackageCheck;

// The package type the application reads and writes, and its own snapshot type (read only).
inline constexpr const char* kWorkbookFileType = "org.openxmlformats.spreadsheetml.sheet";
inline constexpr const char* kNativeSnapshotFileType = "local.tarnellledger.workbook";
inline constexpr const char* kRecoveryQueueLabel = "Tarnell.RecoveryEncoding";
inline constexpr const char* kNativeSaveQueueLabel = "Tarnell.NativeSave";
inline constexpr const char* kUntitledDisplayName = "Untitled";

// The answers of the close question, in the order of its buttons.
enum class CloseAnswer { save = 1000, cancel = 1001, dontSave = 1002 };

// Receives the chosen destination of a file, or nothing when the person cancelled.
using DestinationCompletion = std::function<void(std::optional<std::filesystem::path> url)>;

// One window of a document, as the document sees it.
// The answers to the question before a Refresh of an edited workbook.
enum class RefreshChoice { cancel, saveCopy, discard };

class DocumentWindow {
 public:
  virtual ~DocumentWindow() = default;
  virtual void showWindow() = 0;
  // Titles and the status line follow the document (its name, its state).
  virtual void refreshWindowChrome() = 0;
  // Everything shown is read again from the document (after a commit or a calculation).
  virtual void refreshContent() = 0;
  // Closes the window without asking anything.
  virtual void closeWindow() = 0;
  // The window's open in-cell edit or formula-bar draft, if any.
  virtual std::optional<UnfinishedEntry> unfinishedEntry() const { return std::nullopt; }
  // The window's uncommitted cell-editor text, then its formula-bar text, where either differs
  // from the cell; kept with the document's recovery copy.
  virtual std::vector<RecoveryCellDraft> pendingCellDrafts() const { return {}; }
  // Commits the window's open in-cell edit and formula-bar draft (before an explicit save);
  // false when the entry was refused (the editor keeps its text).
  virtual bool commitUnfinishedEntry() { return true; }
  // The status line and the buttons that follow the document's file state.
  virtual void updateDocumentStatus() {}
  // Asks where a file is to be written, on this window. `completion` is called exactly once:
  // with the chosen file, or with nothing (cancelled, or no destination could be asked for).
  virtual void presentDestinationSheet(const std::string& title, const std::string& extension,
                                       const std::optional<std::string>& defaultName, DestinationCompletion completion) {
    (void)title;
    (void)extension;
    (void)defaultName;
    if (completion) completion(std::nullopt);
  }
  // Asks about unsaved changes as a sheet on this window; false when the window cannot ask (the
  // answer is then never given).
  virtual bool presentCloseQuestion(const std::string& message, const std::string& informative,
                                    std::function<void(CloseAnswer)> answer) {
    (void)message;
    (void)informative;
    (void)answer;
    return false;
  }
  // The document closes: every panel and sheet of the window goes (a destination sheet ends
  // with no file) and the window's background jobs stop.
  virtual void dismissForClose() {}

  // Refresh from File. The question about unsaved edits, as a sheet on this window: `answer`
  // gets the choice once; false when the window cannot ask (the answer is then never given).
  virtual bool presentRefreshQuestion(const std::string& informative, std::function<void(RefreshChoice)> answer) {
    (void)informative;
    (void)answer;
    return false;
  }
  // A Refresh that did not finish, with its sentence, unless the window shows a sheet already.
  virtual void showRefreshFailure(const std::string& message) { (void)message; }
  // The window notes what it shows (sheet, selection, search text, scroll position) before a
  // reload and shows it again, clamped to the new workbook, after it.
  virtual void captureViewForRefresh() {}
  virtual void restoreViewAfterRefresh() {}
};

// The result of a save as its route hands it on: nothing, or the sentence of the failure.
using SaveCompletion = std::function<void(std::optional<FileError> error)>;

// The path in the form two paths to one file compare equal in: absolute, without "." and "..".
std::filesystem::path standardizedPath(const std::filesystem::path& path);

enum class WorkbookRefreshState { idle, choosing, copying, loading };

class TarnellDocument : public std::enable_shared_from_this<TarnellDocument> {
 public:
  using WindowFactory = std::function<std::unique_ptr<DocumentWindow>(TarnellDocument&)>;

  TarnellDocument();
  ~TarnellDocument();
  TarnellDocument(const TarnellDocument&) = delete;
  TarnellDocument& operator=(const TarnellDocument&) = delete;

  // What the document tells the platform layer.
  static constexpr bool autosavesInPlace() { return false; }
  static constexpr bool autosavesDrafts() { return false; }
  static std::vector<std::string> readableTypes();
  static std::vector<std::string> writableTypes();
  static bool isNativeType(std::string_view type);
  static constexpr bool canConcurrentlyReadDocumentsOfType(std::string_view) { return true; }
  static constexpr std::string_view fileNameExtensionForType(std::string_view) { return "xlsx"; }
  const std::string& fileType() const { return fileType_; }

  // The workbook every window of the document shows; replaced whole, never edited in place.
  const Workbook& book() const { return book_; }
  void replaceBook(Workbook book);

  // The document's file; absent for an untitled document. The path alone, nothing appended.
  const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
  // A change refreshes the chrome of every window once, later on the main thread.
  void setFileURL(std::optional<std::filesystem::path> path);
  // The file name, the recovery title, or "Untitled".
  std::string displayName() const;

  // Keeps the lease unless one for the same file is held already (the new one then ends when
  // the caller lets it go). Main thread.
  void addFileAccessLease(FileAccessLeaseRef lease);
  const std::vector<FileAccessLeaseRef>& fileAccessLeases() const { return fileAccessLeases_; }

  // Fixes the baseline of the edited state, makes a window, and (unless closed) starts the
  // first calculation, whose completion refreshes every window.
  DocumentWindow* createWindowController();
  void addWindowController(std::unique_ptr<DocumentWindow> window);
  // The controller leaves the document (its window has closed).
  std::unique_ptr<DocumentWindow> removeWindowController(DocumentWindow* window);
  std::vector<DocumentWindow*> windowControllers() const;
  void showWindows();
  void refreshAllWindows();
  void refreshWindowChromeInAllWindows();

  // Every change of the workbook ends here: the proposed workbook replaces `book` as one undo
  // step named `actionName`, unless protection or another window's unfinished entry refuses
  // it (the refusal is shown; false, and nothing changed). The calculation is told as much
  // as the change requires, and every window is refreshed. `changedCells`, when given, are
  // the only cells whose content may differ. True also when there was nothing to change.
  // `protection` says what the protection gate asks: every rule; every rule but the protection
  // settings themselves (the Protect and Unprotect commands); or nothing, for a whole earlier
  // save of this workbook coming back (it is the user's own file, protection included).
  enum class ProtectionRule { enforce, allowProtectionChange, wholeEarlierSave };
  // `calculationCells`, without `changedCells`: every cell whose content may differ, where the
  // caller knows them but the edit is one of the whole workbook to the rest of the commit (a
  // replacement over many cells): the calculation starts from them as from `changedCells`.
  bool commitWorkbookEdit(Workbook proposed, const std::string& actionName,
                          std::optional<std::vector<CellKey>> changedCells = std::nullopt,
                          ProtectionRule protection = ProtectionRule::enforce,
                          std::optional<std::vector<CellKey>> calculationCells = std::nullopt);
  // Undo and redo of the document's history; false when there was nothing to do or the
  // step was refused (it then stays where it was).
  UndoManager& undoManager() { return undoManager_; }
  bool undo() { return undoManager_.undo(); }
  bool redo() { return undoManager_.redo(); }
  // A batch of whole new cells for one sheet, checked (pivot output, protected formula cells,
  // table headers, validation unless `validation` says otherwise) and committed as one undo
  // step; a refusal is shown and the workbook stays as it was. False when refused.
  bool applyCellChanges(const std::string& sheetID, const std::vector<std::pair<Address, Cell>>& batch,
                        const std::string& actionName, const std::optional<Sheet>& annotations = std::nullopt,
                        BatchFormulaKinds kinds = BatchFormulaKinds::clearedOnNewInput,
                        BatchValidation validation = BatchValidation::checked);
  // Background calculations the commits started (a change that the calculation cannot see
  // starts none).
  std::uint64_t calculationsScheduled = 0;
  // Commits whose change the calculation reads but cannot feel (no formula, name or table
  // reads a changed cell): the last result stays, and no engine call is made.
  std::uint64_t calculationsSkipped = 0;
  // Commits whose formulas to recalculate went to the engine alone, without the rest of the
  // workbook (calculation/IncrementalCalculation.h).
  std::uint64_t calculationsIncremental = 0;
  // Of those, the ones the engine recalculated in the model it kept from the last full
  // calculation (calculation/KeptModelCalls.h).
  std::uint64_t calculationsInKeptModel = 0;
  // Commits of rows or columns inserted or deleted whose last result moved with the cells, only
  // the formulas the move may change recalculated (calculation/LineEditCalculation.h).
  std::uint64_t calculationsAfterLineEdits = 0;
  // Commits of cells inserted, deleted or moved in one sheet whose last result moved with the
  // cells, the engine's kept model recalculating only what the move may change.
  std::uint64_t calculationsAfterCellMoves = 0;
  // Commits that built the read index of the workbook's formulas themselves: none was held,
  // and the one built in the background was not made for the workbook edited or not ready.
  std::uint64_t readIndexesBuiltAtEdit = 0;

  // The calculation front, made on first use; it reads the document's current workbook.
  FormulaEngine& engine();
  bool hasEngine() const { return engine_ != nullptr; }
  // The engine's last result when it is known to be the finished calculation of exactly the
  // workbook as it stands now, so that a save of this workbook may read it instead of
  // calculating again; none at the least doubt (no result, a calculation running, cancelled or
  // failed, a result of another revision, or formulas whose values change from one
  // calculation to the next).
  std::shared_ptr<const CalculationSnapshot> currentCalculation() const;

  // Edited: a document without a file of its own, a change counted, or a workbook that
  // differs from the baseline.
  bool isEdited() const;
  void updateChangeCountDone() { changeDone_ = true; }
  // A new untitled workbook nobody has touched: no file, no recovery title, not the example,
  // no change committed and nothing typed in its windows. Opening a file replaces it.
  bool isUntouchedNewDocument() const;

  // Fonts the workbook's styles name that `isAvailable` refuses; computed once per workbook
  // (a replaced workbook or another predicate computes again).
  const std::vector<std::string>& missingFonts(const std::function<bool(const std::string&)>& isAvailable,
                                               const void* predicateIdentity = nullptr);

  // Ends the document: no calculation is scheduled any more, every window closes. A save
  // already running finishes (it holds the document).
  void close();

  // --- Saving (main thread unless noted) ---------------------------------------------------
  // The save body: admits or refuses the save, takes the write snapshot, writes on the save
  // queue under file coordination and finishes on the main thread. The completion gets the
  // refusal or the failure, or nothing after a successful save.
  void performSave(const std::filesystem::path& url, SaveOperation operation, SaveCompletion completion);
  // The Save command of a document with a file: failures are shown; `completion` (optional)
  // learns whether the document was saved.
  void performSaveForDelegate(std::function<void(bool saved)> completion = {});
  // The Save command: open entries are finished, then an untitled document asks for a
  // destination (Save As) and one with a file saves in place. `completion` (optional) learns
  // whether the document was saved.
  void saveWithDelegate(std::function<void(bool saved)> completion = {});
  // Save As (`saveAs`) and Export Excel (`saveTo`): the destination sheet of the first window,
  // then the save to the chosen file. Cancelling schedules autosave again; failures are shown.
  void chooseDestinationThenSave(SaveOperation operation, std::function<void(bool saved)> completion = {});
  // May the document close? Finishes open entries and asks about unsaved changes; `answer`
  // is called once, later when the person is asked, with true when the document may close.
  void confirmClose(std::function<void(bool mayClose)> answer);
  void finishCloseAlert(CloseAnswer response, std::function<void(bool mayClose)> answer);
  // The autosave route: refusals are dropped, failures only recorded.
  void writeSnapshotInBackground(const std::filesystem::path& url);
  // Commits every window's unfinished entry; false at the first refusal.
  bool commitEditsInAllWindows();
  // Autosave: the document is written back to its file once the autosave delay has passed
  // without another change. Untitled documents are never autosaved to a file.
  void scheduleAutosave();
  void autosaveNow();
  bool hasScheduledAutosave() const { return scheduledSave_ != nullptr; }

  // --- Recovery copies (main thread) ---------------------------------------------------------
  // A copy of the workbook, with every window's unfinished cell text, is kept in the recovery
  // store once `delaySeconds` have passed without another change; when nothing is left to
  // recover the copy is removed instead. Encoded in memory on the recovery queue.
  void scheduleRecoverySnapshot(double delaySeconds);
  void cancelScheduledRecovery();
  void makeRecoverySnapshot();
  std::optional<RecoveryCellDraft> collectEditorDrafts() const;
  bool hasScheduledRecovery() const { return scheduledRecovery_ != nullptr; }
  // Every window's status line follows the document's fields.
  void updateStatusInAllWindows();

  // --- Reading ------------------------------------------------------------------------------
  // Replaces the workbook with one read from the document's file: the saved copy becomes the
  // new bytes and workbook, the history is cleared and a calculation scheduled. False when the
  // bytes and workbook are those already saved (nothing changes).
  bool installReloadedBook(Workbook book, std::optional<std::string> packageBytes);

  // --- Refresh from File (main thread) ------------------------------------------------------
  // Reloads the workbook from its file, never writing that file. An edited workbook asks first
  // on `window`: keep the edits in a copy, discard them, or cancel. Every way but success
  // leaves the workbook as it was and tells why.
  void refreshFromFile(DocumentWindow* window);
  // Moves an idle document with a file, and no save under way, to `choosing`.
  bool beginRefresh();
  // Gives a Refresh up: back to idle, autosave and a recovery copy scheduled again, and the
  // sentence shown on `window` when there is one and the window is still the document's.
  void endRefresh(const std::optional<std::string>& message = std::nullopt, DocumentWindow* window = nullptr);
  // Reads the file off the main thread and installs it unless the document changed meanwhile.
  void reloadFromFile(DocumentWindow* window);

  // Serial queues of saving and recovery encoding, made on first use.
  SerialQueue& nativeSaveQueue();
  SerialQueue& recoveryQueue();

  std::optional<Workbook> savedSnapshot() const;
  void setSavedSnapshot(std::optional<Workbook> snapshot);
  std::optional<std::string> savedContents() const;
  void setSavedContents(std::optional<std::string> contents);

  // Fields other subsystems read and write (saving, recovery, refresh from file, the status).
  std::string clipboardIdentity;
  std::uint64_t clipboardStyleEpoch = 0;
  bool example = false;
  int savingCount = 0;
  std::optional<std::string> lastSaveError;
  std::string recoveryID;
  bool requiresSaveAs = false;
  std::optional<std::string> recoveryTitle;
  // The unfinished cell text of a recovered copy, for its windows to reopen.
  std::optional<RecoveryCellDraft> recoveredCellDrafts;
  std::optional<std::string> recoveryWarning;
  std::optional<std::int64_t> lastRecoveryDate;  // seconds since 1970
  std::optional<CancellationToken> recoveryToken;
  bool closed = false;
  WorkbookRefreshState refreshState = WorkbookRefreshState::idle;
  std::optional<std::filesystem::path> protectedRefreshSourceURL;
  std::optional<std::int64_t> lastRefreshDate;
  std::uint64_t editGeneration = 0;
  std::uint64_t renderGeneration = 0;
  std::optional<std::uint64_t> conditionalRevision;
  std::optional<CancellationToken> conditionalToken;
  std::optional<std::string> conditionalWarning;
  std::string snapshotKey;
  // The file's modification time (nanoseconds since 1970) as last read or written.
  std::optional<std::int64_t> fileModificationDate;
  // Keeps the replaced contents of the document's file as versions; absent: no versions kept.
  std::shared_ptr<LocalWorkbookStore> localStore;
  // Runs on the save thread once the new file is complete, just before it replaces the old
  // one; an error fails the save there (tests inject write failures through it).
  std::function<Outcome<void>(const std::filesystem::path& destination)> beforeReplace;

 private:
  void startSnapshotWrite(bool folderAvailable, const std::filesystem::path& url, SaveOperation operation,
                          SaveCompletion completion);
  void coordinatedWrite(std::shared_ptr<DocumentWriteSnapshot> snapshot, SaveOperation operation,
                        std::optional<std::filesystem::path> currentURL, std::filesystem::path url, double startTime,
                        SaveCompletion completion);
  Outcome<std::optional<std::int64_t>> writeWithSnapshot(const std::filesystem::path& url,
                                                         DocumentWriteSnapshot& snapshot, SaveOperation operation,
                                                         double coordinationStart);
  Outcome<void> safeWrite(const std::filesystem::path& url, DocumentWriteSnapshot& snapshot, SaveOperation operation);
  Outcome<void> retainPreviousVersion(const std::filesystem::path& url, SaveOperation operation,
                                      const std::shared_ptr<LocalWorkbookStore>& store,
                                      const std::optional<std::string>& previous);
  // With `checkBesideWrite`, the bytes are checked there while the caller writes them.
  Outcome<std::shared_ptr<const std::vector<std::uint8_t>>> encodeSnapshotData(DocumentWriteSnapshot& snapshot,
                                                                               PackageCheck* checkBesideWrite);
  Outcome<void> checkDestinationUnchanged(const DocumentWriteSnapshot& snapshot);
  void finishSave(const Outcome<std::optional<std::int64_t>>& result, const std::filesystem::path& url,
                  SaveOperation operation, const SaveCompletion& completion);
  void endSave(const std::optional<FileError>& error, const SaveCompletion& completion);

  std::shared_ptr<bool> scheduledSave_;  // the pending autosave's "still wanted" flag
  std::shared_ptr<bool> scheduledRecovery_;  // the pending recovery copy's "still wanted" flag
  void removeRecoveryCopy();

  Workbook book_;
  std::uint64_t bookRevision_ = 0;  // advanced by every replacement of book_
  std::vector<FileAccessLeaseRef> fileAccessLeases_;
  std::string fileType_ = kWorkbookFileType;
  std::optional<std::filesystem::path> fileURL_;
  bool changeDone_ = false;

  mutable std::mutex snapshotLock_;
  std::optional<Workbook> savedSnapshot_;        // guarded by snapshotLock_
  std::optional<std::string> savedContents_;     // guarded by snapshotLock_

  std::unique_ptr<SerialQueue> nativeSaveQueue_;
  std::unique_ptr<SerialQueue> recoveryQueue_;
  std::unique_ptr<FormulaEngine> engine_;
  std::vector<std::unique_ptr<DocumentWindow>> windows_;
  UndoManager undoManager_;

  struct FontCheck {
    std::uint64_t revision = 0;
    const void* predicate = nullptr;
    std::vector<std::string> missing;
  };
  std::optional<FontCheck> fontCheck_;

  // Keeps the engine's background read index for the workbook calculated: drops one made for
  // another, and starts one when the calculation stands for the current workbook and no index
  // is held for it.
  void prepareReadIndex();
};

// The application's documents, and how a document gets its windows.
class TarnellDocumentController {
 public:
  static TarnellDocumentController& shared();

  void addDocument(std::shared_ptr<TarnellDocument> document);
  void removeDocument(const TarnellDocument* document);
  const std::vector<std::shared_ptr<TarnellDocument>>& documents() const { return documents_; }

  // How windows are made; without a factory documents have no windows (tools, tests).
  void setWindowFactory(TarnellDocument::WindowFactory factory) { windowFactory_ = std::move(factory); }
  const TarnellDocument::WindowFactory& windowFactory() const { return windowFactory_; }

  // Seconds from the last change to the autosave; not above zero means 5.
  double autosavingDelay = 0;
  double effectiveAutosavingDelay() const { return autosavingDelay > 0 ? autosavingDelay : 5.0; }
  // Seconds from the last change to the recovery copy.
  double recoverySnapshotDelay = 5.0;

  // Files opened or saved recently, most recent first (the Open Recent menu), kept in the
  // user defaults: standardized paths, no duplicates, at most 12.
  std::vector<std::string> recentDocumentPaths() const;
  void noteRecentDocument(const std::filesystem::path& path);
  void clearRecentDocuments();
  bool hasRecentDocuments() const { return !recentDocumentPaths().empty(); }

  // Saves accepted and not yet ended, over every document (quitting waits for them).
  int runningSaves() const;

  // Where saves keep the contents they replace: every document added from now on, and every
  // open document without a store of its own, keeps its versions there. None: no versions.
  void setVersionStore(std::shared_ptr<LocalWorkbookStore> store);
  const std::shared_ptr<LocalWorkbookStore>& versionStore() const { return versionStore_; }

 private:
  std::vector<std::shared_ptr<TarnellDocument>> documents_;
  std::shared_ptr<LocalWorkbookStore> versionStore_;
  TarnellDocument::WindowFactory windowFactory_;
};

inline constexpr const char* kRecentWorkbookPathsKey = "recentWorkbookPaths.v1";
inline constexpr std::size_t kMaxRecentWorkbooks = 12;

// A new untitled document from a workbook builder (a blank workbook, the example), with its
// window shown and its first calculation started; it is not edited.
std::shared_ptr<TarnellDocument> openNewWorkbookDocument(const std::function<Workbook()>& builder, bool example);

// A workbook that has no file of its own (a native snapshot, imported text): an untitled
// document that is edited at once and saved only through Save As. `title` names it in its
// window and in Save As until it has a file.
std::shared_ptr<TarnellDocument> openWorkbookAsNewDocument(Workbook book, bool example,
                                                           std::optional<std::string> title = std::nullopt);

// File > Duplicate: the name of the copy, "Budget copy" for Budget.xlsx.
std::string duplicateDocumentTitle(const std::string& displayName);

}  // namespace tarnell
