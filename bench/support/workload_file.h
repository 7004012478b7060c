#pragma once
// The workload file a benchmark reads: TARNELL_BENCH_WORKLOAD in the environment names it or
// the folder holding it (w196k.xlsx), else the path the build gave.
#include <cstdlib>
#include <filesystem>

namespace tarnell::bench {

inline std::filesystem::path workloadFile(const char* built) {
  std::filesystem::path chosen = built;
  if (const char* named = std::getenv("TARNELL_BENCH_WORKLOAD"); named && *named) chosen = named;
  if (std::filesystem::is_directory(chosen)) chosen /= "w196k.xlsx";
  return chosen;
}

}  // namespace tarnell::bench
