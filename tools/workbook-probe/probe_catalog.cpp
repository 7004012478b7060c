// workbook-probe catalog: the engine's function catalog as the application loads it, one line
// per function in name order.
#include "calculation/FunctionCatalog.h"
#include "probe.h"

namespace tarnell::probe {

int runCatalog(const Arguments& arguments) {
  if (!arguments.empty()) return refuse("The command \"catalog\" takes no arguments.");
  const FunctionCatalog catalog = loadFunctionCatalog();
  if (catalog.empty()) return refuse("The calculation engine returned no function catalog.");
  for (const std::string& name : catalog.functionNames()) {
    nlohmann::ordered_json line;
    line["name"] = name;
    line["xlsx"] = *catalog.fileName(name);
    printLine(line);
  }
  return 0;
}

}  // namespace tarnell::probe
