#include "shell/ui/FormulaPointing.h"

#include <string_view>

#include "editing/FormulaReferenceText.h"
#include "editing/ui/FormulaPickTarget.h"
#include "grid/ui/GridView.h"
#include "grid/ui/ReferencePickController.h"

namespace tarnell {

namespace {

// After one of these a reference may follow, so an arrow key points at a cell.
bool formulaPointingAcceptsReferenceAfter(const std::string& text, std::int32_t caret) {
  if (caret <= 0) return false;
  const std::string before = replaceUtf16Span(text, Utf16Span{caret, utf16Length(text)}, "");
  if (before.empty()) return false;
  const char last = before.back();
  return std::string_view("=(,+-*/^&<>:;").find(last) != std::string_view::npos;
}

}  // namespace

FormulaPointing::FormulaPointing(GridView& grid, ReferencePickController& picking) : grid_(grid), picking_(picking) {}

void FormulaPointing::reset() {
  cell_.reset();
  anchor_.reset();
}

bool FormulaPointing::step(FormulaPickTarget& editor, std::int64_t rows, std::int64_t columns, bool extend,
                           Address editingCell, bool rightToLeft) {
  // Pointing goes on while nothing else was typed; elsewhere the arrow moves the caret.
  const std::string text = editor.text();
  const bool continuing = cell_ && text == text_;
  if (!continuing) {
    const Utf16Span caret = editor.selectedRange();
    if (caret.length != 0 || !formulaPointingAcceptsReferenceAfter(text, caret.location)) return false;
    picking_.reset();
  }
  const Address from = continuing ? *cell_ : editingCell;
  if (rightToLeft) columns = -columns;
  const Address next = grid_.geometry().steppedAddress(from.row, from.col, rows, columns);
  // Shift+arrow grows the pointed reference from where pointing began; an arrow alone
  // points at one cell again.
  const bool growing = continuing && extend && anchor_;
  const Address anchor = growing ? *anchor_ : next;
  if (!picking_.begin(anchor)) return false;
  if (anchor != next) picking_.drag(next);
  picking_.end();
  anchor_ = anchor;
  cell_ = next;
  text_ = editor.text();
  grid_.scrollToCell(next.row, next.col);
  return true;
}

}  // namespace tarnell
