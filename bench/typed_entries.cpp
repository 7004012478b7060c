// Reading 200,000 typed entries of mixed forms (plain and grouped numbers, percentages,
// currency amounts, dates, times, date-times, texts that only look numeric, words) as a
// committed entry, a paste of text or Replace All reads them: the reader alone, and the whole
// store into cells with the implied formats.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/typed_number.h"
#include "editing/TypedEntry.h"
#include "formatting/EntryLocale.h"

namespace {

constexpr int kEntries = 200'000;

std::vector<std::string> typedEntryTexts() {
  static const char* const kForms[] = {"1,234.50", "12%",    "$12.50",  "2024-03-05", "3/5/2024", "3:45 PM",
                                       "1234.5",   "(1,234)", "1.5E+3", "2024-03-05 14:30", "1.2.3", "12-ab",
                                       "1,2,3",    "TRUE",    "Total",  "North-East region"};
  std::vector<std::string> texts;
  texts.reserve(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    std::string text = kForms[i % std::size(kForms)];
    // Vary the digits so that no two neighbours are the same text.
    if (text.front() >= '1' && text.front() <= '9') text.front() = static_cast<char>('1' + i % 9);
    texts.push_back(std::move(text));
  }
  return texts;
}

void BM_ReadTypedEntries(benchmark::State& state) {
  const std::vector<std::string> texts = typedEntryTexts();
  const typed_number::EntryLocale locale = tarnell::entryReadingLocale(tarnell::entryLocale(), false);
  for (auto _ : state) {
    std::size_t numbers = 0;
    for (const std::string& text : texts) numbers += typed_number::read_entry(text, locale).has_value();
    benchmark::DoNotOptimize(numbers);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadTypedEntries)->Unit(benchmark::kMillisecond);

void BM_StoreTypedEntriesInCells(benchmark::State& state) {
  const std::vector<std::string> texts = typedEntryTexts();
  const tarnell::EntryLocale& locale = tarnell::entryLocale();
  for (auto _ : state) {
    std::vector<tarnell::Cell> cells(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) tarnell::enterTypedText(cells[i], texts[i], false, locale);
    benchmark::DoNotOptimize(cells.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_StoreTypedEntriesInCells)->Unit(benchmark::kMillisecond);

}  // namespace
