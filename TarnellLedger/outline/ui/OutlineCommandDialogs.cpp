// Unhide Sheet…: a pop-up of the hidden worksheets, in workbook order, the first one chosen.
#include <QComboBox>

#include "commands/ui/CommandDialogs.h"
#include "commands/ui/DataForm.h"

namespace tarnell {

void registerOutlineCommandDialogs(CommandDialogs& dialogs) {
  dialogs.add("unhideSheet:", [](QWidget*, const CommandContext& context) -> std::optional<nlohmann::json> {
    if (!context.book) return std::nullopt;
    auto* sheets = new QComboBox;
    for (const Sheet& sheet : context.book->sheets)
      if (sheet.hidden.value_or(false)) sheets->addItem(QString::fromStdString(sheet.name));
    // With nothing hidden the command itself says so in the status line; no dialog opens.
    if (sheets->count() == 0) {
      delete sheets;
      return nlohmann::json{{"button", "Cancel"}};
    }
    DataForm form(QStringLiteral("Unhide Worksheet"), QStringLiteral("Choose a hidden worksheet."));
    form.makeLabeledRow(QStringLiteral("Worksheet"), sheets);
    if (!form.run()) return std::nullopt;
    return nlohmann::json{{"button", "Apply"}, {"Worksheet", sheets->currentText().toStdString()}};
  });
}

}  // namespace tarnell
