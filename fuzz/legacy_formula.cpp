// Any text through the implicit-intersection rewrite of formulas from older files: it never
// crashes or hangs, and it only ever inserts "@" signs and pairs of brackets (around an
// intersection of references), so the formula it sends differs from the file's text by
// nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calculation/LegacyFormula.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string formula(1, '=');
  formula.append(text);
  const std::string sent = tarnell::legacyIntersectionForm(formula);
  // The file's text is the sent text with some of its "@" signs and as many "(" as ")" taken out.
  std::size_t at = 0;
  long brackets = 0;
  for (const char c : sent) {
    if (at < formula.size() && c == formula[at]) ++at;
    else if (c == '(') ++brackets;
    else if (c == ')') --brackets;
    else if (c != '@') __builtin_trap();
  }
  if (at != formula.size() || brackets != 0) __builtin_trap();
  return 0;
}
