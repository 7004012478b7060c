// The restart into a huge-page heap happens once: a program whose environment already carries
// the allocator's setting, in whatever form, goes on as it is and keeps the setting as given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/HugePageHeap.h"

namespace tarnell {
namespace {

TEST(HugePageHeap, AnEnvironmentThatHoldsTheSettingIsLeftAsItIs) {
  const char* saved = std::getenv("GLIBC_TUNABLES");
  const std::string original = saved != nullptr ? saved : "";
  for (const char* given : {"glibc.malloc.hugetlb=1", "glibc.malloc.hugetlb=0",
                            "glibc.malloc.mxfast=0:glibc.malloc.hugetlb=1"}) {
    ASSERT_EQ(::setenv("GLIBC_TUNABLES", given, 1), 0);
    char name[] = "core_tests";
    char* argv[] = {name, nullptr};
    restartWithHugePageHeap(argv);  // returns: nothing is started again
    EXPECT_EQ(std::string(std::getenv("GLIBC_TUNABLES")), given);
  }
  restartWithHugePageHeap(nullptr);  // nothing to start again with
  if (saved != nullptr) ::setenv("GLIBC_TUNABLES", original.c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace
}  // namespace tarnell
