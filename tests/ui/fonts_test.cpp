/*
 * Registers the fonts in the resource folder found from the test program's own directory, then
 * checks that a family can be looked up by name and that a folder that does not exist adds no
 * fonts.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontDatabase>

#include "platform/ResourceFolder.h"
#include "platform/qt/FontRegistration.h"

namespace tarnell {
namespace {

TEST(BundledFonts, TheResourceFoldersFontsRegisterAndMissingFoldersAreSkipped) {
  const std::optional<std::filesystem::path> resources =
      resourceFolderFor(QCoreApplication::applicationDirPath().toStdString());
  // The next line dereferences resources, so a failed lookup has to end the test here.
  ASSERT_TRUE(resources) << "the build lays out share/tarnell-ledger beside bin/ and tests/";
  const QString fonts = QString::fromStdString((*resources / "Fonts").string());
  EXPECT_GE(registerFontsInFolder(fonts), 4);  // Carlito in four styles at least
  EXPECT_TRUE(fontIsAvailable(QStringLiteral("Carlito")));
  // Lower case finds the same family.
  EXPECT_TRUE(fontIsAvailable(QStringLiteral("carlito")));
  EXPECT_FALSE(fontIsAvailable(QStringLiteral("Nowhere Sans")));
  EXPECT_EQ(registerFontsInFolder(QStringLiteral("/nonexistent/Fonts")), 0);
  registerBundledFonts(QStringLiteral("/nonexistent"));  // an extra folder without fonts: no message, no harm
}

}  // namespace
}  // namespace tarnell
