#pragma once
// The panels open beside one workbook window: it makes a command's panel on first use, raises
// the open one after that, and tells every panel when the window's content or selection
// changed. Panels are children of the window and close with it.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands/ui/CommandPanels.h"

namespace tarnell {

class WindowPanels final : public PanelHost {
 public:
  struct Window {
    std::function<QWidget*()> widget;
    std::function<TarnellDocument&()> document;
    std::function<CommandContext()> context;
    std::function<void(const std::string&, const nlohmann::json&)> perform;
    std::function<void(const std::string&, const Selection&)> reveal;
    std::function<std::string()> status;
  };
  explicit WindowPanels(Window window) : window_(std::move(window)) {}

  // Shows the command's panel, raising the open one; false when the command has no panel.
  bool show(const std::string& id);
  // The open panel of a command, if any (tests, and raising).
  QWidget* openPanel(const std::string& id) const;
  void contentChanged();
  void selectionChanged();

  QWidget* window() override { return window_.widget(); }
  TarnellDocument& document() override { return window_.document(); }
  CommandContext context() override { return window_.context(); }
  void perform(const std::string& id, const nlohmann::json& args) override { window_.perform(id, args); }
  void reveal(const std::string& sheetID, const Selection& area) override { window_.reveal(sheetID, area); }
  std::string status() override { return window_.status ? window_.status() : std::string(); }
  void onContentChanged(QObject* receiver, std::function<void()> changed) override;
  void onSelectionChanged(QObject* receiver, std::function<void()> changed) override;

 private:
  struct Listener {
    QPointer<QObject> receiver;
    std::function<void()> changed;
  };
  static void notify(std::vector<Listener>& listeners);

  Window window_;
  std::map<std::string, QPointer<QWidget>> open_;
  std::vector<Listener> contentListeners_;
  std::vector<Listener> selectionListeners_;
};

}  // namespace tarnell
