#include "commands/ui/CommandPanels.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <stdexcept>
#include <utility>

namespace tarnell {

namespace {

constexpr const char* kPanelKeyRedirectName = "panelKeyRedirect";

// From the moment a panel is shown until the window manager has activated it, the keyboard is
// still the workbook window's: the keys typed meanwhile go to the panel's field instead of the
// grid. It ends when the panel is active or hidden, or when the person clicks in the workbook
// window (then the keys are meant for it again). One per workbook window: the newest panel wins.
class PanelKeyRedirect final : public QObject {
 public:
  PanelKeyRedirect(QWidget* panel, QWidget* field, QWidget* owner)
      : QObject(owner), panel_(panel), field_(field), owner_(owner) {
    setObjectName(QString::fromLatin1(kPanelKeyRedirectName));
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (finished_) return false;
    if (!panel_ || !field_ || !owner_ || !panel_->isVisible() || panel_->isActiveWindow()) {
      finish();
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != owner_) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        finish();
        return false;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride: {
        const auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), key->text(), key->isAutoRepeat(), key->count());
        copy.setAccepted(false);
        QCoreApplication::sendEvent(field_, &copy);
        // A shortcut the field takes (Ctrl+Z in a text field) must not reach the workbook's.
        event->setAccepted(copy.isAccepted());
        return true;
      }
      case QEvent::InputMethod: {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        QInputMethodEvent copy(input->preeditString(), input->attributes());
        copy.setCommitString(input->commitString(), input->replacementStart(), input->replacementLength());
        QCoreApplication::sendEvent(field_, &copy);
        event->setAccepted(copy.isAccepted());
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void finish() {
    if (finished_) return;
    finished_ = true;
    if (qApp) qApp->removeEventFilter(this);
    deleteLater();
  }

  QPointer<QWidget> panel_;
  QPointer<QWidget> field_;
  QPointer<QWidget> owner_;
  bool finished_ = false;
};

// A panel that leaves the keyboard to its window, activated all the same by a platform that
// activates every window it shows: the activation goes back to the workbook window. Only right
// after showing (half a second, before any click in the panel): later, it is the person's.
class PanelActivationReturn final : public QObject {
 public:
  PanelActivationReturn(QWidget* panel, QWidget* owner) : QObject(panel), owner_(owner) {
    shown_.start();
    panel->installEventFilter(this);
    QTimer::singleShot(kPanelActivationReturnMilliseconds, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::WindowActivate:
        if (owner_ && shown_.elapsed() < kPanelActivationReturnMilliseconds) owner_->activateWindow();
        deleteLater();
        break;
      case QEvent::MouseButtonPress:
      case QEvent::Hide:
        deleteLater();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static constexpr int kPanelActivationReturnMilliseconds = 500;
  QPointer<QWidget> owner_;
  QElapsedTimer shown_;
};

QWidget* commandPanelsOwnerWindow(QWidget* panel) {
  QWidget* owner = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
  return owner == panel ? nullptr : owner;
}

}  // namespace

void presentPanel(QWidget* panel) {
  if (!panel) return;
  QWidget* owner = commandPanelsOwnerWindow(panel);
  if (panel->testAttribute(Qt::WA_ShowWithoutActivating)) {
    const bool wasShown = panel->isVisible();
    panel->show();
    panel->raise();
    if (!wasShown && owner && owner->isActiveWindow()) new PanelActivationReturn(panel, owner);
    return;
  }
  panel->show();
  panel->raise();
  panel->activateWindow();
  QWidget* field = panel->focusProxy();
  if (field) {
    field->setFocus(Qt::ActiveWindowFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
  }
  if (!owner) return;
  // (Found by name: the class has no meta-object of its own.)
  for (QObject* older :
       owner->findChildren<QObject*>(QString::fromLatin1(kPanelKeyRedirectName), Qt::FindDirectChildrenOnly))
    delete older;
  if (!panel->isActiveWindow()) new PanelKeyRedirect(panel, field ? field : panel, owner);
}

const CommandPanels& CommandPanels::shared() {
  static const CommandPanels panels = [] {
    CommandPanels made;
    registerAllCommandPanels(made);
    return made;
  }();
  return panels;
}

void CommandPanels::add(std::string id, CommandPanel panel) {
  if (id.empty() || !panel) throw std::logic_error("A command panel needs an identifier and a panel.");
  if (panels_.contains(id)) throw std::logic_error("The panel of " + id + " is registered twice.");
  panels_.emplace(std::move(id), std::move(panel));
}

const CommandPanel* CommandPanels::find(std::string_view id) const {
  const auto found = panels_.find(id);
  return found == panels_.end() ? nullptr : &found->second;
}

}  // namespace tarnell
