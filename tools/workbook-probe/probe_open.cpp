// workbook-probe open FILE and calc FILE: the file opened as the application opens it; calc
// adds the application's calculation, one line per formula cell.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "calculation/EngineCalls.h"
#include "document/OpenWorkbook.h"
#include "probe.h"

namespace tarnell::probe {

namespace {

// The empty test must come first, because front() on an empty string is undefined.
bool isFormula(const Cell& cell) { return !cell.input.empty() && cell.input.front() == '='; }

// Prints its own sentence on a wrong count, so callers return 1 directly; going through refuse
// would add a second line to stderr.
bool oneFileArgument(const Arguments& arguments, const char* command) {
  if (arguments.size() == 1) return true;
  std::fprintf(stderr, "The command \"%s\" takes one file.\n", command);
  return false;
}

// Formulas are counted from the typed text alone, so nothing is calculated here. The whole
// workbook becomes one JSON line, printed only once every sheet and warning has been gathered.
int openCommand(const Arguments& arguments) {
  if (!oneFileArgument(arguments, "open")) return 1;
  Outcome<Workbook> workbook = openWorkbook(std::string(arguments[0]));
  if (!workbook) return refuse(workbook.error().message);
  nlohmann::json sheets = nlohmann::json::array();
  for (const Sheet& sheet : workbook->sheets) {
    std::size_t formulas = 0;
    for (const auto& entry : sheet.cells)
      if (isFormula(entry.second)) ++formulas;
    sheets.push_back({{"name", sheet.name}, {"cells", sheet.cells.size()}, {"formulas", formulas}});
  }
  nlohmann::json warnings = nlohmann::json::array();
  // A workbook without a source still prints "warnings", as an empty array.
  if (workbook->source)
    for (const std::string& warning : workbook->source->warnings) warnings.push_back(warning);
  nlohmann::json line = nlohmann::json::object();
  line["sheets"] = std::move(sheets);
  line["warnings"] = std::move(warnings);
  printLine(line);
  return 0;
}

int calcCommand(const Arguments& arguments) {
  if (!oneFileArgument(arguments, "calc")) return 1;
  Outcome<Workbook> workbook = openWorkbook(std::string(arguments[0]));
  if (!workbook) return refuse(workbook.error().message);
  // With nothing to calculate the engine is not called: no output, and status 0.
  if (!hasCalculableFormulas(*workbook)) return 0;

  // The application's calculation; the lines carry the kind and value texts exactly as the
  // engine sent them.
  Outcome<CalculationRun> run = runCalculation(*workbook);
  if (!run) return refuse(run.error().message);
  const CalculationOutput& output = run->output;

  // The position in this list is the sheet number that results are matched by, so its order must
  // agree with the sheet numbers in the engine's answer.
  const std::vector<const Sheet*> sheets = calculationSheets(*workbook);
  // Keyed by sheet, row and column, all from 0. Result rows and columns count from 1, so sheet 0,
  // row 3, column 2 is stored as {0, 2, 1}, the cell B3. The values point into run->output, which
  // must stay alive and unchanged until the last line is printed. If a cell is reported twice, the
  // later result wins.
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, const CalculationOutput::ResultCell*> results;
  if (output.cells)
    for (const auto& cell : *output.cells) results[{cell.sheet, cell.row - 1, cell.column - 1}] = &cell;
  for (std::size_t index = 0; index < sheets.size(); ++index) {
    for (const auto& [address, cell] : sheets[index]->cells) {
      if (!isFormula(cell)) continue;
      const auto found = results.find({static_cast<std::int64_t>(index), address.row, address.col});
      nlohmann::json line = nlohmann::json::object();
      line["sheet"] = sheets[index]->name;
      line["cell"] = cellKey(address);
      line["formula"] = cell.input;
      // A formula without a result is still listed, as "blank" with an empty value, whereas eval
      // refuses in that case.
      line["kind"] = found != results.end() ? found->second->kind : "blank";
      line["value"] = found != results.end() ? found->second->value : "";
      printLine(line);
    }
  }
  return 0;
}

// A fault below (memory exhausted) still ends with one sentence, never a crash.
template <typename Command>
int guarded(Command&& command, const Arguments& arguments) {
  // Lines that calc printed before an exception remain on stdout, so the exit status tells whether
  // the listing is complete.
  try {
    return command(arguments);
  } catch (const std::exception&) {
    return refuse("The workbook could not be opened because the system ran out of resources.");
  }
}

}  // namespace

int runOpen(const Arguments& arguments) { return guarded(openCommand, arguments); }
int runCalc(const Arguments& arguments) { return guarded(calcCommand, arguments); }

}  // namespace tarnell::probe
