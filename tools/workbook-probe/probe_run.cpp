// workbook-probe run IN OUT [--select 'Sheet'!RANGE]… [--visible-only] [--command ID [--args JSON]]… [--undo]:
// opens the workbook as the program does, runs each registered command in turn on a document
// with no window (the same registry and the same commit as the window), and saves through the
// package writer. One JSON line per command: {"command","ok","undo","message"}. A refusal ends
// the run with its sentence and status 1; nothing is saved then. A --select after a --command
// selects anew for the commands that follow it (copy here, paste there).
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/CommandRegistry.h"
#include "document/CommandCommit.h"
#include "document/HeadlessCommand.h"
#include "document/OpenWorkbook.h"
#include "document/TarnellDocument.h"
#include "model/Address.h"
#include "package-writer/SavePipeline.h"
#include "platform/Alerts.h"
#include "probe.h"
#include "shell/DocumentServices.h"
#include "calculation/LocalEvaluation.h"
#include "model/SheetHelpers.h"

namespace tarnell::probe {
namespace {

constexpr const char* kNeedsSelectArgument = "The option --select needs a 'Sheet'!RANGE argument.";

struct RunStep {
  std::string command;  // the identifier; "undo:" for --undo
  nlohmann::json args = nlohmann::json::object();
  std::size_t selection = 0;  // which of the plan's selections the command runs on
};

struct RunPlan {
  std::string input;
  std::string output;
  std::optional<std::string> sheetName;  // of the selection; the first shown sheet when absent
  std::vector<std::vector<Selection>> selections{{}};  // each: its areas, the main area first
  bool visibleOnly = false;
  std::vector<RunStep> steps;
};

Outcome<Selection> readSelectedArea(std::string_view text, RunPlan& plan) {
  const std::optional<SheetQualifiedText> split = splitSheetQualifiedReference(text);
  if (!split) return FileError(kNeedsSelectArgument);
  if (split->hasSheet) {
    if (plan.sheetName && *plan.sheetName != split->sheet) {
      return FileError("Every --select names the same sheet; a selection has its areas on one sheet.");
    }
    plan.sheetName = split->sheet;
  }
  if (const std::optional<std::pair<Address, Address>> range = parseRange(split->rest)) {
    return Selection{range->first, range->second};
  }
  if (const std::optional<Address> cell = parseAddress(split->rest)) return Selection{*cell, *cell};
  return FileError(inQuotes(split->rest) + " is not a cell or range such as B2:D8.");
}

Outcome<RunPlan> readRunArguments(const Arguments& arguments) {
  RunPlan plan;
  std::vector<std::string_view> files;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--select") {
      if (i + 1 == arguments.size()) return FileError(kNeedsSelectArgument);
      Outcome<Selection> area = readSelectedArea(arguments[++i], plan);
      if (!area) return area.error();
      if (!plan.steps.empty() && plan.steps.back().selection + 1 == plan.selections.size()) plan.selections.emplace_back();
      plan.selections.back().push_back(*area);
    } else if (argument == "--visible-only") {
      plan.visibleOnly = true;
    } else if (argument == "--command") {
      if (i + 1 == arguments.size()) return FileError("The option --command needs a command identifier such as toggleBold:.");
      plan.steps.push_back(RunStep{std::string(arguments[++i]), nlohmann::json::object(), plan.selections.size() - 1});
    } else if (argument == "--args") {
      if (i + 1 == arguments.size() || plan.steps.empty() || plan.steps.back().command == "undo:") {
        return FileError("The option --args follows a --command and needs a JSON object.");
      }
      nlohmann::json parsed = nlohmann::json::parse(arguments[++i], nullptr, false);
      if (!parsed.is_object()) return FileError("The option --args needs a JSON object such as {\"tag\": 1}.");
      plan.steps.back().args = std::move(parsed);
    } else if (argument == "--undo") {
      plan.steps.push_back(RunStep{"undo:", nlohmann::json::object(), plan.selections.size() - 1});
    } else if (argument.size() >= 2 && argument.substr(0, 2) == "--") {
      return FileError("Unknown option " + inQuotes(argument) + "; see workbook-probe --help.");
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 2) return FileError("The command \"run\" takes a source file and a destination file.");
  plan.input = files[0];
  plan.output = files[1];
  return plan;
}

nlohmann::ordered_json commandResultLine(const std::string& command, bool ok, const std::string& undo,
                                  const std::string& message) {
  nlohmann::ordered_json line;
  line["command"] = command;
  line["ok"] = ok;
  line["undo"] = undo;
  line["message"] = message;
  return line;
}

int runSteps(const Arguments& arguments) {
  Outcome<RunPlan> plan = readRunArguments(arguments);
  if (!plan) return refuse(plan.error().message);
  // The same judges as the window's: a command is refused here where a person would see it refused.
  installDocumentServices();
  Outcome<Workbook> opened = openWorkbook(plan->input);
  if (!opened) return refuse(opened.error().message);

  // A document as the program makes one, without a file of its own: nothing is autosaved
  // over the source.
  const std::shared_ptr<TarnellDocument> document = std::make_shared<TarnellDocument>();
  document->replaceBook(std::move(opened).value());
  std::string sheetID = firstVisibleSheetID(document->book());
  if (plan->sheetName) {
    const Sheet* named = nullptr;
    for (const Sheet& sheet : document->book().sheets) {
      if (sheet.name == *plan->sheetName) named = &sheet;
    }
    if (!named) return refuse("The workbook has no sheet named " + inQuotes(*plan->sheetName) + ".");
    sheetID = named->id;
  }
  std::vector<std::string> alerts;
  const AlertPresenter previous = setAlertPresenter([&alerts](const std::string& message) { alerts.push_back(message); });
  const CommandRegistry& registry = CommandRegistry::shared();
  int status = 0;
  for (const RunStep& step : plan->steps) {
    if (step.command == "undo:") {
      const std::string name = document->undoManager().undoActionName();
      const bool undone = document->undo();
      printLine(commandResultLine(step.command, undone, undone ? name : std::string(),
                           undone ? std::string() : std::string("There is nothing to undo.")));
      if (!undone) {
        status = refuse("There is nothing to undo.");
        break;
      }
      continue;
    }
    const Command* command = registry.find(step.command);
    if (!command || !command->run) {
      std::string sentence = "There is no command " + inQuotes(step.command) + ".";
      if (command) {
        sentence = "The command " + inQuotes(step.command) + " needs a window.";
      }
      printLine(commandResultLine(step.command, false, std::string(), sentence));
      status = refuse(sentence);
      break;
    }
    const CommandContext context =
        headlessCommandContext(*document, sheetID, plan->selections[step.selection], step.args, plan->visibleOnly);
    const CommandEffect effect = registry.run(step.command, context);
    const CommandCommitResult result = commitCommandEffect(*document, sheetID, effect);
    printLine(commandResultLine(step.command, result.ok, result.undoName, result.message));
    if (!result.ok) {
      status = refuse(result.message);
      break;
    }
  }
  setAlertPresenter(previous);
  if (status != 0) return status;
  // As the window's save: the document's calculation is read where it stands for the workbook.
  const Outcome<void> saved =
      saveWorkbook(document->book(), std::filesystem::path(plan->output), document->currentCalculation());
  if (!saved) return refuse(saved.error().message);
  return 0;
}

}  // namespace

int runCommands(const Arguments& arguments) {
  try {
    return runSteps(arguments);
  } catch (const std::exception&) {
    return refuse("The commands could not be run because the system ran out of resources.");
  }
}

}  // namespace tarnell::probe
