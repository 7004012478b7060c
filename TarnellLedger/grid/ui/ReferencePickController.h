#pragma once
// Pointing at cells while a formula is typed, for one window: a click on the grid writes the
// cell's reference into the formula editor at its caret, a drag grows it to a range, and the
// references of the formula are coloured in the editor and outlined on the grid.
#include <QPainter>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/FormulaReferencePicking.h"
#include "editing/ui/FormulaPickTarget.h"
#include "grid/GridGeometry.h"
#include "model/Workbook.h"

namespace tarnell {

class GridView;

class ReferencePickController {
 public:
  struct Context {
    // The editor a pick writes into: the open formula editor, or the formula-bar draft's field.
    std::function<FormulaPickTarget*()> editorForPick;
    // The formula whose references are outlined: the open editor's text, else the draft.
    std::function<std::optional<std::string>()> formulaText;
    // The sheet the formula belongs to.
    std::function<std::string()> formulaSheetID;
    std::function<const Workbook&()> workbook;
    // The argument hint for the status label.
    std::function<void(const std::string&)> showHint;
  };

  ReferencePickController(GridView& grid, Context context) : grid_(grid), context_(std::move(context)) {}

  // A click on a cell while a formula is edited: the reference is inserted (true).
  bool begin(Address cell);
  void drag(Address cell);
  void end();
  bool running() const { return picker_.dragging(); }
  // The edit finished: a later click no longer replaces the last pick.
  void reset() { picker_.reset(); }

  // After each change of text or caret in a formula editor: reference colours, the argument
  // hint and the grid's outlines.
  void colorFormulaText(FormulaPickTarget& editor);
  // Relative / Absolute References in the editor; false when no reference is at the caret.
  bool cycleAbsoluteReferences(FormulaPickTarget& editor);

  // The outlines of the formula's references on the shown sheet (the grid's content overlay).
  void paintOutlines(QPainter& painter, const GridRect& viewport);

 private:
  void apply(const PickedText& picked, FormulaPickTarget& editor);
  bool editorStillOpen();

  GridView& grid_;
  Context context_;
  FormulaReferencePicker picker_;
  FormulaPickTarget* editor_ = nullptr;  // the editor of the running pick
  // What the grid last showed outlined, for which editor and sheet.
  const FormulaPickTarget* outlinedEditor_ = nullptr;
  std::vector<ReferenceOutline> outlined_;
  std::string outlinedSheet_;
};

}  // namespace tarnell
