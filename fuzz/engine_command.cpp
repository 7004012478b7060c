// libFuzzer target: arbitrary bytes as the JSON command of every export that takes one,
// with a small valid request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tarnell_engine.h"

namespace {

// One sheet "S" with A1 = 2 and B1 = =A1*3, no names, no tables.
std::vector<std::uint8_t> small_request() {
  std::vector<std::uint8_t> out;
  auto u32 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto text = [&](const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  };
  u32(6);
  text("UTC");
  u32(0);
  u32(1);
  text("S");
  u32(2);
  u32(1), u32(1), u32(2), text("2");
  u32(1), u32(2), u32(0), text("=A1*3");
  u32(0);
  u32(0);
  u32(0);
  text("[]");
  return out;
}

void check(char* text) {
  if (text == nullptr || text[0] != '{' || text[std::strlen(text) - 1] != '}') __builtin_trap();
  tarnell_calc_free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> request = small_request();
  const std::string command(reinterpret_cast<const char*>(data), size);  // ends at the first NUL
  const std::uint8_t* r = request.data();
  const std::size_t n = request.size();
  check(tarnell_audit_bytes(r, n, command.c_str()));
  check(tarnell_cell_transform_bytes(r, n, command.c_str()));
  check(tarnell_transform_bytes(r, n, command.c_str()));
  check(tarnell_conditional_bytes(r, n, command.c_str()));
  check(tarnell_what_if_bytes(r, n, command.c_str(), nullptr, nullptr));
  return 0;
}
