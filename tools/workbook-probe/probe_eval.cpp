// workbook-probe eval [--cell REF=INPUT]... FORMULA...: one new sheet with the inputs typed
// into their cells and each formula typed into column A below them, calculated as the
// application calculates: the calculation request, the engine's calculation export, the strict
// decoding of its answer and the checks that turn it into a snapshot.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calculation/EngineCalls.h"
#include "editing/CellEntry.h"
#include "model/Address.h"
#include "model/Workbook.h"
#include "probe.h"

namespace tarnell::probe {
namespace {

struct TypedInput {
  Address address;
  std::string text;
};

struct EvalPlan {
  std::vector<TypedInput> inputs;  // in the order given; a later input to the same cell wins
  std::vector<std::string> formulas;
};


Outcome<EvalPlan> readEvalArguments(const Arguments& arguments) {
  EvalPlan plan;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--cell") {
      if (i + 1 == arguments.size()) return FileError("The option --cell needs a REF=INPUT argument.");
      const std::string_view assignment = arguments[++i];
      const std::size_t equals = assignment.find('=');
      if (equals == std::string_view::npos) return FileError("The option --cell needs a REF=INPUT argument.");
      const std::string_view reference = assignment.substr(0, equals);
      const std::optional<Address> address = parseAddress(reference);
      if (!address) return FileError(inQuotes(reference) + " is not a cell reference such as A1.");
      const std::string_view input = assignment.substr(equals + 1);
      if (Outcome<void> checked = checkTypedText(input); !checked) return checked.error();
      plan.inputs.push_back({*address, std::string(input)});
    } else if (argument.size() >= 2 && argument.substr(0, 2) == "--") {
      return FileError("Unknown option " + inQuotes(argument) + "; see workbook-probe --help.");
    } else {
      if (Outcome<void> checked = checkTypedText(argument); !checked) return checked.error();
      if (argument.empty() || argument.front() != '=')
        return FileError("Each formula must begin with \"=\".");
      plan.formulas.emplace_back(argument);
    }
  }
  if (plan.formulas.empty()) return FileError("Give at least one formula to calculate.");
  return plan;
}

// The sheet of the plan and the addresses of its formulas, in the order given.
Outcome<std::pair<Workbook, std::vector<Address>>> buildWorkbook(const EvalPlan& plan) {
  std::int64_t firstFormulaRow = 0;
  for (const TypedInput& input : plan.inputs) firstFormulaRow = std::max(firstFormulaRow, input.address.row + 1);
  if (firstFormulaRow + static_cast<std::int64_t>(plan.formulas.size()) > kMaxRows)
    return FileError("The formulas do not fit on the sheet below the inputs.");

  Workbook workbook = newWorkbook();
  Sheet& sheet = workbook.sheets.front();
  for (const TypedInput& input : plan.inputs)
    if (Outcome<void> typed = typeInto(workbook, sheet, input.address, input.text); !typed) return typed.error();
  std::vector<Address> formulaCells;
  for (std::size_t i = 0; i < plan.formulas.size(); ++i) {
    formulaCells.push_back(Address{firstFormulaRow + static_cast<std::int64_t>(i), 0});
    if (Outcome<void> typed = typeInto(workbook, sheet, formulaCells.back(), plan.formulas[i]); !typed) return typed.error();
  }
  return std::pair{std::move(workbook), std::move(formulaCells)};
}

}  // namespace

int runEval(const Arguments& arguments) {
  Outcome<EvalPlan> plan = readEvalArguments(arguments);
  if (!plan) return refuse(plan.error().message);
  Outcome<std::pair<Workbook, std::vector<Address>>> built = buildWorkbook(*plan);
  if (!built) return refuse(built.error().message);
  const auto& [workbook, formulaCells] = *built;

  // The application's calculation: an engine error or an answer outside the sheet ends here
  // with its sentence. The lines carry the engine's own kind and value texts.
  Outcome<CalculationRun> run = runCalculation(workbook);
  if (!run) return refuse(run.error().message);
  std::map<Address, CalculationOutput::ResultCell> reported;
  if (run->output.cells)
    for (const CalculationOutput::ResultCell& cell : *run->output.cells)
      if (cell.sheet == 0) reported.insert_or_assign(Address{cell.row - 1, cell.column - 1}, cell);

  std::vector<nlohmann::ordered_json> lines;
  for (std::size_t i = 0; i < formulaCells.size(); ++i) {
    const auto found = reported.find(formulaCells[i]);
    if (found == reported.end()) return refuse("The calculation engine returned no result for a formula.");
    nlohmann::ordered_json line;
    line["formula"] = plan->formulas[i];
    line["kind"] = found->second.kind;
    line["value"] = found->second.value;
    line["message"] = found->second.message;
    lines.push_back(std::move(line));
  }
  for (const nlohmann::ordered_json& line : lines) printLine(line);
  return 0;
}

}  // namespace tarnell::probe
