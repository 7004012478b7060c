// Parses arbitrary text in both notations, prints the tree and reads the printed text again:
// the printed text must parse, and printing that tree must give the same text. Shifts the
// tree for a structure edit too.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "expressions/parser/displace.h"
#include "formula_fixture.h"

using namespace vantrel;

namespace {

void check(Parser& parser, std::string_view text, LexerMode mode) {
  parser.set_mode(mode);
  const FormulaCellContext here{"Sheet1", 3, 7};
  const FormulaNode tree = parser.parse(text, here);
  const bool a1 = mode == LexerMode::A1;
  const std::string printed = a1 ? formula_to_text_english_in_context(tree, here) : formula_to_text_english(tree);
  if (tree.is<node::ParseError>()) {
    if (printed != text) std::abort();
    return;
  }
  const FormulaNode again = parser.parse(printed, here);
  if (again.is<node::ParseError>()) std::abort();
  const std::string reprinted = a1 ? formula_to_text_english_in_context(again, here) : formula_to_text_english(again);
  if (reprinted != printed) std::abort();

  const ShiftContext shift{ReferenceShift::rows(0, 5, -2), here.row, here.column, here.row, here.column};
  if (auto moved = displace::shift_formula_node(tree, shift)) (void)formula_to_text_english_in_context(*moved, here);
  (void)formula_is_rewritable(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  static Parser parser = testing::make_parser();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(parser, text, LexerMode::A1);
  check(parser, text, LexerMode::R1C1);
  return 0;
}
