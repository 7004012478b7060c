// The restart into the program's heap settings happens once: settings the environment already
// names, in whatever form, stand, and a program whose environment names them all goes on as it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ProcessHeap.h"

namespace tarnell {
namespace {

constexpr const char* kAll =
    "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:"
    "glibc.malloc.arena_max=1";

TEST(ProcessHeap, MissingSettingsAreAddedAndGivenOnesStand) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"", kAll},
      {"glibc.malloc.hugetlb=0",
       "glibc.malloc.hugetlb=0:glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:"
       "glibc.malloc.arena_max=1"},
      {"glibc.malloc.mxfast=0:glibc.malloc.trim_threshold=1",
       "glibc.malloc.mxfast=0:glibc.malloc.trim_threshold=1:glibc.malloc.hugetlb=1:"
       "glibc.malloc.mmap_threshold=33554432:glibc.malloc.arena_max=1"},
      // A name that merely begins like a setting's is another setting.
      {"glibc.malloc.hugetlbx=2",
       "glibc.malloc.hugetlbx=2:glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=134217728:"
       "glibc.malloc.mmap_threshold=33554432:glibc.malloc.arena_max=1"},
      {kAll, kAll},
  };
  for (const auto& c : cases) EXPECT_EQ(applicationHeapTunables(c.given, true), c.expected) << c.given;
}

// Where huge pages would stall the program's page faults it does not ask for them, but a user who
// asks for them (or against them) by hand is heard.
TEST(ProcessHeap, HugePagesAreAskedForOnlyWhereTheyComeWithoutStalls) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"", "glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:glibc.malloc.arena_max=1"},
      {"glibc.malloc.hugetlb=1",
       "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:"
       "glibc.malloc.arena_max=1"},
      {"glibc.malloc.hugetlb=0:glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:"
       "glibc.malloc.arena_max=1",
       "glibc.malloc.hugetlb=0:glibc.malloc.trim_threshold=134217728:glibc.malloc.mmap_threshold=33554432:"
       "glibc.malloc.arena_max=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(applicationHeapTunables(c.given, false), c.expected) << c.given;

  const struct {
    const char* defrag;
    bool withoutStalls;
  } settings[] = {
      {"always defer defer+madvise [madvise] never\n", false},
      {"[always] defer defer+madvise madvise never\n", false},
      {"always defer [defer+madvise] madvise never\n", false},
      {"always [defer] defer+madvise madvise never\n", true},
      {"always defer defer+madvise madvise [never]\n", true},
      {"", false},                       // no huge pages in this kernel, or the file unreadable
      {"always defer [never", false},    // cut short
      {"always [deferred] never", false},
  };
  for (const auto& s : settings) EXPECT_EQ(hugePagesComeWithoutStalls(s.defrag), s.withoutStalls) << s.defrag;
}

// Only huge pages the program asks for itself need a second start: every other setting, and
// huge pages the user named, leave the process running as it is.
TEST(ProcessHeap, OnlyHugePagesTheProgramAsksForStartItAgain) {
  const struct {
    const char* tunables;
    bool hugePages;
    bool restart;
  } cases[] = {
      {"", true, true},
      {"", false, false},
      {"glibc.malloc.arena_max=4", true, true},
      {"glibc.malloc.hugetlb=0", true, false},
      {"glibc.malloc.hugetlb=1:glibc.malloc.arena_max=4", true, false},
      {"glibc.malloc.trim_threshold=5", false, false},
      {"glibc.malloc.hugetlbx=1", true, true},  // another name, not the setting
  };
  for (const auto& c : cases)
    EXPECT_EQ(applicationHeapNeedsRestart(c.tunables, c.hugePages), c.restart) << c.tunables << " " << c.hugePages;
}

TEST(ProcessHeap, AnEnvironmentThatHoldsTheSettingsIsLeftAsItIs) {
  const char* saved = std::getenv("GLIBC_TUNABLES");
  const std::string original = saved != nullptr ? saved : "";
  for (const std::string given :
       {kAll, "glibc.malloc.mmap_threshold=0:glibc.malloc.hugetlb=0:glibc.malloc.trim_threshold=5:glibc.malloc.arena_max=2"}) {
    ASSERT_EQ(::setenv("GLIBC_TUNABLES", given.c_str(), 1), 0);
    char name[] = "core_tests";
    char* argv[] = {name, nullptr};
    restartWithApplicationHeap(argv);  // returns: nothing is started again
    EXPECT_EQ(std::string(std::getenv("GLIBC_TUNABLES")), given);
  }
  restartWithApplicationHeap(nullptr);  // nothing to start again with
  if (saved != nullptr) ::setenv("GLIBC_TUNABLES", original.c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
}

}  // namespace
}  // namespace tarnell
