#pragma once
// The freeze menu shown by the ribbon's Freeze button: five entries, each sending its command
// by identifier. The button that shows it carries the object name `kFreezeMenuSenderName`, so
// the menu opens under it.
#include <QMenu>

#include <functional>
#include <string>

namespace tarnell {

inline constexpr const char* kFreezeMenuSenderName = "showFreezeMenu:";

class FreezeMenu final : public QMenu {
 public:
  explicit FreezeMenu(std::function<void(const std::string& id)> perform, QWidget* parent = nullptr);
};

}  // namespace tarnell
