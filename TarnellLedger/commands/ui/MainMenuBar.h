#pragma once
// The main menu of a workbook window, built from the menu table: every item with its title,
// key equivalent (Ctrl for Command, Meta for Control, Alt for Option), tag and action name.
// An item whose action no one answers yet is present and disabled.
#include <QKeySequence>
#include <QString>

#include <functional>
#include <string>

#include "commands/MainMenu.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace tarnell {

// Where an item's action goes: whether it is answered, and running it with the item's tag
// and represented object.
struct MenuResponder {
  std::function<bool(const MenuEntry& item)> answers;
  std::function<void(const MenuEntry& item)> perform;
  // The recent files for the Open Recent submenu, most recent first.
  std::function<std::vector<std::string>()> recentPaths;
};

// The key sequence of an item's key equivalent and modifiers; empty when it has none. Key
// equivalents that hold the secondary modifier (Meta here) follow the desktop's own habits
// instead: Paste Special Ctrl+Shift+V, full screen F11, Show Formulas Ctrl+`.
QKeySequence menuKeySequence(const MenuEntry& item);
// Every key of the item, the one the menu shows first: Redo also answers Ctrl+Y.
QList<QKeySequence> menuKeySequences(const MenuEntry& item);

// Builds the menu bar; the window gets every item's action so its keys work in the window.
QMenuBar* buildMainMenuBar(QWidget* window, const MenuResponder& responder);

// A menu text as the user reads it (a doubled "&" is one).
QString plainMenuText(const QString& text);

// The action of an item, found by the titles along its path ("Edit", "Undo").
QAction* findMenuAction(QMenuBar* bar, const QStringList& path);

// Properties every action carries.
inline constexpr const char* kMenuActionProperty = "menuAction";  // the action name ("toggleBold:")
inline constexpr const char* kMenuTagProperty = "menuTag";
inline constexpr const char* kMenuTargetProperty = "menuTarget";  // "", "delegate", "themeCenter", "documentController"
inline constexpr const char* kMenuRepresentedProperty = "representedObject";

}  // namespace tarnell
