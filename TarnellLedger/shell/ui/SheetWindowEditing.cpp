// Typing into cells and into the formula bar: the grid's in-cell editor hooks, the formula-bar
// draft, the address field's go-to, pointing at cells and completing function names while a
// formula is typed. Part of SheetWindowController.
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QTextCursor>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "calculation/FormulaEngine.h"
#include "document/TarnellDocument.h"
#include "editing/CellCommit.h"
#include "editing/FormulaReferenceText.h"
#include "editing/FunctionCompletion.h"
#include "editing/GoToReference.h"
#include "editing/TypedEntry.h"
#include "formatting/CellValueText.h"
#include "editing/ui/CellEditorPickTarget.h"
#include "editing/ui/CellTextEditor.h"
#include "editing/ui/FunctionCompletionList.h"
#include "editing/ui/LineEditPickTarget.h"
#include "formatting/ui/StyleToolbar.h"
#include "grid/ui/ReferencePickController.h"
#include "grid/ui/GridMouseHandler.h"
#include "grid/ui/GridView.h"
#include "shell/ui/FormulaPointing.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"
#include "grid/ui/WorkbookScrollView.h"

namespace tarnell {

namespace {

bool startsFormula(const std::string& text) { return !text.empty() && text.front() == '='; }

// Watches the formula field for the keys the window handles before the line edit.
class FormulaFieldWatcher final : public QObject {
 public:
  FormulaFieldWatcher(QObject* parent, std::function<bool(QKeyEvent*)> onKey) : QObject(parent), onKey_(std::move(onKey)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && onKey_ && onKey_(static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QKeyEvent*)> onKey_;
};

}  // namespace

void SheetWindowController::connectEditing() {
  formulaField->setReadOnly(false);
  formulaFieldTarget_ = std::make_unique<LineEditPickTarget>(formulaField);
  activeFormulaEditor = [this] { return currentFormulaEditor(); };

  GridView::EditingHooks& hooks = grid->editing;
  hooks.commitFormulaDraft = [this] { return commitFormulaDraft(); };
  hooks.openingRefusal = [this](Address cell) -> std::optional<std::string> {
    const Sheet* sheet = currentSheet();
    if (!sheet) return std::nullopt;
    const CalculationSnapshot* snapshot =
        sheetDocument.hasEngine() && sheetDocument.engine().prepared() ? &*sheetDocument.engine().prepared() : nullptr;
    if (std::optional<std::string> refusal = cellEditOpeningRefusal(*sheet, cell, snapshot)) return refusal;
    // Another window of the workbook editing this cell keeps it: one draft of a cell at a time.
    if (otherViewDrafts(cell)) return std::string(kOtherViewEditingSentence);
    return std::nullopt;
  };
  hooks.valueKind = [this](Address cell) -> std::pair<bool, bool> {
    const Sheet* sheet = currentSheet();
    if (!sheet) return {false, false};
    const Value value = displayedValue(cell.row, cell.col, sheet->cellAt(cell.row, cell.col));
    return {std::holds_alternative<Value::Number>(value.kind), std::holds_alternative<Value::Bool>(value.kind)};
  };
  hooks.editText = [this](const Cell& cell) { return entryEditText(cell, workbookUsesDate1904(sheetDocument.book())); };
  hooks.commit = [this](const std::string& text, Address cell, const std::optional<std::vector<RichRun>>& runs) {
    return commitCellInput(text, cell, runs, std::nullopt);
  };
  hooks.refuse = [this](const std::string& message) { refuse(message); };
  hooks.editorChanged = [this] { cellEditorChanged(); };
  hooks.editorKey = [this](QKeyEvent* event) { return cellEditorKey(event); };
  hooks.editingChanged = [this](bool open) {
    if (!open) {
      editorShowedFormula_ = false;
      referencePicking->reset();
      if (pointing_) pointing_->reset();
      completionList->hide();
      refreshSelectionControls();
    }
    refreshFormulaMenuItems();
  };
  grid->editorDelegate.colorFormulaText = [this](FormulaPickTarget& editor) { referencePicking->colorFormulaText(editor); };
  // Typing, in the cell or in the formula bar, and the end of an edit schedule a recovery copy,
  // which keeps the unfinished text (pendingCellDrafts) until it is stored or dropped.
  grid->editorDelegate.showSelectedStyle = [this] { showEditorSelectionStyle(); };
  grid->editorDelegate.scheduleRecoverySnapshot = [this] {
    sheetDocument.scheduleRecoverySnapshot(TarnellDocumentController::shared().recoverySnapshotDelay);
  };
  hooks.calculation = [this]() -> const CalculationSnapshot* {
    return sheetDocument.hasEngine() && sheetDocument.engine().prepared() ? &*sheetDocument.engine().prepared() : nullptr;
  };
  hooks.clearContents = [this] { clearSelectedContents(); };
  grid->mouse().editActiveCell = [this] { grid->beginCellEditing(); };

  QObject::connect(formulaField, &QLineEdit::textEdited, window_.get(), [this] { formulaFieldEdited(); });
  QObject::connect(formulaField, &QLineEdit::cursorPositionChanged, window_.get(), [this] {
    if (!formulaDraft || !formulaField->hasFocus()) return;
    formulaDraftCaret = formulaFieldTarget_->selectedRange();
    if (startsFormula(*formulaDraft)) referencePicking->colorFormulaText(*formulaFieldTarget_);
  });
  fieldWatcher_ = new FormulaFieldWatcher(formulaField, [this](QKeyEvent* event) { return formulaFieldKey(event); });
  formulaField->installEventFilter(fieldWatcher_);
  QObject::connect(addressField, &QLineEdit::returnPressed, window_.get(),
                   [this] { goToAddress(addressField->text().toStdString()); });
}

FormulaPickTarget* SheetWindowController::currentFormulaEditor() {
  if (CellTextEditor* editor = grid ? grid->editor() : nullptr) {
    // A literal text (hidden apostrophe) is never a formula.
    if (startsFormula(editor->inputText())) return grid->editorTarget();
  }
  if (formulaDraft && startsFormula(formulaField->text().toStdString())) return formulaFieldTarget_.get();
  return nullptr;
}

// --- The in-cell editor ----------------------------------------------------------------------

void SheetWindowController::cellEditorChanged() {
  CellTextEditor* editor = grid->editor();
  if (!editor) return;
  // The formula field shows what is typed into the cell.
  if (!formulaField->hasFocus()) {
    const QString shown = QString::fromStdString(editor->inputText());
    if (formulaField->text() != shown) formulaField->setText(shown);
  }
  FormulaPickTarget* target = currentFormulaEditor();
  if (target) {
    offerCompletions(*target);
  } else {
    completionList->hide();
  }
  // The grid repaints when a formula's outlines go away, not on every keystroke of plain text.
  if (!target && editorShowedFormula_) grid->update();
  if ((target != nullptr) != editorShowedFormula_) refreshFormulaMenuItems();
  editorShowedFormula_ = target != nullptr;
}

void SheetWindowController::offerCompletions(FormulaPickTarget& editor) {
  const std::string text = editor.text();
  const Utf16Span caret = editor.selectedRange();
  if (caret.length == 0 && partialFunctionWord(text, caret.location).length > 0) {
    showCompletions(editor);
  } else {
    completionList->hide();
  }
}

bool SheetWindowController::takeCompletionKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (!completionList->isVisible() || modifiers != Qt::NoModifier) return false;
  // Tab takes the first name when none is chosen; Return only takes a chosen one, so a
  // formula whose last word merely begins a name is still committed by Return.
  if (event->key() == Qt::Key_Tab && completionList->currentRow() < 0 && completionList->count() > 0) {
    completionList->setCurrentRow(0);
  }
  return completionList->handleKey(event->key());
}

bool SheetWindowController::cellEditorKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (takeCompletionKey(event)) return true;
  FormulaPickTarget* target = currentFormulaEditor();
  if (!target || (modifiers & ~Qt::ShiftModifier) != Qt::NoModifier) return false;
  std::int64_t dr = 0, dc = 0;
  switch (event->key()) {
    case Qt::Key_Up: dr = -1; break;
    case Qt::Key_Down: dr = 1; break;
    case Qt::Key_Left: dc = -1; break;
    case Qt::Key_Right: dc = 1; break;
    default: return false;
  }
  // An arrow points at a cell where a reference may go (FormulaPointing).
  const Sheet* sheet = currentSheet();
  return pointing_->step(*target, dr, dc, (modifiers & Qt::ShiftModifier) != 0,
                         grid->editingAddress().value_or(selection.active()), sheet && sheet->rightToLeft.value_or(false));
}

// --- Storing typed text --------------------------------------------------------------------

bool SheetWindowController::commitCellInput(const std::string& text) {
  return commitCellInput(text, activeCell, std::nullopt, std::nullopt);
}

bool SheetWindowController::commitCellInput(const std::string& text, Address cell,
                                            const std::optional<std::vector<RichRun>>& runs,
                                            const std::optional<std::string>& sheet) {
  const std::string id = sheet.value_or(sheetID);
  const CalculationSnapshot* snapshot =
      sheetDocument.hasEngine() && sheetDocument.engine().prepared() ? &*sheetDocument.engine().prepared() : nullptr;
  std::variant<CellCommitPlan, Refusal> planned = planCellCommit(sheetDocument.book(), snapshot, id, cell, text, runs);
  if (const Refusal* refusal = std::get_if<Refusal>(&planned)) {
    refuse(refusal->message);
    return false;
  }
  CellCommitPlan& plan = std::get<CellCommitPlan>(planned);
  if (plan.unchanged) return true;
  const std::optional<std::vector<RichRun>> storedRuns = plan.cell.richRuns();
  // What the cell is to hold: the text as typed, or the number it reads as.
  const std::string storedInput = plan.cell.input;
  // The document's own checks and commit may still refuse; reading the cell back tells. This
  // window's own open entry is the one being committed: it holds back nothing.
  const bool wasCommitting = committingEntry_;
  committingEntry_ = true;
  sheetDocument.applyCellChanges(id, {{cell, std::move(plan.cell)}}, "Edit Cell");
  committingEntry_ = wasCommitting;
  return commitLanded(sheetDocument.book(), id, cell, storedInput, storedRuns);
}

// --- The formula-bar draft -----------------------------------------------------------------

void SheetWindowController::showEditorSelectionStyle() {
  CellTextEditor* editor = grid ? grid->editor() : nullptr;
  if (!editor) return;
  // The style toolbar shows the style of the selected characters, as the cell's while no
  // editor is open.
  const CellStyle style = editor->styleAtSelection();
  styleToolbar->showStyle(style);
  boldButton->setChecked(style.bold);
}

std::vector<RecoveryCellDraft> SheetWindowController::pendingCellDrafts() const {
  std::vector<RecoveryCellDraft> drafts;
  const Sheet* sheet = currentSheet();
  CellTextEditor* editor = grid ? grid->editor() : nullptr;
  if (sheet && editor && grid->editingAddress()) {
    const Address at = *grid->editingAddress();
    const Cell stored = sheet->cellAt(at.row, at.col);
    const std::string text = editor->inputText();
    const std::optional<std::vector<RichRun>> runs =
        editor->hasCustomTextStyle() ? editor->draftCell().richRuns() : std::nullopt;
    // Text as stored still counts when the editor gave its characters a style of their own.
    if (text != stored.input || (runs && runs != stored.richRuns())) {
      RecoveryCellDraft draft;
      draft.sheet = sheet->name;
      draft.address = cellKey(at);
      draft.input = text;
      draft.literalText = editor->literalText();
      draft.richRuns = runs;
      drafts.push_back(std::move(draft));
    }
  }
  if (formulaDraft && formulaDraftAddress) {
    const std::string wanted = formulaDraftSheetID.value_or(sheetID);
    const Sheet* draftSheet = nullptr;
    for (const Sheet& candidate : sheetDocument.book().sheets)
      if (!draftSheet && candidate.id == wanted) draftSheet = &candidate;
    if (draftSheet && *formulaDraft != draftSheet->cellAt(formulaDraftAddress->row, formulaDraftAddress->col).input) {
      RecoveryCellDraft draft;
      draft.sheet = draftSheet->name;
      draft.address = cellKey(*formulaDraftAddress);
      draft.input = *formulaDraft;
      draft.formulaBar = true;
      drafts.push_back(std::move(draft));
    }
  }
  return drafts;
}

std::optional<UnfinishedEntry> SheetWindowController::heldEntry() const {
  if (grid && grid->editingAddress()) {
    const bool formula = formulaDraft.has_value() || (grid->editor() && startsFormula(grid->editor()->inputText()));
    return UnfinishedEntry{sheetID, *grid->editingAddress(), formula};
  }
  if (formulaDraft && formulaDraftAddress) return UnfinishedEntry{formulaDraftSheetID.value_or(sheetID), *formulaDraftAddress, true};
  return std::nullopt;
}

std::optional<UnfinishedEntry> SheetWindowController::unfinishedEntry() const {
  if (committingEntry_) return std::nullopt;
  return heldEntry();
}

bool SheetWindowController::otherViewDrafts(Address cell) const {
  for (DocumentWindow* other : sheetDocument.windowControllers()) {
    auto* view = dynamic_cast<SheetWindowController*>(other);
    if (!view || view == this) continue;
    const std::optional<UnfinishedEntry> entry = view->heldEntry();
    if (entry && entry->sheetID == sheetID && entry->address == cell) return true;
  }
  return false;
}

bool SheetWindowController::canDraftCell(Address cell) {
  if (!otherViewDrafts(cell)) return true;
  refuse(kOtherViewEditingSentence);
  return false;
}

bool SheetWindowController::beginFormulaDraft() {
  if (formulaDraft) return true;
  if (!canDraftCell(selection.active())) return false;
  // An open in-cell edit is finished first; when it refuses, no draft begins.
  if (!grid->finishCellEditing(true)) return false;
  formulaDraft = formulaField->text().toStdString();
  formulaDraftAddress = selection.active();
  formulaDraftSheetID = sheetID;
  return true;
}

void SheetWindowController::formulaFieldEdited() {
  const std::string typed = formulaField->text().toStdString();
  if (!formulaDraft && !beginFormulaDraft()) {
    // No draft began: the change is dropped, so no draft without a cell can be committed over
    // another cell later. The field shows the stored input again.
    refreshSelectionControls();
    return;
  }
  formulaDraft = typed;
  formulaDraftCaret = formulaFieldTarget_->selectedRange();
  // The same hook as the in-cell editor's: the recovery store keeps the unfinished draft.
  if (grid->editorDelegate.scheduleRecoverySnapshot) grid->editorDelegate.scheduleRecoverySnapshot();
  if (startsFormula(typed)) {
    referencePicking->colorFormulaText(*formulaFieldTarget_);
    offerCompletions(*formulaFieldTarget_);
  } else {
    completionList->hide();
  }
  refreshFormulaMenuItems();
}

bool SheetWindowController::formulaFieldKey(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (takeCompletionKey(event)) {
    formulaFieldEdited();
    return true;
  }
  // Ctrl+Shift+Return enters the draft as Return does, as it does in the cell.
  const bool arrayEntry = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                          modifiers == (Qt::ControlModifier | Qt::ShiftModifier);
  if (!arrayEntry && (modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))) return false;
  const bool shift = !arrayEntry && (modifiers & Qt::ShiftModifier);
  switch (event->key()) {
    case Qt::Key_Escape:
      if (formulaDraft) {
        cancelFormulaDraft();
      } else {
        grid->setFocus();
      }
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      if (!commitFormulaDraft()) return true;  // the refusal keeps the focus in the field
      grid->setFocus();
      if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        grid->moveForEntryKey(NavigationKey::tab, shift || event->key() == Qt::Key_Backtab);
      refreshSelectionControls();
      return true;
    }
    default: return false;
  }
}

bool SheetWindowController::commitFormulaDraft() {
  if (!formulaDraft) return true;
  const Address target = formulaDraftAddress.value_or(selection.active());
  const std::string sheet = formulaDraftSheetID.value_or(sheetID);
  const std::string text = *formulaDraft;
  const std::optional<Utf16Span> caret = formulaDraftCaret;
  formulaDraft.reset();
  formulaDraftAddress.reset();
  formulaDraftSheetID.reset();
  formulaDraftCaret.reset();
  if (!commitCellInput(text, target, std::nullopt, sheet)) {
    formulaDraft = text;
    formulaDraftAddress = target;
    formulaDraftSheetID = sheet;
    formulaDraftCaret = caret;
    formulaField->setText(QString::fromStdString(text));
    if (caret) formulaFieldTarget_->select(*caret);
    formulaField->setFocus();
    return false;
  }
  referencePicking->reset();
  completionList->hide();
  // Picking on another sheet ends on the formula's own sheet, at its cell.
  if (sheet != sheetID && currentSheet()) {
    showSheet(sheet);
    setSelection(Selection{target, target});
  }
  return true;
}

void SheetWindowController::cancelFormulaDraft() {
  const std::optional<std::string> home = formulaDraftSheetID;
  const std::optional<Address> cell = formulaDraftAddress;
  formulaDraft.reset();
  formulaDraftAddress.reset();
  formulaDraftSheetID.reset();
  formulaDraftCaret.reset();
  referencePicking->reset();
  completionList->hide();
  grid->setFocus();
  if (home && *home != sheetID) {
    showSheet(*home);
    if (cell) setSelection(Selection{*cell, *cell});
  }
  refreshSelectionControls();
}

bool SheetWindowController::switchSheetDuringFormulaEdit(const std::string& id) {
  const Workbook& book = sheetDocument.book();
  const auto target = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == id; });
  if (target == book.sheets.end() || target->hidden.value_or(false)) return false;
  std::string text;
  Utf16Span caret;
  Address cell = selection.active();
  if (CellTextEditor* editor = grid->editor(); editor && startsFormula(editor->inputText())) {
    text = editor->inputText();
    caret = CellEditorPickTarget(editor).selectedRange();
    cell = grid->editingAddress().value_or(selection.active());
    // The text now lives only in the formula-bar draft.
    grid->finishCellEditing(false);
  } else if (formulaDraft && startsFormula(*formulaDraft)) {
    text = *formulaDraft;
    caret = formulaDraftCaret.value_or(Utf16Span{utf16Length(text), 0});
    cell = formulaDraftAddress.value_or(selection.active());
  } else {
    return false;
  }
  formulaDraft = text;
  formulaDraftAddress = formulaDraftAddress.value_or(cell);
  formulaDraftSheetID = formulaDraftSheetID.value_or(sheetID);
  formulaDraftCaret = caret;
  enterSheet(id);
  formulaField->setText(QString::fromStdString(text));
  formulaField->setFocus();
  formulaFieldTarget_->select(caret);
  referencePicking->colorFormulaText(*formulaFieldTarget_);
  return true;
}

// --- Go to, clearing ---------------------------------------------------------------------------

void SheetWindowController::goToAddress(const std::string& text) {
  if (!finishEditsForCommand()) return;
  std::variant<GoToTarget, Refusal> resolved = resolveGoTo(sheetDocument.book(), sheetID, text);
  if (const Refusal* refusal = std::get_if<Refusal>(&resolved)) {
    refuse(refusal->message);
    refreshSelectionControls();
    return;
  }
  const GoToTarget& target = std::get<GoToTarget>(resolved);
  revealArea(target.sheetID, target.selection);
}

void SheetWindowController::revealArea(const std::string& shownSheet, const Selection& area) {
  if (!finishEditsForCommand()) return;
  if (shownSheet != sheetID) showSheet(shownSheet);
  if (shownSheet != sheetID) return;  // the sheet is gone or hidden
  grid->moveActiveCell(area.anchor.row, area.anchor.col, false, true);
  if (area.head != area.anchor) {
    // The far corner shows when the block fits; the active cell, where typing lands, always.
    grid->moveActiveCell(area.head.row, area.head.col, true, true);
    grid->scrollToCell(area.anchor.row, area.anchor.col);
  }
  grid->setFocus();
}

void SheetWindowController::clearSelectedContents() { perform("clearCells:"); }

}  // namespace tarnell
