// The whole pipeline on a real workbook, as a user meets it: open to a calculated model, and
// open, edit one cell, recalculate and save to a new file. Each run happens in a child process
// of its own, so that the peak resident memory the kernel reports for it (getrusage through
// wait4) is that run's alone; the child times its phases and hands them back through a pipe.
//
//   bench_pipeline [--runs N] [--set SHEET!REF=INPUT] [FILE.xlsx]...
//
// Without a file it measures the standard workload, ../shared/bench/w196k.xlsx; a 20,000-cell cut
// for the growth check comes from ../shared/bench/make_workload.py OUT.xlsx 5000. Each scenario
// runs N times (5 by default); the medians of the wall time, of each phase and of the peak are
// printed, with the peak per stored cell.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/CalculationRequest.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "document/OpenWorkbook.h"
#include "editing/CellEntry.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "package-writer/SavePipeline.h"
#include "platform/ProcessHeap.h"

#ifndef TARNELL_BENCH_WORKLOAD
#define TARNELL_BENCH_WORKLOAD ""
#endif

namespace {

using namespace tarnell;
using PipelineClock = std::chrono::steady_clock;

constexpr int kPhases = 6;

// What one child reports: the seconds of each phase (unused ones 0), the stored cells, and
// whether the run succeeded.
struct PhaseTimes {
  double seconds[kPhases] = {};
  std::size_t cells = 0;
  bool ok = false;
};

struct Scenario {
  const char* name;
  const char* phaseNames[kPhases];
  std::function<PhaseTimes(const std::string& file)> run;
};

double since(PipelineClock::time_point start) {
  return std::chrono::duration<double>(PipelineClock::now() - start).count();
}

struct EditTarget {
  std::string sheet = "Data";
  std::string reference = "A1";
  std::string input = "5";
};

EditTarget editTarget;

PhaseTimes openToCalculatedModel(const std::string& file) {
  PhaseTimes times;
  const PipelineClock::time_point start = PipelineClock::now();
  Outcome<Workbook> book = openWorkbook(file);
  if (!book) {
    std::fprintf(stderr, "%s\n", book.error().message.c_str());
    return times;
  }
  times.seconds[0] = since(start);
  const PipelineClock::time_point calc = PipelineClock::now();
  Outcome<CalculationSnapshot> snapshot = runCalculationEngine(*book);
  if (!snapshot) {
    std::fprintf(stderr, "%s\n", snapshot.error().message.c_str());
    return times;
  }
  times.seconds[1] = since(calc);
  times.cells = book->storedCellCount();
  times.ok = true;
  return times;
}

// The calculation of an opened workbook, stage by stage as the application runs it: the
// request written, the engine's call (decoding, model, evaluation, the answer's text), the
// answer read, and the snapshot made from it.
PhaseTimes calculationStages(const std::string& file) {
  PhaseTimes times;
  Outcome<Workbook> book = openWorkbook(file);
  if (!book) {
    std::fprintf(stderr, "%s\n", book.error().message.c_str());
    return times;
  }
  PipelineClock::time_point start = PipelineClock::now();
  std::vector<std::string> sheetIDs;
  for (const Sheet* sheet : calculationSheets(*book)) sheetIDs.push_back(sheet->id);
  Outcome<RequestBytes> request = encodeCalculationRequest(*book);
  times.seconds[0] = since(start);
  start = PipelineClock::now();
  Outcome<std::string> text = request ? callCalcEngine(*request) : Outcome<std::string>(request.error());
  times.seconds[1] = since(start);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().message.c_str());
    return times;
  }
  start = PipelineClock::now();
  Outcome<CalculationOutput> output = decodeCalculationOutput(*text);
  times.seconds[2] = since(start);
  if (!output) {
    std::fprintf(stderr, "%s\n", output.error().message.c_str());
    return times;
  }
  start = PipelineClock::now();
  Outcome<CalculationSnapshot> snapshot = snapshotFromOutput(std::move(*output), sheetIDs);
  times.seconds[3] = since(start);
  if (!snapshot) {
    std::fprintf(stderr, "%s\n", snapshot.error().message.c_str());
    return times;
  }
  times.cells = book->storedCellCount();
  times.ok = true;
  return times;
}

PhaseTimes openEditRecalculateSave(const std::string& file) {
  PhaseTimes times;
  const std::filesystem::path output =
      std::filesystem::temp_directory_path() / ("tarnell-bench-pipeline-" + std::to_string(::getpid()) + ".xlsx");
  PipelineClock::time_point start = PipelineClock::now();
  Outcome<Workbook> opened = openWorkbookPackage(file);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return times;
  }
  Workbook book = std::move(opened).value();
  times.seconds[0] = since(start);

  start = PipelineClock::now();
  Sheet* sheet = findSheet(book, editTarget.sheet);
  const std::optional<Address> address = parseAddress(editTarget.reference);
  if (sheet == nullptr || !address) {
    std::fprintf(stderr, "The workbook has no cell %s!%s.\n", editTarget.sheet.c_str(), editTarget.reference.c_str());
    return times;
  }
  if (Outcome<void> typed = typeInto(book, *sheet, *address, editTarget.input); !typed) {
    std::fprintf(stderr, "%s\n", typed.error().message.c_str());
    return times;
  }
  times.seconds[1] = since(start);

  // The save calculates, rewrites, packs and checks the result by opening it again.
  start = PipelineClock::now();
  SaveReport report;
  SaveOptions options;
  options.importer = importSavedPackage;
  options.report = &report;
  const Outcome<void> saved = writeWorkbookPackage(book, output, options);
  times.seconds[2] = since(start);
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return times;
  }
  // The save's own split: calculation and rewriting of the parts, the archiver, the check.
  times.seconds[3] = std::chrono::duration<double>(report.rewrite).count();
  times.seconds[4] = std::chrono::duration<double>(report.pack).count();
  times.seconds[5] = std::chrono::duration<double>(report.check).count();
  times.cells = book.storedCellCount();
  times.ok = true;
  return times;
}

struct RunFigures {
  PhaseTimes phases;
  double wall = 0;
  double peakMiB = 0;
};

// One run in a child process: its phases through a pipe, its peak from the kernel.
bool runInChild(const Scenario& scenario, const std::string& file, RunFigures& figures) {
  int channel[2];
  if (::pipe(channel) != 0) return false;
  const PipelineClock::time_point start = PipelineClock::now();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(channel[0]);
    const PhaseTimes times = scenario.run(file);
    const ssize_t written = ::write(channel[1], &times, sizeof times);
    ::_exit(written == static_cast<ssize_t>(sizeof times) && times.ok ? 0 : 1);
  }
  ::close(channel[1]);
  PhaseTimes times;
  const ssize_t got = ::read(channel[0], &times, sizeof times);
  ::close(channel[0]);
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) return false;
  figures.wall = since(start);
  if (got != static_cast<ssize_t>(sizeof times) || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !times.ok)
    return false;
  figures.phases = times;
  figures.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

bool measure(const Scenario& scenario, const std::string& file, int runs) {
  std::vector<RunFigures> all;
  for (int i = 0; i < runs; ++i) {
    RunFigures figures;
    if (!runInChild(scenario, file, figures)) {
      std::printf("%-28s %s: the run failed\n", scenario.name, file.c_str());
      return false;
    }
    all.push_back(figures);
  }
  const auto column = [&](auto pick) {
    std::vector<double> values;
    for (const RunFigures& figures : all) values.push_back(pick(figures));
    return median(values);
  };
  const double wall = column([](const RunFigures& f) { return f.wall; });
  const double peak = column([](const RunFigures& f) { return f.peakMiB; });
  const std::size_t cells = all.front().phases.cells;
  std::printf("%-28s wall %7.3f s  peak %7.1f MiB  (%zu cells, %.0f bytes a cell)\n", scenario.name, wall, peak, cells,
              cells ? peak * 1024 * 1024 / static_cast<double>(cells) : 0.0);
  for (int p = 0; p < kPhases; ++p) {
    if (scenario.phaseNames[p] == nullptr) continue;
    const double seconds = column([p](const RunFigures& f) { return f.phases.seconds[p]; });
    std::printf("    %-24s %7.3f s\n", scenario.phaseNames[p], seconds);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // As the application and workbook-probe run.
  restartWithApplicationHeap(argv);
  int runs = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--set" && i + 1 < argc) {
      // SHEET!REF=INPUT, the sheet unquoted.
      const std::string_view assignment = argv[++i];
      const std::size_t bang = assignment.find('!');
      const std::size_t equals = assignment.find('=', bang == std::string_view::npos ? 0 : bang);
      if (bang == std::string_view::npos || equals == std::string_view::npos) {
        std::fprintf(stderr, "--set needs SHEET!REF=INPUT.\n");
        return 1;
      }
      editTarget = {std::string(assignment.substr(0, bang)), std::string(assignment.substr(bang + 1, equals - bang - 1)),
                    std::string(assignment.substr(equals + 1))};
    } else {
      files.emplace_back(argument);
    }
  }
  if (files.empty()) {
    if (std::string_view(TARNELL_BENCH_WORKLOAD).empty() || !std::filesystem::exists(TARNELL_BENCH_WORKLOAD)) {
      std::fprintf(stderr, "No workload given and none found at ../shared/bench/w196k.xlsx.\n");
      return 1;
    }
    files.emplace_back(TARNELL_BENCH_WORKLOAD);
  }
  const Scenario scenarios[] = {
      {"open to calculated model", {"open", "calculate", nullptr, nullptr, nullptr, nullptr}, openToCalculatedModel},
      {"calculation stages", {"request", "engine", "answer read", "snapshot", nullptr, nullptr}, calculationStages},
      {"open, edit, recalc, save",
       {"open", "edit", "save", "  calculate and rewrite", "  pack", "  check (read back)"},
       openEditRecalculateSave},
  };
  bool ok = true;
  for (const std::string& file : files) {
    std::printf("%s (median of %d)\n", file.c_str(), runs);
    for (const Scenario& scenario : scenarios) ok = measure(scenario, file, runs) && ok;
  }
  return ok ? 0 : 1;
}
