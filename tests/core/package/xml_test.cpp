/*
 * Exercises helpers on pugixml trees, which find, add, count and filter elements and look
 * attributes up by namespace, and the renewal of a copied note's identifiers. The renewal is
 * checked twice, on a note without source XML and on one whose XML carries identifiers of its own,
 * which is parsed again to read the results.
 */
#include <gtest/gtest.h>

#include "package/XmlHelpers.h"
#include "editing/NoteCopy.h"
#include "../model/uuid_text.h"

namespace tarnell {
namespace {

// True for "8-4-4-4-12" upper-case hexadecimal digits.
using testing::isUpperUUIDText;

// 38 is the 36 characters of the identifier plus two braces. The size is compared first, so front
// and back are not reached on an empty string.
bool isBracedUUID(const std::string& text) {
  return text.size() == 38 && text.front() == '{' && text.back() == '}' && isUpperUUIDText(text.substr(1, 36));
}

TEST(XmlHelpers, FindCreateAndCountElements) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(
      R"(<x:worksheet xmlns:x="urn:main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"
                      xmlns:q="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId7">
           <x:conditionalFormatting><x:cfRule/><x:cfRule/><x:other/></x:conditionalFormatting>
           <x:conditionalFormatting><x:cfRule/></x:conditionalFormatting>
         </x:worksheet>)"));
  pugi::xml_node root = document.first_child();
  std::vector<pugi::xml_node> groups(root.children().begin(), root.children().end());
  // The count starts from the 2 passed in and adds two rules from the first group and one from the
  // second; x:other is not counted.
  EXPECT_EQ(conditionalRuleCount(2, groups), 5);

  pugi::xml_node first = firstOrNewChildElement("conditionalFormatting", root);
  EXPECT_EQ(first, groups[0]);
  pugi::xml_node made = firstOrNewChildElement("sheetViews", root);
  // A new child takes the prefix of its parent, so it lands in the same namespace as its siblings.
  EXPECT_STREQ(made.name(), "x:sheetViews");
  EXPECT_EQ(made, root.last_child());

  EXPECT_EQ(xmlAttributeString("r:id", root), "rId7");
  EXPECT_EQ(xmlAttributeString("q:id", root), "rId7");  // another prefix, same namespace
  EXPECT_EQ(xmlAttributeString("xmlns:x", root), std::nullopt);
  EXPECT_EQ(xmlAttributeString("missing", root), std::nullopt);

  pugi::xml_node text = document.append_child(pugi::node_pcdata);
  EXPECT_EQ(childElementsOfCocoaArray({text, root}), std::vector<pugi::xml_node>{root});
}

TEST(RefreshRevisionUIDs, GivesFreshIdentifiers) {
  CellNote note = CellNote();
  note.id = std::string("OLD");
  note.address = std::string("B2");
  CellNote refreshed = refreshRevisionUIDs(note);
  EXPECT_NE(refreshed.id, "OLD");
  // With the old id put back, one comparison covers the rest of the note.
  refreshed.id = note.id;
  EXPECT_EQ(refreshed, note);  // without source XML only the id changes

  note.sourceXML = std::string(
      R"(<comment xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision" ref="B2" guid="{OLD}" )"
      R"(xr:uid="{OLD-UID}" uid="keep"><text/></comment>)");
  refreshed = refreshRevisionUIDs(note);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(refreshed.sourceXML->c_str()));
  const pugi::xml_node comment = document.child("comment");
  EXPECT_TRUE(isBracedUUID(comment.attribute("guid").value()));
  EXPECT_TRUE(isBracedUUID(comment.attribute("xr:uid").value()));
  // The two attributes get separate identifiers rather than sharing one.
  EXPECT_NE(std::string(comment.attribute("guid").value()), comment.attribute("xr:uid").value());
  EXPECT_STREQ(comment.attribute("uid").value(), "keep");  // no namespace: not a revision uid
  EXPECT_STREQ(comment.attribute("ref").value(), "B2");
  EXPECT_TRUE(comment.child("text"));

  // XML that cannot be parsed is handed back unchanged instead of being dropped or cut.
  note.sourceXML = std::string("<not closed");
  EXPECT_EQ(refreshRevisionUIDs(note).sourceXML, note.sourceXML);
  // Two top-level elements are not one comment either, so this text is kept as it is too.
  note.sourceXML = std::string("<a/><b/>");
  EXPECT_EQ(refreshRevisionUIDs(note).sourceXML, note.sourceXML);
}

}  // namespace
}  // namespace tarnell
