// Any bytes through the whole package import: every outcome must be a workbook or one
// sentence, never a crash or a hang; memory stays within the reader's limits.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "package-reader/ExcelImport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnell;
  auto bytes = std::make_shared<const ByteBuffer>(data, data + size);
  ImportOutcome outcome = importExcelWorkbook(bytes);
  if (outcome && (outcome->sheets.empty() || !outcome->source)) __builtin_trap();
  if (!outcome && outcome.error().error.message.empty()) __builtin_trap();
  return 0;
}
