#pragma once
// The freeze menu shown by the ribbon's Freeze button: five entries, each sending its command
// by identifier.
#include <QMenu>

#include <functional>
#include <string>

namespace tarnell {

class FreezeMenu final : public QMenu {
 public:
  explicit FreezeMenu(std::function<void(const std::string& id)> perform, QWidget* parent = nullptr);
};

}  // namespace tarnell
