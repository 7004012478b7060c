/*
 * Feeds short XML texts to a callback-driven parse and compares the events, errors and byte
 * positions it reports with exact expectations. Several tests use a recorder that turns each
 * callback into a line; others hang their own lambdas on a stream and set just the callbacks they
 * need. Callbacks have to be in place before parse, which runs them as it reads and returns an
 * Outcome telling whether the text was accepted. The closing tests turn to the tree form: the text
 * below a node, and a lighter check held against the tree-building parse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/OperationCancellation.h"
#include "package/XmlDocument.h"
#include "package/XmlElements.h"
#include "package/XmlStream.h"

namespace tarnell {
namespace {

// Records every event as one line.
struct Recorder {
  std::vector<std::string> events;
  XMLStream stream;
  // The lambdas capture this, so a Recorder must stay where it was built: the callbacks of a copy
  // would still write into the events of the original.
  Recorder() {
    stream.start = [this](std::string_view name, const XMLStream::Attributes& attributes) {
      std::string line = "start " + std::string(name);
      for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
      events.push_back(line);
    };
    stream.end = [this](std::string_view name) { events.push_back("end " + std::string(name)); };
    // Start and end lines begin with other words, so a last line starting with "text " can only be
    // an earlier piece of character data.
    stream.text = [this](std::string_view text) {
      // Pieces of one text run arrive separately; join neighbouring pieces.
      if (!events.empty() && events.back().rfind("text ", 0) == 0) events.back() += text;
      else events.push_back("text " + std::string(text));
    };
  }
};

TEST(XmlStream, DeliversLocalNamesAttributesAndTextInOrder) {
  Recorder recorder;
  ASSERT_TRUE(recorder.stream.parse("<x:si xmlns:x='urn:x' x:a='1' b='2'><x:t>a</x:t></x:si>"));
  // Element names lose their prefix while attribute names keep it, and a namespace declaration
  // arrives as an ordinary attribute.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start si xmlns:x=urn:x x:a=1 b=2", "start t", "text a", "end t",
                                                        "end si"}));
}

TEST(XmlStream, CdataCommentsAndInstructionsGiveNoEvents) {
  Recorder recorder;
  ASSERT_TRUE(recorder.stream.parse("<r><a><![CDATA[hidden]]></a><!-- c --><?pi x?><b> </b></r>"));
  // The line "text  " is the five-character prefix plus the one space inside b: white space alone
  // still counts as text.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start r", "start a", "end a", "start b", "text  ", "end b", "end r"}));
}

TEST(XmlStream, EntitiesAndCharacterReferencesAreDecoded) {
  Recorder recorder;
  ASSERT_TRUE(recorder.stream.parse("<t a='&lt;&#x41;'>&amp;&#233;</t>"));
  // Character 233 is U+00E9, which UTF-8 writes as the two bytes C3 A9; the hexadecimal 41 in the
  // attribute is "A".
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start t a=<A", "text &\xC3\xA9", "end t"}));
}

TEST(XmlStream, MalformedXmlFailsWithTheParsersDescriptionAfterEarlierEvents) {
  Recorder recorder;
  Outcome<void> result = recorder.stream.parse("<a><b></a>");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The Excel file contains unreadable XML: mismatched tag");
  // The wrong closing tag yields no end event, so a consumer can be left with elements open when a
  // parse fails.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a", "start b"}));
  XMLStream empty;
  Outcome<void> nothing = empty.parse("");
  ASSERT_FALSE(nothing);
  // rfind from position 0 tests for a prefix, leaving the description after it open.
  EXPECT_EQ(nothing.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
}

TEST(XmlStream, NeverLoadsExternalEntities) {
  const std::filesystem::path secret = std::filesystem::temp_directory_path() / "tarnell-stream-secret.txt";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the parse could read it.
  std::ofstream(secret) << "TOP-SECRET";
  Recorder recorder;
  const std::string xml = "<!DOCTYPE r [<!ENTITY ext SYSTEM 'file://" + secret.string() + "'>]><r>&ext;</r>";
  (void)recorder.stream.parse(xml);
  std::filesystem::remove(secret);
  // The outcome is ignored on purpose: refusing the document and skipping the reference both pass,
  // and just the file's content in an event fails.
  for (const std::string& event : recorder.events) EXPECT_EQ(event.find("TOP-SECRET"), std::string::npos);
}

TEST(XmlStream, EntityExpansionIsBounded) {
  // Nested internal entities that would expand to gigabytes.
  std::string xml = "<!DOCTYPE r [<!ENTITY e0 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'>";
  // Each level holds ten references to the one before, so e9 stands for 10^9 copies of e0.
  for (int i = 1; i < 10; ++i) {
    xml += "<!ENTITY e" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) xml += "&e" + std::to_string(i - 1) + ";";
    xml += "'>";
  }
  xml += "]><r>&e9;</r>";
  std::size_t received = 0;
  XMLStream stream;
  stream.text = [&](std::string_view text) { received += text.size(); };
  Outcome<void> result = stream.parse(xml);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message.rfind(kUnreadableXmlMessage, 0), 0u);
  // Failure alone would not show a bound, since text may be delivered before the refusal; the
  // counter limits that too.
  EXPECT_LT(received, 64u * 1024 * 1024);

  // A smaller expansion, a couple of megabytes from two kilobytes, is refused as well: a part
  // of tens of megabytes must not multiply its work through entities.
  std::string modest = "<!DOCTYPE r [<!ENTITY e0 '" + std::string(100, 'a') + "'><!ENTITY e1 '";
  // e1 comes to 100 * 100 = 10,000 characters, and its 300 references would make 3,000,000.
  for (int k = 0; k < 100; ++k) modest += "&e0;";
  modest += "'>]><r>";
  for (int k = 0; k < 300; ++k) modest += "&e1;";
  modest += "</r>";
  // The same stream and callback are used again, so the count of the first parse has to be
  // cleared.
  received = 0;
  Outcome<void> refused = stream.parse(modest);
  ASSERT_FALSE(refused);
  EXPECT_LT(received, 3u * 1024 * 1024);
}

TEST(XmlStream, CallbackExceptionsEndTheParseAndPassThrough) {
  // checkCancellation takes no token; the scope makes this one current and has to last through the
  // parse.
  auto token = std::make_shared<OperationCancellation>();
  CancellationScope scope(token);
  int rows = 0;
  XMLStream stream;
  stream.start = [&](std::string_view name, const XMLStream::Attributes&) {
    if (name != "row") return;
    // The third row stops the token and the check right after it throws, so the count stays at 3
    // although five rows are in the text.
    if (++rows == 3) token->stop();
    checkCancellation();
  };
  EXPECT_THROW((void)stream.parse("<d><row/><row/><row/><row/><row/></d>"), UserCancelledError);
  EXPECT_EQ(rows, 3);
}

// Each start and end tag is found at its bytes, a byte-order mark and the parse's pieces of a
// large text counted in; an empty-element tag's end has none, and tags an entity's text holds
// are found at the reference.
TEST(XmlStream, EventsGiveTheBytesOfTheirTags) {
  const std::string filler(3 * 1024 * 1024 / 2, 'x');  // past the first piece the parse reads
  // Positions count from the start of this string, mark included: 3 bytes of mark and 33 of
  // DOCTYPE put the tag of r at bytes 36 to 45, end exclusive.
  const std::string text = "\xEF\xBB\xBF<!DOCTYPE r [<!ENTITY e '<n/>'>]><r a='1'><p>" + filler +
                           "</p>\n<x:q xmlns:x='urn:x'/><s >&e;</s  ></r>";
  std::vector<std::string> tags;
  XMLStream stream;
  const auto record = [&](std::string_view name) {
    // The range belongs to the event being delivered, so it is read inside the callback; equal
    // ends mean the event has no bytes of its own.
    const auto [begin, end] = stream.eventBytes();
    tags.push_back(std::string(name) + " " + (begin == end ? "none" : text.substr(begin, end - begin)));
  };
  stream.start = [&](std::string_view name, const XMLStream::Attributes&) { record(name); };
  stream.end = [&](std::string_view name) { record("/" + std::string(name)); };
  ASSERT_TRUE(stream.parse(text));
  EXPECT_EQ(tags, (std::vector<std::string>{"r <r a='1'>", "p <p>", "/p </p>", "q <x:q xmlns:x='urn:x'/>", "/q none",
                                             "s <s >", "n &e;", "/n &e;", "/s </s  >", "/r </r>"}));
  // Once the parse is over there is no current event, and the range is back to zero.
  EXPECT_EQ(stream.eventBytes(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST(XmlStream, FindsAttributesByExactName) {
  const XMLStream::Attributes attributes = {{"r", "A1"}, {"x:t", "s"}};
  ASSERT_NE(findAttribute(attributes, "x:t"), nullptr);
  EXPECT_EQ(*findAttribute(attributes, "x:t"), "s");
  EXPECT_EQ(findAttribute(attributes, "t"), nullptr);
}

TEST(XmlNodeText, TakesAllTextBelowTheNode) {
  const std::string xml = "<si><t>42</t><r><t xml:space='preserve'> a </t></r><r><t><![CDATA[b<]]></t></r><e/></si>";
  Outcome<XmlDocument> doc = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size());
  ASSERT_TRUE(doc);
  const pugi::xml_node si = doc->root();
  EXPECT_EQ(xmlNodeText(pugi::xml_node()), "");
  EXPECT_EQ(xmlNodeText(si.child("t")), "42");
  // Pieces are joined in document order with nothing between them: "42", " a " and "b<". CDATA
  // counts here, unlike in the stream's text events.
  EXPECT_EQ(xmlNodeText(si), "42 a b<");
  EXPECT_EQ(xmlNodeText(si.child("e")), "");
  EXPECT_EQ(xmlNodeTexts(childElements(si, "r")), (std::vector<std::string>{" a ", "b<"}));
}

// The save checks its rewritten parts with the lighter parse: it must reach the verdict of the
// full one (the same sentence, the same root) for every kind of part.
TEST(CheckXmlPart, AgreesWithTheFullParse) {
  // The last entry is UTF-16 with a byte-order mark; its length of 10 is given because the literal
  // contains zero bytes that would otherwise end it early.
  const std::vector<std::string> parts = {
      "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f>B1</f><v>2</v></c></row></sheetData></worksheet>",
      "<?xml version=\"1.0\"?>\n<a>\n  <b> </b>\n  <c>text &amp; more</c>\n</a>\n",
      "<a><![CDATA[x<y]]><!-- note --><?pi data?></a>",
      "<!DOCTYPE a><a/>",
      "",
      "   \n  ",
      "<!-- only a comment -->",
      "<a><b></a>",
      "<a>text",
      "<a x=\"1\" x=\"2\"/>",
      "<a/><b/>",
      "<a/>trailing",
      "<a>&unknown;</a>",
      "<a attr='unterminated/>",
      "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
      std::string("\xFF\xFE<\0a\0/\0>\0", 10),
  };
  for (const std::string& part : parts) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
    const Outcome<XmlDocument> full = makeXMLDocument(bytes, part.size());
    const Outcome<bool> checked = checkXmlPart(bytes, part.size());
    // Differing verdicts must stop the test here, as the lines below read a value or an error from
    // both outcomes.
    ASSERT_EQ(static_cast<bool>(full), static_cast<bool>(checked)) << part;
    if (full)
      EXPECT_EQ(static_cast<bool>(full->root()), *checked) << part;
    else
      EXPECT_EQ(full.error().message, checked.error().message) << part;
  }
}

}  // namespace
}  // namespace tarnell
