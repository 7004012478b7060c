// The formatting commands' dialogs: Format Cells, Custom Number Format, Borders and Reusable
// Cell Styles, each opened on the active cell's current formatting.
#include <QColor>
#include <QCursor>
#include <QPoint>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "commands/ui/CommandDialogs.h"
#include "formatting-commands/ui/BordersDialog.h"
#include "formatting-commands/ui/CustomNumberFormatDialog.h"
#include "formatting-commands/ui/FormatCellsDialog.h"
#include "formatting-commands/ui/FreezeMenu.h"
#include "formatting/StyleCommands.h"
#include "formatting/ui/NamedCellStylesDialog.h"
#include "model/Workbook.h"

namespace tarnell {

namespace {

// The active cell's style, or the default one when there is no sheet.
CellStyle formattingDialogActiveStyle(const CommandContext& context) {
  const Sheet* sheet = context.sheet();
  if (!sheet) return CellStyle{};
  return sheet->cellAt(context.selection.active().row, context.selection.active().col).style();
}

}  // namespace

void registerFormattingCommandDialogs(CommandDialogs& dialogs) {
  // The freeze menu pops up under the button that sent it (the window's child named after the
  // command), or at the pointer when no such button is shown; the entry chosen is the answer.
  dialogs.add("showFreezeMenu:", [](QWidget* parent, const CommandContext&) -> std::optional<nlohmann::json> {
    std::optional<std::string> chosen;
    FreezeMenu menu([&chosen](const std::string& id) { chosen = id; }, parent);
    const QWidget* sender = parent ? parent->findChild<QWidget*>(QString::fromLatin1(kFreezeMenuSenderName)) : nullptr;
    const bool shown = sender && sender->isVisible();
    menu.exec(shown ? sender->mapToGlobal(QPoint(0, sender->height() + 4)) : QCursor::pos());
    if (!chosen) return std::nullopt;
    return nlohmann::json{{"command", *chosen}};
  });
  dialogs.add("formatCells:", [](QWidget*, const CommandContext& context) {
    const CellStyle style = formattingDialogActiveStyle(context);
    std::string color = kFormatCellsDefaultBorderColor;
    if (style.borders && style.borders->bottom) color = style.borders->bottom->color;
    FormatCellsDialog dialog(QColor(QString::fromStdString(color)));
    return dialog.run();
  });
  dialogs.add("customNumberFormat:", [](QWidget*, const CommandContext& context) {
    CustomNumberFormatDialog dialog(formattingDialogActiveStyle(context).numberCode);
    return dialog.run();
  });
  dialogs.add("detailedBorders:", [](QWidget*, const CommandContext&) {
    BordersDialog dialog;
    return dialog.run();
  });
  dialogs.add("namedCellStyles:", [](QWidget*, const CommandContext& context) {
    std::vector<std::string> names;
    if (context.book && context.book->cellStyles) {
      for (const NamedCellStyle& saved : *context.book->cellStyles) names.push_back(saved.name);
    }
    NamedCellStylesDialog dialog(names);
    return dialog.run();
  });
}

}  // namespace tarnell
