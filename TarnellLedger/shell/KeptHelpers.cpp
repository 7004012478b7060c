#include "shell/KeptHelpers.h"

#include "calculation/FormulaParser.h"
#include "formatting/BorderStroke.h"
#include "model/ValueText.h"

namespace tarnell {

bool isZeroText(char32_t character) { return character == U'0'; }

std::map<std::string, std::uint64_t> emptyStringCounterTable() { return {}; }

Cell literalTextCell(std::string_view text) {
  Cell cell;
  // Built in a fresh string: GCC 12 warns falsely on "'" + text and on appending to a short one.
  std::string input(text.size() + 1, '\'');
  text.copy(input.data() + 1, text.size());
  cell.input = std::move(input);
  cell.styleBox = internStyle(CellStyle{});
  return cell;
}

}  // namespace tarnell
