/*
 * Runs the helpers that place XML elements, resolve part paths, number relationships, register
 * content types and load or write parts. The XML tests parse a small fragment, let a helper change
 * the tree in place, and compare the child names or the serialised text. The file tests work in a
 * scratch folder laid out like an unpacked package, where a part path is a path below that folder.
 * A missing part is reported by a thrown PackageWriteError, so those tests catch it and compare
 * its message.
 */
#include <gtest/gtest.h>

#include "package/XmlElements.h"
#include "package-writer/PartAccess.h"
#include "platform/FileAccess.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Joins the names of the direct element children with commas and no spaces, prefix included.
// Comments and whitespace text are skipped, so a test can compare order without caring about what
// lies between the elements.
std::string childNames(pugi::xml_node parent) {
  std::string names;
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (!names.empty()) names += ",";
    names += child.name();
  }
  return names;
}

TEST(PartAccess, InsertsInWorksheetSchemaOrder) {
  // Holds the XML inside the worksheet root, the element to insert, and the child names expected
  // afterwards.
  struct Case {
    const char* children;
    const char* name;
    const char* expected;
  };
  // The first cases fix the placing rules. A known name goes before the first sibling that ranks
  // later, a repeated name goes after its existing siblings, and an unknown name goes last, even
  // behind extLst. Comments and whitespace between siblings do not disturb the search.
  const Case cases[] = {
      {"<sheetPr/><sheetData/><conditionalFormatting/><foo/>", "sheetProtection",
       "sheetPr,sheetData,sheetProtection,conditionalFormatting,foo"},
      {"<sheetData/><mergeCells/><mergeCells/><extLst/>", "mergeCells", "sheetData,mergeCells,mergeCells,mergeCells,extLst"},
      {"<sheetData/><extLst/>", "unknownThing", "sheetData,extLst,unknownThing"},
      {"<sheetData/><!-- note -->\n  <pageMargins/>", "hyperlinks", "sheetData,hyperlinks,pageMargins"},
      // A wrapper ranks as what its first choice holds: a control list stays after new drawing.
      {R"(<sheetData/><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x14"><controls/></mc:Choice><mc:Fallback/></mc:AlternateContent><tableParts/>)",
       "drawing", "sheetData,drawing,mc:AlternateContent,tableParts"},
      {R"(<sheetData/><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"><mc:Choice Requires="x14"><controls/></mc:Choice></mc:AlternateContent>)",
       "tableParts", "sheetData,mc:AlternateContent,tableParts"},
  };
  for (const Case& c : cases) {
    XmlDocument document = savetest::parse(std::string(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)") +
                                           c.children + "</worksheet>");
    // This call inserts without looking for an existing element: two mergeCells become three.
    // Callers that want to reuse one need findOrCreateChildInOrder.
    insertChildInSchemaOrder(document.root(), c.name, worksheetChildOrder());
    EXPECT_EQ(childNames(document.root()), c.expected) << c.children;
  }
}

TEST(PartAccess, NewChildrenTakeTheParentsPrefix) {
  XmlDocument document = savetest::parse(
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData/></x:worksheet>)");
  // The name is passed without a prefix. The new element takes "x:" from its parent, because an
  // unprefixed one would fall outside the spreadsheet namespace here.
  const pugi::xml_node made = findOrCreateChildInOrder(document.root(), "dimension", worksheetChildOrder());
  EXPECT_STREQ(made.name(), "x:dimension");
  // The second call has to match the prefixed element by its plain name and return the same node,
  // or a second dimension would appear.
  EXPECT_EQ(findOrCreateChildInOrder(document.root(), "dimension", worksheetChildOrder()), made);
  EXPECT_EQ(childNames(document.root()), "x:dimension,x:sheetData");
}

TEST(PartAccess, ReplacesWorkbookProtectionInPlace) {
  XmlDocument document = savetest::parse(
      R"(<workbook><workbookPr/><workbookProtection a="1"/><workbookProtection/><sheets/></workbook>)");
  // No value means removal, and both existing elements go, not just the first.
  replaceChildInSchemaOrder(std::nullopt, "workbookProtection", document.root(), true);
  EXPECT_EQ(childNames(document.root()), "workbookPr,sheets");
  // The old elements are already gone, so the place between workbookPr and sheets comes from the
  // schema order and not from where the old one stood.
  replaceChildInSchemaOrder(std::map<std::string, std::string>{{"lockStructure", "1"}}, "workbookProtection",
                            document.root(), true);
  EXPECT_EQ(xmlText(document.root()), R"(<workbook><workbookPr/><workbookProtection lockStructure="1"/><sheets/></workbook>)");
}

TEST(PartAccess, CellChildrenFollowFVIsOrder) {
  XmlDocument document = savetest::parse(R"(<c r="A1"><is/><extLst/></c>)");
  // The children are asked for in the wrong order, v before f, to show that the result does not
  // depend on the order of calls.
  orderedChildElement("v", document.root());
  orderedChildElement("f", document.root());
  EXPECT_EQ(childNames(document.root()), "f,v,is,extLst");
}

TEST(PartAccess, PathsAndRelationshipIdentifiers) {
  // A path without a leading slash is taken from xl, and one with a slash from the package root.
  // In "./../../x.xml" the first ".." leaves xl and the second has nothing left to leave, so the
  // result is x.xml. Empty segments are dropped.
  EXPECT_EQ(normalizePackagePath("worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(normalizePackagePath("/xl/metadata.xml"), "xl/metadata.xml");
  EXPECT_EQ(normalizePackagePath("../docProps/app.xml"), "docProps/app.xml");
  EXPECT_EQ(normalizePackagePath("./../../x.xml"), "x.xml");
  EXPECT_EQ(normalizePackagePath("a//b.xml"), "xl/a/b.xml");
  EXPECT_EQ(relationshipsPartPath("xl/worksheets/sheet3.xml"), "xl/worksheets/_rels/sheet3.xml.rels");
  EXPECT_EQ(relationshipsPartPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  XmlDocument relationships = savetest::parse(
      R"(<Relationships><Relationship Id="rId1"/><Relationship Id="rId2"/><Relationship Id="rId7"/><Relationship Id="id9"/></Relationships>)");
  // The lowest free number is used, so the gap after rId2 gives rId3 and not rId8. An Id of
  // another form, such as id9, does not count.
  EXPECT_EQ(nextRelationshipID(relationships.root()), "rId3");
  XmlDocument empty = savetest::parse("<Relationships/>");
  EXPECT_EQ(nextRelationshipID(empty.root()), "rId1");
}

TEST(PartAccess, ContentTypeOverridesAreAddedOnce) {
  savetest::ScratchFolder folder;
  const std::string types =
      R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Override PartName="/xl/a.xml" ContentType="old"/></Types>)";
  ASSERT_TRUE(writeFileInside(folder.path(), "[Content_Types].xml", types).ok());
  setContentTypeOverride("xl/a.xml", "new", folder.path());
  // The part already has an override, so the asked-for type "new" is not applied and the file
  // keeps its bytes. The path is passed without a slash but matches the PartName that has one.
  EXPECT_EQ(readFileBytes(folder.path() / "[Content_Types].xml", 10000).value(), types);
  setContentTypeOverride("xl/b.xml", "type/b", folder.path());
  EXPECT_NE(readFileBytes(folder.path() / "[Content_Types].xml", 10000).value().find(
                R"(<Override PartName="/xl/b.xml" ContentType="type/b"/></Types>)"),
            std::string::npos);
  savetest::ScratchFolder empty;
  try {
    setContentTypeOverride("xl/b.xml", "type/b", empty.path());
    // Reached when nothing was thrown, so a call that quietly succeeds fails the test.
    ADD_FAILURE() << "no content types part";
  } catch (const PackageWriteError& error) {
    EXPECT_EQ(error.error().message, kMissingWorkbookPartMessage);
  }
}

TEST(PartAccess, CreatedPartsCarryTheDeclarationAndParsedPartsKeepTheirs) {
  savetest::ScratchFolder folder;
  // The root name given as the last argument is what allows a missing part to be made. The call
  // further down omits it and gets an error instead.
  XmlDocument created = loadOrCreatePart("xl/worksheets/sheet9.xml", folder.path(), "worksheet");
  writePartDocument(created, "xl/worksheets/sheet9.xml", folder.path());
  EXPECT_EQ(readFileBytes(folder.path() / "xl/worksheets/sheet9.xml", 10000).value(),
            std::string(kXmlDeclaration) + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>)");
  ASSERT_TRUE(writeFileInside(folder.path(), "plain.xml", "<a><![CDATA[x<y]]> <b/></a>").ok());
  // This part has no XML declaration, and serialising must not add one. The CDATA section and the
  // single space between elements have to survive as well.
  XmlDocument parsed = loadPackagePart("plain.xml", folder.path());
  EXPECT_EQ(serializeDocument(parsed.document()), "<a><![CDATA[x<y]]> <b/></a>");
  try {
    loadOrCreatePart("missing.xml", folder.path());
    ADD_FAILURE() << "missing part";
  } catch (const PackageWriteError& error) {
    EXPECT_EQ(error.error().message, kMissingWorkbookPartMessage);
  }
}

}  // namespace
}  // namespace tarnell
