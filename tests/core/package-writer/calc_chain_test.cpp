/*
 * Checks that removeCalcChain takes the calculation chain out of a package folder. Each test
 * writes a small package to a scratch folder, calls the function on its path and reads the files
 * back. A normal chain loses its part, its content type override and its relationship; an external
 * one loses only the relationship; one that leads to the wrong place is refused with a
 * PackageWriteError.
 */
#include <gtest/gtest.h>

#include "package-writer/CalcChain.h"
#include "package-writer/PartAccess.h"
#include "platform/FileAccess.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

constexpr const char* kChain = R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)";
// The second override has nothing to do with the chain and must survive its removal.
constexpr const char* kCalcChainTypes =
    R"(<Types><Override PartName="/xl/calcChain.xml" ContentType="c"/><Override PartName="/xl/other.xml" ContentType="o"/></Types>)";

// The worksheet relationship always follows the given entries, so relationships("") is exactly the
// text expected once a chain relationship has been cut out.
std::string relationships(const std::string& entries) {
  return "<Relationships>" + entries + R"(<Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
}
// extra is placed straight after the closing quote of Target, so it has to begin with a space.
std::string chainRelationship(const std::string& target, const std::string& extra = "") {
  return R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target=")" +
         target + "\"" + extra + "/>";
}

std::string read(const savetest::ScratchFolder& folder, const std::string& path) {
  return readFileBytes(folder.path() / path, 100000).value();
}

TEST(CalcChain, RemovesThePartItsOverrideAndItsRelationship) {
  // The first target is relative to the workbook's folder, the second starts at the package root;
  // both name xl/calcChain.xml.
  for (const std::string target : {"calcChain.xml", "/xl/calcChain.xml"}) {
    savetest::ScratchFolder folder;
    ASSERT_TRUE(writeFileInside(folder.path(), "xl/_rels/workbook.xml.rels", relationships(chainRelationship(target))).ok());
    ASSERT_TRUE(writeFileInside(folder.path(), "xl/calcChain.xml", kChain).ok());
    ASSERT_TRUE(writeFileInside(folder.path(), "[Content_Types].xml", kCalcChainTypes).ok());
    removeCalcChain(folder.path());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "xl/calcChain.xml"));
    EXPECT_EQ(read(folder, "xl/_rels/workbook.xml.rels"), relationships(""));
    EXPECT_EQ(read(folder, "[Content_Types].xml"), R"(<Types><Override PartName="/xl/other.xml" ContentType="o"/></Types>)");
  }
}

// The root element is still calcChain but in another namespace, so the check of the part's type
// has to accept both.
TEST(CalcChain, ChainOfTheEarlyNamespaceIsRemovedToo) {
  savetest::ScratchFolder folder;
  ASSERT_TRUE(writeFileInside(folder.path(), "xl/_rels/workbook.xml.rels", relationships(chainRelationship("calcChain.xml"))).ok());
  ASSERT_TRUE(writeFileInside(folder.path(), "xl/calcChain.xml",
                              R"(<calcChain xmlns="http://schemas.microsoft.com/office/excel/2006/2"><c r="B10"/></calcChain>)")
                  .ok());
  ASSERT_TRUE(writeFileInside(folder.path(), "[Content_Types].xml", kCalcChainTypes).ok());
  removeCalcChain(folder.path());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "xl/calcChain.xml"));
}

TEST(CalcChain, NothingToDoWithoutAChainRelationship) {
  savetest::ScratchFolder folder;
  ASSERT_TRUE(writeFileInside(folder.path(), "xl/_rels/workbook.xml.rels", relationships("")).ok());
  removeCalcChain(folder.path());  // no content types part needed
  EXPECT_EQ(read(folder, "xl/_rels/workbook.xml.rels"), relationships(""));
}

// A file stands where the target would lead inside the package, yet an external target does not
// refer to it, so the file must stay.
TEST(CalcChain, ExternalChainRelationshipIsOnlyUnlinked) {
  savetest::ScratchFolder folder;
  ASSERT_TRUE(writeFileInside(folder.path(), "xl/_rels/workbook.xml.rels",
                              relationships(chainRelationship("calcChain.xml", R"( TargetMode="External")")))
                  .ok());
  ASSERT_TRUE(writeFileInside(folder.path(), "xl/calcChain.xml", kChain).ok());
  ASSERT_TRUE(writeFileInside(folder.path(), "[Content_Types].xml", kCalcChainTypes).ok());
  removeCalcChain(folder.path());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "xl/calcChain.xml"));
  EXPECT_EQ(read(folder, "xl/_rels/workbook.xml.rels"), relationships(""));
}

TEST(CalcChain, RefusesRelationshipsThatLeadElsewhere) {
  struct Case {
    std::string relationshipsText;
    const char* message;
  };
  // In order: a target with no file, one that climbs above the package root, one that exists but
  // has a worksheet as its root, and two relationships to the same valid chain.
  const Case cases[] = {
      {relationships(chainRelationship("missing.xml")), kCalcChainInvalidMessage},
      {relationships(chainRelationship("../../outside.xml")), kCalcChainInvalidMessage},
      {relationships(chainRelationship("worksheets/sheet1.xml")), kCalcChainWrongTypeMessage},
      {relationships(chainRelationship("calcChain.xml") + chainRelationship("calcChain.xml")), kCalcChainInvalidMessage},
  };
  for (const Case& c : cases) {
    savetest::ScratchFolder folder;
    ASSERT_TRUE(writeFileInside(folder.path(), "xl/_rels/workbook.xml.rels", c.relationshipsText).ok());
    ASSERT_TRUE(writeFileInside(folder.path(), "xl/calcChain.xml", kChain).ok());
    // Must exist, so that the third case fails on the part's type and not on a missing file.
    ASSERT_TRUE(writeFileInside(folder.path(), "xl/worksheets/sheet1.xml", "<worksheet/>").ok());
    ASSERT_TRUE(writeFileInside(folder.path(), "[Content_Types].xml", kCalcChainTypes).ok());
    try {
      removeCalcChain(folder.path());
      // Records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << c.relationshipsText;
    } catch (const PackageWriteError& error) {
      EXPECT_EQ(error.error().message, c.message) << c.relationshipsText;
    }
  }
}

}  // namespace
}  // namespace tarnell
