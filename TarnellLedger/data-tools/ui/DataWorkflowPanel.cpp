#include "data-tools/ui/DataWorkflowPanel.h"

#include <QPointer>
#include <QWidget>

#include "commands/ui/ChoiceAlert.h"
#include "data-tools/ui/WorkflowPreviewView.h"

namespace tarnell {

bool confirmChangePreview(QWidget* window, const std::string& title, const ChangePreview& preview) {
  const QPointer<QWidget> owner(window);
  // Made on the heap: closing the window while the alert is open takes the alert with it.
  auto* alert = new ChoiceAlert(window, QString::fromStdString(title),
                                QString::fromStdString(preview.message + "\nApply creates one Undo step."),
                                {QStringLiteral("Apply"), QStringLiteral("Cancel")},
                                new WorkflowPreviewView(QString::fromStdString(preview.changes)));
  const QPointer<ChoiceAlert> shown(alert);
  alert->exec();
  const bool applied = shown && shown->pressed() == QStringLiteral("Apply");
  delete shown.data();
  if (owner) {
    owner->activateWindow();
    owner->raise();
  }
  return applied;
}

}  // namespace tarnell
