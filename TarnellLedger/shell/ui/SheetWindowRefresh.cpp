// The window's part in Refresh from File: the question, the failure alert, and the view it
// keeps across the reload.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "document/ui/FileDestinationSheet.h"
#include "grid/ui/GridView.h"
#include "grid/ui/WorkbookScrollView.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"

namespace tarnell {

// True means the answer will come later through the callback. False means no question was put,
// because there is no window or a sheet is already up, and the callback is never called.
bool SheetWindowController::presentRefreshQuestion(const std::string& informative,
                                                   std::function<void(RefreshChoice)> answer) {
  if (!window_ || sheetShown()) return false;
  auto* box = new QMessageBox(window_.get());
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Question);
  box->setText(QStringLiteral("Refresh from file?"));
  box->setInformativeText(QString::fromStdString(informative));
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  QPushButton* copy = box->addButton(QStringLiteral("Save a Copy\u2026"), QMessageBox::AcceptRole);
  // Qt reads a single ampersand as a shortcut mark, so the doubled one shows as "Discard &
  // Refresh".
  QPushButton* discard = box->addButton(QStringLiteral("Discard && Refresh"), QMessageBox::DestructiveRole);
  // Enter picks Cancel, so unsaved changes are not discarded by a stray key press.
  box->setDefaultButton(cancel);
  // The answer comes exactly once: from a button, or as Cancel when the question goes with
  // its window.
  auto pending = std::make_shared<std::function<void(RefreshChoice)>>(std::move(answer));
  QObject::connect(box, &QMessageBox::buttonClicked, box, [pending, copy, discard](QAbstractButton* button) {
    if (!*pending) return;
    // The shared function is emptied before it is called. When the box is destroyed afterwards,
    // the handler below finds nothing left and stays silent.
    const auto give = std::exchange(*pending, nullptr);
    give(button == copy ? RefreshChoice::saveCopy : button == discard ? RefreshChoice::discard : RefreshChoice::cancel);
  });
  QObject::connect(box, &QObject::destroyed, [pending] {
    if (*pending) std::exchange(*pending, nullptr)(RefreshChoice::cancel);
  });
  // open returns at once. The box deletes itself on closing, which is what sets off the destroyed
  // handler.
  box->open();
  return true;
}

// Does nothing without a window or while another sheet is up, so a caller cannot count on the
// message having been seen.
void SheetWindowController::showRefreshFailure(const std::string& message) {
  if (!window_ || sheetShown()) return;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Refresh did not finish"),
                              QStringLiteral("Refresh did not finish"), QMessageBox::Ok, window_.get());
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setInformativeText(QString::fromStdString(message));
  box->open();
}

// Has to run before the reload, while the book and the grid still hold the old state.
// restoreViewAfterRefresh uses up what is stored here, and a second capture replaces the first.
void SheetWindowController::captureViewForRefresh() {
  RefreshedViewState state = refreshedViewOf(sheetDocument.book(), sheetID);
  state.selection = grid->selection;
  state.additional = grid->additionalSelections;
  state.filter = searchField ? searchField->text().toStdString() : std::string();
  state.leadingOffset = scrollView->origin().x;
  state.topOffset = scrollView->origin().y;
  state.visibleOnly = grid->visibleCellsOnly;
  state.extentRows = grid->navigationExtent.navigationRows;
  state.extentCols = grid->navigationExtent.navigationCols;
  refreshedView_ = std::move(state);
}

void SheetWindowController::restoreViewAfterRefresh() {
  if (!refreshedView_) return;
  // The state is taken out and the member reset at once, so one capture is restored at most once,
  // even when the returns below cut the work short.
  const RefreshedViewState state = std::move(*refreshedView_);
  refreshedView_.reset();
  // The sheet is looked up in the reloaded book. An empty result means there is no sheet to return
  // to.
  const std::string shown = refreshedSheetID(sheetDocument.book(), state);
  if (shown.empty()) return;
  enterSheet(shown);
  const Sheet* sheet = currentSheet();
  if (!sheet) return;
  grid->navigationExtent.navigationRows = state.extentRows;
  grid->navigationExtent.navigationCols = state.extentCols;
  // The reloaded sheet may be smaller than before, so both ends of each area are clamped
  // separately and anchor and head keep their roles.
  const auto clamped = [&](const Selection& area) {
    const auto [anchorRow, anchorCol] = clampToSheetExtent(area.anchor.row, area.anchor.col, *sheet, state);
    const auto [headRow, headCol] = clampToSheetExtent(area.head.row, area.head.col, *sheet, state);
    return Selection{Address{anchorRow, anchorCol}, Address{headRow, headCol}};
  };
  std::vector<Selection> additional;
  for (const Selection& area : state.additional) additional.push_back(clamped(area));
  grid->additionalSelections = std::move(additional);
  grid->visibleCellsOnly = state.visibleOnly;
  if (searchField) searchField->setText(QString::fromStdString(state.filter));
  setSelection(clamped(state.selection));
  reloadGeometry();
  // Scrolling comes last, after the filter and reloadGeometry, so that the saved offsets are
  // applied to the new layout and not the old one.
  scrollView->scrollToOrigin(ScrollPoint{state.leadingOffset, state.topOffset});
}

}  // namespace tarnell
