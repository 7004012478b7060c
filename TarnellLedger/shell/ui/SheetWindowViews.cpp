// The window's views of its selection and of its workbook: Visible Cells Only, and New View of
// Workbook (another window on the same document, up to 16). Part of SheetWindowController.
#include <QLabel>

#include <memory>

#include "document/TarnellDocument.h"
#include "grid/ui/GridView.h"
#include "shell/ui/SheetWindowController.h"

namespace tarnell {

namespace {

constexpr std::size_t kMaxDocumentViews = 16;

}  // namespace

void SheetWindowController::selectVisibleCells() {
  if (!finishEditsForCommand()) return;
  grid->setFocus();
  refreshSelectionControls();
  grid->visibleCellsOnly = true;
  grid->update();
  updateSelectionSummary();
  statusLabel->setText(QStringLiteral("Visible cells selected; hidden and filtered cells are excluded."));
}

SheetWindowController* SheetWindowController::newDocumentView() {
  // Checked before any edit is finished: a refused view leaves an open edit open.
  if (sheetDocument.windowControllers().size() >= kMaxDocumentViews) {
    refuse("Keep up to 16 views of one workbook.");
    return nullptr;
  }
  if (!finishEditsForCommand()) return nullptr;
  grid->setFocus();
  refreshSelectionControls();
  const auto& factory = TarnellDocumentController::shared().windowFactory();
  std::unique_ptr<DocumentWindow> made = factory ? factory(sheetDocument) : nullptr;
  auto* view = dynamic_cast<SheetWindowController*>(made.get());
  if (!view) return nullptr;
  sheetDocument.addWindowController(std::move(made));
  view->sheetID = sheetID;
  view->refreshWindowChrome();
  view->refreshContent();
  view->grid->moveActiveCell(selection.active().row, selection.active().col, false, true);
  view->showWindow();
  return view;
}

}  // namespace tarnell
