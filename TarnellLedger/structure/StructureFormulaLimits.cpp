#include "structure/StructureFormulaLimits.h"

#include <set>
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

std::optional<std::size_t> limitSheetPosition(const Workbook& workbook, std::string_view id) {
  for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
    if (workbook.sheets[i].id == id) return i;
  return std::nullopt;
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

std::optional<std::pair<std::size_t, MergeRange>> resolveRangeReference(std::string_view input,
                                                                        std::size_t currentSheet,
                                                                        const Workbook& workbook) {
  std::string text(input);
  std::size_t sheet = currentSheet;
  std::set<std::string> visited;
  for (int followed = 0; followed < 32; ++followed) {
    if (const std::optional<ResolvedSheetRange> qualified = resolveSheetRange(text, workbook)) {
      const std::optional<std::size_t> position = limitSheetPosition(workbook, qualified->sheetID);
      if (!position) return std::nullopt;
      return std::make_pair(*position, MergeRange{qualified->first, qualified->last});
    }
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    if (const auto range = parseRange(rest)) return std::make_pair(sheet, MergeRange{range->first, range->second});
    if (sheet >= workbook.sheets.size()) return std::nullopt;
    std::string name(rest);
    if (const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(rest); split && split->hasSheet) {
      std::optional<std::size_t> found;
      const std::string wanted = unicode::foldCase(split->sheet);
      for (std::size_t i = 0; i < workbook.sheets.size() && !found; ++i)
        if (unicode::foldCase(workbook.sheets[i].name) == wanted) found = i;
      if (!found) return std::nullopt;
      sheet = *found;
      name = std::string(split->rest);
    }
    const std::string folded = unicode::foldCase(name);
    if (!visited.insert(workbook.sheets[sheet].id + ":" + folded).second) return std::nullopt;
    const DefinedName* match = nullptr;
    if (workbook.names) {
      for (const DefinedName& candidate : *workbook.names)
        if (candidate.sheetID == workbook.sheets[sheet].id && unicode::foldCase(candidate.name) == folded) {
          match = &candidate;
          break;
        }
      if (!match)
        for (const DefinedName& candidate : *workbook.names)
          if (!candidate.sheetID && unicode::foldCase(candidate.name) == folded) {
            match = &candidate;
            break;
          }
    }
    if (!match) return std::nullopt;
    text = match->formula;
  }
  return std::nullopt;
}

}  // namespace tarnell
