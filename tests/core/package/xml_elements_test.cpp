/*
 * Checks the helpers that find, add, change and copy elements and attributes in a pugixml tree
 * whatever prefixes a document uses. Elements are looked up by local name, while prefixed
 * attributes are matched through the namespace their prefix is bound to. Each test parses a small
 * document, calls the helpers on its nodes and compares names, values or the written XML. The
 * nodes are handles into the parsed document, so the document must outlive them and an edit
 * through one shows up in later lookups.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/XmlElements.h"
#include "../package-reader/import_helpers.h"

namespace tarnell {
namespace {

// Keeps the order of the nodes, so a comparison checks order as well as content.
std::vector<std::string> names(const std::vector<pugi::xml_node>& nodes) {
  std::vector<std::string> out;
  for (const pugi::xml_node& node : nodes) out.emplace_back(node.name());
  return out;
}

// A node without the attribute gives an empty string instead of being skipped, so the result is as
// long as the input.
std::vector<std::string> attributeValues(const std::vector<pugi::xml_node>& nodes, const char* attribute) {
  std::vector<std::string> out;
  for (const pugi::xml_node& node : nodes) out.emplace_back(node.attribute(attribute).value());
  return out;
}

TEST(XmlElements, ChildElementsMatchByLocalNameOnly) {
  // The last c is bound to another namespace and still has to match, which shows that the
  // namespace plays no part in finding elements.
  const XmlDocument doc =
      packagetest::parseXml("<row xmlns:x='urn:x'><c n='1'/><!-- note --> <x:c n='2'/><d/><ns0:c xmlns:ns0='urn:other' n='3'/></row>");
  EXPECT_EQ(attributeValues(childElements(doc.root(), "c"), "n"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_STREQ(firstChildElement(doc.root(), "c").attribute("n").value(), "1");
  EXPECT_FALSE(firstChildElement(doc.root(), "missing"));
  EXPECT_TRUE(childElements(firstChildElement(doc.root(), "d"), "c").empty());
  // Removes all three c elements whatever their prefix. The document is const, but its nodes are
  // handles, so the tree changes all the same.
  removeChildElements(doc.root(), "c");
  EXPECT_EQ(names(childElements(doc.root(), "d")), std::vector<std::string>{"d"});
  EXPECT_TRUE(childElements(doc.root(), "c").empty());
}

// The order differs from document order, which would be 1, 2, 3, 4. Code that depends on the
// position of a result has to allow for that.
TEST(XmlElements, DescendantsAreGroupedUnderEachChild) {
  const XmlDocument doc = packagetest::parseXml("<root><a n='1'><a n='2'/></a><b><a n='3'/></b><a n='4'/></root>");
  // self's matching children first, then each child's own descendants in turn.
  EXPECT_EQ(attributeValues(descendantElements(doc.root(), "a"), "n"), (std::vector<std::string>{"1", "4", "2", "3"}));
  const XmlDocument simple = packagetest::parseXml("<root><a1><a2/></a1><b><a3/></b></root>");
  for (const char* wanted : {"a1", "a2", "a3"}) EXPECT_EQ(descendantElements(simple.root(), wanted).size(), 1u);
  // The search starts below the node, so the node itself is not a result even when its name
  // matches.
  EXPECT_TRUE(descendantElements(simple.root(), "root").empty());
}

// A search that called itself once per level would need about 200,000 nested calls here. The
// outermost element is the starting point and is not counted, which leaves 199,999 results.
TEST(XmlElements, DeeplyNestedDescendantsDoNotExhaustTheStack) {
  std::string xml;
  for (int i = 0; i < 200'000; ++i) xml += "<a>";
  for (int i = 0; i < 200'000; ++i) xml += "</a>";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(xml.c_str()));
  EXPECT_EQ(descendantElements(doc.document_element(), "a").size(), 199'999u);
}

TEST(XmlElements, ChildElementTakesTheParentsPrefix) {
  XmlDocument doc = packagetest::parseXml("<x:row xmlns:x='urn:main'/>");
  EXPECT_EQ(childElementName(doc.root(), "c"), "x:c");
  const pugi::xml_node child = appendChildElement(doc.root(), "c");
  EXPECT_STREQ(child.name(), "x:c");
  // The prefix matters: the document binds urn:main only to x and has no default namespace, so a
  // plain c would belong to no namespace.
  EXPECT_EQ(elementNamespaceUri(child), std::optional<std::string>("urn:main"));
  XmlDocument plain = packagetest::parseXml("<row/>");
  EXPECT_EQ(childElementName(plain.root(), "c"), "c");
}

TEST(XmlElements, PrefixedAttributesMatchByNamespace) {
  const XmlDocument doc = packagetest::parseXml(
      "<root xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'"
      " xmlns:rel='http://schemas.openxmlformats.org/officeDocument/2006/relationships'"
      " xmlns:ns7='http://schemas.openxmlformats.org/officeDocument/2006/relationships' xmlns:o='urn:other'>"
      "<a r:id='rId1'/><b rel:id='rId2'/><c ns7:id='rId3'/><d o:id='other' id='plain'/>"
      "<e x14ac:dyDescent='0.25'/><f xmlns:x14ac='urn:x14ac' x14ac:dyDescent='0.3'/><g xml:space='preserve'/></root>");
  const pugi::xml_node root = doc.root();
  EXPECT_EQ(xmlAttributeString("r:id", root.child("a")), std::optional<std::string>("rId1"));
  // The attribute is written as rel:id but found as r:id, because both prefixes are bound to the
  // same URI.
  EXPECT_EQ(xmlAttributeString("r:id", root.child("b")), std::optional<std::string>("rId2"));
  EXPECT_EQ(xmlAttributeString("r:id", root.child("c")), std::optional<std::string>("rId3"));
  EXPECT_EQ(xmlAttributeString("r:id", root.child("d")), std::nullopt);  // o is bound elsewhere
  EXPECT_EQ(xmlAttributeString("id", root.child("d")), std::optional<std::string>("plain"));
  // An undeclared prefix falls back to the full name; a declared one is matched by URI.
  EXPECT_EQ(xmlAttributeString("x14ac:dyDescent", root.child("e")), std::optional<std::string>("0.25"));
  EXPECT_EQ(xmlAttributeString("x14ac:dyDescent", root.child("f")), std::optional<std::string>("0.3"));
  // The xml prefix is bound by the XML standard itself, so it is found without a declaration in
  // the document.
  EXPECT_EQ(xmlAttributeString("xml:space", root.child("g")), std::optional<std::string>("preserve"));
}

// Both r and rel are taken by other namespaces, so the writer goes on to rel1 and declares it on
// the element itself. Reusing r would put the attribute in the wrong namespace.
TEST(XmlElements, WritingRelationshipAttributesDeclaresAFreePrefix) {
  XmlDocument doc = packagetest::parseXml("<root xmlns:r='urn:not-relationships' xmlns:rel='urn:taken'><a/><b/></root>");
  pugi::xml_node a = doc.root().child("a");
  setAttributeValue(a, "r:id", "rId7");
  EXPECT_STREQ(a.attribute("xmlns:rel1").value(), kRelationshipsNamespace);
  EXPECT_STREQ(a.attribute("rel1:id").value(), "rId7");
  EXPECT_EQ(xmlAttributeString("r:id", a), std::optional<std::string>("rId7"));
  setAttributeValue(a, "r:id", "rId8");  // replaced in place, no second declaration
  EXPECT_STREQ(a.attribute("rel1:id").value(), "rId8");
  // The two are the declaration and the id. A second write that did not find the first would have
  // left more.
  EXPECT_EQ(std::distance(a.attributes_begin(), a.attributes_end()), 2);

  XmlDocument fresh = packagetest::parseXml("<root/>");
  setAttributeValue(fresh.root(), "r:id", "rId1");
  EXPECT_STREQ(fresh.root().attribute("xmlns:r").value(), kRelationshipsNamespace);
  EXPECT_STREQ(fresh.root().attribute("r:id").value(), "rId1");

  XmlDocument bound = packagetest::parseXml("<root xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><a/></root>");
  // The root already binds r to the relationships namespace, so the attribute is added without a
  // declaration on the element.
  setAttributeValue(bound.root().child("a"), "r:id", "rId2");
  EXPECT_EQ(xmlText(bound.root().child("a")), "<a r:id=\"rId2\"/>");

  // An empty optional means remove, and removing an attribute that is not there changes nothing.
  setAttributeValue(bound.root().child("a"), "missing", std::nullopt);
  EXPECT_EQ(xmlText(bound.root().child("a")), "<a r:id=\"rId2\"/>");
  setAttributeValue(bound.root().child("a"), "r:id", std::nullopt);
  EXPECT_EQ(xmlText(bound.root().child("a")), "<a/>");
  setAttributeValue(bound.root().child("a"), "xml:space", "preserve");
  setAttributeValue(bound.root().child("a"), "plain", "1");
  EXPECT_EQ(xmlText(bound.root().child("a")), "<a xml:space=\"preserve\" plain=\"1\"/>");
}

TEST(XmlElements, StandAloneCopyDeclaresEveryNamespaceInScope) {
  // The leaf declares nothing itself: its own prefix comes from mid, while b and the default
  // namespace come from the root. The unprefixed c inside it needs the default one, so the copy
  // must carry that too.
  const XmlDocument doc = packagetest::parseXml(
      "<root xmlns='urn:default' xmlns:a='urn:root-a' xmlns:b='urn:b'>"
      "<mid xmlns:a='urn:mid-a'><a:leaf b:x='1'><c/></a:leaf></mid></root>");
  const pugi::xml_node leaf = doc.root().child("mid").child("a:leaf");
  const XmlDocument copy = copyElementWithNamespaces(leaf);
  EXPECT_STREQ(copy.root().attribute("xmlns:a").value(), "urn:mid-a");  // the nearest wins
  EXPECT_STREQ(copy.root().attribute("xmlns:b").value(), "urn:b");
  EXPECT_STREQ(copy.root().attribute("xmlns").value(), "urn:default");
  EXPECT_EQ(elementNamespaceUri(copy.root()), std::optional<std::string>("urn:mid-a"));
  // The copy reads back on its own with the same namespaces.
  const std::string written = xmlText(copy.root());
  const XmlDocument again = packagetest::parseXml(written);
  EXPECT_EQ(xmlAttributeString("b:x", again.root()), std::optional<std::string>("1"));
  // The written text has namespace declarations that the leaf in the tree lacks, and it still
  // matches. The fragment below has neither the attribute nor the child, so it does not.
  EXPECT_EQ(firstElementMatchingFragment(childElements(doc.root().child("mid"), "leaf"), written), leaf);
  EXPECT_FALSE(firstElementMatchingFragment(childElements(doc.root().child("mid"), "leaf"), "<a:leaf/>"));
}

TEST(XmlElements, ResolvesRelationshipTargets) {
  struct Case {
    const char* target;
    const char* base;
    const char* expected;
  };
  // A target is resolved against the folder of the base part: ../media/image1.png from xl/drawings
  // drops drawings and gives xl/media/image1.png. A leading slash starts at the root, and "." and
  // empty segments are dropped. Percent escapes and letter case stay as written. With ../../x.xml
  // from xl, the first step removes xl and the second has nothing left to remove, so it is kept as
  // "..".
  const Case cases[] = {
      {"worksheets/sheet1.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"},
      {"../media/image1.png", "xl/drawings/drawing1.xml", "xl/media/image1.png"},
      {"/xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/styles.xml"},
      {"./a//b.xml", "xl/workbook.xml", "xl/a/b.xml"},
      {"xl/workbook.xml", "", "xl/workbook.xml"},  // package relationships: the root
      {"docProps/app.xml", "[Content_Types].xml", "docProps/app.xml"},
      {"Sheet%201.XML", "xl/workbook.xml", "xl/Sheet%201.XML"},
      // Climbing above the root never lands on a real part.
      {"../../x.xml", "xl/workbook.xml", "../x.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolvePartPath(c.target, c.base), c.expected) << c.target;
}

TEST(XmlElements, SmallLookups) {
  const XmlDocument doc = packagetest::parseXml(
      "<root><shape id='s1' n='+5'/><shape id='s2' n='-7'/><shape n=' 3'/><shape n='x'/><shape/>"
      "<shape n='99999999999999999999'/><holder><b/></holder></root>");
  const std::vector<pugi::xml_node> shapes = childElements(doc.root(), "shape");
  // Values that are not whole integers are left out and not read as 0: a leading space, a letter,
  // a missing attribute and a number too large for long long all drop out.
  EXPECT_EQ(attributeIntegers(shapes, "n"), (std::vector<long long>{5, -7}));
  // The first character of the reference is dropped and the rest compared with the ids, so #s2
  // finds s2, while a bare s2 is compared as 2 and finds nothing.
  EXPECT_TRUE(hasElementWithReferencedID(shapes, "#s2"));
  EXPECT_FALSE(hasElementWithReferencedID(shapes, "s2"));
  // The whole character has to go: dropping one byte would leave its second byte in front of s1.
  EXPECT_TRUE(hasElementWithReferencedID(shapes, "\xC3\xA9s1"));  // a two-byte first character
  // An empty reference finds nothing, although some of the shapes have no id.
  EXPECT_FALSE(hasElementWithReferencedID(shapes, ""));
  // One matching name from the list is enough: the holder has b but no a.
  EXPECT_TRUE(elementHasChildNamedAny({"a", "b"}, doc.root().child("holder")));
  EXPECT_FALSE(elementHasChildNamedAny({"a"}, doc.root().child("holder")));
}

}  // namespace
}  // namespace tarnell
