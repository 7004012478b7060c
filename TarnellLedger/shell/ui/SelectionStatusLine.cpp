/*
 * Fills two labels from the grid's current selection each time update() is called; nothing here
 * listens for changes, so the caller must call it after them. The left line shows either the
 * computed status or a kept command status, and its tip explains the active cell. The summary is
 * worked out afresh from the values shown, whichever text the line has.
 */
#include "shell/ui/SelectionStatusLine.h"

#include <QLabel>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calculation/KeptResults.h"
#include "document/TarnellDocument.h"
#include "editing/SelectionSummary.h"
#include "grid/ui/GridView.h"

namespace tarnell {

SelectionStatusLine::SelectionStatusLine(TarnellDocument& document, GridView& grid, QLabel& line, QLabel& summary,
                                         ShownValue shownValue)
    : document_(document), grid_(grid), line_(line), summary_(summary), shownValue_(std::move(shownValue)) {}

void SelectionStatusLine::update(const Sheet* sheet) {
  if (!sheet) return;
  const bool calculating = document_.hasEngine() && document_.engine().isCalculating();
  SelectionStatus status;
  status.sheetName = sheet->name;
  // Set only under a row filter, so the status can tell a search result from a plain sheet.
  if (grid_.filteredRows) status.matchingRows = grid_.geometry().displayedRowCount();
  status.selection = grid_.selection;
  // The main selection counts as one area: with two additional selections this is 3.
  status.areas = 1 + grid_.additionalSelections.size();
  status.visibleOnly = grid_.visibleCellsOnly;
  status.readOnlyReason = sheet->readOnlyReason;
  status.calculating = calculating;
  // A kept command status is dropped for good once the sheet, the main selection or the number of
  // areas differs from when it was given; going back does not restore it.
  if (kept_ && (kept_->sheetID != sheet->id || kept_->selection != grid_.selection ||
                kept_->areas != status.areas))
    kept_.reset();
  line_.setText(QString::fromStdString(kept_ ? kept_->text : selectionStatusText(status)));

  QString tip;
  if (document_.hasEngine()) {
    const FormulaEngine& engine = document_.engine();
    // The tip has an order of precedence: a warning for the whole calculation, then the active
    // cell's own message, then the note on a kept result.
    if (engine.calculationWarning()) {
      tip = QString::fromStdString(*engine.calculationWarning());
    } else if (engine.prepared()) {
      if (const CalculatedCell* found = engine.prepared()->find(CellKey{sheet->id, grid_.selection.active()})) {
        tip = QString::fromStdString(found->message.str());
      }
    }
  }
  if (tip.isEmpty()) {
    const Address active = grid_.selection.active();
    if (const std::optional<std::string> note = keptResultNote(sheet->cellAt(active.row, active.col)))
      tip = QString::fromStdString(*note);
  }
  // Set even when empty, so the tip of the previous cell does not linger.
  line_.setToolTip(tip);

  std::vector<Selection> areas{grid_.selection};
  areas.insert(areas.end(), grid_.additionalSelections.begin(), grid_.additionalSelections.end());
  const ShownCells shown(*sheet, grid_.visibleCellsOnly, grid_.filteredRows);
  summary_.setText(QString::fromStdString(selectionSummaryText(areas, calculating, shown, [&](const Address& a) {
    return shownValue_(a.row, a.col, sheet->cellAt(a.row, a.col));
  })));
}

void SelectionStatusLine::showCommandStatus(const std::string& text, const Sheet* sheet) {
  line_.setText(QString::fromStdString(text));
  // Without a sheet there is nothing to tie the text to, so it is shown but not kept.
  if (!sheet) return;
  kept_ = KeptStatus{text, sheet->id, grid_.selection, 1 + grid_.additionalSelections.size()};
}

}  // namespace tarnell
