// Driver for builds without libFuzzer: runs every file of the given corpus folders through the
// fuzz target, then a fixed number of deterministic mutations of them (byte changes,
// insertions, deletions, splices), so that the target is exercised beyond its seeds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::string> seeds;
  // --as-found: the inputs alone, each once.
  const bool asFound = argc > 1 && std::string(argv[1]) == "--as-found";
  for (int i = asFound ? 2 : 1; i < argc; ++i) {
    std::filesystem::path path(argv[i]);
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
      files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const std::string& seed : seeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
  if (asFound) {
    std::printf("%zu inputs ran\n", seeds.size());
    return 0;
  }

  static const char alphabet[] = "=+-*/^&%:!$#@,;.()[]{}\"'~?<>AZaz019 _\\\n\xc3\xa9";
  std::mt19937 rng(20240611);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // The sanitizer build also runs the real fuzzers, so its replay takes fewer mutations.
#ifndef TARNELL_REPLAY_ROUNDS
#define TARNELL_REPLAY_ROUNDS 50000
#endif
  const int rounds = TARNELL_REPLAY_ROUNDS;
  const char* lastInput = std::getenv("TARNELL_REPLAY_INPUT");
  for (int round = 0; round < rounds; ++round) {
    std::string input = seeds[pick(seeds.size())];
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = input.empty() ? 0 : pick(input.size() + 1);
      switch (pick(4)) {
        case 0:
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), alphabet[pick(sizeof alphabet - 1)]);
          break;
        case 1:
          if (!input.empty() && at < input.size()) input.erase(at, 1 + pick(3));
          break;
        case 2:
          if (at < input.size()) input[at] = alphabet[pick(sizeof alphabet - 1)];
          break;
        default: {
          const std::string& other = seeds[pick(seeds.size())];
          if (!other.empty()) {
            const std::size_t from = pick(other.size());
            input.insert(at, other.substr(from, 1 + pick(other.size() - from)));
          }
        }
      }
    }
    // TARNELL_REPLAY_INPUT names a file that holds each mutation before it runs: after an
    // abort it is the input that failed.
    if (lastInput) std::ofstream(lastInput, std::ios::binary | std::ios::trunc) << input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  std::printf("%zu seeds and %d mutations ran\n", seeds.size(), rounds);
  return 0;
}
