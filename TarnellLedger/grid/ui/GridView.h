#pragma once
// The view that shows one sheet inside a workbook window: the document view of the window's
// WorkbookScrollView, painted with QPainter. It keeps the view state of the sheet it shows
// (selection, geometry, frozen panes, the presentation cache) and never owns workbook data:
// it asks its source for the sheet and the values on every use.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grid/EntryMoves.h"
#include "grid/GridGeometry.h"
#include "grid/PresentationCache.h"
#include "calculation/CalculationResults.h"
#include "grid/KeyboardNavigation.h"
#include "grid/ui/CellPresentation.h"
#include "grid/ui/GridEditorDelegate.h"
#include "model/Address.h"
#include "model/Cell.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "sparklines/ui/SparklineCellPainter.h"

namespace tarnell {

class CellEditorClip;
class DrawingLayer;
class CellEditorPickTarget;
class FormulaPickTarget;
class CellTextEditor;
class GridMouseHandler;
class WorkbookScrollView;

class GridView : public QWidget {
 public:
  static constexpr std::int64_t kPresentationByteLimit = 4'000'000;

  struct Source {
    std::function<const Sheet*()> sheet;
    // The value shown at a place of the sheet; the cell is the one stored there.
    std::function<Value(std::int64_t row, std::int64_t col, const Cell& cell)> value;
    // The display text of a value under a cell's style; without it the grid formats the value
    // itself through the cell's number format.
    std::function<FormattedText(const Value& value, const CellStyle& style)> formattedText;
    // Whether the workbook counts dates in the 1904 system.
    std::function<bool()> date1904;
    // The conditional result of a cell; without it no conditional formatting applies.
    std::function<ConditionalPaint(const Sheet& sheet, std::int64_t row, std::int64_t col)> conditional;
    // Raised by every change of the workbook content or of calculated values.
    std::function<std::uint64_t()> renderGeneration;
    // Rows and columns reached by calculated results on the sheet (1-based extents).
    std::function<std::pair<std::int64_t, std::int64_t>(const std::string& sheetID)> calculatedBounds;
    // The workbook and the value of a cell of any of its sheets, which sparklines read their
    // source cells from; without them no sparkline is drawn.
    std::function<const Workbook*()> book;
    std::function<Value(const std::string& sheetID, Address at)> sheetValue;
  };

  GridView(WorkbookScrollView* scrollView, Source source);
  ~GridView() override;

  // Rebuilds the geometry from the current sheet and sets the scroll view's document size.
  void reloadGeometry();
  const GridGeometry& geometry() const { return geometry_; }
  // The visible part of the grid, in grid coordinates.
  GridRect viewportRect() const;
  WorkbookScrollView* scrollView() const { return scrollView_; }
  // The sheet shown (null without a workbook).
  const Sheet* currentSheet() const { return source_.sheet ? source_.sheet() : nullptr; }
  // The live size of a header edge being dragged; the geometry uses it instead of the stored one.
  GridResizeDraft resizeDraft;
  // Clicks, drags and releases on the grid, and the window work they lead to.
  GridMouseHandler& mouse() { return *mouse_; }
  // A right click; the window shows the cell context menu.
  std::function<void(QContextMenuEvent*)> contextMenuRequested;

  // The selection; its anchor is the active cell (`Selection::active`), its head the corner
  // that Shift with an arrow or a click, and a drag, move.
  Selection selection;
  std::vector<Selection> additionalSelections;
  bool visibleCellsOnly = false;
  GridExtents navigationExtent;  // only the navigation fields are used
  std::optional<std::vector<std::int64_t>> filteredRows;

  // Shows only row 0, the frozen rows and the rows with a cell whose input contains the text
  // (any letter case); an empty or blank text shows every row again.
  void applyRowSearch(const std::string& text);
  const std::string& searchText() const { return searchText_; }

  // Moves the active cell (or, extending, the selection's head) and brings the cell moved to
  // into view. A Return after it moves down from there, whatever Tabs came before.
  void moveActiveCell(std::int64_t row, std::int64_t col, bool extend, bool scroll);
  // Return and Tab (`key` is `NavigationKey::enter` or `NavigationKey::tab`, `backward` with
  // Shift), on the grid and at the end of an entry: the active cell walks through a selected
  // range, which stays, or moves from a single cell, a Return after a run of Tabs going to the
  // column the run began in (`EntryKeyMoves`).
  void moveForEntryKey(NavigationKey key, bool backward);
  // The active cell was moved some other way (a click): a Return no longer goes back to where a
  // run of Tabs began.
  void forgetTabColumn() { entryKeys_.forget(); }
  // Scrolls so the cell shows beside the frozen panes and strips.
  void scrollToCell(std::int64_t row, std::int64_t col);
  bool isCellSelected(std::int64_t row, std::int64_t col) const;

  // Cells show their formulas instead of values (a protected sheet keeps hidden formulas hidden).
  bool showFormulas() const { return showFormulas_; }
  void setShowFormulas(bool show);

  // The presentation of a cell at its painted size (from the cache, or built and cached).
  CellPresentation presentationAt(const Sheet& sheet, std::int64_t row, std::int64_t col, double width, double height);
  GridPresentationCache<CellPresentation>& presentationCache() { return cache_; }

  // Paints the grid for a viewport (grid coordinates) into a painter whose coordinates are
  // grid coordinates. The widget's paint event calls it; tests and benchmarks may too.
  void paintGrid(QPainter& painter, const GridRect& viewport);

  // Later features paint through these: per cell after its presentation (sparklines, filter
  // buttons, annotation marks), and once over the cells (drawings, reference highlights).
  std::function<void(QPainter&, std::int64_t row, std::int64_t col, const QRectF& rect, const CellPresentation&)>
      cellOverlay;
  std::function<void(QPainter&, const GridRect& viewport)> contentOverlay;
  // Runs a window command by identifier on the window's selection (set by the window): how a
  // click on something a later feature draws (a table's filter button) reaches its command.
  std::function<void(const std::string& id)> performCommand;
  // Draws the cells' sparklines from each group's dataset, built once per render generation.
  SparklineCellPainter& sparklines() { return sparklines_; }

  // --- Typing into a cell -------------------------------------------------------------
  // What the in-cell editor needs of the window; without hooks the grid opens no editor.
  struct EditingHooks {
    // Commits the formula-bar draft before an editor opens; false keeps the editor closed.
    std::function<bool()> commitFormulaDraft;
    // The sentence that keeps an editor from opening on the cell (the grid shows it), or none.
    std::function<std::optional<std::string>(Address cell)> openingRefusal;
    // Whether the cell's calculated value is a number, and whether it is a Boolean.
    std::function<std::pair<bool, bool>(Address cell)> valueKind;
    // The text an editor opened on the cell starts with (a date as a date, not its serial);
    // the stored input without it.
    std::function<std::string(const Cell& cell)> editText;
    // Stores typed text into the cell; false when refused (the refusal has been shown).
    std::function<bool(const std::string& text, Address cell, const std::optional<std::vector<RichRun>>& runs)> commit;
    std::function<void(const std::string& message)> refuse;
    // After each change of the editor's text or caret (reference colours, hints, completion).
    std::function<void()> editorChanged;
    // A key typed in the editor that the window may take first (the completion list's keys,
    // pointing at cells with the arrows); true when taken.
    std::function<bool(QKeyEvent* event)> editorKey;
    // The editor opened (true) or closed (false).
    std::function<void(bool open)> editingChanged;
    // The last calculation (data-edge jumps count calculated cells).
    std::function<const CalculationSnapshot*()> calculation;
    // Delete and Backspace on the grid: the selected cells' contents are cleared.
    std::function<void()> clearContents;
  };
  EditingHooks editing;

  // Opens the editor on the active cell with the typed text (or the cell's input when none);
  // `literal` decides whether a leading apostrophe is hidden (the cell decides when none).
  void beginCellEditing(std::optional<std::string> initialText = std::nullopt, std::optional<bool> literal = std::nullopt);
  // Ends the edit, storing the draft when `commit`. False only when the commit was refused:
  // the editor then stays open with exactly its text and selection.
  bool finishCellEditing(bool commit);
  // The grid as the editor's delegate: draft text, formula colours, the recovery copy of the
  // unfinished edit (its `scheduleRecoverySnapshot` is where the recovery store attaches), and
  // Return, Tab, Shift-Tab and Escape.
  GridEditorDelegate editorDelegate{*this};
  // The open editor as a formula editor (null when none is open).
  FormulaPickTarget* editorTarget() const;
  // Places the host and the editor over the edited cell (after a scroll or a change of text).
  void layoutCellEditor();
  CellTextEditor* editor() const { return editor_; }
  CellEditorClip* editorHost() const { return editorHost_; }
  const std::optional<Address>& editingAddress() const { return editingAddress_; }
  const std::string& draftText() const { return draftText_; }

  // The charts and pictures over the cells: their selection, drags and previews.
  DrawingLayer& drawings() { return *drawings_; }

  std::uint64_t paintCount() const { return paintCount_; }
  // Replaces the conditional source (a feature sets it after the window made the grid).
  void setConditionalSource(std::function<ConditionalPaint(const Sheet& sheet, std::int64_t row, std::int64_t col)> source);
  // The value the grid shows at a place, from its value source.
  Value cellValue(std::int64_t row, std::int64_t col, const Cell& cell) const;
  // Drops every cached presentation (what decides a look changed outside the workbook).
  void clearPresentationCache();
  // Escape on the sheet (leaves focus mode).
  std::function<void()> onEscape;
  // After every move of the active cell.
  std::function<void()> onSelectionChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Tab and Shift+Tab move the active cell; they never move the keyboard focus.
  bool focusNextPrevChild(bool next) override;

 private:
  friend class DrawingLayer;  // reads the render generation its previews belong to
  // The grid point under a mouse position of the widget.
  QPointF gridPoint(QPointF position) const;
  bool editorCommandKey(QKeyEvent* event);
  // moveActiveCell without forgetting the column a run of Tabs began in.
  void placeActiveCell(std::int64_t row, std::int64_t col, bool extend, bool scroll);
  // Reloads when the workbook content or the shown sheet changed since the last reload.
  void ensureGeometry(const Sheet& sheet);
  void paintCells(QPainter& painter, const Sheet& sheet, const GridRect& viewport);
  void paintCell(QPainter& painter, const Sheet& sheet, std::int64_t row, std::int64_t col, const GridRect& viewport);
  void paintSelection(QPainter& painter, const GridRect& viewport);
  void paintHeaders(QPainter& painter, const GridRect& viewport);
  std::uint64_t generation() const;

  WorkbookScrollView* scrollView_;
  Source source_;
  GridGeometry geometry_;
  std::optional<std::uint64_t> geometryGeneration_;
  std::string geometrySheet_;
  GridPresentationCache<CellPresentation> cache_{kPresentationByteLimit};
  NumberFormatCache numberFormats_;  // compiled number-format codes of the painted cells
  std::uint64_t paintCount_ = 0;
  std::string searchText_;
  SparklineCellPainter sparklines_;
  bool showFormulas_ = false;
  std::unique_ptr<GridMouseHandler> mouse_;
  std::unique_ptr<DrawingLayer> drawings_;
  CellTextEditor* editor_ = nullptr;
  std::unique_ptr<CellEditorPickTarget> editorTarget_;
  std::optional<GridRect> paintLimit_;  // the exposed part during a paint event
  CellEditorClip* editorHost_ = nullptr;
  std::optional<Address> editingAddress_;
  std::string draftText_;
  EntryKeyMoves entryKeys_;
};

// The grid view of a window: `widget` itself or the first grid among its children (the grid
// has no meta-object of its own, so it is told apart by type); null when there is none.
GridView* gridViewWithin(QWidget* widget);

}  // namespace tarnell
