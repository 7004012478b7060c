/*
 * Offers the function names that fit the word before the caret and reports the one picked. Both
 * ways of showing the list store the word's span first and then fill the list from it, so the span
 * handed to the callback belongs to the formula last shown. The window is set up not to take
 * focus, so keys have to be passed in through handleKey.
 */
#include "editing/ui/FunctionCompletionList.h"

#include <QKeyEvent>

#include "editing/FunctionCompletion.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

FunctionCompletionList::FunctionCompletionList(QWidget* parent)
    : QListWidget(parent) {
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFont(interfaceFont(12));
  setAccessibleName(QStringLiteral("Function completions"));
  setUniformItemSizes(true);
  QObject::connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(row(item)); });
}

bool FunctionCompletionList::showCompletions(const std::string& formula, int32_t caret, const QPoint& globalPosition) {
  word_ = partialFunctionWord(formula, caret);
  return present(functionCompletions(formula, word_), globalPosition);
}

bool FunctionCompletionList::showCompletions(const std::string& formula, int32_t caret, const QPoint& globalPosition,
                                             const std::vector<std::string>& catalogNames) {
  word_ = partialFunctionWord(formula, caret);
  return present(functionCompletions(formula, word_, catalogNames), globalPosition);
}

bool FunctionCompletionList::present(const std::vector<std::string>& completions, const QPoint& globalPosition) {
  clear();
  if (completions.empty()) {
    hide();
    return false;
  }
  for (const std::string& name : completions) addItem(QString::fromStdString(name));
  setCurrentRow(-1);  // nothing is chosen until the user moves into the list
  // At most ten rows show: 25 names give ten rows plus the frame above and below, and the rest is
  // scrolled to. Row 0 can stand for each row's height because item sizes are uniform.
  const int rows = std::min(count(), 10);
  resize(220, sizeHintForRow(0) * rows + 2 * frameWidth());
  move(globalPosition);
  show();
  return true;
}

std::vector<std::string> FunctionCompletionList::names() const {
  std::vector<std::string> out;
  for (int i = 0; i < count(); ++i) out.push_back(item(i)->text().toStdString());
  return out;
}

bool FunctionCompletionList::handleKey(int key) {
  if (!isVisible()) return false;
  switch (key) {
    // From row -1, Down and Up both land on row 0; at either end the row stays put instead of
    // wrapping.
    case Qt::Key_Down: setCurrentRow(std::min(currentRow() + 1, count() - 1)); return true;
    case Qt::Key_Up: setCurrentRow(std::max(currentRow() - 1, 0)); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
      if (currentRow() < 0) {
        hide();
        return false;  // nothing chosen: the key keeps its own meaning
      }
      choose(currentRow());
      return true;
    case Qt::Key_Escape: hide(); return true;
    default: return false;
  }
}

void FunctionCompletionList::choose(int row) {
  if (row < 0 || row >= count()) return;
  const std::string name = item(row)->text().toStdString();
  // The name is copied and the list hidden before the callback runs, so a callback that shows the
  // list again keeps it open.
  hide();
  if (chosen) chosen(word_, name);
}

}  // namespace tarnell
