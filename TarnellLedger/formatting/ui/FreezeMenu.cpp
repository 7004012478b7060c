/*
 * Fills a menu from a fixed table of titles and command identifiers and passes the identifier of
 * the triggered entry to the callback.
 */
#include "formatting/ui/FreezeMenu.h"

#include <QAction>

#include <utility>

namespace tarnell {

FreezeMenu::FreezeMenu(std::function<void(const std::string& id)> perform, QWidget* parent) : QMenu(parent) {
  static constexpr std::pair<const char*, const char*> kFreezeEntries[] = {
      {"Freeze First Row", "toggleFreeze:"},
      {"Freeze Above and Left of Active Cell", "freezeAtSelection:"},
      {"Freeze Through Selected Rows", "freezeSelectedRows:"},
      {"Freeze Through Selected Columns", "freezeSelectedColumns:"},
      {"Unfreeze Panes", "unfreeze:"},
  };
  for (const auto& [title, id] : kFreezeEntries) {
    QAction* action = addAction(QString::fromUtf8(title));
    const std::string command = id;
    // The lambda holds its own copies of the callback and identifier, since both locals are gone
    // when an entry is triggered; an empty callback makes the entry do nothing.
    QObject::connect(action, &QAction::triggered, this, [perform, command] {
      if (perform) perform(command);
    });
  }
}

}  // namespace tarnell
