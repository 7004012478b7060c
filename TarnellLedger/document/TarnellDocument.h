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
#include "document/WorkbookCommit.h"
#include "model/Workbook.h"
#include "platform/TaskQueues.h"
#include "platform/UndoManager.h"

namespace tarnell {

// The package type the application reads and writes, and its own snapshot type (read only).
inline constexpr const char* kWorkbookFileType = "org.openxmlformats.spreadsheetml.sheet";
inline constexpr const char* kNativeSnapshotFileType = "local.tarnellledger.workbook";
inline constexpr const char* kRecoveryQueueLabel = "Tarnell.RecoveryEncoding";
inline constexpr const char* kNativeSaveQueueLabel = "Tarnell.NativeSave";
inline constexpr const char* kUntitledDisplayName = "Untitled";

// One window of a document, as the document sees it.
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
};

// Access held to a file the user chose (a lease ends when the document lets it go).
struct FileAccessLease {
  std::filesystem::path path;
};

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

  void addFileAccessLease(FileAccessLease lease);
  const std::vector<FileAccessLease>& fileAccessLeases() const { return fileAccessLeases_; }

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
  bool commitWorkbookEdit(Workbook proposed, const std::string& actionName,
                          std::optional<std::vector<CellKey>> changedCells = std::nullopt,
                          bool allowsProtectionChange = false);
  // Undo and redo of the document's history; false when there was nothing to do or the
  // step was refused (it then stays where it was).
  UndoManager& undoManager() { return undoManager_; }
  bool undo() { return undoManager_.undo(); }
  bool redo() { return undoManager_.redo(); }
  // A batch of whole new cells for one sheet, checked (pivot output, protected formula cells,
  // table headers, validation) and committed as one undo step; a refusal is shown and the
  // workbook stays as it was. False when refused.
  bool applyCellChanges(const std::string& sheetID, const std::vector<std::pair<Address, Cell>>& batch,
                        const std::string& actionName, const std::optional<Sheet>& annotations = std::nullopt);
  // Background calculations the commits started (a change that the calculation cannot see
  // starts none).
  std::uint64_t calculationsScheduled = 0;

  // The calculation front, made on first use; it reads the document's current workbook.
  FormulaEngine& engine();
  bool hasEngine() const { return engine_ != nullptr; }

  // Edited: a document without a file of its own, a change counted, or a workbook that
  // differs from the baseline.
  bool isEdited() const;
  void updateChangeCountDone() { changeDone_ = true; }

  // Fonts the workbook's styles name that `isAvailable` refuses; computed once per workbook
  // (a replaced workbook or another predicate computes again).
  const std::vector<std::string>& missingFonts(const std::function<bool(const std::string&)>& isAvailable,
                                               const void* predicateIdentity = nullptr);

  // Ends the document: no calculation is scheduled any more, every window closes.
  void close();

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

 private:
  Workbook book_;
  std::uint64_t bookRevision_ = 0;  // advanced by every replacement of book_
  std::vector<FileAccessLease> fileAccessLeases_;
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

  double autosavingDelay = 0;

  // Files opened recently, most recent first (the Open Recent menu).
  const std::vector<std::string>& recentDocumentPaths() const { return recentDocumentPaths_; }
  void noteRecentDocument(const std::string& path);
  void clearRecentDocuments() { recentDocumentPaths_.clear(); }

 private:
  std::vector<std::shared_ptr<TarnellDocument>> documents_;
  TarnellDocument::WindowFactory windowFactory_;
  std::vector<std::string> recentDocumentPaths_;
};

// A new untitled document from a workbook builder (a blank workbook, the example), with its
// window shown and its first calculation started; it is not edited.
std::shared_ptr<TarnellDocument> openNewWorkbookDocument(const std::function<Workbook()>& builder, bool example);

// A workbook that has no file of its own (a native snapshot, imported text): an untitled
// document that is edited at once and saved only through Save As.
std::shared_ptr<TarnellDocument> openWorkbookAsNewDocument(Workbook book, bool example);

}  // namespace tarnell
