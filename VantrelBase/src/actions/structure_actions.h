#pragma once
// The engine's row, column and sheet edits on a model. The Model members themselves are
// declared with the model; these are the steps they share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "expressions/reference_shift.h"

namespace vantrel {

class Model;
struct FormulaCellContext;
class Parser;

// Which cells the cell store has just moved: an insertion of n lines at p is {axis, sheet, p,
// +n}; a deletion of n lines from p is {axis, sheet, p + n, -n}.
struct MovedBand {
  enum class Axis : std::uint32_t { None = 0, Rows = 1, Columns = 2 };
  Axis axis = Axis::None;
  std::uint32_t sheet = 0;
  std::int32_t first_moved = 0;
  std::int32_t delta = 0;
};

namespace actions {

// Spilled-value anchors and every formula of the workbook after the cell store moved a band:
// formulas whose stored tree changes are registered again and left pending; the others keep
// their cell and computed result.
Status shift_formulas(Model& model, const ReferenceShift& shift, const MovedBand& band);

// Moves the rule ranges and rewrites the rule formulas of one sheet; never fails.
void shift_conditional_formats(Model& model, std::uint32_t sheet, const ReferenceShift& shift);

// Rewrites the workbook's defined names for a row or column edit; a definition that does not
// parse stays as written.
void shift_defined_names(Model& model, const ReferenceShift& shift);

}  // namespace actions
}  // namespace vantrel
