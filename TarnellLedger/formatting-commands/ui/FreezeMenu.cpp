/*
 * Fills a menu with one action per table entry; triggering an action calls the given callback with
 * that entry's command, and an empty callback is skipped.
 */
#include "formatting-commands/ui/FreezeMenu.h"

#include <QAction>

#include "grid/FreezePanes.h"

namespace tarnell {

FreezeMenu::FreezeMenu(std::function<void(const std::string& id)> perform, QWidget* parent) : QMenu(parent) {
  for (const FreezeMenuEntry& entry : kFreezeMenuEntries) {
    QAction* action = addAction(QString::fromUtf8(entry.title));
    const std::string command = entry.command;
    QObject::connect(action, &QAction::triggered, this, [perform, command] {
      if (perform) perform(command);
    });
  }
}

}  // namespace tarnell
