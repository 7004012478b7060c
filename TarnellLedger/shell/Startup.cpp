/*
 * Turns launch arguments and one stored flag into start-up decisions, and builds the About and
 * window title texts, keeping no state of its own. launchDocument decides from plain values, while
 * decideLaunchDocument reads the flag for it and writes the flag back afterwards.
 */
#include "shell/Startup.h"

#include <algorithm>

namespace tarnell {

LaunchDocument launchDocument(bool openedOnLaunch, bool hasOpenedBefore, const std::vector<std::string>& arguments) {
  if (openedOnLaunch) return LaunchDocument::none;
  if (!hasOpenedBefore) return LaunchDocument::example;
  const bool demo = std::find(arguments.begin(), arguments.end(), kDemoArgument) != arguments.end();
  return demo ? LaunchDocument::example : LaunchDocument::blank;
}

LaunchDocument decideLaunchDocument(bool openedOnLaunch, UserDefaults& defaults,
                                    const std::vector<std::string>& arguments) {
  const LaunchDocument choice = launchDocument(openedOnLaunch, defaults.boolValue(kHasOpenedKey), arguments);
  // A launch that was handed files leaves the flag unset, so the example still appears at the next
  // launch without files. With "--demo" the flag is already true here and is merely written again.
  if (choice == LaunchDocument::example) defaults.setBool(kHasOpenedKey, true);
  return choice;
}

std::vector<std::string> launchFileArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    // Only the first "--" is dropped, and names after it may begin with a dash: "--demo", "a",
    // "--", "-b" gives "a", "-b".
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (optionsEnded || argument.empty() || argument.front() != '-') {
      if (!argument.empty()) files.push_back(argument);
    }
  }
  return files;
}

AboutPanelText aboutPanelText(std::string_view shortVersion, std::string_view buildVersion) {
  AboutPanelText text;
  text.applicationName = kApplicationName;
  text.applicationVersion = shortVersion.empty() ? "0.5" : std::string(shortVersion);
  text.version = buildVersion.empty() ? "5" : std::string(buildVersion);
  text.credits =
      "A small, local spreadsheet for your desktop.\n"
      "No account. No subscription. No network connection.\n"
      "\n"
      "Built with Qt 6 and the Vantrel engine.";
  return text;
}

std::string windowTitleForDocumentDisplayName(std::string_view displayName) {
  return std::string(displayName) + " \u2014 Tarnell Ledger";
}

}  // namespace tarnell
