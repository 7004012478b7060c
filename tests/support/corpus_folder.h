#pragma once
// The corpus of real workbooks from other programs lives beside the project, not in it: a clone
// of the project alone has none, and a test that walks it then skips with one line saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <vector>

#define TARNELL_SKIP_WITHOUT_CORPUS(folder)                                                        \
  if (!std::filesystem::is_directory(folder))                                                      \
  GTEST_SKIP() << "The shared corpus of real workbooks is absent (" << std::filesystem::path(folder).string() \
               << "); it sits beside the project, not in a clone of it."

// How many workbooks of the corpus a walk steps over: every one, unless a quick local run sets
// a larger stride (-DTARNELL_CORPUS_STRIDE=4 in the compile flags) to walk a sample.
#ifndef TARNELL_CORPUS_STRIDE
#define TARNELL_CORPUS_STRIDE 1
#endif

namespace testcorpus {

// The regular files of the corpus folder in name order (workbooks of every kind, or only those
// with the given extension), sampled by the build's stride.
inline std::vector<std::filesystem::path> workbooks(const std::filesystem::path& folder, const char* extension = nullptr) {
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(folder))
    if (item.is_regular_file() && (extension == nullptr || item.path().extension() == extension))
      files.push_back(item.path());
  std::sort(files.begin(), files.end());
  std::vector<std::filesystem::path> sample;
  for (std::size_t i = 0; i < files.size(); i += TARNELL_CORPUS_STRIDE) sample.push_back(files[i]);
  return sample;
}

// A least count a walk asserts, scaled to the sample it took.
constexpr int sampled(int count) { return count / TARNELL_CORPUS_STRIDE; }

}  // namespace testcorpus
