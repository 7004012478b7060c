// Export Current Sheet as CSV: the window asks for the file ("Export CSV", extension "csv")
// and hands its path as the answer "path"; the document's workbook is not touched.
#include <filesystem>

#include "commands/CommandRegistry.h"
#include "data-tools/CsvExport.h"

namespace tarnell {
namespace {

CommandEffect runExportCsv(const CommandContext& context) {
  const std::optional<std::string> path = context.textArg("path");
  if (!path || path->empty() || !context.sheet()) return CommandEffect::nothing();
  const std::filesystem::path destination(*path);
  if (Outcome<void> written = exportSheetCsv(*context.book, context.sheetID, destination); !written)
    return CommandEffect::refuse(written.error().message);
  CommandEffect effect;
  effect.status = "Exported " + destination.filename().string();
  return effect;
}

}  // namespace

void registerExportCommands(CommandRegistry& registry) {
  registry.add(Command{"exportCSV:", "", runExportCsv,
                       [](const CommandContext& context) { return CommandState{context.sheet() != nullptr, false, std::nullopt}; }});
  // The report is an alert the window shows (data-tools/ui): no run function.
  registry.add(Command{"showCompatibility:", std::string(), nullptr, nullptr, false});
}

}  // namespace tarnell
