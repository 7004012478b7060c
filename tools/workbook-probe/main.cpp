// workbook-probe: drives the application's real code paths from the command line and prints
// one JSON object per line. Used by the integration tests.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "open_command.h"

namespace {

constexpr const char* kUsage =
    "usage: workbook-probe COMMAND [ARGUMENTS]\n"
    "\n"
    "Commands:\n"
    "  eval [--cell REF=INPUT]... FORMULA...   calculate formulas below typed inputs\n"
    "  open FILE                               open an xlsx, csv or tsv file as the application does\n"
    "  calc FILE                               open and recalculate; one line per formula cell\n"
    "  save IN OUT [--set SHEET!REF=INPUT]...  open, edit, recalculate and save a workbook\n"
    "  catalog                                 print the engine's function catalog\n"
    "\n"
    "Output is JSON, one object per line. Exit status 0 on success; 1 with one sentence on\n"
    "standard error when the workbook or the input is refused.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  const std::string_view command = argv[1];
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  if (command == "open") return probe::runOpenCommand(arguments);
  if (command == "calc") return probe::runCalcCommand(arguments);
  if (command == "eval" || command == "save" || command == "catalog") {
    std::fprintf(stderr, "The command \"%s\" is not available in this version.\n", argv[1]);
    return 1;
  }
  std::fprintf(stderr, "Unknown command \"%s\"; see workbook-probe --help.\n", argv[1]);
  return 1;
}
