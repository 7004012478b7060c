// Formatting many numbers with a handful of common codes: the codes are parsed once (per-thread
// cache), so the cost per value is the formatting alone.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "formatter/format.h"
#include "number_format/general.h"

namespace {

// Times number formatting in three ways: a timed pass over a million values that cycles through
// the codes, one code at a time, and the General text routine called directly. The value generator
// is shared, so the runs can be compared.
constexpr std::array<std::string_view, 4> kCodes = {"General", "#,##0.00", "yyyy-mm-dd", "0.00%"};
constexpr int kValues = 1'000'000;

// Runs from 1.0 up to about 71,149 and is never negative. 13 divides 97,331, so the sequence
// repeats after 97,331 values; i = 14 gives 1 + 10.234 + 0.001 = 11.235.
double value_at(int i) { return 1.0 + (i % 97'331) * 0.731 + (i % 13) * 1e-3; }

void BM_FormatMillionNumbers(benchmark::State& state) {
  const vantrel::Locale& locale = vantrel::locale::default_locale();
  for (auto _ : state) {
    std::size_t length = 0;
    for (int i = 0; i < kValues; ++i) {
      const auto r = vantrel::number_format::format_number(kCodes[static_cast<std::size_t>(i) % kCodes.size()],
                                                           value_at(i), locale);
      // Summing the lengths makes every result count, so the calls cannot be dropped as unused.
      length += r.text.size();
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FormatMillionNumbers)->Unit(benchmark::kMillisecond);

void BM_FormatOneCode(benchmark::State& state) {
  const vantrel::Locale& locale = vantrel::locale::default_locale();
  const std::string_view code = kCodes[static_cast<std::size_t>(state.range(0))];
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vantrel::number_format::format_number(code, value_at(i++), locale));
  }
  state.SetLabel(std::string(code));
}
// DenseRange includes its upper end, hence size minus 1.
BENCHMARK(BM_FormatOneCode)->DenseRange(0, static_cast<int>(kCodes.size()) - 1);

void BM_GeneralText(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(vantrel::number_format::general_text(value_at(i++)));
}
BENCHMARK(BM_GeneralText);

}  // namespace
