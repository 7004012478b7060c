#pragma once
// The decisions of start-up that do not need a window: which workbook the first window shows,
// and the texts of the About panel.
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.h"

namespace tarnell {

// Set once the example workbook has been opened at launch; never set back.
inline constexpr const char* kHasOpenedKey = "hasOpenedTarnell";
inline constexpr const char* kDemoArgument = "--demo";
inline constexpr const char* kApplicationName = "Tarnell Ledger";

enum class LaunchDocument {
  none,     // the system handed over files to open
  example,  // the first launch, or "--demo"
  blank,
};

// The first window's workbook. The flag is tested first; the arguments only when it is set.
LaunchDocument launchDocument(bool openedOnLaunch, bool hasOpenedBefore, const std::vector<std::string>& arguments);

// Carries out the launch decision's bookkeeping: the example at launch sets the flag.
LaunchDocument decideLaunchDocument(bool openedOnLaunch, UserDefaults& defaults,
                                    const std::vector<std::string>& arguments);

// The paths among the arguments that name files to open (everything but options).
std::vector<std::string> launchFileArguments(const std::vector<std::string>& arguments);

struct AboutPanelText {
  std::string applicationName;
  std::string applicationVersion;
  std::string version;
  std::string credits;
};

// Missing or empty version texts fall back to "0.5" and "5".
AboutPanelText aboutPanelText(std::string_view shortVersion, std::string_view buildVersion);

// "<display name> — Tarnell Ledger".
std::string windowTitleForDocumentDisplayName(std::string_view displayName);

}  // namespace tarnell
