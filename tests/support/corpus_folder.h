#pragma once
// The corpus of real workbooks from other programs lives beside the project, not in it: a clone
// of the project alone has none, and a test that walks it then skips with one line saying why.
#include <gtest/gtest.h>

#include <filesystem>

#define TARNELL_SKIP_WITHOUT_CORPUS(folder)                                                        \
  if (!std::filesystem::is_directory(folder))                                                      \
  GTEST_SKIP() << "The shared corpus of real workbooks is absent (" << std::filesystem::path(folder).string() \
               << "); it sits beside the project, not in a clone of it."
