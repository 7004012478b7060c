#include "grid/ui/GridContextMenu.h"

#include <QMenu>

#include "commands/ui/MainMenuBar.h"

namespace tarnell {

const std::vector<std::pair<const char*, const char*>>& GridContextMenu::items() {
  static const std::vector<std::pair<const char*, const char*>> list = {
      {"Note\u2026", "editNote:"},
      {"Remove Note", "removeNote:"},
      {"Hyperlink\u2026", "editHyperlink:"},
      {"Open Hyperlink", "openHyperlink:"},
      {"Remove Hyperlink", "removeHyperlink:"},
      {"Cut", "cutCells:"},
      {"Copy", "copyCells:"},
      {"Paste", "pasteCells:"},
      {"Paste Special\u2026", "showPasteSpecial:"},
      {"Format Cells\u2026", "formatCells:"},
      {"Copy Formatting", "copyFormatting:"},
      {"Paint Formatting", "paintFormatting:"},
      {"Clear Formatting", "clearFormatting:"},
      {"Visible Cells Only", "selectVisibleCells:"},
      {"Clear Contents", "clearCells:"},
      {"Filter Table Column\u2026", "filterActiveTableColumn:"},
      {"Calculated Table Column\u2026", "calculatedTableColumn:"},
  };
  return list;
}

QMenu* GridContextMenu::build(QWidget* parent, const std::function<bool(const std::string&)>& answers,
                              const std::function<void(const std::string&)>& perform) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& [title, action] : items()) {
    QAction* item = menu->addAction(QString::fromUtf8(title));
    item->setProperty(kMenuActionProperty, QString::fromLatin1(action));
    const std::string name = action;
    item->setEnabled(answers && answers(name));
    QObject::connect(item, &QAction::triggered, menu, [perform, name] {
      if (perform) perform(name);
    });
  }
  return menu;
}

}  // namespace tarnell
