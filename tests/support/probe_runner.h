#pragma once
// Runs the workbook-probe program with arguments and collects its exit status and output.
#include <string>
#include <vector>

struct ProbeRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProbeRun run_probe(const std::vector<std::string>& arguments);
