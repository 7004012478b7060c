#include "platform/ProcessHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace tarnell {

namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";

struct HeapSetting {
  std::string_view name;
  std::string_view value;
  int runningOption;  // the same setting for a running heap (mallopt), 0 where there is none
};

constexpr std::string_view kHugePagesSetting = "glibc.malloc.hugetlb";
constexpr const char* kDefragSettingFile = "/sys/kernel/mm/transparent_hugepage/defrag";

// 128 MiB kept at the top of the heap, and blocks below 32 MiB (the library's largest threshold)
// served from it: the freed tree of one workbook part or the rows of one large edit are reused by
// the next, not faulted in again. One heap for every thread: the calculation's thread would
// otherwise take a heap of its own, which gives its freed blocks back and faults them in again
// on the next calculation (a large workbook's answer text and results, each time it opens).
constexpr std::array<HeapSetting, 4> kHeapSettings = {{
    {kHugePagesSetting, "1", 0},
    {"glibc.malloc.trim_threshold", "134217728", M_TRIM_THRESHOLD},
    {"glibc.malloc.mmap_threshold", "33554432", M_MMAP_THRESHOLD},
    {"glibc.malloc.arena_max", "1", M_ARENA_MAX},
}};

bool underSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

bool namesSetting(std::string_view tunables, std::string_view name) {
  for (std::size_t start = 0; start <= tunables.size();) {
    const std::size_t end = std::min(tunables.find(':', start), tunables.size());
    const std::string_view entry = tunables.substr(start, end - start);
    if (entry.substr(0, entry.find('=')) == name) return true;
    start = end + 1;
  }
  return false;
}

std::string processHeapDefragSetting() {
  std::ifstream file(kDefragSettingFile);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

bool hugePagesComeWithoutStalls(std::string_view defragSetting) {
  const std::size_t open = defragSetting.find('[');
  if (open == std::string_view::npos) return false;
  const std::size_t close = defragSetting.find(']', open);
  if (close == std::string_view::npos) return false;
  const std::string_view chosen = defragSetting.substr(open + 1, close - open - 1);
  return chosen == "defer" || chosen == "never";
}

std::string applicationHeapTunables(const std::string& tunables, bool hugePages) {
  std::string result = tunables;
  for (const HeapSetting& setting : kHeapSettings) {
    if (setting.name == kHugePagesSetting && !hugePages) continue;
    if (namesSetting(tunables, setting.name)) continue;
    if (!result.empty()) result += ':';
    result.append(setting.name).append("=").append(setting.value);
  }
  return result;
}

bool applicationHeapNeedsRestart(const std::string& tunables, bool hugePages) {
  return hugePages && !namesSetting(tunables, kHugePagesSetting);
}

void restartWithApplicationHeap(char** argv) {
  if (argv == nullptr || argv[0] == nullptr || underSanitizer()) return;
  const char* current = std::getenv(std::string(kTunablesVariable).c_str());
  const std::string tunables = current != nullptr ? current : "";
  const bool hugePages = hugePagesComeWithoutStalls(processHeapDefragSetting());
  const std::string wanted = applicationHeapTunables(tunables, hugePages);
  // Everything present (also as the user set it): nothing restarts, which is also what stops the
  // restarted program from starting again.
  if (wanted == tunables) return;
  if (!applicationHeapNeedsRestart(tunables, hugePages)) {
    // The running heap takes every setting still missing: set here, before any thread starts or
    // any large block is asked for, they act as they would from the start, and the program
    // spares a second start of the whole process. The environment still gets them, for the
    // programs this one starts.
    for (const HeapSetting& setting : kHeapSettings) {
      if (setting.runningOption == 0 || namesSetting(tunables, setting.name)) continue;
      int value = 0;
      std::from_chars(setting.value.data(), setting.value.data() + setting.value.size(), value);
      ::mallopt(setting.runningOption, value);
    }
    ::setenv(std::string(kTunablesVariable).c_str(), wanted.c_str(), 1);
    return;
  }
  if (::setenv(std::string(kTunablesVariable).c_str(), wanted.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted (no /proc, say): the program runs with the usual heap; the settings are left in
  // the environment so that nothing tries again.
}

void releaseFreedHeap() { ::malloc_trim(0); }

}  // namespace tarnell
