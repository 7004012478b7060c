/*
 * Checks a formula's length alone, without parsing it.
 */
#include "structure/StructureFormulaLimits.h"

namespace tarnell {

Outcome<void> guardStructureFormula(std::string_view formula) {
  // Exactly 16,384 bytes still passes.
  if (formula.size() > 16'384) return FileError(kStructureFormulaTooLong);
  return {};
}

}  // namespace tarnell
