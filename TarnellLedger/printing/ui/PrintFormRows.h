#pragma once
// One row of a printing form holding several controls side by side, left-aligned.
#include <vector>

class QWidget;

namespace tarnell {

QWidget* printFormRow(const std::vector<QWidget*>& controls);

}  // namespace tarnell
