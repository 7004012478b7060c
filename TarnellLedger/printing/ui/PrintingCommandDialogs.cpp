// The printing commands' forms, asked before they run: Page Setup, Headers and Footers and
// Repeating Print Titles on the shown sheet's settings.
#include "commands/ui/CommandDialogs.h"
#include "commands/ui/FieldForm.h"
#include "printing/PrintTitles.h"
#include "printing/ui/HeadersFootersDialog.h"
#include "printing/ui/PageSetupDialog.h"

namespace tarnell {
namespace {

SheetPrintSettings printingDialogSettings(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  return sheet && sheet->printSettings ? *sheet->printSettings : SheetPrintSettings{};
}

}  // namespace

void registerPrintingCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("pageSetup:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    PageSetupDialog dialog(printingDialogSettings(context));
    if (!dialog.run()) return std::nullopt;
    return dialog.answers();
  });
  dialogs.add("printHeadersFooters:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    HeadersFootersDialog dialog(printingDialogSettings(context));
    if (!dialog.run()) return std::nullopt;
    return dialog.answers();
  });
  dialogs.add("repeatingPrintTitles:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    const Sheet* sheet = context.sheet();
    if (!sheet || !context.book) return std::nullopt;
    Outcome<PrintTitleRanges> current = resolvePrintTitles(*context.book, *sheet);
    // Titles the form cannot show: the command itself refuses them with their sentence.
    if (!current) return nlohmann::json{{"button", "Apply"}};
    FieldForm form(QStringLiteral("Repeating Print Titles"),
                   QStringLiteral("Print these worksheet rows at the top and columns at the side of each page. Leave "
                                  "a field blank to clear that title range. The XLSX and PDF/native print use the same "
                                  "settings."),
                   {{"Rows", printTitleRowsText(*current)}, {"Columns", printTitleColumnsText(*current)}}, {});
    return form.run();
  });
}

}  // namespace tarnell
