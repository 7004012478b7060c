#pragma once
// One workbook window and what it shows: the command bar, the ribbon with its four panels,
// the formula bar, the sheet in its scroll view, the sheet tabs and the status bar. It reads
// the document's workbook and calculation; it owns no workbook state.
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "shell/WorkspaceLayout.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QWidget;

namespace tarnell {

class SegmentedControl;
class SheetPreviewView;
class StyleControls;
class TarnellWindow;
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

  TarnellWindow* window() const { return window_.get(); }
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

  TarnellDocument& sheetDocument;
  std::string sheetID;
  Address activeCell;
  SheetPreviewView* grid = nullptr;
  WorkbookScrollView* scrollView = nullptr;
  bool cursorUpdateScheduled = false;
  int cursorRefreshCount = 0;  // deferred cursor refreshes run
  QLineEdit* formulaField = nullptr;
  QLineEdit* addressField = nullptr;
  QLabel* titleLabel = nullptr;
  QLabel* stateLabel = nullptr;
  QLabel* statusLabel = nullptr;
  QLabel* summaryLabel = nullptr;
  QWidget* tabStrip = nullptr;
  QHBoxLayout* tabStack = nullptr;
  std::vector<QToolButton*> tabButtons;
  QComboBox* formatPopup = nullptr;
  QComboBox* fillPopup = nullptr;
  QLineEdit* searchField = nullptr;
  QComboBox* themePopup = nullptr;
  QToolButton* freezeButton = nullptr;
  QToolButton* boldButton = nullptr;
  QToolButton* refreshButton = nullptr;
  StyleControls* styleControls = nullptr;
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
  void buildBands();
  QWidget* buildCommandBand();
  QWidget* buildRibbonBand();
  QWidget* buildFormulaBand();
  QWidget* buildTabsBand();
  QWidget* buildStatusBand();
  void rebuildTabs();
  void placeFocusExit();
  void reloadGeometry();
  // Finishes the cell and formula-bar edits before a command; false when one refuses.
  bool finishEditsForCommand();

  std::unique_ptr<TarnellWindow> window_;
  std::uint64_t calculatedPaintCount_ = 0;  // grid paints when the calculation was last shown
  bool calculationShown_ = false;
  std::shared_ptr<bool> alive_;
};

}  // namespace tarnell
