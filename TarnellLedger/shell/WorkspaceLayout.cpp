/*
 * Keeps the visible bands of a window as five switches addressed by tag, saves them as JSON and
 * computes the effect of workspace commands. A command passes through applyWorkspaceCommand, which
 * returns a changed copy and says whether the layout should be stored; workspaceVisibility then
 * derives what the window shows from that state. Nothing here touches a window, and storing is a
 * separate call.
 */
#include "shell/WorkspaceLayout.h"

#include <nlohmann/json.hpp>

namespace tarnell {

namespace {
constexpr std::array<const char*, kWorkspaceBandCount> kKeys = {"commandBar", "ribbon", "formulaBar", "sheetTabs",
                                                                "statusBar"};

// The case numbers must follow the order of kKeys, because encoding and decoding use one tag to
// index both. Swapping two entries in one place alone would give saved layouts a different
// meaning.
bool* bandField(WorkspaceLayout& layout, int tag) {
  switch (tag) {
    case 0: return &layout.commandBar;
    case 1: return &layout.ribbon;
    case 2: return &layout.formulaBar;
    case 3: return &layout.sheetTabs;
    case 4: return &layout.statusBar;
    default: return nullptr;
  }
}
}  // namespace

std::optional<bool> WorkspaceLayout::band(int tag) const {
  // bandField hands out a writable pointer, so this const method looks the tag up in a copy.
  WorkspaceLayout copy = *this;
  if (const bool* field = bandField(copy, tag)) return *field;
  return std::nullopt;
}

bool WorkspaceLayout::toggle(int tag) {
  bool* field = bandField(*this, tag);
  if (!field) return false;
  *field = !*field;
  return true;
}

std::string encodeWorkspaceLayout(const WorkspaceLayout& layout) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (int tag = 0; tag < kWorkspaceBandCount; ++tag) json[kKeys[static_cast<std::size_t>(tag)]] = *layout.band(tag);
  return json.dump();
}

std::optional<WorkspaceLayout> decodeWorkspaceLayout(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // ends at the next test.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  WorkspaceLayout layout;
  for (int tag = 0; tag < kWorkspaceBandCount; ++tag) {
    const auto found = json.find(kKeys[static_cast<std::size_t>(tag)]);
    // One missing or non-Boolean key rejects the whole text, so a half-read layout never gets out;
    // 1 in place of true counts as non-Boolean. Additional keys are ignored.
    if (found == json.end() || !found->is_boolean()) return std::nullopt;
    *bandField(layout, tag) = found->get<bool>();
  }
  return layout;
}

WorkspaceLayout loadWorkspaceLayout(const UserDefaults& defaults) {
  const std::optional<std::string> stored = defaults.string(kWorkspaceLayoutKey);
  if (!stored) return WorkspaceLayout{};
  return decodeWorkspaceLayout(*stored).value_or(WorkspaceLayout{});
}

void storeWorkspaceLayout(UserDefaults& defaults, const WorkspaceLayout& layout) {
  defaults.setString(kWorkspaceLayoutKey, encodeWorkspaceLayout(layout));
}

WorkspaceChange applyWorkspaceCommand(const WorkspaceState& state, WorkspaceCommand command,
                                      std::optional<int> argument) {
  // Starts from an unchanged state that need not be stored; each case sets only what differs.
  WorkspaceChange change{state, false};
  switch (command) {
    case WorkspaceCommand::selectRibbon:
      // A click on a tab can never leave the ribbon hidden.
      if (argument && *argument >= 0 && *argument < kRibbonPanelCount) change.state.ribbonTab = *argument;
      change.state.layout.ribbon = true;
      change.state.focusMode = false;
      change.store = true;
      break;
    case WorkspaceCommand::toggleRibbon:
      change.state.layout.ribbon = !change.state.layout.ribbon;
      change.store = true;
      break;
    case WorkspaceCommand::toggleWorkspaceBar:
      if (argument) change.state.layout.toggle(*argument);
      change.store = true;
      break;
    case WorkspaceCommand::toggleFocus:
      change.state.focusMode = !change.state.focusMode;
      break;
    case WorkspaceCommand::restoreWorkspace:
      change.state.focusMode = false;
      change.state.layout = WorkspaceLayout{};
      change.store = true;
      break;
    case WorkspaceCommand::focusSearch:
      change.state.focusMode = false;
      change.state.ribbonTab = 2;
      change.state.layout.ribbon = true;
      break;
  }
  return change;
}

WorkspaceVisibility workspaceVisibility(const WorkspaceState& state) {
  WorkspaceVisibility visibility;
  for (int tag = 0; tag < kWorkspaceBandCount; ++tag) {
    const bool shown = *state.layout.band(tag);
    // Focus mode hides the bands without altering the layout, so leaving it brings back the same
    // ones. With the ribbon on and focus mode active, bands[1] is false while checkBoxes[1] stays
    // true.
    visibility.bands[static_cast<std::size_t>(tag)] = shown && !state.focusMode;
    visibility.checkBoxes[static_cast<std::size_t>(tag)] = shown;
  }
  for (int panel = 0; panel < kRibbonPanelCount; ++panel) {
    visibility.panels[static_cast<std::size_t>(panel)] = panel == state.ribbonTab;
  }
  visibility.exitFocusButton = state.focusMode;
  visibility.ribbonExpanded = state.layout.ribbon;
  return visibility;
}

}  // namespace tarnell
