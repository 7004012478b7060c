/*
 * Pins the startup decisions that need no window: which document to show, which arguments are
 * files, and the About and title texts. `decideLaunchDocument` both reads and sets the opened flag
 * in the defaults it is given, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "shell/Startup.h"

namespace tarnell {
namespace {

TEST(LaunchDocument, FirstLaunchShowsTheExampleThenBlankWorkbooks) {
  MemoryUserDefaults defaults;
  EXPECT_EQ(decideLaunchDocument(false, defaults, {}), LaunchDocument::example);
  EXPECT_EQ(defaults.boolean(kHasOpenedKey), true);
  EXPECT_EQ(decideLaunchDocument(false, defaults, {}), LaunchDocument::blank);
  // "--demo" opens the example again; the flag stays set.
  EXPECT_EQ(decideLaunchDocument(false, defaults, {"--demo"}), LaunchDocument::example);
  EXPECT_EQ(defaults.boolean(kHasOpenedKey), true);
}

TEST(LaunchDocument, FilesHandedOverMakeNoDocumentAndLeaveTheFlag) {
  MemoryUserDefaults defaults;
  // Files take precedence even over "--demo". As the flag stays unset, a later launch without
  // files still shows the example.
  EXPECT_EQ(decideLaunchDocument(true, defaults, {"--demo"}), LaunchDocument::none);
  EXPECT_FALSE(defaults.boolean(kHasOpenedKey));
}

TEST(LaunchFileArguments, KeepsPathsNotOptions) {
  // "--" is dropped too, but ends the options, so "-odd.xlsx" after it counts as a path.
  EXPECT_EQ(launchFileArguments({"--demo", "a.xlsx", "-x", "--", "-odd.xlsx"}),
            (std::vector<std::string>{"a.xlsx", "-odd.xlsx"}));
}

TEST(AboutPanelText, FallsBackToDefaultVersions) {
  const AboutPanelText text = aboutPanelText("", "");
  EXPECT_EQ(text.applicationName, "Tarnell Ledger");
  EXPECT_EQ(text.applicationVersion, "0.5");
  EXPECT_EQ(text.version, "5");
  EXPECT_EQ(text.credits,
            "A small, local spreadsheet for your desktop.\nNo account. No subscription. No network connection.\n\n"
            "Built with Qt 6 and the Vantrel engine.");
  EXPECT_EQ(aboutPanelText("0.1", "7").version, "7");
  EXPECT_EQ(windowTitleForDocumentDisplayName("Untitled"), "Untitled \u2014 Tarnell Ledger");
}

}  // namespace
}  // namespace tarnell
