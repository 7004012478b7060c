#pragma once
// The menu of the values a cell's list rule permits, popped up under the cell.
#include <optional>
#include <string>
#include <vector>

class QPoint;
class QWidget;

namespace tarnell {

class CellChoicesMenu {
 public:
  // The menu at `position` (global coordinates), one item per choice ("(blank)" for an empty
  // one), none preselected; the chosen value, or nothing when dismissed.
  static std::optional<std::string> ask(const std::vector<std::string>& choices, const QPoint& position, QWidget* parent);
};

}  // namespace tarnell
