// Escaping the texts of 200,000 cells as a save writes them: plain ASCII (the common case),
// accented text and text that needs escapes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "package/PackageText.h"

namespace {

// Times tarnell::escapeXML and tarnell::decodeEscapedText over 200,000 generated texts, built
// before the timed loops. Each benchmark's Arg arrives here as `kind`: 0 leaves plain ASCII such
// as "Item 7", 1 appends multi-byte UTF-8, 2 appends a tab, a line break, markup characters and a
// literal _x0041_.
std::vector<std::string> cellTexts(int kind) {
  std::vector<std::string> texts;
  texts.reserve(200'000);
  for (int i = 0; i < 200'000; ++i) {
    std::string text = "Item " + std::to_string(i);
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
    // so the "e" would become part of it.
    if (kind == 1) text += " Stra\xC3\x9F" "e \xE2\x82\xAC";
    if (kind == 2) text += "\tline\nnext _x0041_ & <b>";
    texts.push_back(std::move(text));
  }
  return texts;
}

void BM_EscapeXml200kCells(benchmark::State& state) {
  const std::vector<std::string> texts = cellTexts(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::string& text : texts) bytes += tarnell::escapeXML(text).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(texts.size()));
}
BENCHMARK(BM_EscapeXml200kCells)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DecodeEscapedText200kCells(benchmark::State& state) {
  std::vector<std::string> texts = cellTexts(static_cast<int>(state.range(0)));
  // Encoded in place ahead of the timed loop, so that only decoding is measured.
  for (std::string& text : texts) text = tarnell::encodeEscapedText(text);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::string& text : texts) bytes += tarnell::decodeEscapedText(text).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(texts.size()));
}
BENCHMARK(BM_DecodeEscapedText200kCells)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
