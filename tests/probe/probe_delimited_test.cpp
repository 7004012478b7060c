// workbook-probe open on comma- and tab-separated files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "probe_runner.h"

namespace {

// Writes small delimited files byte for byte into a folder named after the process id and opens
// each with the probe, checking the JSON summary or the refusal.
std::string writeDelimitedProbeFile(const std::filesystem::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path.string();
}

TEST(ProbeDelimitedOpen, ImportsCsvAndTsvAndRefusesWithTheImportSentence) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnell-probe-delimited-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Five cells are counted: a, b, 1, =x and 3. The empty field before 3 is no cell, and the quoted
  // =x is no formula. The sheet is named after the file.
  const ProbeRun csv = run_probe({"open", writeDelimitedProbeFile(folder / "Sales.csv", "a,b\n1,\"=x\"\n,3\n")});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(nlohmann::json::parse(csv.out).at("sheets"),
            nlohmann::json::parse(R"([{"name":"Sales","cells":5,"formulas":0}])"));
  // The upper-case extension must still select tabs as the separator.
  const ProbeRun tsv = run_probe({"open", writeDelimitedProbeFile(folder / "t.TSV", "a\tb\n")});
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  EXPECT_EQ(nlohmann::json::parse(tsv.out).at("sheets").at(0).at("cells"), 2);
  const ProbeRun quote = run_probe({"open", writeDelimitedProbeFile(folder / "q.csv", "a,\"b\n")});
  EXPECT_EQ(quote.status, 1);
  EXPECT_EQ(quote.err, "An opening quote in this file has no closing quote.\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
