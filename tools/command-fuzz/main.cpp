// command-fuzz: opens workbooks of the corpus and applies random sequences of registered
// commands with random selections and answers, through the registry and the document's commit
// as `workbook-probe run` does; copy and cut are followed by a paste (plain or special, in every
// mode, transposed or not) onto a second selection. After every step: a refused command left
// the workbook as it was; a paste changed nothing outside its destination, which holds what the
// copied block held; undo gives the workbook back and redo the same result. Every 20 steps the workbook is
// saved, opened again, and the model read back must equal the saved one. A crash or a
// sanitizer report ends the process; the step list written before each step (and each broken
// invariant) is a JSON file that `command-fuzz replay` runs again.
//
//   command-fuzz run [--seconds N] [--seed S] [--rounds N] [--first-round N] [--steps N] [--largest BYTES]
//                    [--corpus DIR] [--findings DIR]
//     (--rounds: that many workbooks, --steps steps each, the same every time for one seed;
//      --first-round: the rounds from that one on, so that several runs share out one seed's rounds;
//      --largest: workbooks up to that size, 256 KB unless given, 0 for every one)
//   command-fuzz replay [--corpus DIR] FILE-OR-FOLDER...
//   command-fuzz list
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "charts/ChartCreation.h"
#include "charts/ChartModel.h"
#include "charts/DrawingModel.h"
#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/SheetHelpers.h"
#include "model/StandardCellLook.h"
#include "model/WorkbookJSON.h"
#include "package-writer/SavePipeline.h"
#include "package-writer/SaveVerification.h"
#include "package-writer/StyleWriter.h"
#include "platform/Alerts.h"
#include "platform/ProcessHeap.h"
#include "shell/DocumentServices.h"

#include "clipboard_check.h"
#include "fuzz_step.h"
#include "model_difference.h"
#include "step_maker.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarnell;

using namespace commandfuzz;

namespace {

constexpr int kSaveEvery = 20;
// Bytes: larger files make few steps a second, so the short runs leave them out; a long run may
// take every workbook (`--largest 0`).
constexpr std::uintmax_t kLargestWorkbook = 256 * 1024;

class CommandFuzzRun {
 public:
  CommandFuzzRun(fs::path workbook, fs::path scratch) : workbook_(std::move(workbook)), scratch_(std::move(scratch)) {}

  // Opens the workbook; false (with the sentence) when it cannot be opened: not a finding.
  bool open(std::string& sentence) {
    Outcome<Workbook> opened = openWorkbook(workbook_.string());
    if (!opened) {
      sentence = opened.error().message;
      return false;
    }
    document_ = std::make_shared<TarnellDocument>();
    document_->replaceBook(std::move(opened).value());
    return true;
  }
  const Workbook& book() const { return document_->book(); }

  // Runs one step and checks the invariants: the broken one's sentence, or none.
  std::optional<std::string> apply(const FuzzStep& step) {
    ++steps_;
    const Sheet* sheet = commandFuzzSheet(document_->book(), step.sheet);
    const std::string sheetID = sheet ? sheet->id : firstVisibleSheetID(document_->book());
    const Workbook before = document_->book();
    const CommandContext context = headlessCommandContext(*document_, sheetID, step.areas, step.args, step.visibleOnly);
    const CommandEffect effect = CommandRegistry::shared().run(step.command, context);
    const CommandCommitResult result = commitCommandEffect(*document_, sheetID, effect);
    // A copy or cut of one rectangle is what the next paste is checked against; one that was
    // refused, or of several areas, leaves the paste unchecked.
    if (isCopyCommand(step.command)) {
      copied_.reset();
      if (result.ok && step.areas.size() == 1)
        copied_ = CopiedBlock{before, sheetID, step.areas.front().bounds(), step.command == "cutCells:"};
    }
    if (result.changed && !step.mustRefuse.empty())
      return "the answer " + json(step.args.value(step.mustRefuse, json())).dump() + " for \"" + step.mustRefuse +
             "\" was taken: it is outside the field's kind or bounds";
    if (!result.changed) {
      if (!(document_->book() == before))
        return std::string(result.ok ? "a command that made no undo step" : "a refused command") + " changed the workbook";
    } else {
      const Workbook after = document_->book();
      if (isPasteCommand(step.command) && copied_) {
        if (std::optional<std::string> broken = pasteDifference(*copied_, step, sheetID, before, after)) return broken;
        ++pastesChecked_;
      }
      if (!document_->undo()) return std::string("the step could not be undone");
      if (!(document_->book() == before)) return std::string("undo did not give the workbook back");
      if (!document_->redo()) return std::string("the step could not be redone");
      if (!(document_->book() == after)) return std::string("redo did not give the same workbook");
    }
    // Only the paste right after a copy is checked against it.
    if (!isCopyCommand(step.command)) copied_.reset();
    if (steps_ % kSaveEvery == 0) return saveAndReopen();
    return std::nullopt;
  }

  std::optional<std::string> saveAndReopen() {
    if (!saves_) return std::nullopt;
    const fs::path file = scratch_ / "saved.xlsx";
    // The window's save reads the document's calculation where it stands for the workbook; it
    // must write what a save that calculates the workbook again writes.
    const std::shared_ptr<const CalculationSnapshot> calculated = document_->currentCalculation();
    if (calculated) {
      SaveOptions reading;
      reading.importer = importSavedPackage;
      reading.calculated = calculated;
      SaveOptions calculating;
      calculating.importer = importSavedPackage;
      const Outcome<SharedBytes> read = encodeWorkbookPackage(document_->book(), reading);
      const Outcome<SharedBytes> recalculated = encodeWorkbookPackage(document_->book(), calculating);
      if (read && recalculated) {
        if (std::optional<std::string> part = firstDifferingPart(*read, *recalculated))
          return "the save with the document's calculation differs from one that calculates, in " + *part;
      } else if (static_cast<bool>(read) != static_cast<bool>(recalculated)) {
        return std::string("the save with the document's calculation ") + (read ? "succeeded" : "failed") +
               " where one that calculates " + (recalculated ? "succeeded" : "failed");
      }
    }
    const Outcome<void> saved = saveWorkbook(document_->book(), file, calculated);
    if (!saved) {
      // A source the save cannot read (a damaged part it copies, or rewrites once a command
      // changed it) is refused with its sentence: no finding, and no more saves of it.
      Outcome<Workbook> untouched = openWorkbook(workbook_.string());
      if ((untouched && !saveWorkbook(*untouched, file)) || saved.error().message.find("CRC") != std::string::npos) {
        saves_ = false;
        return std::nullopt;
      }
      return "the save failed: " + saved.error().message;
    }
    Outcome<Workbook> reopened = openWorkbook(file.string());
    if (!reopened) return "the saved file does not open: " + reopened.error().message;
    if (std::optional<std::string> difference = modelDifference(document_->book(), *reopened))
      return "the reopened workbook differs: " + *difference;
    return std::nullopt;
  }

  // Pastes whose destination was checked against the block copied just before.
  std::uint64_t pastesChecked() const { return pastesChecked_; }

 private:
  fs::path workbook_;
  fs::path scratch_;
  std::shared_ptr<TarnellDocument> document_;
  std::optional<CopiedBlock> copied_;
  std::uint64_t pastesChecked_ = 0;
  int steps_ = 0;
  bool saves_ = true;
};

std::vector<fs::path> corpusWorkbooks(const fs::path& folder, std::uintmax_t largest) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xlsx") continue;
    if (largest == 0 || entry.file_size() <= largest) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void writeJson(const fs::path& path, const json& value) {
  const fs::path temporary = path.string() + ".part";
  std::ofstream(temporary) << value.dump(1) << '\n';
  fs::rename(temporary, path);
}

struct Options {
  double seconds = 60;
  std::uint64_t seed = 1;
  int stepsPerWorkbook = 60;
  std::uint64_t rounds = 0;  // workbooks to run; 0: as many as the time allows
  std::uint64_t firstRound = 0;
  std::uintmax_t largest = kLargestWorkbook;  // the largest workbook taken, in bytes; 0: any
  fs::path corpus = TARNELL_COMMAND_FUZZ_CORPUS;
  fs::path findings = "command-fuzz-findings";
  std::vector<fs::path> files;
};

int runFuzz(const Options& options) {
  const std::vector<fs::path> workbooks = corpusWorkbooks(options.corpus, options.largest);
  if (workbooks.empty()) {
    std::printf("no workbooks in %s: nothing to run\n", options.corpus.string().c_str());
    return 0;
  }
  fs::create_directories(options.findings);
  const fs::path scratch = fs::temp_directory_path() / ("command-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::uint64_t steps = 0, rounds = 0, findings = 0, pastes = 0;
  for (std::uint64_t round = options.firstRound;
       elapsed() < options.seconds && (options.rounds == 0 || round < options.firstRound + options.rounds); ++round) {
    const std::uint64_t seed = options.seed * 1'000'003 + round;
    std::mt19937_64 choose(seed);
    const fs::path workbook = workbooks[choose() % workbooks.size()];
    CommandFuzzRun run(workbook, scratch);
    std::string sentence;
    if (!run.open(sentence)) continue;
    StepMaker maker(seed);
    if (maker.empty()) break;
    ++rounds;
    json record = {{"workbook", workbook.filename().string()}, {"seed", seed}, {"steps", json::array()}};
    const fs::path journal = options.findings / ("running-" + std::to_string(::getpid()) + ".json");
    std::string shown = run.book().sheets.empty() ? std::string() : run.book().sheets.front().name;
    std::optional<std::string> failure;
    for (int i = 0; i < options.stepsPerWorkbook && !failure && elapsed() < options.seconds; ++i) {
      const FuzzStep step = maker.make(run.book(), shown);
      record["steps"].push_back(stepJson(step));
      writeJson(journal, record);  // a crash leaves the steps that led to it
      failure = run.apply(step);
      ++steps;
    }
    if (!failure) failure = run.saveAndReopen();
    pastes += run.pastesChecked();
    if (failure) {
      ++findings;
      record["failure"] = *failure;
      const fs::path found = options.findings / ("finding-" + std::to_string(seed) + ".json");
      writeJson(found, record);
      std::printf("FINDING %s after %zu steps on %s: %s\n", found.string().c_str(), record["steps"].size(),
                  workbook.filename().string().c_str(), failure->c_str());
    }
    fs::remove(journal);
  }
  fs::remove_all(scratch);
  const double seconds = elapsed();
  std::printf("%llu commands on %llu workbooks in %.1f s: %.1f commands a second, %llu pastes checked against their "
              "copied block, %llu findings\n",
              static_cast<unsigned long long>(steps), static_cast<unsigned long long>(rounds), seconds,
              seconds > 0 ? static_cast<double>(steps) / seconds : 0.0, static_cast<unsigned long long>(pastes),
              static_cast<unsigned long long>(findings));
  return findings == 0 ? 0 : 1;
}

int replay(const Options& options) {
  std::vector<fs::path> files;
  for (const fs::path& path : options.files) {
    if (fs::is_directory(path)) {
      for (const auto& entry : fs::directory_iterator(path))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    } else {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  const fs::path scratch = fs::temp_directory_path() / ("command-fuzz-replay-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  int failed = 0;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    const json record = json::parse(in);
    const std::string name = record.at("workbook").get<std::string>();
    fs::path workbook = file.parent_path() / name;
    if (!fs::exists(workbook)) workbook = options.corpus / name;
    if (!fs::exists(workbook)) {
      std::printf("skipped %s: %s is not here\n", file.filename().string().c_str(), name.c_str());
      continue;
    }
    CommandFuzzRun run(workbook, scratch);
    std::string sentence;
    if (!run.open(sentence)) {
      std::printf("FAILED %s: the workbook does not open: %s\n", file.filename().string().c_str(), sentence.c_str());
      ++failed;
      continue;
    }
    std::optional<std::string> failure;
    for (const json& step : record.at("steps")) {
      failure = run.apply(stepFromJson(step));
      if (failure) break;
    }
    if (!failure) failure = run.saveAndReopen();
    if (failure) {
      std::printf("FAILED %s: %s\n", file.filename().string().c_str(), failure->c_str());
      ++failed;
    } else {
      std::printf("passed %s (%zu steps)\n", file.filename().string().c_str(), record.at("steps").size());
    }
  }
  fs::remove_all(scratch);
  return failed == 0 ? 0 : 1;
}

constexpr const char* kCommandFuzzUsage =
    "usage: command-fuzz run [--seconds N] [--seed S] [--rounds N] [--first-round N] [--steps N] [--largest BYTES]\n"
    "                        [--corpus DIR] [--findings DIR]\n"
    "       command-fuzz replay [--corpus DIR] FILE-OR-FOLDER...\n"
    "       command-fuzz list\n";

}  // namespace

int main(int argc, char** argv) {
  tarnell::restartWithApplicationHeap(argv);
  if (argc < 2) {
    std::fputs(kCommandFuzzUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  Options options;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--seconds" && hasValue) options.seconds = std::stod(argv[++i]);
    else if (argument == "--seed" && hasValue) options.seed = std::stoull(argv[++i]);
    else if (argument == "--steps" && hasValue) options.stepsPerWorkbook = std::stoi(argv[++i]);
    else if (argument == "--rounds" && hasValue) options.rounds = std::stoull(argv[++i]);
    else if (argument == "--first-round" && hasValue) options.firstRound = std::stoull(argv[++i]);
    else if (argument == "--largest" && hasValue) options.largest = std::stoull(argv[++i]);
    else if (argument == "--corpus" && hasValue) options.corpus = argv[++i];
    else if (argument == "--findings" && hasValue) options.findings = argv[++i];
    else options.files.emplace_back(argument);
  }
  // Refusals are the steps' answers, not something to show.
  setAlertPresenter([](const std::string&) {});
  installDocumentServices();
  if (mode == "list") {
    for (const std::string& id : commandFuzzCommands()) std::printf("%s\n", id.c_str());
    return 0;
  }
  if (mode == "run") return runFuzz(options);
  if (mode == "replay") return replay(options);
  std::fputs(kCommandFuzzUsage, stderr);
  return 2;
}
