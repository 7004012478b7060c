#pragma once
// The window's side of a data tool's job: the alert that shows what the tool would change and
// asks whether to apply it.
#include <string>

#include "commands/RecordWork.h"

class QWidget;

namespace tarnell {

// Shows the preview modally over `window`: the job's title, the tool's note with the reminder
// that Apply makes one undo step, and the list of changed cells; "Apply" (the default) and
// "Cancel". True when "Apply" was pressed. The window is brought back to the front afterwards.
bool confirmChangePreview(QWidget* window, const std::string& title, const ChangePreview& preview);

}  // namespace tarnell
