/*
 * Checks the workspace layout from its JSON text to what is shown on screen. A command turns one
 * state into a new one and says whether it should be stored; visibility is then worked out from
 * the state alone. The layout is what gets stored, while focus mode and the ribbon tab have no key
 * in the JSON.
 */
#include <gtest/gtest.h>

#include "shell/WorkspaceLayout.h"

namespace tarnell {
namespace {

TEST(WorkspaceLayout, EncodesAndDecodesStrictly) {
  WorkspaceLayout layout;
  layout.ribbon = false;
  layout.statusBar = false;
  const std::string json = encodeWorkspaceLayout(layout);
  // Compared as text, so the order of the keys and the absence of spaces are part of the format.
  EXPECT_EQ(json, R"({"commandBar":true,"ribbon":false,"formulaBar":true,"sheetTabs":true,"statusBar":false})");
  EXPECT_EQ(decodeWorkspaceLayout(json), layout);

  // Nothing is coerced or filled in: an array, a missing key, a 1 or a "true" in place of a
  // boolean makes the whole text unreadable.
  for (const char* bad : {"", "[]", "not json", R"({"commandBar":true,"ribbon":false,"formulaBar":true,"sheetTabs":true})",
                          R"({"commandBar":1,"ribbon":false,"formulaBar":true,"sheetTabs":true,"statusBar":true})",
                          R"({"commandBar":"true","ribbon":false,"formulaBar":true,"sheetTabs":true,"statusBar":true})"}) {
    EXPECT_FALSE(decodeWorkspaceLayout(bad)) << bad;
  }
}

TEST(WorkspaceLayout, LoadsTheStoredLayoutElseAllBands) {
  MemoryUserDefaults defaults;
  EXPECT_EQ(loadWorkspaceLayout(defaults), WorkspaceLayout{});
  defaults.setString(kWorkspaceLayoutKey,
                     R"({"commandBar":true,"ribbon":false,"formulaBar":true,"sheetTabs":true,"statusBar":false})");
  const WorkspaceLayout loaded = loadWorkspaceLayout(defaults);
  EXPECT_FALSE(loaded.ribbon);
  EXPECT_FALSE(loaded.statusBar);
  EXPECT_TRUE(loaded.commandBar && loaded.formulaBar && loaded.sheetTabs);
  // A key missing: the whole layout falls back.
  defaults.setString(kWorkspaceLayoutKey, R"({"commandBar":true,"ribbon":false,"formulaBar":true,"sheetTabs":true})");
  // The stored text had the ribbon off, yet the result equals the default layout with the ribbon
  // on: the keys that could be read are not used either.
  EXPECT_EQ(loadWorkspaceLayout(defaults), WorkspaceLayout{});

  WorkspaceLayout stored;
  stored.formulaBar = false;
  storeWorkspaceLayout(defaults, stored);
  EXPECT_EQ(loadWorkspaceLayout(defaults), stored);
}

TEST(WorkspaceCommands, ChangeTheStateAndSayWhetherToStore) {
  // The common starting point of three commands below, which works because a command returns a new
  // state and leaves its input as it was.
  WorkspaceState hidden;
  hidden.layout.ribbon = false;
  hidden.focusMode = true;

  // Selecting a tab shows the ribbon, leaves focus mode and stores.
  const WorkspaceChange selected = applyWorkspaceCommand(hidden, WorkspaceCommand::selectRibbon, 3);
  EXPECT_TRUE(selected.state.layout.ribbon);
  EXPECT_FALSE(selected.state.focusMode);
  EXPECT_EQ(selected.state.ribbonTab, 3);
  EXPECT_TRUE(selected.store);

  const WorkspaceChange toggled = applyWorkspaceCommand(WorkspaceState{}, WorkspaceCommand::toggleRibbon);
  EXPECT_FALSE(toggled.state.layout.ribbon);
  EXPECT_TRUE(toggled.store);

  // The tag is the zero-based place of a band in the order command bar, ribbon, formula bar, sheet
  // tabs, status bar, so 4 is the status bar.
  const WorkspaceChange status = applyWorkspaceCommand(WorkspaceState{}, WorkspaceCommand::toggleWorkspaceBar, 4);
  EXPECT_FALSE(status.state.layout.statusBar);
  EXPECT_TRUE(status.store);
  // No tag, one past the last band and a negative one must leave the state untouched.
  for (std::optional<int> tag : {std::optional<int>(), std::optional<int>(5), std::optional<int>(-1)}) {
    EXPECT_EQ(applyWorkspaceCommand(WorkspaceState{}, WorkspaceCommand::toggleWorkspaceBar, tag).state,
              WorkspaceState{});
  }

  // Focus mode is never stored and keeps the layout.
  const WorkspaceChange focus = applyWorkspaceCommand(WorkspaceState{}, WorkspaceCommand::toggleFocus);
  EXPECT_TRUE(focus.state.focusMode);
  EXPECT_FALSE(focus.store);
  EXPECT_EQ(focus.state.layout, WorkspaceLayout{});

  const WorkspaceChange reset = applyWorkspaceCommand(hidden, WorkspaceCommand::restoreWorkspace);
  EXPECT_FALSE(reset.state.focusMode);
  EXPECT_EQ(reset.state.layout, WorkspaceLayout{});
  EXPECT_TRUE(reset.store);

  // Filter Rows… shows the Data panel of a shown ribbon out of focus mode, and stores nothing.
  const WorkspaceChange search = applyWorkspaceCommand(hidden, WorkspaceCommand::focusSearch);
  EXPECT_TRUE(search.state.layout.ribbon);
  EXPECT_FALSE(search.state.focusMode);
  // Tabs count from 0, so 2 is the third panel, the same index that is used for `panels` below.
  EXPECT_EQ(search.state.ribbonTab, 2);
  EXPECT_FALSE(search.store);
}

TEST(WorkspaceVisibility, FocusModeHidesEveryBandButKeepsTheCheckBoxes) {
  WorkspaceState state;
  state.layout.statusBar = false;
  WorkspaceVisibility shown = workspaceVisibility(state);
  EXPECT_EQ(shown.bands, (std::array<bool, 5>{true, true, true, true, false}));
  EXPECT_EQ(shown.panels, (std::array<bool, 4>{true, false, false, false}));
  EXPECT_FALSE(shown.exitFocusButton);
  EXPECT_TRUE(shown.ribbonExpanded);

  state.focusMode = true;
  state.ribbonTab = 2;
  const WorkspaceVisibility focus = workspaceVisibility(state);
  EXPECT_EQ(focus.bands, (std::array<bool, 5>{false, false, false, false, false}));
  // The check boxes follow the layout and not what is visible, so the user's choice can still be
  // read while focus mode hides the bands.
  EXPECT_EQ(focus.checkBoxes, (std::array<bool, 5>{true, true, true, true, false}));
  // The panel follows the ribbon tab even though the ribbon's band is hidden.
  EXPECT_EQ(focus.panels, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_TRUE(focus.exitFocusButton);

  state.layout.ribbon = false;
  EXPECT_FALSE(workspaceVisibility(state).ribbonExpanded);
}

}  // namespace
}  // namespace tarnell
