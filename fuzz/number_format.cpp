// Formats numbers, dates and texts under arbitrary number-format codes: the interpreter never
// fails, and what it shows stays within a bound set by the code (no runaway repetition).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formatting/CustomNumberFormat.h"
#include "formatting/CellValueText.h"

namespace {

constexpr double kValues[] = {0, -0.0, 1, -1, 0.5, -1234.5678, 1e-9, 12345678901234567.0, 1e300, -1e300,
                              45000.75, 2958465.9, -2958466, 0.999999999, 60, 1.0 / 3};

void check(const tarnell::FormattedText& shown, std::size_t codeSize) {
  // Digits of a 1e300 value, the code's own texts and padded counts: all bounded by the code.
  if (shown.text.size() > 8 * codeSize + 2048) std::abort();
  if (shown.fill && shown.fill->at > shown.text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  const std::string code(reinterpret_cast<const char*>(data), size);
  tarnell::NumberFormatCache cache;
  for (const char* kind : {"number", "date", "general"}) {
    tarnell::CellStyle style;
    style.format = kind;
    style.numberCode = code;
    for (double value : kValues) {
      for (bool date1904 : {false, true}) {
        check(tarnell::cellDisplayText(tarnell::Value::number(value), style, date1904, &cache), size);
      }
    }
    check(tarnell::cellDisplayText(tarnell::Value::text("Ann"), style, false, &cache), size + 3);
  }
  (void)tarnell::tokenizeFormatSection(code);
  return 0;
}
