#pragma once
// The cell context menu: seventeen commands in a fixed order, each reaching the window's
// command of that action name, enabled while the window answers it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QMenu;
class QWidget;

namespace tarnell {

class GridContextMenu {
 public:
  // (title, action) of every item, in menu order.
  static const std::vector<std::pair<const char*, const char*>>& items();
  // A new menu whose items run `perform` with their action name; `answers` decides which are
  // enabled (a command that does not exist yet stays disabled).
  static QMenu* build(QWidget* parent, const std::function<bool(const std::string&)>& answers,
                      const std::function<void(const std::string&)>& perform);

  // The menu of the column letters (or row numbers): the clipboard and the structure commands
  // of whole columns (rows): insert, delete, hide, unhide and fit.
  struct HeaderItem {
    const char* title;  // null: a separator
    const char* action;
    int tag;
  };
  static const std::vector<HeaderItem>& headerItems(bool rows);
  static QMenu* buildHeaderMenu(QWidget* parent, bool rows, const std::function<bool(const std::string&, int)>& answers,
                                const std::function<void(const std::string&, int)>& perform);
};

}  // namespace tarnell
