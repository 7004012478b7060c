/*
 * Turns the menu table into Qt menus and finds items again by their titles. `buildMainMenuBar`
 * makes a menu for each top entry and `fillMenu` walks the entries below it, calling itself for
 * submenus and `makeAction` for plain items. An action carries its table data as properties and
 * hands its entry to the responder when triggered. Open Recent is the one submenu rebuilt as it
 * opens.
 */
#include "commands/ui/MainMenuBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace tarnell {
namespace {

// "&" marks a mnemonic in a menu text; a title's own "&" is doubled.
QString menuText(const std::string& title) { return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

const char* targetName(MenuTarget target) {
  switch (target) {
    case MenuTarget::delegate: return "delegate";
    case MenuTarget::themeCenter: return "themeCenter";
    case MenuTarget::documentController: return "documentController";
    case MenuTarget::firstResponder: break;
  }
  return "";
}

void fillMenu(QMenu* menu, QWidget* window, const std::vector<MenuEntry>& items, const MenuResponder& responder);

QAction* makeAction(QMenu* menu, QWidget* window, const MenuEntry& entry, const MenuResponder& responder) {
  QAction* action = menu->addAction(menuText(entry.title));
  action->setProperty(kMenuActionProperty, QString::fromStdString(entry.action));
  action->setProperty(kMenuTagProperty, entry.tag);
  action->setProperty(kMenuTargetProperty, QString::fromLatin1(targetName(entry.target)));
  if (!entry.representedObject.empty()) {
    action->setProperty(kMenuRepresentedProperty, QString::fromStdString(entry.representedObject));
  }
  action->setShortcuts(menuKeySequences(entry));
  action->setShortcutContext(Qt::WindowShortcut);
  // The responder is asked as the action is made; an entry without an action name, or a responder
  // without `answers`, gives a disabled item.
  action->setEnabled(!entry.action.empty() && responder.answers && responder.answers(entry));
  if (!entry.action.empty()) {
    // Entry and callback are copied, since the entries made for Open Recent need not outlast the
    // call that fills the menu.
    QObject::connect(action, &QAction::triggered, menu, [entry, perform = responder.perform] {
      if (perform) perform(entry);
    });
  }
  // A window shortcut works through the widgets its action is attached to; adding it to the window
  // lets the key work while the menu is closed.
  if (!action->shortcut().isEmpty()) window->addAction(action);
  return action;
}

void fillOpenRecent(QMenu* menu, QWidget* window, const MenuResponder& responder) {
  // Emptied first, or each opening would append the list again.
  menu->clear();
  const std::vector<std::string> paths = responder.recentPaths ? responder.recentPaths() : std::vector<std::string>{};
  fillMenu(menu, window, openRecentItems(paths), responder);
}

void fillMenu(QMenu* menu, QWidget* window, const std::vector<MenuEntry>& items, const MenuResponder& responder) {
  for (const MenuEntry& entry : items) {
    if (entry.separator) {
      menu->addSeparator();
    } else if (entry.hasSubmenu) {
      QMenu* sub = menu->addMenu(menuText(entry.title));
      // The submenu is known by its title in the table. It is filled now, so its items can be
      // found before it first opens, and again on each opening for the current list.
      if (entry.title == "Open Recent") {
        fillOpenRecent(sub, window, responder);
        QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, window, responder] { fillOpenRecent(sub, window, responder); });
      } else {
        fillMenu(sub, window, entry.items, responder);
      }
    } else {
      makeAction(menu, window, entry, responder);
    }
  }
}

Qt::Key keyOf(const std::string& key) {
  if (key == kDownArrowKey) return Qt::Key_Down;
  // `front` needs a key that is not empty, which `menuKeySequence` sees to. Letters and digits
  // count on from Key_A and Key_0, so "c" gives Key_A + 2, which is Key_C.
  const char c = key.front();
  if (c >= 'a' && c <= 'z') return static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
  if (c >= '0' && c <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
  switch (c) {
    case ';': return Qt::Key_Semicolon;
    case '`': return Qt::Key_QuoteLeft;
    default: return static_cast<Qt::Key>(c);
  }
}

}  // namespace

QKeySequence menuKeySequence(const MenuEntry& item) {
  if (item.key.empty()) return QKeySequence();
  // Meta (the secondary modifier) is the desktop's own on Linux; these follow its habits.
  if (item.modifiers & kControl) {
    if (item.action == "showPasteSpecial:") return QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_V);
    if (item.action == "toggleFullScreen:") return QKeySequence(Qt::Key_F11);
    if (item.action == "toggleShowFormulas:") return QKeySequence(Qt::ControlModifier | Qt::Key_QuoteLeft);
  }
  Qt::KeyboardModifiers modifiers;
  // For example, key "s" with kCommand and kShift becomes Ctrl+Shift+S.
  if (item.modifiers & kCommand) modifiers |= Qt::ControlModifier;
  if (item.modifiers & kShift) modifiers |= Qt::ShiftModifier;
  if (item.modifiers & kOption) modifiers |= Qt::AltModifier;
  if (item.modifiers & kControl) modifiers |= Qt::MetaModifier;
  return QKeySequence(QKeyCombination(modifiers, keyOf(item.key)));
}

QList<QKeySequence> menuKeySequences(const MenuEntry& item) {
  const QKeySequence primary = menuKeySequence(item);
  if (primary.isEmpty()) return {};
  // The first sequence is the one `QAction::shortcut` returns. Without a key in the table, Redo
  // gets no Ctrl+Y either.
  if (item.action == "redo:") return {primary, QKeySequence(Qt::ControlModifier | Qt::Key_Y)};
  return {primary};
}

QString plainMenuText(const QString& text) {
  QString plain = text;
  return plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QMenuBar* buildMainMenuBar(QWidget* window, const MenuResponder& responder) {
  auto* bar = new QMenuBar(window);
  // Keeps the bar inside the window instead of handing it to the platform's global menu bar.
  bar->setNativeMenuBar(false);
  for (const MenuEntry& top : mainMenuItems()) {
    QMenu* menu = bar->addMenu(menuText(top.title));
    fillMenu(menu, window, top.items, responder);
  }
  return bar;
}

QAction* findMenuAction(QMenuBar* bar, const QStringList& path) {
  if (path.isEmpty()) return nullptr;
  QList<QAction*> actions = bar->actions();
  QAction* found = nullptr;
  for (const QString& title : path) {
    found = nullptr;
    for (QAction* action : actions) {
      if (!action->isSeparator() && plainMenuText(action->text()) == title) {
        found = action;
        break;
      }
    }
    if (!found) return nullptr;
    // The next title is sought in this item's own submenu; for a plain item the list is empty, so
    // a longer path ends in null.
    actions = found->menu() ? found->menu()->actions() : QList<QAction*>{};
  }
  return found;
}

}  // namespace tarnell
