// workbook-probe: drives the application's real code paths from the command line and prints
// one JSON object per line. Used by the integration tests.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProcessHeap.h"
#include "probe.h"
#include "probe_engine_calls.h"

namespace {

// The adjacent literals join into one string that dispatch prints with fputs, so a percent sign in
// it needs no escaping. The command names listed here are matched by hand in dispatch and
// runEngineCallCommand, so a renamed command must change there as well.
constexpr const char* kUsage =
    "usage: workbook-probe COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  eval [--cell REF=INPUT]... FORMULA...   calculate formulas below typed inputs\n"
    "  open FILE                               open an xlsx, csv or tsv file as the application does\n"
    "  calc FILE                               open and recalculate; one line per formula cell\n"
    "  save IN OUT [--set SHEET!REF=INPUT]... [--phases]\n"
    "                                          open, edit, recalculate and save a workbook;\n"
    "                                          --phases prints where the time went\n"
    "  run IN OUT [--select 'SHEET'!RANGE]... [--visible-only] [--command ID [--args JSON]]... [--undo]\n"
    "                                          run window commands by identifier, then save;\n"
    "                                          a --select after a --command selects anew\n"
    "  catalog                                 the engine's function catalog, one function per line\n"
    "  transform FILE 'insert-rows SHEET AT N'  a structure edit; every formula after it\n"
    "  cell-transform FILE 'move-cells S!A1:B2 S!D4'  a cell edit; every formula after it\n"
    "    (both transforms take --table NAME=SHEET!RANGE[,totals]: a table headed by the range's first row)\n"
    "  audit FILE SHEET!CELL [KIND]            precedents, dependents or evaluate\n"
    "  what-if FILE 'goal-seek T C GOAL'       goal seek or sensitivity\n"
    "  conditional FILE S!CELL FORMULA S!RANGE a conditional formula at every cell of a range\n"
    "\n"
    "Output is JSON, one object per line. Exit status 0 on success; 1 with one sentence on\n"
    "standard error when the workbook or the input is refused.\n";

// Matches the command name exactly, case included, and returns that command's status as the exit
// status of the process.
int dispatch(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    // A missing command is an error, so the usage goes to standard error with status 1. Help that
    // was asked for goes to standard output with status 0.
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  const std::string_view command = argv[1];
  // The views point into argv, which outlives every command. "workbook-probe calc a.xlsx" has argc
  // 3 and leaves one argument; a bare command leaves none.
  const tarnell::probe::Arguments arguments(argv + 2, argv + argc);
  if (command == "eval") return tarnell::probe::runEval(arguments);
  if (command == "catalog") return tarnell::probe::runCatalog(arguments);
  if (command == "open") return tarnell::probe::runOpen(arguments);
  if (command == "calc") return tarnell::probe::runCalc(arguments);
  if (command == "save") return tarnell::probe::runSave(arguments);
  if (command == "run") return tarnell::probe::runCommands(arguments);
  // A negative status means the name was not recognised there either; 0 or above is the finished
  // command's own exit status.
  if (int status = tarnell::probe::runEngineCallCommand(command, arguments); status >= 0) return status;
  std::fprintf(stderr, "Unknown command \"%s\"; see workbook-probe --help.\n", argv[1]);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Stands before the try block, so no command has read a file or printed anything when it is
  // called.
  tarnell::restartWithApplicationHeap(argv);
  try {
    return dispatch(argc, argv);
  } catch (...) {
    // Out of memory or another unforeseen stop: still one sentence and status 1, never a crash.
    return tarnell::probe::refuse("workbook-probe stopped unexpectedly.");
  }
}
