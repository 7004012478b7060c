#pragma once
// Pointing at cells with the arrow keys while a formula is typed: an arrow after a character
// a reference may follow ("=", "(", ",", an operator…) puts the reference of the next cell
// into the formula, further arrows move it while nothing else was typed, and Shift+arrow grows
// it into a range from where pointing began.
#include <cstdint>
#include <optional>
#include <string>

#include "model/Address.h"

namespace tarnell {

class FormulaPickTarget;
class GridView;
class ReferencePickController;

class FormulaPointing {
 public:
  FormulaPointing(GridView& grid, ReferencePickController& picking);

  // One arrow (`rows`, `columns` one step) in the open formula editor, from `editingCell` when
  // pointing starts; false when the key is the editor's own (it moves the caret).
  bool step(FormulaPickTarget& editor, std::int64_t rows, std::int64_t columns, bool extend, Address editingCell,
            bool rightToLeft);
  // The editor closed: the next arrow starts afresh.
  void reset();

 private:
  GridView& grid_;
  ReferencePickController& picking_;
  std::optional<Address> cell_;    // the cell last pointed at
  std::optional<Address> anchor_;  // where the pointed range began
  std::string text_;               // the formula right after that pick
};

}  // namespace tarnell
