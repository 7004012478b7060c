#pragma once
// Which bands of a workbook window the user shows, how that choice is remembered, and the
// commands that change it. A window keeps its own copy; focus mode and the selected ribbon
// tab belong to one window and are never remembered.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserDefaults.h"

namespace tarnell {

inline constexpr const char* kWorkspaceLayoutKey = "workspaceLayout.v1";
inline constexpr int kWorkspaceBandCount = 5;
inline constexpr int kRibbonPanelCount = 4;

struct WorkspaceLayout {
  bool commandBar = true;  // tag 0
  bool ribbon = true;      // tag 1
  bool formulaBar = true;  // tag 2
  bool sheetTabs = true;   // tag 3
  bool statusBar = true;   // tag 4

  friend bool operator==(const WorkspaceLayout&, const WorkspaceLayout&) = default;

  // The band of a check-box or menu tag; absent outside 0 to 4.
  std::optional<bool> band(int tag) const;
  // Inverts the band of the tag; false (nothing changed) outside 0 to 4.
  bool toggle(int tag);
};

// {"commandBar":…,"ribbon":…,"formulaBar":…,"sheetTabs":…,"statusBar":…}
std::string encodeWorkspaceLayout(const WorkspaceLayout& layout);
// All five keys required, each a JSON Boolean; anything else is absent.
std::optional<WorkspaceLayout> decodeWorkspaceLayout(std::string_view json);

// The remembered layout; nothing stored or unreadable data gives all five bands.
WorkspaceLayout loadWorkspaceLayout(const UserDefaults& defaults);
void storeWorkspaceLayout(UserDefaults& defaults, const WorkspaceLayout& layout);

// One window's workspace.
struct WorkspaceState {
  WorkspaceLayout layout;
  bool focusMode = false;
  int ribbonTab = 0;  // selected segment: 0 Home, 1 Insert, 2 Data, 3 View

  friend bool operator==(const WorkspaceState&, const WorkspaceState&) = default;
};

enum class WorkspaceCommand {
  selectRibbon,        // argument: the newly selected tab
  toggleRibbon,
  toggleWorkspaceBar,  // argument: the sender's tag, when it has one
  toggleFocus,
  restoreWorkspace,
  focusSearch,  // Filter Rows…: the Data panel of a shown ribbon, out of focus mode; not stored
};

struct WorkspaceChange {
  WorkspaceState state;
  bool store = false;  // the layout is to be remembered
};

WorkspaceChange applyWorkspaceCommand(const WorkspaceState& state, WorkspaceCommand command,
                                      std::optional<int> argument = std::nullopt);

// What a window shows for a workspace state.
struct WorkspaceVisibility {
  std::array<bool, kWorkspaceBandCount> bands{};  // by tag
  std::array<bool, kRibbonPanelCount> panels{};
  bool exitFocusButton = false;
  bool ribbonExpanded = true;  // the ribbon toggle shows "chevron.up"
  std::array<bool, kWorkspaceBandCount> checkBoxes{};

  friend bool operator==(const WorkspaceVisibility&, const WorkspaceVisibility&) = default;
};

WorkspaceVisibility workspaceVisibility(const WorkspaceState& state);

}  // namespace tarnell
