// libFuzzer target: arbitrary bytes as a calculation request. Every input must end in one
// JSON object text, never a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarnell_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  char* text = tarnell_calc_bytes(data, size);
  if (text == nullptr || text[0] != '{' || text[std::strlen(text) - 1] != '}') __builtin_trap();
  tarnell_calc_free(text);
  return 0;
}
