// Opening a file as the application does, for the `open` and `calc` commands.
#include "open_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "calculation/CalculationRequest.h"
#include "calculation/CalculationResults.h"
#include "calculation/EngineCalls.h"
#include "expected.h"
#include "package-reader/ExcelImport.h"

namespace tarnell::probe {

namespace {

using tarnell::Workbook;

// Also the answer for a path without an extension, because openWorkbook compares the extension
// with the names it knows and falls through to this sentence.
constexpr const char* kUnsupportedFileType =
    "Open XLSX, CSV, or TSV. Legacy XLS and macro-enabled XLSM remain unsupported.";
constexpr const char* kDelimitedNotAvailable = "Opening CSV or TSV files is not available in this version.";
constexpr const char* kSnapshotNotAvailable = "Opening Tarnell workbook snapshots is not available in this version.";
constexpr const char* kCancelled = "The workbook was not opened because the operation was cancelled.";

// Returns the exit status so that a caller can print the sentence and leave in one return
// statement.
int refuse(const std::string& sentence) {
  std::fprintf(stderr, "%s\n", sentence.c_str());
  return 1;
}

// The replace handler substitutes invalid UTF-8 in cell text or sheet names; the default handler
// would throw and lose the line. A plain json object keeps its keys sorted, so a calc line prints
// cell, formula, kind, sheet, value, whatever the order of assignment.
void printLine(const nlohmann::json& line) {
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fprintf(stdout, "%s\n", text.c_str());
}

// The file opened as a workbook, or the sentence the application shows. The type is decided
// by the lower-cased extension before the file is touched, as the application's open does.
Expected<Workbook, std::string> openWorkbook(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  // extension() keeps its leading dot: "Book.XLSX" gives ".XLSX", which becomes "XLSX" here and
  // "xlsx" after the next step.
  if (!extension.empty()) extension.erase(0, 1);
  // The lambda takes an unsigned char because tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "csv" || extension == "tsv") return std::string(kDelimitedNotAvailable);
  if (extension == "tarnell") return std::string(kSnapshotNotAvailable);
  if (extension != "xlsx") return std::string(kUnsupportedFileType);
  tarnell::ImportOutcome imported = tarnell::importExcelWorkbook(path);
  if (!imported) {
    // Cancellation is tested before the message is used, so a cancelled import reports the fixed
    // sentence and not the importer's own text.
    if (imported.error().cancelled) return std::string(kCancelled);
    return std::string(imported.error().error.message);
  }
  // Moves the workbook out of the local outcome, which is not used again, and so avoids copying
  // all its cells.
  return std::move(imported).value();
}

// Looks only at the first character of the input: "=A1+1" counts, while "'=A1" and an empty input
// do not.
bool isFormula(const tarnell::Cell& cell) { return !cell.input.empty() && cell.input.front() == '='; }

bool oneFileArgument(const std::vector<std::string>& arguments, const char* command) {
  if (arguments.size() == 1) return true;
  std::fprintf(stderr, "The command \"%s\" takes one file.\n", command);
  return false;
}

}  // namespace

static int openCommand(const std::vector<std::string>& arguments) {
  if (!oneFileArgument(arguments, "open")) return 1;
  auto workbook = openWorkbook(arguments[0]);
  if (!workbook) return refuse(workbook.error());
  nlohmann::json sheets = nlohmann::json::array();
  for (const tarnell::Sheet& sheet : workbook->sheets) {
    // Counted anew for each sheet by walking its stored cells; "cells" in the output is the number
    // of all stored entries, formulas included.
    std::size_t formulas = 0;
    for (const auto& entry : sheet.cells)
      if (isFormula(entry.second)) ++formulas;
    sheets.push_back({{"name", sheet.name}, {"cells", sheet.cells.size()}, {"formulas", formulas}});
  }
  // Starts as an array so that a workbook without a source record still prints "warnings":[] and
  // the key is present in every line.
  nlohmann::json warnings = nlohmann::json::array();
  if (workbook->source)
    for (const std::string& warning : workbook->source->warnings) warnings.push_back(warning);
  nlohmann::json line = nlohmann::json::object();
  line["sheets"] = std::move(sheets);
  line["warnings"] = std::move(warnings);
  printLine(line);
  return 0;
}

static int calcCommand(const std::vector<std::string>& arguments) {
  if (!oneFileArgument(arguments, "calc")) return 1;
  auto workbook = openWorkbook(arguments[0]);
  if (!workbook) return refuse(workbook.error());
  // With nothing to calculate the command succeeds and prints no line, without calling the engine.
  if (!tarnell::hasCalculableFormulas(*workbook)) return 0;

  // The request, the engine call and the strict decoding the formula engine uses; the lines
  // carry the kind and value texts exactly as the engine sent them.
  const std::vector<const tarnell::Sheet*> sheets = tarnell::calculationSheets(*workbook);
  // Built in the same order as sheets, so a sheet number in the engine's output refers to the same
  // position in both lists.
  std::vector<std::string> sheetIDs;
  for (const tarnell::Sheet* sheet : sheets) sheetIDs.push_back(sheet->id);
  tarnell::Outcome<tarnell::RequestBytes> request = tarnell::encodeCalculationRequest(*workbook);
  if (!request) return refuse(request.error().message);
  tarnell::Outcome<std::string> text = tarnell::callCalcEngine(*request);
  if (!text) return refuse(text.error().message);
  tarnell::Outcome<tarnell::CalculationOutput> output = tarnell::decodeCalculationOutput(*text);
  if (!output) return refuse(output.error().message);
  // Only the success of this conversion matters here: output it refuses ends the command before a
  // line is printed. The lines themselves are built from the decoded output.
  tarnell::Outcome<tarnell::CalculationSnapshot> checked = tarnell::snapshotFromOutput(*output, sheetIDs);
  if (!checked) return refuse(checked.error().message);

  // Keyed by sheet index, row and column, all counted from 0. The values point into output->cells,
  // so output must stay alive and unchanged while the map is in use.
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, const tarnell::CalculationOutput::ResultCell*> results;
  // The engine counts rows and columns from 1 and cell addresses count from 0. A result for B3 on
  // the first sheet arrives as row 3, column 2 and is stored under {0, 2, 1}.
  if (output->cells)
    for (const auto& cell : *output->cells) results[{cell.sheet, cell.row - 1, cell.column - 1}] = &cell;
  for (std::size_t index = 0; index < sheets.size(); ++index) {
    for (const auto& [address, cell] : sheets[index]->cells) {
      if (!isFormula(cell)) continue;
      // A formula cell the engine sent no result for is still printed, with kind "blank" and an
      // empty value, so formulas are not silently dropped from the output.
      const auto found = results.find({static_cast<std::int64_t>(index), address.row, address.col});
      nlohmann::json line = nlohmann::json::object();
      line["sheet"] = sheets[index]->name;
      line["cell"] = tarnell::cellKey(address);
      line["formula"] = cell.input;
      line["kind"] = found != results.end() ? found->second->kind : "blank";
      line["value"] = found != results.end() ? found->second->value : "";
      printLine(line);
    }
  }
  return 0;
}

// A fault below (memory exhausted) still ends with one sentence, never a crash.
template <typename Command>
int guarded(Command&& command, const std::vector<std::string>& arguments) {
  // Lines printed before the exception stay on standard output, so a reader must check the exit
  // status before taking the output as complete.
  try {
    return command(arguments);
  } catch (const std::exception&) {
    return refuse("The workbook could not be opened because the system ran out of resources.");
  }
}

int runOpenCommand(const std::vector<std::string>& arguments) { return guarded(openCommand, arguments); }
int runCalcCommand(const std::vector<std::string>& arguments) { return guarded(calcCommand, arguments); }

}  // namespace tarnell::probe
