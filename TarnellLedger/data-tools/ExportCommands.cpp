// Export Current Sheet as CSV and Export Local Diagnostics: the window asks for the file and
// hands its path as the answer "path", beside the export's check box; the document's workbook
// is not touched.
#include <filesystem>

#include "base/InteractionMetrics.h"
#include "commands/CommandRegistry.h"
#include "data-tools/CsvExport.h"
#include "platform/FileAccess.h"

namespace tarnell {
namespace {

CommandEffect runExportCsv(const CommandContext& context) {
  const std::optional<std::string> path = context.textArg("path");
  if (!path || path->empty() || !context.sheet()) return CommandEffect::nothing();
  const std::filesystem::path destination(*path);
  // Cells leave as shown unless the check box asks for their full values.
  const CsvValues values = context.boolArg(kCsvFullValuesChoice).value_or(false) ? CsvValues::full : CsvValues::asShown;
  if (Outcome<void> written = exportSheetCsv(*context.book, context.sheetID, destination, values); !written)
    return CommandEffect::refuse(written.error().message);
  CommandEffect effect;
  effect.status = "Exported " + destination.filename().string();
  return effect;
}

// Export Local Diagnostics: the timing summary (metric names and numbers, no workbook content)
// written atomically to the file the window asked for.
CommandEffect runExportDiagnostics(const CommandContext& context) {
  const std::optional<std::string> path = context.textArg("path");
  if (!path || path->empty()) return CommandEffect::nothing();
  if (Outcome<void> written = replaceFileAtomically(*path, InteractionMetrics::shared().diagnosticsJSON()); !written)
    return CommandEffect::refuse(written.error().message);
  return CommandEffect::nothing();
}

}  // namespace

void registerExportCommands(CommandRegistry& registry) {
  registry.add(Command{"exportCSV:", "", runExportCsv,
                       [](const CommandContext& context) { return CommandState{context.sheet() != nullptr, false, std::nullopt}; }});
  registry.add(Command{"exportDiagnostics:", "", runExportDiagnostics, nullptr});
  // Both ask where with the window's destination sheet, which shows a check box for every flag
  // the command's answers hold.
  for (const char* id : {"exportCSV:", "exportDiagnostics:"}) registry.setOpensSheet(id);
  registry.setAnswers("exportCSV:", {{AnswerField::text("path"), AnswerField::flag(kCsvFullValuesChoice)}});
  registry.setAnswers("exportDiagnostics:", {{AnswerField::text("path")}});
  // The report is an alert the window shows (data-tools/ui): no run function.
  registry.add(Command{"showCompatibility:", std::string(), nullptr, nullptr, false});
}

}  // namespace tarnell
