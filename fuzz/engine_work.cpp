// libFuzzer target: the work behind the command calls (structure and cell transforms, audit,
// what-if, conditional formulas) on a workbook with references of every kind. The first byte
// picks the call; the rest is its JSON command. Every answer must be one JSON object and every
// number in it finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tarnell_engine.h"

namespace {

struct Writer {
  std::vector<std::uint8_t> out;
  void u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  void cell(std::uint32_t row, std::uint32_t column, const std::string& input) {
    u32(row), u32(column), u32(0), text(input);
  }
};

// Sheet "S": numbers, relative, absolute and mixed references, ranges, whole columns and rows,
// a legacy array, a spilling array and a merged area; sheet "T" reads S; names of both scopes.
std::vector<std::uint8_t> workbook_request() {
  Writer w;
  w.u32(6);
  w.text("UTC");
  w.u32(0);
  w.u32(2);
  w.text("S");
  w.u32(11);
  w.cell(1, 1, "2");
  w.cell(2, 1, "5");
  w.cell(3, 1, "-1");
  w.cell(1, 2, "=A1*3+$A$2");
  w.cell(2, 2, "=SUM(A1:A3)+A$1");
  w.cell(3, 2, "=SUM(A:A)-SUM(1:1)");
  w.cell(4, 2, "=IF(A1>1,B1/A3,Rate)");
  w.cell(5, 2, "={1,2;3,4}");
  w.cell(6, 3, "=INDEX(A1:A3,2)+OFFSET(A1,1,0)");
  w.cell(7, 3, "=A1:A3*2");
  w.u32(4), w.u32(5), w.u32(5), w.u32(2), w.u32(2), w.text("={10;20}");  // legacy array E5:F6
  w.u32(1), w.u32(8), w.u32(1), w.u32(2), w.u32(1);                       // merged A8:B8
  w.u32(0);
  w.text("T");
  w.u32(2);
  w.cell(1, 1, "=S!B2+S!$A$1:$A$3");
  w.cell(2, 1, "=SUM(S!A1:B4)*Local");
  w.u32(0);
  w.u32(0);
  w.u32(2);
  w.text("Rate"), w.text("=S!$A$2"), w.u32(0xFFFFFFFFu), w.u32(0), w.text("");
  w.text("Local"), w.text("=T!$A$1*2"), w.u32(1), w.u32(0), w.text("");
  w.text("[]");
  return w.out;
}

// A number too large for a double ("1e999") parses as infinity, so the walk catches one written
// out of range as well as a non-finite one.
bool all_finite(const nlohmann::json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured())
    for (const nlohmann::json& item : value)
      if (!all_finite(item)) return false;
  return true;
}

void check(char* text) {
  if (text == nullptr) __builtin_trap();
  const nlohmann::json answer = nlohmann::json::parse(text, nullptr, false);
  tarnell_calc_free(text);
  if (answer.is_discarded() || !answer.is_object() || !all_finite(answer)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> request = workbook_request();
  if (size == 0) return 0;
  const std::string command(reinterpret_cast<const char*>(data + 1), size - 1);  // ends at the first NUL
  const std::uint8_t* r = request.data();
  const std::size_t n = request.size();
  switch (static_cast<std::uint8_t>(data[0] - '0') % 5) {  // seeds begin with a digit
    case 0: check(tarnell_transform_bytes(r, n, command.c_str())); break;
    case 1: check(tarnell_cell_transform_bytes(r, n, command.c_str())); break;
    case 2: check(tarnell_audit_bytes(r, n, command.c_str())); break;
    case 3: check(tarnell_what_if_bytes(r, n, command.c_str(), nullptr, nullptr)); break;
    default: check(tarnell_conditional_bytes(r, n, command.c_str())); break;
  }
  return 0;
}
