#pragma once
// The main menu as data: every item's title, action, key equivalent, modifiers, target, tag
// and represented object, in menu order. The window code builds its menu bar from this, and
// the commands are reached by the action names, as from toolbar buttons and keys.
#include <string>
#include <vector>

namespace tarnell {

enum class MenuTarget { firstResponder, delegate, themeCenter, documentController };

// Modifier flags of a key equivalent. Command is the primary shortcut modifier (Ctrl here),
// Control the secondary one (Meta here), Option is Alt.
enum MenuModifier : unsigned { kCommand = 1, kShift = 2, kOption = 4, kControl = 8 };

inline constexpr const char* kDownArrowKey = "\xEF\x9C\x81";  // U+F701, the down-arrow function key

struct MenuEntry {
  std::string title;
  std::string action;  // empty: none (a submenu holder, a disabled placeholder)
  std::string key;     // empty: no key equivalent
  unsigned modifiers = 0;
  MenuTarget target = MenuTarget::firstResponder;
  int tag = 0;
  std::string representedObject;
  bool separator = false;
  bool hasSubmenu = false;
  std::vector<MenuEntry> items;  // the submenu's items
};

// The eleven top-level items, each holding its submenu. The Open Recent submenu is empty here:
// it is filled each time it opens (openRecentItems).
std::vector<MenuEntry> mainMenuItems();

// The Open Recent submenu for the recent files, in order: one item per file titled with its
// file name, then "Clear Menu"; or the disabled "No Recent Workbooks" when there are none.
std::vector<MenuEntry> openRecentItems(const std::vector<std::string>& recentPaths);

}  // namespace tarnell
