// The window's workspace: which bands, ribbon panel and buttons show (the layout the person
// keeps between sessions), focus mode and full screen; and the theme's colours on the window's
// own bands and fields.
#include "shell/ui/WindowWorkspace.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QToolButton>

#include <optional>

#include "formatting/ui/FoldingRow.h"
#include "grid/ui/GridView.h"
#include "platform/UserDefaults.h"
#include "shell/ui/SegmentedControl.h"
#include "shell/ui/SheetWindowController.h"
#include "shell/ui/TarnellWindow.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {

// Changes a copy of the widget's own palette, so its other colour roles stay as they were.
void paintThemedBackground(QWidget* widget, const RGBColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, toQColor(color));
  widget->setPalette(palette);
}

// Without a colour the field takes the application's text colour, which also undoes the ink an
// earlier theme left on it.
void setThemedFieldTextColor(QLineEdit* field, const std::optional<QColor>& color) {
  QPalette palette = field->palette();
  palette.setColor(QPalette::Text, color.value_or(QApplication::palette().color(QPalette::Text)));
  field->setPalette(palette);
}

}  // namespace

// The edit is finished first because it can refuse, and then neither the focus nor the workspace
// has changed. The focus moves to the grid before bands are hidden, so it does not stay in a field
// that is about to disappear.
bool WindowWorkspace::run(WorkspaceCommand command, std::optional<int> tag, bool store) {
  if (!owner_.finishEditsForCommand()) return false;
  owner_.grid->setFocus();
  owner_.workspace = applyWorkspaceCommand(owner_.workspace, command, tag).state;
  applyLayout(store);
  return true;
}

// The tab index travels as the command's tag.
void WindowWorkspace::selectRibbon(int tab) { run(WorkspaceCommand::selectRibbon, tab, true); }

void WindowWorkspace::toggleRibbon() { run(WorkspaceCommand::toggleRibbon, std::nullopt, true); }

void WindowWorkspace::toggleWorkspaceBar(std::optional<int> tag) { run(WorkspaceCommand::toggleWorkspaceBar, tag, true); }

// Focus mode is a moment's view: the layout the person keeps is not stored.
void WindowWorkspace::toggleFocus() { run(WorkspaceCommand::toggleFocus, std::nullopt, false); }

void WindowWorkspace::restoreWorkspace() { run(WorkspaceCommand::restoreWorkspace, std::nullopt, true); }

// run gives the focus to the grid, so the field can take it only afterwards, as the last step. The
// layout is not stored, as with focus mode.
void WindowWorkspace::focusSearch() {
  if (!run(WorkspaceCommand::focusSearch, std::nullopt, false) || !owner_.searchField) return;
  // A window too narrow for the field shows it with the Data panel's folded controls, as the
  // panel now lays them out.
  if (QLayout* ribbon = owner_.ribbonBand ? owner_.ribbonBand->layout() : nullptr) ribbon->activate();
  // The cast gives null when the field's parent is not a folding row, and then there is nothing to
  // unfold.
  if (auto* row = dynamic_cast<FoldingRow*>(owner_.searchField->parentWidget())) row->reveal(owner_.searchField);
  owner_.searchField->setFocus(Qt::ShortcutFocusReason);
}

// Finishes edits as run does, but leaves the workspace state alone. The window itself is asked
// which way to switch, so no flag here can fall out of step with it.
void WindowWorkspace::toggleFullScreen() {
  if (!owner_.finishEditsForCommand()) return;
  owner_.grid->setFocus();
  if (owner_.window()->isFullScreen()) {
    owner_.window()->showNormal();
  } else {
    owner_.window()->showFullScreen();
  }
}

// Derives everything from owner_.workspace, so it can be called again at any time to bring the
// widgets back in line with that state.
void WindowWorkspace::applyLayout(bool store) {
  const WorkspaceVisibility visibility = workspaceVisibility(owner_.workspace);
  // The position in this array is the index into visibility.bands, so the two orders must agree. A
  // band that does not exist keeps its place as null.
  QWidget* bands[] = {owner_.commandBand, owner_.ribbonBand, owner_.formulaBand, owner_.tabsBand, owner_.statusBand};
  for (std::size_t tag = 0; tag < std::size(bands); ++tag) {
    if (bands[tag]) bands[tag]->setVisible(visibility.bands[tag]);
  }
  // Stops at the shorter list, so a panel without a visibility entry keeps its present state.
  for (std::size_t i = 0; i < owner_.ribbonPanels.size() && i < visibility.panels.size(); ++i) {
    owner_.ribbonPanels[i]->setVisible(visibility.panels[i]);
  }
  if (owner_.ribbonTabs) owner_.ribbonTabs->setSelectedSegment(owner_.workspace.ribbonTab);
  if (owner_.focusExit) {
    owner_.focusExit->setVisible(visibility.exitFocusButton);
    // The button floats over the window's content, so it must be on top of its siblings to be
    // seen.
    owner_.focusExit->raise();
  }
  if (owner_.collapseRibbon) {
    owner_.collapseRibbon->setText(symbolGlyph(visibility.ribbonExpanded ? "chevron.up" : "chevron.down"));
    owner_.collapseRibbon->setAccessibleDescription(QStringLiteral("Toggle ribbon"));
  }
  for (std::size_t tag = 0; tag < owner_.visibilityButtons.size(); ++tag) {
    // Setting the check mark to match the layout must not emit toggled, as a press by the person
    // would. checkBoxes needs an entry for each button, since only the buttons bound this loop.
    const QSignalBlocker blocker(owner_.visibilityButtons[tag]);
    owner_.visibilityButtons[tag]->setChecked(visibility.checkBoxes[tag]);
  }
  // Applies the new geometry at once instead of waiting for the event loop.
  if (QLayout* layout = owner_.window()->layout()) layout->activate();
  placeFocusExit();
  owner_.grid->update();
  // Only the layout part of the workspace is written; run passes false for focus mode and the
  // search.
  if (store) storeWorkspaceLayout(standardUserDefaults(), owner_.workspace.layout);
}

void WindowWorkspace::placeFocusExit() {
  if (!owner_.focusExit) return;
  // The width is read on the next line, so the button must have its final size first. It then sits
  // 12 pixels from the right edge: in a window 800 wide, a button 100 wide goes to x = 688.
  owner_.focusExit->adjustSize();
  owner_.focusExit->move(owner_.window()->width() - 12 - owner_.focusExit->width(), 4);
}

void WindowWorkspace::applyTheme() {
  ThemeCenter& center = ThemeCenter::shared();
  const InterfacePalette& palette = center.palette();
  paintThemedBackground(owner_.window(), palette.paper);
  for (QWidget* band : {owner_.commandBand, owner_.tabsBand, owner_.statusBand}) paintThemedBackground(band, palette.paper);
  for (QWidget* band : {owner_.ribbonBand, owner_.formulaBand}) paintThemedBackground(band, palette.panel);
  // The tarnell theme gives no explicit colour, so both fields return to the application's text
  // colour.
  const std::optional<QColor> fieldText =
      center.current() == AppTheme::tarnell ? std::nullopt : std::optional<QColor>(toQColor(palette.ink));
  setThemedFieldTextColor(owner_.addressField, fieldText);
  setThemedFieldTextColor(owner_.formulaField, fieldText);
  applyThemeIdentifiers(owner_.window(), palette);
  // The colour depends on which tab button is checked at the moment of this call.
  for (QToolButton* button : owner_.tabButtons) setTextColor(button, toQColor(button->isChecked() ? palette.accent : palette.muted));
  {
    // Showing the current theme must not emit an index change, which would look like a new choice.
    const QSignalBlocker blocker(owner_.themePopup);
    owner_.themePopup->setCurrentIndex(themeIndex(center.current()));
  }
  // The exit button looks the same in every theme.
  owner_.focusExit->setStyleSheet(QStringLiteral("QToolButton { background: #f4f5f4; color: %1; border: 1px solid #c9d0cc; "
                                          "border-radius: 5px; padding: 0 8px; }")
                               .arg(toQColor(kDefaultInkColor).name()));
  owner_.grid->update();
}

// Only hands the choice to the shared ThemeCenter; this method repaints nothing itself.
void WindowWorkspace::changeTheme(int index) {
  if (const std::optional<AppTheme> theme = themeAtIndex(index)) ThemeCenter::shared().setTheme(*theme, true);
}

}  // namespace tarnell
