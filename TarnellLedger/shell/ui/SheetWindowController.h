#pragma once
// One workbook window and what it shows: the command bar, the ribbon with its four panels,
// the formula bar, the sheet in its scroll view, the sheet tabs and the status bar. It reads
// the document's workbook and calculation; it owns no workbook state.
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculation/FormulaPattern.h"
#include "commands/CommandRegistry.h"
#include "document/RecordJob.h"
#include "document/RefreshView.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "shell/WorkspaceLayout.h"
#include "shell/ui/WindowCommandStates.h"

class QCheckBox;
class QKeyEvent;
class QContextMenuEvent;
class QMenu;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QAction;
class QMenuBar;
class QMessageBox;
class QProgressDialog;
class QScrollArea;
class QToolButton;
class QWidget;

namespace tarnell {

class CellEditorPickTarget;
class CellTextEditor;
class FileDestinationSheet;
class FormulaPointing;
class FormulaPickTarget;
class LineEditPickTarget;
class FunctionCompletionList;
class ReferencePickController;
class SegmentedControl;
class SelectionStatusLine;
class SheetSizing;
class GridView;
class StyleToolbar;
class TarnellWindow;
class WindowClipboard;
class WindowCommandHandlers;
class WindowPanels;
class WindowWorkspace;
class WorkbookScrollView;

class SheetWindowController final : public DocumentWindow {
 public:
  explicit SheetWindowController(TarnellDocument& document);
  ~SheetWindowController() override;
  SheetWindowController(const SheetWindowController&) = delete;
  SheetWindowController& operator=(const SheetWindowController&) = delete;

  // What the document asks of its windows.
  void showWindow() override;
  void refreshWindowChrome() override;
  void refreshContent() override;
  void closeWindow() override;
  bool commitUnfinishedEntry() override;
  // The open in-cell edit, else the formula-bar draft with its cell; none while this window
  // commits its own entry.
  std::optional<UnfinishedEntry> unfinishedEntry() const override;
  // The in-cell editor's text, then the formula bar's, each where it differs from its cell:
  // kept with the workbook's recovery copy.
  std::vector<RecoveryCellDraft> pendingCellDrafts() const override;
  // Whether this window may start a draft of a cell of its sheet: false, after the alert,
  // while another window of the workbook edits that cell.
  bool canDraftCell(Address cell);
  // The status line, its tool tip, the Refresh button and the Save item follow the document.
  void updateDocumentStatus() override;
  // The Save command: open entries are committed, then the document saves to its file, or, when
  // it has none, asks for one with Save As.
  void saveDocument();
  // Save As and Export Excel: the destination sheet, then the save.
  void saveDocumentAs();
  void exportExcel();
  // File > Duplicate: an untitled copy of the workbook in a window of its own.
  void duplicateDocument();

  // The destination sheet on this window. The completion is called exactly once: when a sheet
  // is already shown or the window is gone, at once with nothing.
  void presentDestinationSheet(const std::string& title, const std::string& extension,
                               const std::optional<std::string>& defaultName, DestinationCompletion completion) override;
  // The sheet's end: a folder chosen through the sheet that holds the file goes to the document.
  void finishDestinationSheet(FileDestinationSheet* sheet, const std::optional<std::filesystem::path>& url,
                              const DestinationCompletion& completion);
  bool presentCloseQuestion(const std::string& message, const std::string& informative,
                            std::function<void(CloseAnswer)> answer) override;
  void dismissForClose() override;
  bool presentRefreshQuestion(const std::string& informative, std::function<void(RefreshChoice)> answer) override;
  void showRefreshFailure(const std::string& message) override;
  void captureViewForRefresh() override;
  void restoreViewAfterRefresh() override;
  QPointer<FileDestinationSheet> destinationSheet;
  QPointer<QMessageBox> closeQuestion;
  // A sheet is shown over the window or one of its panels (the window's destination sheet, the
  // preview's Save PDF, the close question): a second one waits until it has gone.
  bool sheetShown() const;
  // The home folder the destination sheet starts from; empty: the person's own.
  std::filesystem::path destinationHome;

  TarnellWindow* window() const { return window_.get(); }
  QMenuBar* menuBar() const { return menuBar_; }
  const Sheet* currentSheet() const;
  // The value the sheet shows at a place: the last calculation's, a constant's own value, or
  // "Calculating…" while a formula waits for the engine.
  Value displayedValue(std::int64_t row, std::int64_t col, const Cell& cell) const;
  // Each coordinate kept inside the current sheet.
  std::pair<std::int64_t, std::int64_t> clampToCurrentSheet(std::int64_t row, std::int64_t col) const;
  // The calculation started with the window has finished and the sheet has been painted since.
  bool hasShownCalculation() const;

  // Workspace commands (command bar, ribbon tabs, View panel).
  void selectRibbon(int tab);
  void toggleRibbon();
  void toggleWorkspaceBar(std::optional<int> tag);
  void toggleFocus();
  void toggleFullScreen();
  void restoreWorkspace();
  // Shows and hides bands, panels and buttons from the workspace; remembers the layout when asked.
  void applyWorkspaceLayout(bool store);

  void applyTheme();
  // The theme pop-up's choice; an index outside 0 to 3 changes nothing.
  void changeTheme(int index);

  // The title bar's close button, Ctrl+W: closes this window, or the document with its last.
  void requestWindowClose();
  // The answer of the document's close confirmation.
  void documentShouldClose(bool shouldClose);
  // The visible part of the sheet moved.
  void scrolled();
  void fullScreenChanged();
  // Shows a sheet of the workbook (a tab was clicked).
  void showSheet(const std::string& sheetID);

  // Commands by identifier, as the menu, toolbar buttons and keys send them, through the
  // command registry: a command is answered when it runs here (a run function, or a handler
  // of this window) and its rule enables it; one not built yet is disabled.
  // A command without answers whose dialog is registered (commands/ui/CommandDialogs) shows it
  // first and runs on its answers; a cancel changes nothing.
  bool answers(const std::string& action) const;
  void perform(const std::string& action, int tag = 0);
  // Runs a registered command on answers given (a toolbar's value, a test), without its dialog.
  void perform(const std::string& action, const nlohmann::json& args, int tag = 0);
  // What the registry's rules and runs read: the workbook, the shown sheet, every selected
  // area, the grid's displayed rows and columns, the shown values and the window's state.
  CommandContext commandContext(int tag = 0) const;
  CommandState commandState(const std::string& action, int tag) const;
  CommandState commandState(const std::string& action, const CommandContext& context) const;
  // Every menu item and command button takes its enabled, checked and title state from its
  // command's rule (also as each menu opens).
  void refreshCommandStates();
  // The window's buttons that run a command, with the command they run.
  using CommandButton = WindowCommandStates::Button;
  const std::vector<CommandButton>& commandButtons() const;
  // The window's selection, each corner kept inside the current sheet; the active cell is
  // its anchor (or the cell Select All kept, `Selection::active`).
  void setSelection(Selection next);
  // The address and formula fields, the bold button and the two pop-ups follow the active cell.
  void refreshSelectionControls();
  // The toolbar's Undo and Redo; the document's history. The document's window chrome
  // follows every change of the history.
  void undoAction();
  void redoAction();
  // A SUM of the numbers directly above the active cell, else directly to its left.
  void autoSum();
  // Bold, number format and fill of the selected cells (the pop-ups' indexes pick the preset).
  void toggleBold();
  void formatChanged(int index);
  void fillChanged(int index);
  // Freeze First Row, and any frozen-pane request (rows and columns from the top left).
  void toggleFreeze();
  void checkFreeze(std::int64_t rows, std::int64_t columns);
  // Long work on a copy of the workbook in the background, committed as one step named
  // `title` when it ends (a progress panel with Cancel shows after 0.15 seconds).
  void runRecordJob(const std::string& title, std::function<void(const Workbook&)> completion, RecordWork work,
                    ChangedCellsOf changedCells = {});
  // A data tool's job in the same frame: its result is previewed and committed only on Apply.
  void runDataToolJob(const std::string& title, std::function<void(const Workbook&)> completion, PreviewedWork work);
  // A read in the same frame (a dialog's values): its answer goes to `completion` when current.
  void runRecordRead(const std::string& title, std::string changedMessage, std::function<void(const nlohmann::json&)> completion,
                     RecordRead work);
  RecordJobRunner dataJob;
  // Stores typed text as the active cell's input, after the entry checks; false when refused.
  bool commitCellInput(const std::string& text);
  // Stores typed text into a cell of a sheet (the window's own when none) as one undoable
  // "Edit Cell"; `runs` are the in-cell editor's character styles when it changed them. False
  // when something refused it (the refusal has been shown) or the cell does not hold the text
  // afterwards.
  bool commitCellInput(const std::string& text, Address cell, const std::optional<std::vector<RichRun>>& runs,
                       const std::optional<std::string>& sheetID);

  // The formula-bar draft: text typed into the formula field and not yet stored, for the cell
  // and sheet that were active when typing began. A draft exists exactly while `formulaDraft`
  // is set.
  std::optional<std::string> formulaDraft;
  std::optional<Address> formulaDraftAddress;
  std::optional<std::string> formulaDraftSheetID;
  std::optional<Utf16Span> formulaDraftCaret;
  // Writes the draft into its cell; true when there was none or it was stored. A refusal keeps
  // the draft and its text in the field, with the focus there.
  bool commitFormulaDraft();
  // Drops the draft: the field shows the active cell's stored input again.
  void cancelFormulaDraft();
  // The address field's text: goes to a cell, range or defined name, or shows why not.
  void goToAddress(const std::string& text);
  // A recovered copy's unfinished entries, reopened in their cells (the first in this window).
  void restoreRecoveredDrafts();
  void reopenRecoveredDraft(const std::string& draftSheetID, Address cell, const RecoveryCellDraft& draft);
  // Shows the sheet and selects the area, scrolled into view.
  void revealArea(const std::string& shownSheet, const Selection& area);
  // The open panel of a command, if any.
  QWidget* openPanel(const std::string& action) const;
  // Delete on the grid: the selected cells' contents, as one "Clear Contents".
  void clearSelectedContents();
  // Visible Cells Only: the selection leaves out hidden and filtered cells until it moves.
  void selectVisibleCells();
  // New View of Workbook: another window on this document showing the same sheet and active
  // cell; null when refused (16 windows already) or an open edit could not be finished.
  SheetWindowController* newDocumentView();

  // Commands the grid's mouse, header edges and context menu reach; the status bar's summary;
  // recalculation (SheetWindowGridCommands.cpp).
  void fitSelectedColumn();
  void fitSelectedRowHeights();
  void updateSelectionSummary();
  void recalculateWorkbook();
  void cancelCalculation();
  void toggleShowFormulas();
  void selectAllCells();
  void showCellContextMenu(QContextMenuEvent* event);
  // Complete Formula and Relative / Absolute References are enabled while a formula editor is
  // open; Show Formulas carries a check mark while formulas show. Runs with every selection
  // refresh; opening or closing a formula editor calls it too.
  void refreshFormulaMenuItems();
  // Complete Formula: the function names for the word before the editor's caret.
  void showCompletions(FormulaPickTarget& editor);
  // The open formula editor (the in-cell editor or the formula field while a formula is typed),
  // or null: picking, "$" cycling and completion write into it.
  std::function<FormulaPickTarget*()> activeFormulaEditor;
  std::unique_ptr<ReferencePickController> referencePicking;
  FunctionCompletionList* completionList = nullptr;
  QPointer<QMenu> contextMenu;  // the cell context menu last shown

  TarnellDocument& sheetDocument;
  std::string sheetID;
  Address activeCell;
  Selection selection;
  GridView* grid = nullptr;
  WorkbookScrollView* scrollView = nullptr;
  bool cursorUpdateScheduled = false;
  int cursorRefreshCount = 0;  // deferred cursor refreshes run
  QLineEdit* formulaField = nullptr;
  QLineEdit* addressField = nullptr;
  QLabel* titleLabel = nullptr;
  QLabel* stateLabel = nullptr;
  QLabel* stateInfoSign = nullptr;  // the drawn circled "i" that ends a status line with a tip
  QLabel* statusLabel = nullptr;
  QLabel* summaryLabel = nullptr;
  QWidget* tabStrip = nullptr;
  QHBoxLayout* tabStack = nullptr;
  std::vector<QToolButton*> tabButtons;  // each keeps its sheet's id as a property
  QComboBox* formatPopup = nullptr;
  QComboBox* fillPopup = nullptr;
  QLineEdit* searchField = nullptr;
  QComboBox* themePopup = nullptr;
  QToolButton* freezeButton = nullptr;
  QToolButton* boldButton = nullptr;
  QToolButton* refreshButton = nullptr;
  QToolButton* undoButton = nullptr;
  QToolButton* redoButton = nullptr;
  QToolButton* autoSumButton = nullptr;
  StyleToolbar* styleToolbar = nullptr;  // the Home panel's font, alignment, colour and wrap controls
  WorkspaceState workspace;
  QWidget* commandBand = nullptr;
  QWidget* ribbonBand = nullptr;
  QWidget* formulaBand = nullptr;
  QWidget* tabsBand = nullptr;
  QWidget* statusBand = nullptr;
  std::vector<QWidget*> ribbonPanels;
  SegmentedControl* ribbonTabs = nullptr;
  QToolButton* collapseRibbon = nullptr;
  QToolButton* focusExit = nullptr;
  std::vector<QCheckBox*> visibilityButtons;
  bool closingRequest = false;

 private:
  friend class WindowWorkspace;
  void buildBands();
  QWidget* buildCommandBand();
  QWidget* buildRibbonBand();
  QWidget* buildFormulaBand();
  QWidget* buildTabsBand();
  QWidget* buildStatusBand();
  void rebuildTabs();
  void placeFocusExit();
  void reloadGeometry();
  // Shows the sheet from its top-left corner with nothing selected.
  void enterSheet(const std::string& id);
  // Finishes the cell and formula-bar edits before a command; false when one refuses.
  bool finishEditsForCommand();
  // The entry this window holds, committing or not.
  std::optional<UnfinishedEntry> heldEntry() const;
  // Whether another window of the workbook holds an entry of this cell of the shown sheet.
  bool otherViewDrafts(Address cell) const;
  // The style controls show the style at the start of the open editor's selected characters.
  void showEditorSelectionStyle();
  bool committingEntry_ = false;  // set while this window commits its own entry
  void connectGridCommands();
  // Typing into cells and the formula bar (SheetWindowEditing.cpp).
  void connectEditing();
  bool beginFormulaDraft();
  // A sheet tab clicked while a formula is typed: the formula moves into (or stays in) the
  // formula bar and the other sheet shows, so its cells can be pointed at. False when no
  // formula is typed and the switch is the ordinary one.
  bool switchSheetDuringFormulaEdit(const std::string& id);
  void formulaFieldEdited();
  bool formulaFieldKey(QKeyEvent* event);
  bool cellEditorKey(QKeyEvent* event);
  // The completion list's keys (Up, Down, Return, Tab, Escape) while it shows.
  bool takeCompletionKey(QKeyEvent* event);
  void cellEditorChanged();
  void offerCompletions(FormulaPickTarget& editor);
  FormulaPickTarget* currentFormulaEditor();
  void disconnectGridCommands();
  // Runs a registered command on the window's context: open edits are finished, the
  // proposal goes to the document's commit, a refusal is shown. A dialog that needs a read is
  // asked after it, with `readAnswer`; a proposal made by a record job is committed when it ends.
  void prepareDataJob();
  void showDataJobProgressLater();
  void runRegisteredCommand(const std::string& action, int tag, const std::optional<nlohmann::json>& args,
                            const std::optional<nlohmann::json>& readAnswer = std::nullopt);
  // The handlers of the commands only the window performs.
  void installCommandHandlers();
  // A pop-up menu command: its items below the button that sent it, else at the pointer.
  void showPopUpMenu(const std::string& action, const std::vector<PopUpMenuItem>& items);
  // The row filter field's text filters the shown rows (a view state; nothing is committed).
  void filterRows();
  void focusRowFilter();
  // Empties the field and shows every row again (a change of sheet, navigation).
  void dropRowFilter();
  // The button runs the command and follows its rule.
  void addCommandButton(QToolButton* button, const std::string& action, int tag = 0);

  void buildMenuBar();
  // Undo and Redo (menu items and buttons) name the steps and are enabled when there is one.
  void refreshUndoItems();
  // Shows the refusal of a command; the workbook is unchanged.
  void refuse(const std::string& message);
  // The selected cells of every area (what a filter or visible-cells-only hides left out), or
  // none after showing the over-limit alert.
  std::optional<std::vector<Address>> selectedAddressesOrAlert();

  std::unique_ptr<TarnellWindow> window_;
  QMenuBar* menuBar_ = nullptr;
  std::unique_ptr<WindowCommandStates> states_;  // menu items' and buttons' states
  std::unique_ptr<WindowCommandHandlers> handlers_;
  std::unique_ptr<WindowWorkspace> workspace_;
  std::unique_ptr<WindowPanels> panels_;
  std::optional<RefreshedViewState> refreshedView_;  // what the window showed before a Refresh  // the commands' panels open beside this window
  std::unique_ptr<SheetSizing> sizing_;             // column widths and row heights
  std::unique_ptr<SelectionStatusLine> statusLine_;  // the status bar's line and summary
  QProgressDialog* progressPanel_ = nullptr;
  std::uint64_t calculatedPaintCount_ = 0;  // grid paints when the calculation was last shown
  bool calculationShown_ = false;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<LineEditPickTarget> formulaFieldTarget_;
  std::unique_ptr<FormulaPointing> pointing_;  // the arrow keys while a formula is typed
  QObject* fieldWatcher_ = nullptr;
  bool editorShowedFormula_ = false;  // the in-cell editor held a formula at its last change
  std::unique_ptr<WindowClipboard> clipboard_;  // copy, cut and paste of cells; goes first
};

}  // namespace tarnell
