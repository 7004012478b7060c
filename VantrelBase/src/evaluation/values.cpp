/*
 * Converts evaluation values to other forms: a cell index to descriptive text, an error kind to
 * its English code, an array element to a calculation value. The functions share no state.
 */
#include "evaluation/values.h"

namespace vantrel {

std::string to_string(const CellReferenceIndex& index) {
  return "CellReferenceIndex { sheet: " + std::to_string(index.sheet) + ", column: " + std::to_string(index.column) +
         ", row: " + std::to_string(index.row) + " }";
}

const char* english_error_text(ErrorKind kind) {
  static constexpr const char* kTexts[kErrorKindCount] = {"#REF!",    "#NAME?",  "#VALUE!", "#DIV/0!",
                                                          "#N/A",     "#NUM!",   "#ERROR!", "#N/IMPL!",
                                                          "#SPILL!",  "#CALC!",  "#CIRC!",  "#NULL!"};
  // The texts are found by position, so their order must match ErrorKind; a number past the table
  // reads as #ERROR!.
  const auto index = static_cast<std::uint8_t>(kind);
  return index < kErrorKindCount ? kTexts[index] : "#ERROR!";
}

CalcValue CalcValue::from_array_element(const ArrayElement& element, CellReferenceIndex origin) {
  // The cases are positions in the element's variant, so reordering its alternatives breaks them.
  // Only an error uses `origin`.
  switch (element.data.index()) {
    case 0: return boolean(std::get<0>(element.data));
    case 1: return number(std::get<1>(element.data));
    case 2: return string(std::get<2>(element.data));
    case 3: return error(std::get<3>(element.data), std::string(), origin);
    default: return empty_cell();
  }
}

}  // namespace vantrel
