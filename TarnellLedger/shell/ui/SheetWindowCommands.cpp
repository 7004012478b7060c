// The window's command runner: every menu item, button and key reaches a command of the
// registry by its identifier. Pure commands run on the window's context and go to the
// document's commit; window-only commands run the handler the window keeps by identifier.
// The enabled, checked and title states of menu items and buttons come from the commands'
// rules (WindowCommandStates). Part of SheetWindowController.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "commands/CommandRegistry.h"
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/CommandPanels.h"
#include "shell/ui/WindowPanels.h"
#include "document/CommandCommit.h"
#include "document/ui/FileDestinationSheet.h"
#include "editing/ui/FunctionCompletionList.h"
#include "formatting-commands/ui/EditorCharacterStyle.h"
#include "grid/ui/ReferencePickController.h"
#include "grid/ui/GridView.h"
#include "platform/Alerts.h"
#include "shell/ui/AppDelegate.h"
#include "commands/ui/MainMenuBar.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/SelectionStatusLine.h"
#include "shell/ui/TarnellWindow.h"
#include "theme/ui/ThemeCenter.h"
#include "shell/ui/WindowCommandHandlers.h"
#include "shell/ui/WindowCommandStates.h"

namespace tarnell {

namespace {

const CommandRegistry& windowRegistry() { return CommandRegistry::shared(); }

}  // namespace

CommandContext SheetWindowController::commandContext(int tag) const {
  CommandContext context;
  // The document's workbook, not copied: the context lives only while a rule or run reads it.
  context.book = std::shared_ptr<const Workbook>(std::shared_ptr<const Workbook>(), &sheetDocument.book());
  const Sheet* sheet = currentSheet();
  context.sheetID = sheet ? sheet->id : sheetID;
  context.selection = grid ? grid->selection : selection;
  context.areas = {context.selection};
  if (grid) {
    context.areas.insert(context.areas.end(), grid->additionalSelections.begin(), grid->additionalSelections.end());
    context.filteredRows = grid->filteredRows;
    context.displayedRows = grid->geometry().displayedRowCount();
    context.displayedColumns = grid->geometry().displayedColumnCount();
  }
  if (sheetDocument.hasEngine() && sheetDocument.engine().prepared()) {
    context.snapshot = &*sheetDocument.engine().prepared();
    context.snapshotArrays = sheetDocument.engine().knownPreparedArrays();
    context.keptModel = sheetDocument.engine().keptModelInUse();
  }
  // Commands read values as every feature does: never the grid's "Calculating…" placeholder.
  context.value = [this](std::int64_t row, std::int64_t col) {
    if (sheetDocument.hasEngine()) return sheetDocument.engine().cellValue(sheetID, Address{row, col});
    const Sheet* shown = currentSheet();
    return shown ? literalInputValue(shown->cellAt(row, col).input) : Value::blank();
  };
  context.tag = tag;
  context.documentFile = sheetDocument.fileURL();
  // What a copy records and a paste of a cut (or a stale dialog answer) is compared against.
  context.styleNamespace = sheetDocument.clipboardIdentity + ":" + std::to_string(sheetDocument.clipboardStyleEpoch);
  context.editGeneration = sheetDocument.editGeneration;
  WindowFlags& flags = context.window;
  flags.editingCell = (grid && grid->editor() != nullptr) || formulaDraft.has_value();
  flags.editingFormula = activeFormulaEditor && activeFormulaEditor() != nullptr;
  flags.showFormulas = grid && grid->showFormulas();
  flags.calculating = sheetDocument.hasEngine() && sheetDocument.engine().isCalculating();
  flags.refreshing = sheetDocument.refreshState != WorkbookRefreshState::idle;
  flags.saving = sheetDocument.savingCount > 0;
  flags.fullScreen = window_ && window_->isFullScreen();
  flags.focusMode = workspace.focusMode;
  flags.visibleCellsOnly = grid && grid->visibleCellsOnly;
  flags.rowSearch = grid && grid->filteredRows.has_value();
  flags.canUndo = sheetDocument.undoManager().canUndo();
  flags.canRedo = sheetDocument.undoManager().canRedo();
  flags.hasFile = sheetDocument.fileURL().has_value();
  flags.sheetOpen = sheetShown();
  flags.canAsk = [](std::string_view id) { return CommandDialogs::shared().contains(id); };
  const WorkspaceVisibility visibility = workspaceVisibility(workspace);
  for (std::size_t bar = 0; bar < visibility.checkBoxes.size(); ++bar) {
    flags.workspaceBars[static_cast<int>(bar)] = visibility.checkBoxes[bar];
  }
  return context;
}

bool SheetWindowController::answers(const std::string& action) const { return commandState(action, 0).enabled; }

CommandState SheetWindowController::commandState(const std::string& action, int tag) const {
  return commandState(action, commandContext(tag));
}

CommandState SheetWindowController::commandState(const std::string& action, const CommandContext& context) const {
  const Command* command = windowRegistry().find(action);
  // A command runs here when it has a run function or the window keeps a handler for it.
  if (!command || (!command->run && !handlers_->handles(action) && !CommandPanels::shared().contains(action) &&
                   !windowRegistry().popUpMenu(action)))
    return CommandState{false, false, std::nullopt};
  return windowRegistry().state(action, context);
}

void SheetWindowController::perform(const std::string& action, int tag) {
  // The open cell editor takes a character command (Bold from the menu or its key) for its
  // selected characters first, as it does from the style controls.
  if (grid && grid->editor() && isCharacterCommand(action) &&
      offerCharacterCommandToEditor(*grid->editor(), action, nlohmann::json::object())) {
    showEditorSelectionStyle();
    return;
  }
  // One sheet at a time: a command that would show another over the open one does nothing.
  if (windowRegistry().waitsForSheet(action, commandContext(tag))) return;
  if (handlers_->perform(action, tag)) return;
  if (const std::vector<PopUpMenuItem>* items = windowRegistry().popUpMenu(action)) return showPopUpMenu(action, *items);
  const Command* command = windowRegistry().find(action);
  // A command with a panel shows it; the panel runs the command on its answers.
  if (command && CommandPanels::shared().contains(action)) {
    if (!commandState(action, tag).enabled || !finishEditsForCommand()) return;
    grid->setFocus();
    refreshSelectionControls();
    panels_->show(action);
  } else if (command && command->run) {
    runRegisteredCommand(action, tag, std::nullopt);
  }
}

void SheetWindowController::showPopUpMenu(const std::string& action, const std::vector<PopUpMenuItem>& items) {
  if (!commandState(action, 0).enabled) return;
  auto* menu = new QMenu(window_.get());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setObjectName(QString::fromStdString(action));
  for (const PopUpMenuItem& item : items) {
    QAction* entry = menu->addAction(QString::fromStdString(item.title));
    entry->setEnabled(commandState(item.command, item.tag).enabled);
    QObject::connect(entry, &QAction::triggered, window_.get(),
                     [this, command = item.command, tag = item.tag] { perform(command, tag); });
  }
  QPoint at = QCursor::pos();
  for (const CommandButton& sender : commandButtons()) {
    if (sender.action == action && sender.button->isVisible()) {
      at = sender.button->mapToGlobal(QPoint(0, sender.button->height() + 4));
      break;
    }
  }
  menu->popup(at);
}

QWidget* SheetWindowController::openPanel(const std::string& action) const { return panels_->openPanel(action); }

void SheetWindowController::perform(const std::string& action, const nlohmann::json& args, int tag) {
  // The open cell editor takes a character command for its selected characters first.
  if (grid && grid->editor() && isCharacterCommand(action) && offerCharacterCommandToEditor(*grid->editor(), action, args)) {
    showEditorSelectionStyle();
    return;
  }
  const Command* command = windowRegistry().find(action);
  if (command && command->run) runRegisteredCommand(action, tag, args);
}

void SheetWindowController::runRegisteredCommand(const std::string& action, int tag,
                                                 const std::optional<nlohmann::json>& args,
                                                 const std::optional<nlohmann::json>& readAnswer) {
  if (!readAnswer && !finishEditsForCommand()) {
    refreshWindowChrome();  // a toggled button shows the sheet again
    return;
  }
  grid->setFocus();
  refreshSelectionControls();
  CommandContext context = commandContext(tag);
  if (args) {
    context.args = *args;
  } else if (CommandDialogs::shared().contains(action)) {
    // A dialog that needs a read first (a column's values) is asked once the read ended.
    const Command* command = windowRegistry().find(action);
    if (readAnswer) {
      context.args = *readAnswer;
    } else if (std::optional<CommandRead> read = command && command->readFirst ? command->readFirst(context) : std::nullopt) {
      auto work = [read = *read](const Workbook& book, const std::string& id) -> std::variant<nlohmann::json, FileError> {
        Outcome<nlohmann::json> answer = read.work(book, id);
        if (!answer) return answer.error();
        return std::move(*answer);
      };
      runRecordRead(read->title, read->changedMessage,
                    [this, action, tag](const nlohmann::json& answer) { runRegisteredCommand(action, tag, std::nullopt, answer); },
                    std::move(work));
      return;
    }
    // The command asks first: its dialog's answers run it; a cancel changes nothing. The
    // dialog runs its own event loop: the window may have gone meanwhile, and the command
    // reads the workbook and selection as they are once it was answered.
    const std::weak_ptr<bool> alive = alive_;
    std::optional<nlohmann::json> answers = CommandDialogs::shared().ask(action, window_.get(), context);
    const std::shared_ptr<bool> living = alive.lock();
    if (!living || !*living) return;
    if (!answers) {
      refreshWindowChrome();
      return;
    }
    context = commandContext(tag);
    context.args = std::move(*answers);
  }
  const CommandEffect effect = windowRegistry().run(action, context);
  const auto showEffect = [this](const CommandEffect& shown) {
    if (shown.revealSelection && grid->filteredRows) {
      // Navigation shows its destination: no row search may hide it.
      dropRowFilter();
    }
    if (shown.showSheet) showSheet(*shown.showSheet);
    if (shown.select) {
      grid->additionalSelections = shown.selectAreas;
      setSelection(*shown.select);
      if (shown.revealSelection) grid->scrollToCell(shown.select->anchor.row, shown.select->anchor.col);
    }
    if (!shown.status.empty()) statusLine_->showCommandStatus(shown.status, currentSheet());
  };
  if (effect.job && !effect.refused()) {
    // Long work runs as the window's record job; its completion commits and shows the result.
    const CommandJob& job = *effect.job;
    const std::string title = !job.title.empty()         ? job.title
                              : !effect.undoName.empty() ? effect.undoName
                                                         : windowRegistry().find(action)->undoName;
    auto completion = [this, effect, showEffect](const Workbook&) {
      if (effect.afterCommit) effect.afterCommit();
      showEffect(effect);
      refreshSelectionControls();
    };
    if (job.previewed) {
      // A data tool: its result is previewed first.
      runDataToolJob(title, std::move(completion), [work = job.previewed](Workbook book, const std::string& id)
                                                        -> std::variant<PreviewedWorkbook, FileError> {
        Outcome<PreviewedWorkbook> made = work(book, id);
        if (!made) return made.error();
        return std::move(*made);
      });
      refreshSelectionControls();
      return;
    }
    RecordWork work = [work = job.work](Workbook book, const std::string& id) -> std::variant<Workbook, FileError> {
      Outcome<Workbook> made = work(book, id);
      if (!made) return made.error();
      return std::move(*made);
    };
    runRecordJob(title, std::move(completion), std::move(work), job.changedCells);
    refreshSelectionControls();
    return;
  }
  const CommandCommitResult result = commitCommandEffect(sheetDocument, currentSheet() ? currentSheet()->id : sheetID, effect);
  if (result.ok) showEffect(effect);
  // Without a commit no refresh came: buttons that toggled on their own show the sheet again.
  if (!result.changed) refreshWindowChrome();
  refreshSelectionControls();
}

std::optional<std::vector<Address>> SheetWindowController::selectedAddressesOrAlert() {
  Outcome<std::vector<Address>> addresses = commandContext().selectedCells();
  if (!addresses) {
    refuse(addresses.error().message);
    return std::nullopt;
  }
  return std::move(addresses).value();
}

void SheetWindowController::installCommandHandlers() {
  WindowCommandHandlers& h = *handlers_;
  h.set("performClose:", [this](int, const std::string&) { window_->performClose(); });
  h.set("saveWorkbook:", [this](int, const std::string&) { saveDocument(); });
  h.set("saveDocumentAs:", [this](int, const std::string&) { saveDocumentAs(); });
  h.set("exportExcel:", [this](int, const std::string&) { exportExcel(); });
  // The exports ask where with the window's destination sheet, then run on that path.
  const auto askWhereThenRun = [this](std::string id, std::string title, std::string extension,
                                      std::optional<std::string> name) {
    return [this, id, title, extension, name](int, const std::string&) {
      if (!finishEditsForCommand()) return;
      const std::weak_ptr<bool> alive = alive_;
      // The command's check boxes (the flags of its answers) go on the sheet, off; their states
      // go with the path.
      const auto answers = std::make_shared<nlohmann::json>(nlohmann::json::object());
      const QPointer<FileDestinationSheet> earlier = destinationSheet;
      presentDestinationSheet(title, extension, name,
                              [this, alive, id, answers](std::optional<std::filesystem::path> url) {
                                const std::shared_ptr<bool> living = alive.lock();
                                if (!url || !living || !*living) return;
                                (*answers)["path"] = url->string();
                                perform(id, *answers);
                              });
      const AnswerSchema* schema = windowRegistry().answers(id);
      // None when a sheet was up already (the request was answered with nothing).
      if (!schema || !destinationSheet || destinationSheet == earlier || !destinationSheet->active()) return;
      for (const AnswerField& field : schema->fields) {
        if (field.kind != AnswerKind::flag) continue;
        (*answers)[field.key] = false;
        QCheckBox* box = destinationSheet->addChoice(QString::fromStdString(field.key));
        QObject::connect(box, &QCheckBox::toggled, box, [answers, key = field.key](bool on) { (*answers)[key] = on; });
      }
    };
  };
  h.set("exportCSV:", askWhereThenRun("exportCSV:", "Export CSV", "csv", std::nullopt));
  h.set("exportDiagnostics:", askWhereThenRun("exportDiagnostics:", "Export Local Diagnostics", "json",
                                              std::string("Tarnell diagnostics.json")));
  h.set("duplicateDocument:", [this](int, const std::string&) { duplicateDocument(); });
  h.set("filterChanged:", [this](int, const std::string&) { filterRows(); });
  h.set("focusSearch:", [this](int, const std::string&) { focusRowFilter(); });
  // Hiding the program minimises its windows; Show All brings them back.
  h.set("hide:", [](int, const std::string&) {
    for (QWidget* shown : QApplication::topLevelWidgets())
      if (shown->windowType() == Qt::Window && shown->isVisible() && !shown->isMinimized())
        shown->showMinimized();
  });
  h.set("unhideAllApplications:", [](int, const std::string&) {
    for (QWidget* hidden : QApplication::topLevelWidgets())
      if (hidden->windowType() == Qt::Window && hidden->isMinimized()) hidden->showNormal();
  });
  h.set("refreshFromFile:", [this](int, const std::string&) { sheetDocument.refreshFromFile(this); });
  // Cut, Copy and Paste of the Edit menu: the focused text (cell editor, formula bar, search
  // field) takes them; otherwise they act on the selected cells.
  for (const auto& [id, cells] : {std::pair<const char*, const char*>{"cut:", "cutCells:"}, {"copy:", "copyCells:"},
                                  {"paste:", "pasteCells:"}}) {
    const std::string edit = id;
    const std::string cellCommand = cells;
    h.set(edit, [this, edit, cellCommand](int, const std::string&) {
      QWidget* focused = QApplication::focusWidget();
      const auto send = [&](auto* text) {
        if (edit == "cut:") text->cut();
        else if (edit == "copy:") text->copy();
        else text->paste();
      };
      if (auto* line = qobject_cast<QLineEdit*>(focused)) return send(line);
      if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) return send(plain);
      if (auto* rich = qobject_cast<QTextEdit*>(focused)) return send(rich);
      perform(cellCommand);
    });
  }
  for (const char* id : {"undo:", "undoAction:"}) h.set(id, [this](int, const std::string&) { undoAction(); });
  for (const char* id : {"redo:", "redoAction:"}) h.set(id, [this](int, const std::string&) { redoAction(); });
  h.set("toggleFocus:", [this](int, const std::string&) { toggleFocus(); });
  h.set("toggleFullScreen:", [this](int, const std::string&) { toggleFullScreen(); });
  h.set("toggleWorkspaceBar:", [this](int tag, const std::string&) { toggleWorkspaceBar(tag); });
  h.set("restoreWorkspace:", [this](int, const std::string&) { restoreWorkspace(); });
  h.set("toggleRibbon:", [this](int, const std::string&) { toggleRibbon(); });
  h.set("selectRibbon:", [this](int tag, const std::string&) { selectRibbon(tag); });
  h.set("changeTheme:", [this](int tag, const std::string&) { changeTheme(tag); });
  h.set("performMiniaturize:", [this](int, const std::string&) { window_->showMinimized(); });
  h.set("performZoom:", [this](int, const std::string&) {
    if (window_->isMaximized()) {
      window_->showNormal();
    } else {
      window_->showMaximized();
    }
  });
  h.set("recalculateWorkbook:", [this](int, const std::string&) { recalculateWorkbook(); });
  h.set("cancelCalculation:", [this](int, const std::string&) { cancelCalculation(); });
  h.set("fitSelectedColumn:", [this](int, const std::string&) { fitSelectedColumn(); });
  h.set("fitSelectedRows:", [this](int, const std::string&) { fitSelectedRowHeights(); });
  h.set("selectAll:", [this](int, const std::string&) { selectAllCells(); });
  h.set("selectVisibleCells:", [this](int, const std::string&) { selectVisibleCells(); });
  h.set("newDocumentView:", [this](int, const std::string&) { newDocumentView(); });
  h.set("toggleShowFormulas:", [this](int, const std::string&) { toggleShowFormulas(); });
  h.set("switchAbsoluteReference:", [this](int, const std::string&) {
    if (FormulaPickTarget* editor = activeFormulaEditor ? activeFormulaEditor() : nullptr) {
      referencePicking->cycleAbsoluteReferences(*editor);
    }
  });
  // Answered by the application: the menu names the file or theme.
  const auto delegate = [](void (AppDelegate::*call)()) {
    return [call](int, const std::string&) {
      if (AppDelegate* app = AppDelegate::current()) (app->*call)();
    };
  };
  h.set("terminate:", delegate(&AppDelegate::terminate));
  h.set("showAbout:", delegate(&AppDelegate::showAbout));
  h.set("newWorkbook:", delegate(&AppDelegate::newWorkbook));
  h.set("exampleWorkbook:", delegate(&AppDelegate::exampleWorkbook));
  h.set("showGuide:", delegate(&AppDelegate::showGuide));
  h.set("openWorkbook:", delegate(&AppDelegate::openWorkbook));
  h.set("openRecent:", [](int, const std::string& path) {
    AppDelegate* app = AppDelegate::current();
    if (app && !path.empty()) app->openFiles({path});
  });
  h.set("chooseTheme:", [](int, const std::string& theme) { ThemeCenter::shared().chooseTheme(theme); });
  h.set("clearRecentDocuments:", [](int, const std::string&) { TarnellDocumentController::shared().clearRecentDocuments(); });
  h.set("complete:", [this](int, const std::string&) {
    if (FormulaPickTarget* editor = activeFormulaEditor ? activeFormulaEditor() : nullptr) showCompletions(*editor);
  });
}

// --- Menus and buttons -------------------------------------------------------------------

void SheetWindowController::buildMenuBar() {
  MenuResponder responder;
  responder.answers = [this](const MenuEntry& item) { return answers(item.action); };
  responder.perform = [this](const MenuEntry& item) {
    if (windowRegistry().waitsForSheet(item.action, commandContext(item.tag))) return;
    if (handlers_->perform(item.action, item.tag, item.representedObject)) return;
    perform(item.action, item.tag);
  };
  responder.recentPaths = [] { return TarnellDocumentController::shared().recentDocumentPaths(); };
  menuBar_ = buildMainMenuBar(window_.get(), responder);
  states_->adoptMenuBar(menuBar_);
  // Every menu asks the rules again as it opens (the items that follow the selection and the
  // formula being typed are also refreshed as those change).
  for (QMenu* menu : menuBar_->findChildren<QMenu*>()) {
    QObject::connect(menu, &QMenu::aboutToShow, window_.get(), [this] { refreshCommandStates(); });
  }
}

void SheetWindowController::addCommandButton(QToolButton* button, const std::string& action, int tag) {
  states_->addButton(button, action, tag);
  QObject::connect(button, &QToolButton::clicked, window_.get(), [this, action, tag] { perform(action, tag); });
}

const std::vector<SheetWindowController::CommandButton>& SheetWindowController::commandButtons() const {
  return states_->buttons();
}

void SheetWindowController::refreshCommandStates() {
  if (menuBar_) states_->refresh();
}

void SheetWindowController::refreshFormulaMenuItems() { refreshCommandStates(); }

void SheetWindowController::refreshUndoItems() {
  if (menuBar_) states_->refreshHistory(sheetDocument.undoManager());
}

void SheetWindowController::refuse(const std::string& message) { presentAlert(message); }

}  // namespace tarnell
