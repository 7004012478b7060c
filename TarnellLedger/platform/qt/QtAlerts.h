#pragma once
// Alerts of the window code as application-modal message boxes.
namespace tarnell {

void installQtAlertPresenter();

}  // namespace tarnell
