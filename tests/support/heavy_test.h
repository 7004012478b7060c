#pragma once
// A heavy test: one whose work is long by nature (a walk of every corpus workbook, a comparison
// with LibreOffice, several processes at once). Declared with TARNELL_HEAVY_TEST or
// TARNELL_HEAVY_TEST_F in place of TEST or TEST_F, it becomes a ctest entry of its own, started
// before the others (its COST), so that ctest's limit for an entry applies to it alone and the
// heavy tests spread over the cores; the program's other tests run together in its shards
// (tests/support/test_layout.cmake). A test marked heavy runs exactly as it would otherwise.
#include <gtest/gtest.h>

namespace testheavy {

// Notes the test `suite.name` as heavy; a test program started with TARNELL_LIST_HEAVY_TESTS set
// prints "heavy test: " and the name of each it noted, one a line, and runs nothing.
bool markHeavyTest(const char* fullName);

}  // namespace testheavy

#define TARNELL_HEAVY_TEST(suite, name)                                                                   \
  [[maybe_unused]] static const bool tarnell_heavy_test_##suite##_##name =                               \
      ::testheavy::markHeavyTest(#suite "." #name);                                                       \
  TEST(suite, name)

#define TARNELL_HEAVY_TEST_F(fixture, name)                                                               \
  [[maybe_unused]] static const bool tarnell_heavy_test_##fixture##_##name =                             \
      ::testheavy::markHeavyTest(#fixture "." #name);                                                     \
  TEST_F(fixture, name)
