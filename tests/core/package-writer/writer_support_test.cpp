// The writer's small decision helpers.
#include "package-writer/WriterSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// The question is whether the list is a subset of the set. Repeats in the list make no difference,
// and an empty list passes even against an empty set, as it holds nothing that could be absent.
TEST(WriterSupport, StringSetContainsAll) {
  const std::set<std::string> modelled = {"A1", "B2"};
  const std::set<std::string> empty;
  EXPECT_TRUE(tarnell::stringSetContainsAll(Strings{}, empty));
  EXPECT_FALSE(tarnell::stringSetContainsAll(Strings{"A1"}, empty));
  EXPECT_TRUE(tarnell::stringSetContainsAll(Strings{"B2", "A1", "B2"}, modelled));
  EXPECT_FALSE(tarnell::stringSetContainsAll(Strings{"A1", "C3"}, modelled));
  EXPECT_FALSE(tarnell::stringSetContainsAll(Strings{"a1"}, modelled));  // exact texts

  std::unordered_set<std::string> gathered;
  tarnell::insertStrings(Strings{"x", "y", "x"}, gathered);
  // Inserting adds to what the set already holds, so an empty list must leave x and y in place.
  tarnell::insertStrings(Strings{}, gathered);
  EXPECT_EQ(gathered, (std::unordered_set<std::string>{"x", "y"}));
  EXPECT_TRUE(tarnell::stringSetContainsAll(Strings{"y", "x"}, gathered));
}

TEST(WriterSupport, FirstElementNamedInListFollowsListOrderNotNameOrder) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<r xmlns:x='urn:x'><other/><x:tableParts/><hyperlinks/><tableParts/></r>"));
  // The children are gathered in document order: other, x:tableParts, hyperlinks, tableParts. The
  // wanted names below are given in the opposite order, so the two orders give different answers.
  std::vector<pugi::xml_node> elements(document.child("r").begin(), document.child("r").end());

  const pugi::xml_node found = tarnell::firstElementNamedInList(elements, {"hyperlinks", "tableParts"});
  EXPECT_STREQ(found.name(), "x:tableParts");  // matched by local name, before the later hyperlinks
  EXPECT_STREQ(tarnell::firstElementNamedInList(elements, {"hyperlinks"}).name(), "hyperlinks");
  // No match and an empty list both give a null node, which tests as false.
  EXPECT_FALSE(tarnell::firstElementNamedInList(elements, {"cols"}));
  EXPECT_FALSE(tarnell::firstElementNamedInList({}, {"cols"}));
}

TEST(WriterSupport, ElementWithoutLocalNameIsMatchedByItsQualifiedName) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("r");
  // Nothing follows the colon, so the local name would be empty. The whole name stands in for it,
  // and an empty wanted name must not match.
  root.append_child("odd:");
  std::vector<pugi::xml_node> elements(root.begin(), root.end());
  EXPECT_EQ(tarnell::elementMatchName(elements[0]), "odd:");
  EXPECT_TRUE(tarnell::firstElementNamedInList(elements, {"odd:"}));
  EXPECT_FALSE(tarnell::firstElementNamedInList(elements, {""}));
}

TEST(WriterSupport, CopyNodeAtIndexCopiesOnlyElementsWithinTheList) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string("<names><definedName name='A' extra='kept'>Sheet1!$A$1</definedName>text</names>",
                                   pugi::parse_default | pugi::parse_ws_pcdata));
  std::vector<pugi::xml_node> nodes(document.child("names").begin(), document.child("names").end());
  // Index 0 is the element and index 1 the text node, which gives the loop below an index in range
  // that is no element.
  ASSERT_EQ(nodes.size(), 2u);
  pugi::xml_document target;
  pugi::xml_node into = target.append_child("definedNames");

  for (const std::optional<std::ptrdiff_t> index : {std::optional<std::ptrdiff_t>{}, std::optional<std::ptrdiff_t>{2},
                                                    std::optional<std::ptrdiff_t>{-1}, std::optional<std::ptrdiff_t>{1}})
    EXPECT_FALSE(tarnell::copyNodeAtIndex(index, nodes, into));
  // A refused copy must leave the target untouched, without a half-made child.
  EXPECT_FALSE(into.first_child());

  pugi::xml_node copy = tarnell::copyNodeAtIndex(0, nodes, into);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy.parent(), into);
  EXPECT_STREQ(copy.attribute("extra").value(), "kept");
  // Changing the copy and then reading the source proves that attributes and text were duplicated
  // and not shared.
  copy.attribute("name").set_value("B");
  copy.text().set("Sheet2!$B$2");
  EXPECT_STREQ(nodes[0].attribute("name").value(), "A");
  EXPECT_STREQ(nodes[0].text().get(), "Sheet1!$A$1");
}

TEST(WriterSupport, RemapDictionaryKeysKeepsOrderValuesAndDuplicates) {
  const std::map<std::string, std::string> paths = {
      {"old-1", "xl/worksheets/sheet1.xml"}, {"old-2", "xl/worksheets/sheet2.xml"}, {"stay", "xl/worksheets/sheet3.xml"}};
  const std::unordered_map<std::string, std::string> translation = {{"old-1", "new"}, {"old-2", "new"}, {"unused", "x"}};
  // Two old keys become "new", so the result has to be a sequence of pairs: a map would lose one
  // of the two sheet paths. A key without a translation stays as it is, and a translation without
  // a key adds nothing.
  const auto pairs = tarnell::remapDictionaryKeys(paths, translation);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"new", "xl/worksheets/sheet1.xml"}, {"new", "xl/worksheets/sheet2.xml"}, {"stay", "xl/worksheets/sheet3.xml"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_TRUE(tarnell::remapDictionaryKeys(std::map<std::string, std::string>{}, translation).empty());
}

}  // namespace
