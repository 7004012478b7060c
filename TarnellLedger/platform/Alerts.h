#pragma once
// Modal alerts of the window code, reached from code that has no widgets: a sentence the user
// has to acknowledge. The window layer installs the presenter (a modal message box); without
// one the sentence is written to standard error.
#include <functional>
#include <string>

namespace tarnell {

using AlertPresenter = std::function<void(const std::string& message)>;

// Installs the presenter and returns the one it replaces.
AlertPresenter setAlertPresenter(AlertPresenter presenter);
// A modal alert with the sentence and an OK button; returns when it has been dismissed.
void presentAlert(const std::string& message);

}  // namespace tarnell
