#pragma once
// The list of function names offered while a formula is typed (Complete Formula, or as the
// editor decides): it floats under the editor without taking the keyboard; the editor passes
// it the keys that move through and choose from it.
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

#include "calculation/FormulaPattern.h"

namespace tarnell {

class FunctionCompletionList : public QListWidget {
 public:
  explicit FunctionCompletionList(QWidget* parent = nullptr);

  // Offers the catalog's names for the word before the caret, at a global position; hides and
  // answers false when there is nothing to offer.
  bool showCompletions(const std::string& formula, int32_t caret, const QPoint& globalPosition);
  // The same with a given list of names (the window's tests and other catalogs).
  bool showCompletions(const std::string& formula, int32_t caret, const QPoint& globalPosition,
                       const std::vector<std::string>& catalogNames);
  // Up and Down move, Return and Tab choose, Escape closes; true when the key was taken.
  bool handleKey(int key);
  // The word the list completes, in UTF-16 units of the formula it was shown for.
  Utf16Span word() const { return word_; }
  std::vector<std::string> names() const;

  // A name was chosen: the editor replaces the word with it (it ends in "(").
  std::function<void(Utf16Span word, const std::string& completion)> chosen;

 private:
  bool present(const std::vector<std::string>& completions, const QPoint& globalPosition);
  void choose(int row);

  Utf16Span word_;
};

}  // namespace tarnell
