/*
 * Runs one workbook window: it builds the frame, the grid and the bands, and connects them to a
 * document through callbacks that capture the controller. The shown state is sheetID, selection
 * and activeCell. A selection made in the grid comes in through setSelection, which clamps it,
 * stores it and refreshes the address field, formula bar and style controls. Document changes come
 * back through refreshContent, which redraws the chrome, then the geometry, then the grid. Sheet
 * switches, undo, filtering and freezing first settle any unfinished entry and stop if it cannot
 * be finished. Long data work goes through dataJob, with a progress dialog that appears only after
 * a delay.
 */
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/WindowPanels.h"
#include "data-tools/ui/WindowClipboard.h"

#include <limits>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QDateTime>
#include <QFontDatabase>
#include <QLocale>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QMenuBar>
#include <QProgressDialog>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "commands/WindowCommands.h"
#include "document/CommandCommit.h"
#include "shell/ui/WindowCommandHandlers.h"
#include "shell/ui/WindowWorkspace.h"
#include "shell/ui/FormulaPointing.h"
#include "shell/ui/SelectionStatusLine.h"
#include "shell/ui/SheetTab.h"
#include "shell/ui/SheetSizing.h"
#include "editing/ui/CellEditorPickTarget.h"
#include "editing/ui/FunctionCompletionList.h"
#include "editing/ui/LineEditPickTarget.h"
#include "grid/ui/ReferencePickController.h"
#include "platform/Alerts.h"
#include "calculation/LocalEvaluation.h"
#include "model/Queries.h"
#include "model/SheetHelpers.h"
#include "formatting/CellValueText.h"
#include "editing/TypedEntry.h"
#include "shell/Startup.h"
#include "shell/ui/AppDelegate.h"
#include "commands/ui/MainMenuBar.h"
#include "data-tools/ui/DataWorkflowPanel.h"
#include "shell/ui/SegmentedControl.h"
#include "grid/ui/GridView.h"
#include "formatting/ui/StyleToolbar.h"
#include "shell/ui/TarnellWindow.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"
#include "grid/ui/WorkbookScrollView.h"
#include "document/DocumentStatus.h"
#include "document/FileDestination.h"
#include "document/ui/FileDestinationSheet.h"
#include "platform/qt/FontRegistration.h"

namespace tarnell {

namespace {
constexpr int kWindowWidth = 1260;
constexpr int kWindowHeight = 780;
// Two windows at this width take 1,400 pixels, so a 1,600-pixel screen holds them side by side
// with 200 to spare.
constexpr int kWindowMinimumWidth = 700;
constexpr int kWindowMinimumHeight = 520;
// Scrolling bursts refresh the grid's cursor at most this often.
constexpr int kCursorRefreshMilliseconds = 30;
// The property by which a sheet tab keeps its sheet's id.
constexpr const char* kTabSheetProperty = "tabSheetID";


}  // namespace

// The order of construction matters. The grid needs the scroll view as its parent, the command
// handlers must exist before commands are registered, and the bands must stand before
// refreshWindowChrome, which writes to the title, tabs and selection controls without null checks.
// The panels get hooks that look up the window and document when called, not while they are being
// built.
SheetWindowController::SheetWindowController(TarnellDocument& document)
    : sheetDocument(document), alive_(std::make_shared<bool>(true)) {
  workspace.layout = loadWorkspaceLayout(standardUserDefaults());
  sheetID = firstVisibleSheetID(document.book());

  window_ = std::make_unique<TarnellWindow>();
  window_->resize(kWindowWidth, kWindowHeight);
  // Narrow enough for two windows side by side on a 1,600-pixel screen: the ribbon's panels
  // fold what does not fit (FoldingRow), and no band asks for more.
  window_->setMinimumSize(kWindowMinimumWidth, kWindowMinimumHeight);
  window_->setWindowTitle(QStringLiteral("Tarnell Ledger"));
  window_->setAutoFillBackground(true);
  const std::weak_ptr<bool> alive = alive_;
  // The weak pointer lets a late callback notice that the controller has gone: lock() fails once
  // alive_ is destroyed.
  window_->requestClose = [this, alive] {
    if (alive.lock()) requestWindowClose();
  };
  window_->onResize = [this] { placeFocusExit(); };
  window_->onFullScreenChange = [this] { fullScreenChanged(); };
  // A sheet coming or going changes which commands may open one: asked once it has settled.
  window_->onBlockingChange = [this, alive] {
    // A zero delay puts the refresh off until control returns to the event loop. The check reads
    // the flag as well as the pointer, because the destructor sets the flag to false while alive_
    // itself still exists.
    QTimer::singleShot(0, window_.get(), [this, alive] {
      if (const std::shared_ptr<bool> living = alive.lock(); living && *living) refreshCommandStates();
    });
  };

  scrollView = new WorkbookScrollView;
  GridView::Source source;
  source.sheet = [this] { return currentSheet(); };
  source.value = [this](std::int64_t row, std::int64_t col, const Cell& cell) { return displayedValue(row, col, cell); };
  source.renderGeneration = [this] { return sheetDocument.renderGeneration; };
  source.date1904 = [this] { return workbookUsesDate1904(sheetDocument.book()); };
  // A pair of zeros means that no calculated extent is known: there is no engine, it has nothing
  // prepared, or the prepared result has no entry for this sheet.
  source.calculatedBounds = [this](const std::string& id) -> std::pair<std::int64_t, std::int64_t> {
    if (!sheetDocument.hasEngine() || !sheetDocument.engine().prepared()) return {0, 0};
    const auto& bounds = sheetDocument.engine().prepared()->bounds;
    const auto found = bounds.find(id);
    return found == bounds.end() ? std::pair<std::int64_t, std::int64_t>{0, 0}
                                 : std::pair<std::int64_t, std::int64_t>{found->second.rows, found->second.cols};
  };
  source.book = [this]() -> const Workbook* { return &sheetDocument.book(); };
  // Reads a cell of a sheet named by id, not just the shown one. Without an engine it falls back
  // to the typed input, and an id that is no longer in the book gives a blank value.
  source.sheetValue = [this](const std::string& id, Address at) {
    if (sheetDocument.hasEngine()) return sheetDocument.engine().cellValue(id, at);
    const std::optional<std::size_t> index = sheetIndexWithID(sheetDocument.book().sheets, id);
    return index ? literalInputValue(sheetDocument.book().sheets[*index].cellAt(at.row, at.col).input) : Value::blank();
  };
  // The source is moved into the grid, so its callbacks have to be complete before this line.
  grid = new GridView(scrollView, std::move(source));
  // The grid holds the selection the person makes; the window's commands read the same value.
  grid->onSelectionChanged = [this] { setSelection(grid->selection); };
  scrollView->setDocumentView(grid);
  scrollView->onScrolled = [this] { scrolled(); };

  // The theme center lies below the windows: it reaches their bands through this hook.
  ThemeCenter::shared().applyToWorkbookWindows = [] {
    // The hook captures no window, so each new controller replaces it with an equal one and it
    // keeps working after any single window closes. The cast passes over document windows that are
    // not sheet windows.
    for (const auto& document : TarnellDocumentController::shared().documents()) {
      for (DocumentWindow* window : document->windowControllers()) {
        if (auto* controller = dynamic_cast<SheetWindowController*>(window)) controller->applyTheme();
      }
    }
  };
  handlers_ = std::make_unique<WindowCommandHandlers>();
  states_ = std::make_unique<WindowCommandStates>(
      [this] { return commandContext(); },
      [this](const std::string& action, const CommandContext& context) { return commandState(action, context); });
  workspace_ = std::make_unique<WindowWorkspace>(*this);
  panels_ = std::make_unique<WindowPanels>(WindowPanels::Window{
      [this]() -> QWidget* { return window_.get(); },
      [this]() -> TarnellDocument& { return sheetDocument; },
      [this] { return commandContext(); },
      [this](const std::string& id, const nlohmann::json& args) { perform(id, args); },
      [this](const std::string& shownSheet, const Selection& area) { revealArea(shownSheet, area); },
      [this] { return statusLabel->text().toStdString(); }});
  installCommandHandlers();
  buildBands();
  connectGridCommands();
  connectEditing();
  refreshWindowChrome();
  reloadGeometry();
  scrollView->scrollToOrigin(ScrollPoint{0, 0});
  grid->setFocus();
  applyTheme();

  // Copy, Cut and Paste of cells go through the window's clipboard: a large copy is prepared in
  // the background, a paste waits for it, and Escape stops it.
  clipboard_ = std::make_unique<WindowClipboard>(WindowClipboard::Host{
      [this]() -> QWidget* { return window_.get(); },
      [this]() -> TarnellDocument& { return sheetDocument; },
      [this] { return commandContext(); },
      [this] { return commitUnfinishedEntry(); },
      [this] { return (grid && grid->editor() != nullptr) || formulaDraft.has_value(); },
      [this](const std::string& id, const nlohmann::json& args) { perform(id, args); },
      [this] {
        // Answers true only when this call stopped a job. With no job, or one already told to
        // stop, it answers false, so a second call does not claim to have done anything.
        if (!dataJob.current() || dataJob.current()->token->isStopped()) return false;
        dataJob.current()->token->stop();
        return true;
      },
      statusLabel});
  // Each handler takes its own copy of the command, since the lambda outlives the loop variable,
  // and drops the index and text that handlers receive.
  for (auto& [id, run] : clipboard_->commands()) handlers_->set(id, [run = run](int, const std::string&) { run(); });
  // Escape goes to the clipboard first and leaves focus mode only if the clipboard had no use for
  // it, so one key press never does both.
  grid->onEscape = [this] {
    if (clipboard_->escape()) return;
    if (workspace.focusMode) toggleFocus();
  };
}

// Callbacks are cut here, before the members are destroyed, because widgets can still send resize,
// scroll or text signals while they are torn down, and those would reach a half-destroyed
// controller. A new hook that captures this needs a matching reset here or an alive_ check of its
// own.
SheetWindowController::~SheetWindowController() {
  *alive_ = false;
  if (window_) {
    window_->requestClose = nullptr;
    window_->onResize = nullptr;
    window_->onFullScreenChange = nullptr;
    window_->onBlockingChange = nullptr;
    scrollView->onScrolled = nullptr;
    grid->onEscape = nullptr;
    disconnectGridCommands();
    // The editor and the fields may still signal while the window's widgets go.
    grid->editing = GridView::EditingHooks{};
    grid->editorDelegate.colorFormulaText = nullptr;
    if (formulaField) QObject::disconnect(formulaField, nullptr, window_.get(), nullptr);
    if (addressField) QObject::disconnect(addressField, nullptr, window_.get(), nullptr);
    // An event filter is not a signal connection, so the disconnect calls above leave it in place
    // and it has to be removed separately.
    if (formulaField && fieldWatcher_) formulaField->removeEventFilter(fieldWatcher_);
  }
}

// Falls back to the first sheet when sheetID names none, and returns null only for a book without
// sheets. The pointer leads into the document's own list, so fetch it again after an edit instead
// of keeping it.
const Sheet* SheetWindowController::currentSheet() const {
  const Workbook& book = sheetDocument.book();
  for (const Sheet& sheet : book.sheets) {
    if (sheet.id == sheetID) return &sheet;
  }
  return book.sheets.empty() ? nullptr : &book.sheets.front();
}

// Picks the value to paint in a fixed order: the engine's settled value, then the literal for
// input that is no formula, then the calculating text while the engine is pending, then the result
// stored with the cell, and last blank. For example, =A1+1 with no engine and a stored result of 5
// shows 5, while the input 12 is read as a literal.
Value SheetWindowController::displayedValue(std::int64_t row, std::int64_t col, const Cell& cell) const {
  const Sheet* sheet = currentSheet();
  if (!sheet) return Value::blank();
  if (sheetDocument.hasEngine()) {
    FormulaEngine& engine = sheetDocument.engine();
    if (std::optional<Value> settled = storedCellValue(engine, sheetDocument.book(), sheet->id, row, col, cell)) {
      return *settled;
    }
  }
  // The empty test has to come first, since front() on an empty string is undefined.
  const bool formula = !cell.input.empty() && cell.input.front() == '=';
  if (!formula) return literalInputValue(cell.input);
  if (sheetDocument.hasEngine() && sheetDocument.engine().nativePending()) return Value::text(kCalculatingText);
  if (const std::optional<Value> stored = typedStoredResult(cell)) return *stored;
  return Value::blank();
}

std::pair<std::int64_t, std::int64_t> SheetWindowController::clampToCurrentSheet(std::int64_t row,
                                                                                 std::int64_t col) const {
  const Sheet* sheet = currentSheet();
  if (!sheet) return {0, 0};
  return clampToSheet(*sheet, row, col);
}

// True once the grid has painted after the latest refreshContent and no calculation is pending. If
// that refresh noted a count of 7, the answer turns true when the count reaches 8.
bool SheetWindowController::hasShownCalculation() const {
  if (sheetDocument.hasEngine() && sheetDocument.engine().nativePending()) return false;
  return grid->paintCount() > calculatedPaintCount_;
}

void SheetWindowController::showWindow() {
  window_->show();
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {  // nothing to raise there
    window_->raise();
    window_->activateWindow();
  }
  placeFocusExit();
  restoreRecoveredDrafts();
}

// Brings title, tabs, freeze button, undo items, status and selection in line with the document.
// It is also the way to put a control back after a refused command, because it reads the state
// again from the book.
void SheetWindowController::refreshWindowChrome() {
  // The shown sheet stays while it exists and is not hidden; otherwise the first visible sheet
  // (or the first of all) is shown from A1, also when it is the same sheet again.
  const Workbook& book = sheetDocument.book();
  const auto shown = std::find_if(book.sheets.begin(), book.sheets.end(),
                                  [&](const Sheet& sheet) { return sheet.id == sheetID; });
  const bool switched = shown == book.sheets.end() || shown->hidden.value_or(false);
  if (switched) {
    sheetID = firstVisibleSheetID(book);
    selection = Selection{};
    activeCell = Address{};
    // The row search belonged to the sheet that is gone, and its row choice would hide the wrong
    // rows in the next one.
    dropRowFilter();
  }
  const QString name = sheetDocument.example ? QStringLiteral("Monthly budget \u00B7 Example")
                                             : QString::fromStdString(sheetDocument.displayName());
  titleLabel->setText(name);
  window_->setWindowTitle(QString::fromStdString(windowTitleForDocumentDisplayName(name.toStdString())));
  window_->setDocumentEdited(sheetDocument.isEdited());
  rebuildTabs();
  if (const Sheet* sheet = currentSheet()) {
    freezeButton->setChecked(effectiveFrozenRows(*sheet) > 0 || effectiveFrozenColumns(*sheet) > 0);
  }
  refreshUndoItems();
  updateDocumentStatus();
  // Setting the same selection again is not idle: the sheet may have become smaller, so the block
  // is clamped anew, and the address field and formula bar are refilled from the changed cells.
  setSelection(selection);
  if (switched && scrollView) scrollView->scrollToOrigin(ScrollPoint{0, 0});
}

// Returns false when the entry could not be finished. The focus is then left alone, so that the
// person can go on correcting what was typed.
bool SheetWindowController::commitUnfinishedEntry() {
  if (!finishEditsForCommand()) return false;
  grid->setFocus();
  refreshSelectionControls();
  return true;
}

// Both the grid and the controller's own code come through here, so activeCell always follows from
// the clamped selection. Writing the block back to the grid only when it differs avoids a needless
// repaint when the grid itself reported the change.
void SheetWindowController::setSelection(Selection next) {
  if (const Sheet* sheet = currentSheet()) {
    const auto [anchorRow, anchorCol] = clampToSheet(*sheet, next.anchor.row, next.anchor.col);
    const auto [headRow, headCol] = clampToSheet(*sheet, next.head.row, next.head.col);
    // The block is rebuilt as a single cell at the anchor and then stretched. An anchor at 5,2
    // with a head at 9,4 starts as 5,2 to 5,2, and extendTo then carries the head to 9,4.
    Selection clamped{Address{anchorRow, anchorCol}, Address{anchorRow, anchorCol}, next.keptActive};
    clamped.extendTo(Address{headRow, headCol});  // a kept active cell stays while inside the block
    next = clamped;
  }
  selection = next;
  activeCell = next.active();
  if (grid && grid->selection != next) {
    grid->selection = next;
    grid->update();
  }
  refreshSelectionControls();
}

// Reads the active cell again and passes it to the controls around the grid. It changes neither
// the selection nor the document, so it can be called whenever an edit has ended. With no sheet it
// leaves the controls as they are.
void SheetWindowController::refreshSelectionControls() {
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  const std::string range =
      normalizedRangeText(selection.anchor.row, selection.anchor.col, selection.head.row, selection.head.col);
  addressField->setText(QString::fromStdString(range));
  const Cell cell = sheet->cellAt(activeCell.row, activeCell.col);
  const CellStyle& style = cell.style();
  // Screen readers get the text of the whole range, a colon, and then the active cell's value as
  // formatted, not its raw input.
  grid->setAccessibleDescription(QString::fromStdString(
      range + ": " + formattedText(displayedValue(activeCell.row, activeCell.col, cell), style, workbookUsesDate1904(sheetDocument.book()))));
  // A protected sheet keeps the formulas of cells marked hidden out of the formula bar.
  bool protectedSheet = false;
  if (sheet->protection) {
    const auto found = sheet->protection->attributes.find("sheet");
    if (found != sheet->protection->attributes.end()) {
      // The attribute is kept as text, so 1, true and TRUE all count as protected, while 0, other
      // words or a missing attribute do not.
      const QString value = QString::fromStdString(found->second).toLower();
      protectedSheet = value == QStringLiteral("1") || value == QStringLiteral("true");
    }
  }
  // Both conditions are needed: a cell marked hidden still shows its formula while the sheet is
  // unprotected.
  const bool hidden = protectedSheet && style.hiddenFormula.value_or(false);
  // A draft keeps what was typed; the open in-cell editor shows its own text there.
  if (!formulaDraft && !grid->editor()) formulaField->setText(hidden ? QString() : QString::fromStdString(entryEditText(cell, workbookUsesDate1904(sheetDocument.book()))));
  boldButton->setChecked(style.bold);
  styleToolbar->showStyle(style);
  formatPopup->setCurrentIndex(formatPresetIndex(style.format));
  fillPopup->setCurrentIndex(fillPresetIndex(style.fill));
  updateSelectionSummary();
  refreshFormulaMenuItems();
  if (panels_) panels_->selectionChanged();
}

// The paint count is noted before update() asks for a repaint. update() only schedules the
// painting, so the next paint raises the count above the noted value, which is what
// hasShownCalculation waits for.
void SheetWindowController::refreshContent() {
  refreshWindowChrome();  // the status bar's summary shows the calculation state and warning
  reloadGeometry();
  calculatedPaintCount_ = grid->paintCount();
  grid->update();
  if (panels_) panels_->contentChanged();
}

// close() delivers the close event before it returns, so the flag has to be set first.
void SheetWindowController::closeWindow() {
  window_->allowsClosing = true;
  window_->close();
}

// Shows one tab for each sheet that is not hidden, in book order. The existing buttons are kept if
// possible, and otherwise the whole row is built again.
void SheetWindowController::rebuildTabs() {
  const InterfacePalette& palette = ThemeCenter::shared().palette();
  const CommandContext context = commandContext();
  const auto answersHere = [&](const std::string& action) { return commandState(action, context).enabled; };
  std::vector<const Sheet*> shown;
  for (const Sheet& sheet : sheetDocument.book().sheets)
    if (!sheet.hidden.value_or(false)) shown.push_back(&sheet);
  // After most edits the same sheets show under the same names: the buttons stay, and only
  // which is current and which of their menu commands answer is set again.
  bool sameSheets = shown.size() == tabButtons.size();
  for (std::size_t i = 0; sameSheets && i < shown.size(); ++i)
    sameSheets = tabButtons[i]->property(kTabSheetProperty).toString().toStdString() == shown[i]->id &&
                 tabButtons[i]->text() == QString::fromStdString(shown[i]->name);
  if (sameSheets) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      QToolButton* button = tabButtons[i];
      const bool current = shown[i]->id == sheetID;
      button->setChecked(current);
      setTextColor(button, toQColor(current ? palette.accent : palette.muted));
      for (QAction* item : button->actions())
        item->setEnabled(answersHere(item->property(kMenuActionProperty).toString().toStdString()));
    }
    return;
  }
  for (QToolButton* button : tabButtons) delete button;
  tabButtons.clear();
  int position = 0;
  for (const Sheet* sheet : shown) {
    auto* button = new SheetTab;
    button->setText(QString::fromStdString(sheet->name));
    button->setProperty(kTabSheetProperty, QString::fromStdString(sheet->id));
    button->setCheckable(true);
    button->setAutoRaise(true);
    // Without a focus of its own, a tab leaves the keyboard with the open editor or formula bar
    // when it is clicked, so a formula being typed can go on across sheets.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(interfaceFont(12, QFont::Medium));
    const bool current = sheet->id == sheetID;
    button->setChecked(current);
    setTextColor(button, toQColor(current ? palette.accent : palette.muted));
    // The handlers below keep a copy of the id, because the sheet pointer may be stale by the time
    // the tab is clicked.
    const std::string id = sheet->id;
    QObject::connect(button, &QToolButton::clicked, window_.get(), [this, id] { showSheet(id); });
    // The tab's context menu reaches the sheet commands by their action names.
    button->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [title, action] : {std::pair{"Rename Sheet\u2026", "renameSheet:"}, std::pair{"Duplicate Sheet", "duplicateSheet:"},
                                        std::pair{"Delete Current Sheet\u2026", "deleteSheet:"}}) {
      auto* item = new QAction(QString::fromUtf8(title), button);
      item->setProperty(kMenuActionProperty, QString::fromLatin1(action));
      item->setEnabled(answersHere(action));
      const std::string name = action;
      // The command acts on the shown sheet: the tab's own sheet shows first, so that a tab's
      // Rename or Delete never reaches another sheet.
      QObject::connect(item, &QAction::triggered, window_.get(), [this, id, name] {
        if (id != sheetID) showSheet(id);
        perform(name);
      });
      button->addAction(item);
      // A double click on the tab is its Rename Sheet….
      if (name == "renameSheet:") button->doubleClicked = [item] { item->trigger(); };
    }
    // Tabs take positions 0, 1, 2 and so on, which pushes anything else in the row to their right.
    tabStack->insertWidget(position++, button);
    tabButtons.push_back(button);
  }
}

// During a formula edit, a click on another tab may serve the formula, and then the normal switch
// is skipped. Otherwise an open entry is finished first, while sheetID still names the sheet it
// was typed in. Choosing the sheet already shown also finishes the entry and returns to A1.
void SheetWindowController::showSheet(const std::string& id) {
  if (id != sheetID && switchSheetDuringFormulaEdit(id)) return;
  if (!finishEditsForCommand()) return;
  enterSheet(id);
  grid->update();
}

// Resets what belongs to the previous sheet before the chrome is refreshed, so that no old block,
// extra selection or filter is applied to the new one. It does not finish an open edit itself. An
// id that is missing or hidden is replaced by the first visible sheet in refreshWindowChrome.
void SheetWindowController::enterSheet(const std::string& id) {
  sheetID = id;
  selection = Selection{};
  activeCell = Address{};
  grid->selection = Selection{};
  grid->additionalSelections.clear();
  grid->navigationExtent = GridExtents{};
  grid->visibleCellsOnly = false;
  dropRowFilter();
  refreshWindowChrome();
  reloadGeometry();
  scrollView->scrollToOrigin(ScrollPoint{0, 0});
  if (panels_) panels_->contentChanged();
}

void SheetWindowController::reloadGeometry() { grid->reloadGeometry(); }

// The in-cell editor is settled before the formula bar's draft. If the editor refuses, the draft
// is not touched and the caller must give up its command.
bool SheetWindowController::finishEditsForCommand() {
  if (!grid->finishCellEditing(true)) return false;
  return commitFormulaDraft();
}

// The ribbon, focus mode, full screen and theme are handled by workspace_; these methods only pass
// the call on, so they need it to have been built.
void SheetWindowController::selectRibbon(int tab) { workspace_->selectRibbon(tab); }
void SheetWindowController::toggleRibbon() { workspace_->toggleRibbon(); }
void SheetWindowController::toggleWorkspaceBar(std::optional<int> tag) { workspace_->toggleWorkspaceBar(tag); }
void SheetWindowController::toggleFocus() { workspace_->toggleFocus(); }

void SheetWindowController::focusRowFilter() { workspace_->focusSearch(); }

// The blocker keeps clear() from announcing a text change in the middle of a sheet switch. The
// filter is then lifted directly, with an empty search, and only if one is set.
void SheetWindowController::dropRowFilter() {
  if (searchField) {
    const QSignalBlocker quiet(searchField);
    searchField->clear();
  }
  if (grid && grid->filteredRows) grid->applyRowSearch(std::string());
}

// A missing search field counts as empty text. If the open entry cannot be finished, the rows stay
// filtered as they were.
void SheetWindowController::filterRows() {
  if (!finishEditsForCommand()) return;
  grid->applyRowSearch(searchField ? searchField->text().toStdString() : std::string());
  refreshSelectionControls();
}
void SheetWindowController::toggleFullScreen() { workspace_->toggleFullScreen(); }
void SheetWindowController::restoreWorkspace() { workspace_->restoreWorkspace(); }
void SheetWindowController::applyWorkspaceLayout(bool store) { workspace_->applyLayout(store); }
void SheetWindowController::placeFocusExit() { workspace_->placeFocusExit(); }
void SheetWindowController::applyTheme() { workspace_->applyTheme(); }
void SheetWindowController::changeTheme(int index) { workspace_->changeTheme(index); }

// The editor and the grid follow each scroll step, but the cursor refresh is shared: steps at 0,
// 10 and 20 ms lead to one refresh at about 30 ms, and a step at 40 ms starts the next.
void SheetWindowController::scrolled() {
  grid->layoutCellEditor();
  grid->update();
  if (cursorUpdateScheduled) return;
  cursorUpdateScheduled = true;
  const std::weak_ptr<bool> alive = alive_;
  // The timer is tied to the application rather than to the window, so it can fire after the
  // controller has gone; the check below has to come before any member is touched.
  QTimer::singleShot(kCursorRefreshMilliseconds, qApp, [this, alive] {
    if (!alive.lock()) return;
    cursorUpdateScheduled = false;
    ++cursorRefreshCount;
    grid->setCursor(Qt::ArrowCursor);
  });
}

void SheetWindowController::fullScreenChanged() {
  // Keep the active cell in view beside the frozen panes, with a margin around it.
  grid->scrollToCell(activeCell.row, activeCell.col);
}


// --- Commands ----------------------------------------------------------------------------

void SheetWindowController::prepareDataJob() {
  dataJob.hasOpenEdit = [this] { return unfinishedEntry().has_value(); };
  dataJob.showProgress = [this](const RecordJob& job) {
    if (!progressPanel_) {
      progressPanel_ = new QProgressDialog(window_.get());
      progressPanel_->setWindowModality(Qt::WindowModal);
      progressPanel_->setRange(0, 0);  // busy: the work reports no fraction
      progressPanel_->setCancelButtonText(QStringLiteral("Cancel"));
    }
    progressPanel_->setLabelText(QString::fromStdString(job.title));
    const CancellationToken token = job.token;
    // The dialog is shared between jobs, so the earlier job's connection is dropped first;
    // otherwise Cancel would go on stopping old tokens and connections would pile up.
    QObject::disconnect(progressPanel_, &QProgressDialog::canceled, nullptr, nullptr);
    QObject::connect(progressPanel_, &QProgressDialog::canceled, progressPanel_, [token] { token->stop(); });
    progressPanel_->show();
  };
  dataJob.hideProgress = [this](const RecordJob&) {
    if (progressPanel_) progressPanel_->hide();
  };
  dataJob.confirmChanges = [this](const std::string& title, const ChangePreview& preview) {
    return confirmChangePreview(window_.get(), title, preview);
  };
}

// A job that ends within 150 ms never flashes a dialog. The timer also checks that its own job is
// still the current one: if A starts at 0 and ends at 100, and B starts at 120, A's timer finds B
// at 150 and does nothing, and B's own timer fires at 270.
void SheetWindowController::showDataJobProgressLater() {
  const std::weak_ptr<bool> alive = alive_;
  const std::shared_ptr<RecordJob> job = dataJob.current();
  QTimer::singleShot(150, window_.get(), [this, alive, job] {
    if (alive.lock() && dataJob.current() == job) dataJob.showProgressIfRunning();
  });
}

// The hooks must be in place before the job starts, and the timer comes after it because it
// remembers dataJob.current(). Note that dataJob takes the work before the completion, the reverse
// of this method's order.
void SheetWindowController::runRecordJob(const std::string& title, std::function<void(const Workbook&)> completion,
                                         RecordWork work, ChangedCellsOf changedCells) {
  prepareDataJob();
  dataJob.run(sheetDocument, sheetID, title, std::move(work), std::move(completion), std::move(changedCells));
  showDataJobProgressLater();
}

void SheetWindowController::runDataToolJob(const std::string& title, std::function<void(const Workbook&)> completion,
                                           PreviewedWork work) {
  prepareDataJob();
  dataJob.runPreviewed(sheetDocument, sheetID, title, std::move(work), std::move(completion));
  showDataJobProgressLater();
}

// Follows the same three steps as the jobs above, but its completion receives JSON instead of a
// workbook.
void SheetWindowController::runRecordRead(const std::string& title, std::string changedMessage,
                                          std::function<void(const nlohmann::json&)> completion, RecordRead work) {
  prepareDataJob();
  dataJob.read(sheetDocument, sheetID, title, std::move(work), std::move(changedMessage), std::move(completion));
  showDataJobProgressLater();
}

// An entry still being typed is settled before the document steps back, and if it cannot be,
// nothing is undone. The focus goes to the grid first, so the keyboard is back on the cells when
// the change arrives.
void SheetWindowController::undoAction() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  sheetDocument.undo();
}

void SheetWindowController::redoAction() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  sheetDocument.redo();
}

// The toolbar methods from here to toggleFreeze go through perform under their action names, the
// same route the tab menus use. A name changed here must also change where its handler is
// registered.
void SheetWindowController::autoSum() { perform("autoSum:"); }

void SheetWindowController::toggleBold() { perform("toggleBold:"); }

void SheetWindowController::formatChanged(int index) { perform("formatChanged:", index); }

void SheetWindowController::fillChanged(int index) { perform("fillChanged:", index); }

void SheetWindowController::toggleFreeze() { perform("toggleFreeze:"); }

void SheetWindowController::checkFreeze(std::int64_t rows, std::int64_t columns) {
  if (!finishEditsForCommand()) {
    // A checkable button flips as soon as it is clicked, so a command that stops here has to set
    // it back from the sheet's real frozen rows and columns.
    refreshWindowChrome();
    return;
  }
  grid->setFocus();
  refreshSelectionControls();
  if (!currentSheet()) return;
  // Checked against the rows and columns the grid shows: hidden and filtered-out rows do not scroll.
  std::variant<Workbook, Refusal> frozen =
      freezePanes(sheetDocument.book(), sheetID, FreezeRequest{rows, columns}, grid->geometry().displayedRowCount(),
                  grid->geometry().displayedColumnCount());
  CommandEffect effect;
  effect.undoName = "Freeze Panes";
  // A refusal is handed to commitCommandEffect in the same field as a new workbook, so both
  // outcomes leave by one path and this method shows no message of its own.
  if (Refusal* refusal = std::get_if<Refusal>(&frozen)) {
    effect.change = std::move(*refusal);
  } else {
    effect.change = std::get<Workbook>(std::move(frozen));
  }
  // When nothing was changed, the chrome is refreshed here so that the freeze button again matches
  // the sheet.
  if (!commitCommandEffect(sheetDocument, sheetID, effect).changed) refreshWindowChrome();
}

}  // namespace tarnell
