/*
 * Checks that resources are found only once they exist on disk, and that in-memory defaults give a
 * value back only as the type it was stored as.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ResourceFolder.h"
#include "platform/TemporaryFolder.h"
#include "platform/UserDefaults.h"

namespace tarnell {
namespace {

TEST(ResourceFolder, IsShareBesideTheProgramsFolder) {
  auto folder = TemporaryFolder::create("resources");
  ASSERT_TRUE(folder);
  const std::filesystem::path bin = folder->path() / "bin";
  std::filesystem::create_directories(bin);
  // The bin folder alone is not enough: no path is returned until the share folder exists.
  EXPECT_FALSE(resourceFolderFor(bin));
  const std::filesystem::path share = folder->path() / "share" / "tarnell-ledger";
  std::filesystem::create_directories(share);
  EXPECT_EQ(resourceFolderFor(bin), share);
  EXPECT_FALSE(resourceFile(bin, "Quick Start.txt"));
  std::ofstream(share / "Quick Start.txt") << "Welcome";
  EXPECT_EQ(resourceFile(bin, "Quick Start.txt"), share / "Quick Start.txt");
}

TEST(MemoryUserDefaults, KeepsTextsAndTruthValuesApart) {
  MemoryUserDefaults defaults;
  EXPECT_FALSE(defaults.boolValue("flag"));
  defaults.setBool("flag", true);
  EXPECT_TRUE(defaults.boolValue("flag"));
  EXPECT_FALSE(defaults.string("flag"));
  defaults.setString("flag", "yes");
  // Storing text replaced the truth value; "yes" is not converted to true.
  EXPECT_FALSE(defaults.boolean("flag"));
  defaults.remove("flag");
  EXPECT_FALSE(defaults.string("flag"));
}

}  // namespace
}  // namespace tarnell
