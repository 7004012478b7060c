#include "structure/StructureFormulaLimits.h"

#include <string>

#include <unicode/unistr.h>

#include "calculation/FormulaPattern.h"
#include "calculation/FormulaReferences.h"
#include "model/UnicodeText.h"

namespace tarnell {

namespace {

const FormulaPattern& stringLiteralLimitPattern() {
  static const FormulaPattern pattern = *FormulaPattern::compile(R"("(?:[^"]|"")*")");
  return pattern;
}

const FormulaPattern& sheetRangeLimitPattern() {
  static const FormulaPattern pattern = *FormulaPattern::compile(
      R"((?<![\p{L}\p{N}_.!'])(?:'(?:[^']|'')*'|[\p{L}\p{N}_.]+):(?:'(?:[^']|'')*'|[\p{L}\p{N}_.]+)!)");
  return pattern;
}

}  // namespace

Outcome<void> guardStructureFormula(std::string_view formula) {
  if (formula.size() > 16'384) return FileError(kStructureFormulaTooLong);
  // Cheap exit: without both ":" and "!" no sheet range can be written.
  if (formula.find('!') == std::string_view::npos || formula.find(':') == std::string_view::npos) return {};
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(formula.data(), static_cast<int32_t>(formula.size())));
  const std::vector<FormulaPattern::Match> literals = stringLiteralLimitPattern().findAll(text);
  for (auto it = literals.rbegin(); it != literals.rend(); ++it) text.remove(it->whole.location, it->whole.length);
  if (!sheetRangeLimitPattern().findAll(text, 1).empty()) return FileError(kStructureFormula3D);
  return {};
}

}  // namespace tarnell
