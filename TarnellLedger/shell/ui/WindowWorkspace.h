#pragma once
// The window's workspace and theme (WindowWorkspace.cpp): the controller's bands shown or
// hidden by the layout, focus mode and full screen, and the palette on the window's own bands.
#include <optional>

#include "shell/WorkspaceLayout.h"

namespace tarnell {

class SheetWindowController;

class WindowWorkspace {
 public:
  explicit WindowWorkspace(SheetWindowController& owner) : owner_(owner) {}

  void selectRibbon(int tab);
  void toggleRibbon();
  void toggleWorkspaceBar(std::optional<int> tag);
  void toggleFocus();
  void toggleFullScreen();
  void restoreWorkspace();
  // Filter Rows…: shows the Data panel and puts the focus in the row filter field.
  void focusSearch();
  // Shows and hides bands, panels and buttons from the workspace; remembers the layout when asked.
  void applyLayout(bool store);
  void placeFocusExit();
  void applyTheme();
  // The theme pop-up's choice; an index outside 0 to 3 changes nothing.
  void changeTheme(int index);

 private:
  // Finishes open edits, applies the command to the workspace and shows the new layout.
  bool run(WorkspaceCommand command, std::optional<int> tag, bool store);  // false: an open edit refused

  SheetWindowController& owner_;
};

}  // namespace tarnell
