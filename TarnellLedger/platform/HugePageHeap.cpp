#include "platform/HugePageHeap.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace tarnell {

namespace {

constexpr std::string_view kTunablesVariable = "GLIBC_TUNABLES";
constexpr std::string_view kHugePageSetting = "glibc.malloc.hugetlb";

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

}  // namespace

void restartWithHugePageHeap(char** argv) {
  if (argv == nullptr || argv[0] == nullptr || underSanitizer()) return;
  const char* current = std::getenv(std::string(kTunablesVariable).c_str());
  std::string tunables = current != nullptr ? current : "";
  // Present in any form (even switched off by the user): the choice stands and nothing restarts,
  // which is also what stops the restarted program from starting again.
  if (tunables.find(kHugePageSetting) != std::string::npos) return;
  if (!tunables.empty()) tunables += ':';
  tunables += std::string(kHugePageSetting) + "=1";
  if (::setenv(std::string(kTunablesVariable).c_str(), tunables.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Not restarted (no /proc, say): the program runs with the usual heap; the setting is left in
  // the environment so that nothing tries again.
}

}  // namespace tarnell
