// The main of the benchmark programs without one of their own: they measure with the heap the
// program itself runs with.
#include <benchmark/benchmark.h>

#include "platform/ProcessHeap.h"

int main(int argc, char** argv) {
  tarnell::restartWithApplicationHeap(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
