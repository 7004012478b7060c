// The password check of an imported salted hash at 100,000 and 1,000,000 rounds, and the
// protection gate on a one-cell edit of a large protected sheet.
#include <benchmark/benchmark.h>

#include <string>

#include "model/Workbook.h"
#include "protection/EditingProtection.h"
#include "protection/ProtectionGate.h"

namespace {

using namespace tarnell;

// Each Arg registered below arrives as state.range(0) and is written into the spinCount text, so
// this one body runs once per round count. The attributes are built before the loop and stay out
// of the timing.
void BM_ProtectionSha512Check(benchmark::State& state) {
  const ProtectionAttributes attributes{{"sheet", "1"},
                                        {"algorithmName", "SHA-512"},
                                        {"hashValue", "hBZdAINPpoA+8nBASfoa7mLOowkmljnvmY5sAOt6nY7wp+OXyq6jhmkmos6b6EcAd60kZXMvRbeTfI+rfSsTDg=="},
                                        {"saltValue", "Wq5e2oy8ZLa/369T8z/Jaw=="},
                                        {"spinCount", std::to_string(state.range(0))}};
  // DoNotOptimize keeps the compiler from dropping a check whose result nothing else reads.
  for (auto _ : state) benchmark::DoNotOptimize(verifyProtectionPassword("test", false, attributes));
}
BENCHMARK(BM_ProtectionSha512Check)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// 200,000 stored cells on a protected sheet, one unlocked cell retyped.
void BM_ProtectionGateOneCellEdit(benchmark::State& state) {
  Workbook book = newWorkbook();
  Sheet& sheet = book.sheets[0];
  sheet.rowCount = 20'000;
  for (std::int64_t row = 0; row < 20'000; ++row)
    for (std::int64_t col = 0; col < 10; ++col) {
      // Columns 0 to 9 are filled with row * 10 + col, so row 5, column 3 holds "53" and the
      // inputs run from 0 to 199,999 without repeats.
      Cell cell;
      cell.input = std::to_string(row * 10 + col);
      sheet.setCell(row, col, cell);
    }
  const auto unlockedCell = [](std::string text) {
    Cell cell;
    cell.input = std::move(text);
    CellStyle unlocked;
    unlocked.locked = false;
    cell.setStyle(unlocked);
    return cell;
  };
  // Column 11 lies outside the filled columns, so this adds a cell instead of replacing one of the
  // 200,000.
  sheet.setCell(5, 11, unlockedCell(std::string(1, 'x')));
  sheet.protection = EditingProtection{setSheetProtection("", false, false)};
  // Copied after the protection is set, so both workbooks carry the same protection and differ
  // only in the text at row 5, column 11.
  Workbook proposed = book;
  proposed.sheets[0].setCell(5, 11, unlockedCell(std::string(1, 'y')));
  for (auto _ : state) benchmark::DoNotOptimize(checkProtection(book, proposed, false));
}
BENCHMARK(BM_ProtectionGateOneCellEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
