// Package text escapes and the one escaping function every written text goes through.
#include "package/PackageText.h"

#include <expat.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tarnell::decodeEscapedText;
using tarnell::encodeEscapedText;
using tarnell::escapeXML;

// Strict XML 1.0 parse: refuses forbidden characters, character references to them, bad UTF-8.
bool wellFormed(const std::string& document) {
  XML_Parser parser = XML_ParserCreate("UTF-8");
  const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) != XML_STATUS_ERROR;
  XML_ParserFree(parser);
  return ok;
}

std::string serialise(const pugi::xml_document& document) {
  std::ostringstream stream;
  document.save(stream, "", pugi::format_raw | pugi::format_no_declaration);
  return stream.str();
}

// Texts a cell, a rich run, a formula or a name may hold that XML cannot carry as they are.
struct HostileText {
  std::string text;
  bool utf8;  // false: holds bytes that are not UTF-8
};

const std::vector<HostileText>& hostileTexts() {
  static const std::vector<HostileText> texts = {
      {std::string("nul\0here", 8), true},
      {"bell\x07 and escape\x1B", true},
      {"tab\tline\nreturn\r", true},
      {"\xEF\xBF\xBE and \xEF\xBF\xBF", true},  // U+FFFE, U+FFFF
      {"markup <a href=\"x\">&amp;</a> 'quoted'", true},
      {"_x0041_ literal and _x005F_ too", true},
      {"]]> end of section", true},
      {"\xF0\x9F\x98\x80 emoji, \xC3\xA9 accent, \xE4\xB8\xAD", true},
      {"lone \xED\xA0\x80 surrogate", false},            // encoded high surrogate
      {"pair \xED\xA0\xBD\xED\xB8\x80 as CESU", false},  // a pair encoded as two lone surrogates
      {"cut \xE2\x82", false},                           // truncated sequence
      {"stray \x80\xBF bytes \xFF\xFE", false},
      {"overlong \xC0\xAF slash", false},
  };
  return texts;
}

TEST(PackageText, DecodesEscapes) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"_x0041_", "A"},
      {"_X0041_", "A"},
      {"_x004a_", "J"},
      {"_x004A_", "J"},
      {"a_x0009_b", "a\tb"},
      {"_x005F_x0041_", "_x0041_"},                // escaped underscore keeps the next escape literal
      {"_x005F_", "_"},
      {"_x005F_x0041_x0042_", "_x0041_x0042_"},    // only the escape right after it is literal
      {"_x00G1_", "_x00G1_"},                      // not hexadecimal
      {"_x041_", "_x041_"},                        // three digits
      {"ab_x004", "ab_x004"},                      // cut off by the end
      {"_x0041", "_x0041"},
      {"plain text", "plain text"},
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},      // two escapes naming a pair
      {"_xD83D_", "\xEF\xBF\xBD"},                 // unpaired surrogates become U+FFFD
      {"_xDE00__xD83D_", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"_xD83D_x", "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeEscapedText(c.text), c.decoded) << c.text;
  EXPECT_EQ(decodeEscapedText("_x0000_"), std::string(1, '\0'));
}

TEST(PackageText, EncodesWhatXmlCannotCarryAndProtectsLiteralEscapes) {
  struct Case {
    std::string text;
    const char* encoded;
  } cases[] = {
      {"a\tb", "a_x0009_b"},
      {"line\r\nnext", "line_x000D__x000A_next"},
      {std::string("\0\x1F", 2), "_x0000__x001F_"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      {"_x0041_", "_x005F_x0041_"},
      {"_X004a_", "_x005F_X004a_"},
      {"_x0041_x0042_", "_x005F_x0041_x0042_"},
      {"_x00G1_ stays", "_x00G1_ stays"},
      // "_xHHHH" before a character written as an escape would join that escape's underscore.
      {"_xF0f0\t", "__x0078_F0f0_x0009_"},
      {"_X0041\xEF\xBF\xBF", "__x0058_0041_xFFFF_"},
      {"_x0041", "_x0041"},
      {"snake_case_name", "snake_case_name"},
      {"plain", "plain"},
      {"\x7F del is allowed", "\x7F del is allowed"},
      {"\xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBC", "\xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBC"},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeEscapedText(c.text), c.encoded) << c.text;
}

TEST(PackageText, ReplacesBytesThatAreNotUtf8WithOneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"a\xFF" "b", "a" + r + "b"},
      {"\xED\xA0\x80", r + r + r},          // lone surrogate: ED is not followed by 80..9F
      {"\xE2\x82", r},                      // truncated three-byte sequence
      {"\xE2\x82x", r + "x"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80", r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeEscapedText(c.text), c.expected);
    EXPECT_EQ(decodeEscapedText(c.text), c.expected);
  }
}

TEST(PackageText, EncodingThenDecodingGivesBackEveryText) {
  for (const auto& [text, utf8] : hostileTexts()) {
    const std::string encoded = encodeEscapedText(text);
    EXPECT_TRUE(tarnell::isXmlSafeText(encoded)) << encoded;
    // Texts that are UTF-8 come back exactly (replacement of the others is covered above).
    if (utf8) {
      EXPECT_EQ(decodeEscapedText(encoded), text);
    }
  }
  // Valid texts built from the characters that matter come back exactly.
  const std::vector<std::string> pieces = {"_", "x", "X", "0", "0", "4", "1", "5", "F", "f", "_x",
                                           "_x005F_", "\t", "\n", std::string(1, '\0'), "\xEF\xBF\xBE",
                                           "\xC3\xA9", "\xF0\x9F\x98\x80", "a", "\x01", "_xF0f0",
                                           "_x005F", "\xEF\xBF\xBF"};
  std::mt19937 random(20261212);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    const std::string encoded = encodeEscapedText(text);
    ASSERT_EQ(decodeEscapedText(encoded), text) << "encoded: " << encoded;
    ASSERT_TRUE(tarnell::isXmlSafeText(encoded)) << encoded;
  }
}

TEST(PackageText, EscapeXmlTurnsMarkupIntoEntitiesAfterEncoding) {
  EXPECT_EQ(escapeXML("a & b < c > d \" e ' f"), "a &amp; b &lt; c &gt; d &quot; e &apos; f");
  EXPECT_EQ(escapeXML("&amp;"), "&amp;amp;");
  EXPECT_EQ(escapeXML("  spaces kept  "), "  spaces kept  ");
  EXPECT_EQ(escapeXML("=A1&\"\x01\""), "=A1&amp;&quot;_x0001_&quot;");
  EXPECT_EQ(escapeXML("_x0041_"), "_x005F_x0041_");
}

TEST(PackageText, EveryHostileTextMakesWellFormedXmlOnBothWritingPaths) {
  for (const auto& [text, utf8] : hostileTexts()) {
    // Built as text.
    const std::string built = "<c r=\"" + escapeXML(text) + "\" n='" + escapeXML(text) + "'><t>" + escapeXML(text) + "</t></c>";
    EXPECT_TRUE(wellFormed(built)) << built;

    // Set into a parsed tree and serialised.
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string("<c><t>old<b/>content</t></c>"));
    pugi::xml_node cell = document.child("c");
    tarnell::setXmlAttribute(cell, "r", text);
    tarnell::setXmlText(cell.child("t"), text);
    const std::string written = serialise(document);
    EXPECT_TRUE(wellFormed(written)) << written;

    // Read back, both give the text (bytes that are not UTF-8 come back replaced).
    const std::string expected = utf8 ? text : decodeEscapedText(encodeEscapedText(text));
    pugi::xml_document reread;
    ASSERT_TRUE(reread.load_string(written.c_str()));
    EXPECT_EQ(decodeEscapedText(reread.child("c").attribute("r").value()), expected);
    EXPECT_EQ(decodeEscapedText(reread.child("c").child("t").text().get()), expected);
    EXPECT_FALSE(reread.child("c").child("t").child("b"));
  }
}

TEST(PackageText, SafeTextCheckFollowsTheXmlCharacterRange) {
  EXPECT_TRUE(tarnell::isXmlSafeText("tab\tline\nreturn\r \xF0\x9F\x98\x80 \xEF\xBF\xBD"));
  for (const std::string& bad : {std::string(1, '\0'), std::string("\x01"), std::string("\xEF\xBF\xBE"),
                                std::string("\xED\xA0\x80"), std::string("\xFF")})
    EXPECT_FALSE(tarnell::isXmlSafeText(bad));
}

TEST(PackageText, UnescapeReadsOnlyAnEscapeStartingExactlyThere) {
  const std::u16string units = u"a_x0041_b";
  EXPECT_EQ(tarnell::unescapeXmlCharCode(units, 1), u'A');
  EXPECT_FALSE(tarnell::unescapeXmlCharCode(units, 0));
  EXPECT_FALSE(tarnell::unescapeXmlCharCode(units, 2));
  EXPECT_FALSE(tarnell::unescapeXmlCharCode(units, 3));  // fewer than seven units left
  EXPECT_FALSE(tarnell::unescapeXmlCharCode(units, 99));
  EXPECT_EQ(tarnell::unescapeXmlCharCode(u"_xfffe_", 0), u'\xFFFE');
}

}  // namespace
