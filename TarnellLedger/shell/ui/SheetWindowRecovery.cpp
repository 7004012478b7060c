// A recovered copy's unfinished cell entries, reopened where the person left them: the first in
// this window, each further one in a window of its own.
#include <QLineEdit>
#include <QTextCursor>

#include <vector>

#include "editing/ui/CellTextEditor.h"
#include "grid/ui/GridView.h"
#include "shell/ui/SheetWindowController.h"

namespace tarnell {

// Flattens the primary draft and its additional ones into one list, then reopens each. A primary
// with two additional drafts gives indexes 0 to 2: index 0 uses this window, 1 and 2 get new ones.
void SheetWindowController::restoreRecoveredDrafts() {
  if (!sheetDocument.recoveredCellDrafts) return;
  RecoveryCellDraft primary = std::move(*sheetDocument.recoveredCellDrafts);
  // Moving from an optional leaves it engaged, so it is reset explicitly. This happens before any
  // window is created, and a second call then finds nothing to restore.
  sheetDocument.recoveredCellDrafts.reset();
  std::vector<RecoveryCellDraft> drafts;
  std::vector<RecoveryCellDraft> further = primary.additional.value_or(std::vector<RecoveryCellDraft>{});
  primary.additional.reset();
  drafts.push_back(std::move(primary));
  for (RecoveryCellDraft& draft : further) drafts.push_back(std::move(draft));
  for (std::size_t i = 0; i < drafts.size(); ++i) {
    const RecoveryCellDraft& draft = drafts[i];
    const Sheet* sheet = nullptr;
    // Drafts name their sheet, and the first sheet with that name wins. A draft whose sheet or
    // address cannot be resolved is skipped.
    for (const Sheet& candidate : sheetDocument.book().sheets)
      if (!sheet && candidate.name == draft.sheet) sheet = &candidate;
    const std::optional<Address> cell = parseAddress(draft.address);
    if (!sheet || !cell) continue;
    SheetWindowController* target = i == 0 ? this : nullptr;
    if (!target) {
      target = dynamic_cast<SheetWindowController*>(sheetDocument.createWindowController());
      if (!target) continue;
      target->showWindow();
    }
    target->reopenRecoveredDraft(sheet->id, *cell, draft);
  }
}

void SheetWindowController::reopenRecoveredDraft(const std::string& draftSheetID, Address cell,
                                                 const RecoveryCellDraft& draft) {
  enterSheet(draftSheetID);
  // The extents are counts and the cell indexes start at 0, so row 120 needs at least 121 rows.
  // max keeps a larger extent.
  grid->navigationExtent.navigationRows = std::max(grid->navigationExtent.navigationRows, cell.row + 1);
  grid->navigationExtent.navigationCols = std::max(grid->navigationExtent.navigationCols, cell.col + 1);
  setSelection(Selection{cell, cell});
  refreshWindowChrome();
  grid->moveActiveCell(cell.row, cell.col, false, true);
  // A formula bar draft needs its text, cell and sheet set together, since reference picking reads
  // formulaDraftSheetID to tell when another sheet must be named.
  if (draft.formulaBar) {
    formulaField->setText(QString::fromStdString(draft.input));
    formulaDraft = draft.input;
    formulaDraftAddress = cell;
    formulaDraftSheetID = draftSheetID;
    formulaField->setFocus();
    return;
  }
  // Without a stored flag, a leading apostrophe decides: '007 opens as the literal text 007. With
  // the flag stored as false, the apostrophe stays in the text.
  const bool apostrophe = !draft.input.empty() && draft.input.front() == '\'';
  const bool literal = draft.literalText.value_or(apostrophe);
  const std::string text = literal && apostrophe ? draft.input.substr(1) : draft.input;
  grid->beginCellEditing(text, literal);
  // The characters get back the styles they had been given.
  CellTextEditor* editor = grid->editor();
  if (!editor || !draft.richRuns || draft.richRuns->empty()) return;
  // The style call works on the selection, so everything is selected first. The callback ignores
  // the current runs and returns the saved ones, then moving the caret to the end drops the
  // selection.
  editor->selectAll();
  editor->applyRunStyleToSelection("Character Styles",
                                   [runs = *draft.richRuns](std::string_view, const std::optional<std::vector<RichRun>>&,
                                                            const CellStyle&, std::size_t, std::size_t) { return runs; });
  editor->moveCursor(QTextCursor::End);
}

}  // namespace tarnell
