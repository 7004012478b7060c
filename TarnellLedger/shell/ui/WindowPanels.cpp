#include "shell/ui/WindowPanels.h"

#include <algorithm>
#include <utility>

namespace tarnell {

bool WindowPanels::show(const std::string& id) {
  const CommandPanel* make = CommandPanels::shared().find(id);
  if (!make) return false;
  if (QWidget* open = openPanel(id)) {
    presentPanel(open);
    return true;
  }
  QWidget* panel = (*make)(*this);
  if (!panel) return true;  // the panel shows later (after a job) or was refused with its sentence
  if (!panel->isWindow()) panel->setWindowFlag(Qt::Tool, true);
  open_[id] = panel;
  presentPanel(panel);
  return true;
}

QWidget* WindowPanels::openPanel(const std::string& id) const {
  const auto found = open_.find(id);
  return found == open_.end() ? nullptr : found->second.data();
}

void WindowPanels::notify(std::vector<Listener>& listeners) {
  std::erase_if(listeners, [](const Listener& listener) { return listener.receiver.isNull(); });
  // A listener may add another (a panel opening a panel): call over a copy.
  const std::vector<Listener> now = listeners;
  for (const Listener& listener : now) {
    if (listener.receiver) listener.changed();
  }
}

void WindowPanels::contentChanged() { notify(contentListeners_); }
void WindowPanels::selectionChanged() { notify(selectionListeners_); }

void WindowPanels::onContentChanged(QObject* receiver, std::function<void()> changed) {
  contentListeners_.push_back(Listener{receiver, std::move(changed)});
}

void WindowPanels::onSelectionChanged(QObject* receiver, std::function<void()> changed) {
  selectionListeners_.push_back(Listener{receiver, std::move(changed)});
}

}  // namespace tarnell
