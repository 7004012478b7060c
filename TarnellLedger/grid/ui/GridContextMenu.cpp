/*
 * Two fixed tables of titles and action names are turned into popup menus, one for the cells and
 * one for the column or row strips. Building a menu asks `answers` about each command at that
 * moment, so the enabled state is a snapshot and does not follow later changes. Choosing an item
 * hands its action name, and in the header menu its tag, to `perform`. The caller receives the
 * finished menu and has to show it.
 */
#include "grid/ui/GridContextMenu.h"

#include <QMenu>

#include "commands/ui/MainMenuBar.h"

namespace tarnell {

const std::vector<std::pair<const char*, const char*>>& GridContextMenu::items() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it.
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
  // Closing the menu deletes it, so each showing needs a newly built menu and the pointer must not
  // be used afterwards.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const auto& [title, action] : items()) {
    QAction* item = menu->addAction(QString::fromUtf8(title));
    item->setProperty(kMenuActionProperty, QString::fromLatin1(action));
    const std::string name = action;
    // An empty `answers` makes the test false before any call, which leaves every command
    // disabled.
    item->setEnabled(answers && answers(name));
    // The lambda copies `perform` and the name because it runs long after this call and its
    // reference parameters are gone. With `menu` as the context object, the connection ends with
    // the menu.
    QObject::connect(item, &QAction::triggered, menu, [perform, name] {
      if (perform) perform(name);
    });
  }
  return menu;
}

const std::vector<GridContextMenu::HeaderItem>& GridContextMenu::headerItems(bool rows) {
  // setDimensionVisibility: takes its tag as the Sheet menu's Visibility items do: 0 hide rows,
  // 1 unhide rows, 2 hide columns, 3 unhide columns.
  static const std::vector<HeaderItem> columnItems = {
      {"Cut", "cutCells:", 0},
      {"Copy", "copyCells:", 0},
      {"Paste", "pasteCells:", 0},
      {nullptr, nullptr, 0},
      {"Insert Columns", "insertColumns:", 0},
      {"Delete Columns\u2026", "deleteColumns:", 0},
      {"Hide Columns", "setDimensionVisibility:", 2},
      {"Unhide Columns", "setDimensionVisibility:", 3},
      {nullptr, nullptr, 0},
      {"Fit Column Width", "fitSelectedColumn:", 0},
      {"Format Cells\u2026", "formatCells:", 0},
      {"Clear Contents", "clearCells:", 0},
  };
  static const std::vector<HeaderItem> rowItems = {
      {"Cut", "cutCells:", 0},
      {"Copy", "copyCells:", 0},
      {"Paste", "pasteCells:", 0},
      {nullptr, nullptr, 0},
      {"Insert Rows", "insertRows:", 0},
      {"Delete Rows\u2026", "deleteRows:", 0},
      {"Hide Rows", "setDimensionVisibility:", 0},
      {"Unhide Rows", "setDimensionVisibility:", 1},
      {nullptr, nullptr, 0},
      {"Fit Row Height", "fitSelectedRows:", 0},
      {"Format Cells\u2026", "formatCells:", 0},
      {"Clear Contents", "clearCells:", 0},
  };
  return rows ? rowItems : columnItems;
}

QMenu* GridContextMenu::buildHeaderMenu(QWidget* parent, bool rows,
                                        const std::function<bool(const std::string&, int)>& answers,
                                        const std::function<void(const std::string&, int)>& perform) {
  auto* menu = new QMenu(parent);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const HeaderItem& entry : headerItems(rows)) {
    // A separator has a null action as well as a null title, so it must be skipped before a
    // std::string is made from the action below.
    if (!entry.title) {
      menu->addSeparator();
      continue;
    }
    QAction* item = menu->addAction(QString::fromUtf8(entry.title));
    item->setProperty(kMenuActionProperty, QString::fromLatin1(entry.action));
    const std::string name = entry.action;
    const int tag = entry.tag;
    // The tag is part of the question because hiding and unhiding share one action name: for
    // columns, tags 2 and 3 can get different answers.
    item->setEnabled(answers && answers(name, tag));
    QObject::connect(item, &QAction::triggered, menu, [perform, name, tag] {
      if (perform) perform(name, tag);
    });
  }
  return menu;
}

}  // namespace tarnell
