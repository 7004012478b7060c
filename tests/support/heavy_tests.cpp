// The list of a test program's heavy tests (heavy_test.h), which the ctest layout reads from the
// program itself: the mark sits beside the test, so a renamed or removed test takes its mark
// along and the layout never names a test the program does not have.
#include "heavy_test.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testheavy {
namespace {

std::vector<std::string>& heavyTestNames() {
  static std::vector<std::string>* const names = new std::vector<std::string>;
  return *names;
}

// Prints the heavy tests as the program starts its run and ends it there.
class HeavyTestLister final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    for (const std::string& name : heavyTestNames()) std::printf("heavy test: %s\n", name.c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
};

[[maybe_unused]] const bool kHeavyTestListerRegistered = [] {
  const char* wanted = std::getenv("TARNELL_LIST_HEAVY_TESTS");
  if (wanted == nullptr || *wanted == '\0') return false;
  ::testing::UnitTest::GetInstance()->listeners().Append(new HeavyTestLister);
  return true;
}();

}  // namespace

bool markHeavyTest(const char* fullName) {
  heavyTestNames().emplace_back(fullName);
  return true;
}

}  // namespace testheavy
