// Importing a 50 MB comma-separated file (100,000 records of a number, a date-like text and a
// quoted text with commas and doubled quotes: 300,000 fields would be over the cell limit, so
// two columns carry the bytes) the way the application opens one: read from disk, decoded,
// split and typed into a one-sheet workbook. Target: under 3 seconds, and a heap peak under 4
// times the file size (the file's bytes, held while the workbook is built, included).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "document/OpenWorkbook.h"
#include "platform/ProcessHeap.h"

#include "support/heap_peak.h"

namespace {

constexpr std::size_t kTargetBytes = 50'000'000;
constexpr int kRecords = 100'000;

// A file just under the import limit, written once.
std::string benchFile() {
  static const std::string path = [] {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("tarnell-bench-import-" + std::to_string(::getpid()) + ".csv"))
                                 .string();
    const std::size_t perRecord = kTargetBytes / kRecords;  // 500 bytes
    std::string out;
    out.reserve(kTargetBytes);
    out += "amount,note\n";
    for (int r = 1; r < kRecords; ++r) {
      std::string record = std::to_string(r * 7 % 100'000) + ".25,\"Entry " + std::to_string(r) +
                           ", with \"\"quoted\"\" words";
      while (record.size() + 2 < perRecord) record += r % 3 ? " lorem ipsum," : " \u00E9t\u00E9 ";
      record.resize(perRecord - 2);
      while (!record.empty() && (static_cast<unsigned char>(record.back()) & 0xC0) == 0x80) record.pop_back();
      if (!record.empty() && static_cast<unsigned char>(record.back()) >= 0xC0) record.pop_back();
      out += record + "\"\n";
    }
    FILE* handle = std::fopen(file.c_str(), "wb");
    if (!handle) throw std::runtime_error("cannot write the benchmark file");
    std::fwrite(out.data(), 1, out.size(), handle);
    std::fclose(handle);
    return file;
  }();
  return path;
}

void BM_ImportFiftyMegabyteCsv(benchmark::State& state) {
  const std::string path = benchFile();
  const auto fileBytes = static_cast<double>(std::filesystem::file_size(path));
  std::int64_t peakAbove = 0;
  for (auto _ : state) {
    const std::int64_t before = heapNow.load();
    heapPeak.store(before);
    tarnell::Outcome<tarnell::Workbook> book = tarnell::openWorkbook(path);
    if (!book) {
      state.SkipWithError(book.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(book->sheets.front().cells.size());
    peakAbove = std::max(peakAbove, heapPeak.load() - before);
    state.counters["cells"] = static_cast<double>(book->sheets.front().cells.size());
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["heap_peak_MB"] = static_cast<double>(peakAbove) / 1e6;
  state.counters["heap_peak_x_file"] = static_cast<double>(peakAbove) / fileBytes;
  state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
BENCHMARK(BM_ImportFiftyMegabyteCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  tarnell::restartWithApplicationHeap(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(benchFile());
  return 0;
}
