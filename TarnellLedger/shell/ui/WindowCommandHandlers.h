#pragma once
// The window's own handlers of commands the registry lists without a run function (close,
// save, full screen, the workspace, the grid's measuring commands…), by identifier. The
// window's command runner asks here first, then runs the registry's pure commands.
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarnell {

class WindowCommandHandlers {
 public:
  // The item's tag and represented object (a recent file's path, a theme's name), or 0 and "".
  using Handler = std::function<void(int tag, const std::string& represented)>;

  void set(std::string id, Handler handler) { handlers_[std::move(id)] = std::move(handler); }
  bool handles(std::string_view id) const { return handlers_.find(id) != handlers_.end(); }
  // Runs the handler; false when there is none.
  bool perform(std::string_view id, int tag, const std::string& represented = std::string()) const {
    const auto found = handlers_.find(id);
    if (found == handlers_.end()) return false;
    found->second(tag, represented);
    return true;
  }
  void clear() { handlers_.clear(); }

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace tarnell
