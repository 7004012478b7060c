/*
 * Pulls events from a worksheet scanner over small parts and checks what it reads, the error it
 * stops on and the byte offsets it reports. The table tests go through scanTrace, which asks for
 * events until End or Error and joins them into one string, so a case is a part and the exact
 * trace it must give. Offsets count from the start of the part, so tests cut reported ranges out
 * of the same string. Other tests drive the scanner by hand for offsets, truncated parts and text
 * repair, and one compares its verdict with the tree parser's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/SheetDataScanner.h"
#include "package/XmlDocument.h"

namespace tarnell {
namespace {

// Joins the attributes in the order given, so r="A1" t="s" becomes r=A1,t=s. The values come from
// value() without the repair flag, with entities already replaced and the quotes gone. No
// attributes give an empty string, which shows up in a trace as c().
std::string quoted(const ScannedAttributes& attributes) {
  std::string text;
  for (const ScannedAttribute& attribute : attributes) {
    if (!text.empty()) text += ',';
    text += std::string(attribute.name) + "=" + attribute.value();
  }
  return text;
}

// Every event of a scan as one line of text, so that a case states what it reads whole.
std::string scanTrace(std::string_view part) {
  // The first next() also finds sheetData, so no call to start() is needed here.
  SheetDataScanner scanner(part);
  std::string trace;
  // The bound turns a scanner that never reaches End or Error into a failed comparison instead of
  // a hanging test.
  for (int guard = 0; guard < 1000; ++guard) {
    const SheetDataScanner::Event event = scanner.next();
    switch (event) {
      case SheetDataScanner::Event::Row:
        // No space follows the closing bracket, so the first cell or an error stands directly
        // after it, as in row()c() or row()error. The other events that let the scan go on do end
        // in a space, and the expected traces depend on this.
        trace += "row(" + quoted(scanner.row().attributes) + ")";
        break;
      case SheetDataScanner::Event::RowEnd:
        trace += "/row ";
        break;
      case SheetDataScanner::Event::Cell: {
        const ScannedCell& cell = scanner.cell();
        trace += "c(" + quoted(cell.attributes) + ")";
        // The formula's text and attributes are kept on the cell, while formula() only tells
        // whether there is such a child. An empty formula therefore still prints as [f()].
        if (cell.formula()) trace += "[f(" + quoted(cell.formulaAttributes) + ")" + cell.formulaText + "]";
        if (cell.value()) trace += "[v" + cell.valueText + "]";
        // The inline string is printed as its raw source, cut from the part by the reported range.
        // This checks the offsets too: a range that is off by one byte would spoil the tags in the
        // trace.
        if (const ScannedChild* is = cell.inlineString())
          trace += "[" + std::string(part.substr(is->element.begin, is->element.size())) + "]";
        for (const ScannedChild& child : cell.children) {
          // Without a colon rfind gives npos, and adding 1 wraps to 0, so the whole name is kept.
          // With one, x:f gives index 2 and the local name f.
          const std::string_view local = child.name.substr(child.name.rfind(':') + 1);
          // Children named f, v or is are left out here even when repeated, so a second f leaves
          // no mark in the trace. The "first of each child" case relies on that.
          if (local != "f" && local != "v" && local != "is") trace += "[other " + std::string(child.name) + "]";
        }
        trace += ' ';
        break;
      }
      case SheetDataScanner::Event::Other:
        // An unknown element arrives as one event with all it contains, so a row or c nested
        // inside it appears only as source text and never as an event of its own.
        trace += "other " + std::string(part.substr(scanner.other().element.begin, scanner.other().element.size())) + " ";
        break;
      case SheetDataScanner::Event::End:
        return trace + "end";
      case SheetDataScanner::Event::Error:
        // An error ends the trace but keeps what was read before it, so the expected text also
        // fixes how far the scan got.
        return trace + "error: " + scanner.error();
    }
  }
  return trace + "too many events";
}

// Puts an element before and after the data, so the scanner has to pass over a sibling to find
// sheetData and must stop before pageMargins. Given empty data, it makes a root without any
// sheetData.
std::string sheet(std::string_view data) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet><dimension ref=\"A1\"/>" +
         std::string(data) + "<pageMargins left=\"0.7\"/></worksheet>";
}

// The part is an owned string because sheet() returns a temporary and because one case holds a NUL
// byte in the middle.
struct ScanCase {
  const char* what;
  std::string part;
  std::string trace;
};

TEST(SheetDataScanner, ReadsRowsCellsAndTheirParts) {
  // Some rules these cases fix: &#x42; is read as B, but &#X43; stays as written because the x
  // must be lower case. A raw CR LF becomes one line feed in text and one space in an attribute,
  // while a line end written as a reference is kept. A reference to NUL cuts the value there, so
  // A&#0;B gives A. Only the first sheetData directly under the root is read, so row 5 is seen and
  // rows 1 and 6 are not.
  const std::vector<ScanCase> cases = {
      {"plain", sheet("<sheetData><row r=\"1\" spans=\"1:2\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row></sheetData>"),
       "row(r=1,spans=1:2)c(r=A1)[v1] c(r=B1,t=s)[v0] /row end"},
      {"any prefix", "<x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row r=\"2\"><x:c r=\"A2\" t=\"str\"><x:f>A1</x:f><x:v>t</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       "row(r=2)c(r=A2,t=str)[f()A1][vt] /row end"},
      {"entities", sheet("<sheetData><row><c><v>a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;&#X43;&unknown;&#xZZ;&#;&amp</v></c></row></sheetData>"),
       "row()c()[va&b<>\"'AB&#X43;&unknown;&#xZZ;&#;&amp] /row end"},
      {"cdata, comments, instructions",
       sheet("<sheetData><!-- a --><?pi x?><row><!--b--><c><v><![CDATA[<x>&amp;]]><!-- no --><?pi y?>1</v></c></row></sheetData>"),
       "row()c()[v<x>&amp;1] /row end"},
      {"quotes and whitespace",
       sheet("<sheetData>\n <row\tr = '3' >\n  <c  r = 'B3'\n t=\"str\" ><f t='shared' si=\"0\" >A1&amp;\"x\"</f ><v>x y</v></c >\n </row\n></sheetData >"),
       "row(r=3)c(r=B3,t=str)[f(t=shared,si=0)A1&\"x\"][vx y] /row end"},
      {"self-closed", sheet("<sheetData><row r=\"2\"/><row r=\"3\"><c r=\"A3\" s=\"3\"/><c/></row></sheetData>"),
       "row(r=2)/row row(r=3)c(r=A3,s=3) c() /row end"},
      {"self-closed sheetData", sheet("<sheetData/>"), "end"},
      {"line ends", sheet("<sheetData><row><c r=\"a\r\nb\tc\nd\re\"><v>a\r\nb\rc\n</v></c></row></sheetData>"),
       "row()c(r=a b c d e)[va\nb\nc\n] /row end"},
      {"references to line ends stay", sheet("<sheetData><row><c r=\"&#10;&#13;&#9;\"><v>&#13;&#10;</v></c></row></sheetData>"),
       "row()c(r=\n\r\t)[v\r\n] /row end"},
      {"nested text", sheet("<sheetData><row><c><v>1<x>2<y/>3</x>4</v></c></row></sheetData>"),
       "row()c()[v1234] /row end"},
      {"a NUL reference ends the text", sheet("<sheetData><row><c r=\"A&#0;B\"><v>ab&#0;cd</v></c></row></sheetData>"),
       "row()c(r=A)[vab] /row end"},
      {"references beyond one byte", sheet("<sheetData><row><c><v>&#xE9;&#8364;&#x1F600;</v></c></row></sheetData>"),
       "row()c()[v\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80] /row end"},
      {"inline string", sheet("<sheetData><row><c t=\"inlineStr\"><is><r><t>h</t></r><t>i</t></is></c></row></sheetData>"),
       "row()c(t=inlineStr)[<is><r><t>h</t></r><t>i</t></is>] /row end"},
      {"first of each child; others listed",
       sheet("<sheetData><row><c><f>1</f><f>2</f><v>3</v><v>4</v><extLst><ext/></extLst></c></row></sheetData>"),
       "row()c()[f()1][v3][other extLst] /row end"},
      {"other elements in sheetData and rows",
       sheet("<sheetData><extLst><row r=\"9\"/></extLst><row><x:ext a=\"1\"><c/></x:ext><c r=\"A1\"/></row></sheetData>"),
       "other <extLst><row r=\"9\"/></extLst> row()other <x:ext a=\"1\"><c/></x:ext> c(r=A1) /row end"},
      {"only the root's own sheetData",
       "<worksheet><extLst><sheetData><row r=\"1\"/></sheetData></extLst><sheetData><row r=\"5\"/></sheetData><sheetData><row r=\"6\"/></sheetData></worksheet>",
       "row(r=5)/row end"},
      {"a prologue with a document type",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- c --><!DOCTYPE worksheet [ <!ENTITY e \"]>\"> <!-- ]> --> ]><?p q?>"
       "<worksheet><sheetData><row r=\"1\"><c><v>&e;</v></c></row></sheetData></worksheet>",
       "row(r=1)c()[v&e;] /row end"},
      {"attribute markup characters", sheet("<sheetData><row><c r='a\"b' t=\"x'<y>\"/></row></sheetData>"),
       "row()c(r=a\"b,t=x'<y>) /row end"},
      {"namespace declarations are attributes as written",
       sheet("<sheetData><row><c xmlns:y=\"urn:y\" y:r=\"Z9\" r=\"A1\"/></row></sheetData>"),
       "row()c(xmlns:y=urn:y,y:r=Z9,r=A1) /row end"},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(scanTrace(c.part), c.trace) << c.what;
}

// The traces also show when an event is given. A row is reported after its start tag, so a fault
// further inside follows row(). A cell is reported only once its end tag has been read, so a fault
// within it leaves no c() in the trace.
TEST(SheetDataScanner, RefusesWhatIsNotWellFormed) {
  // The NUL case passes the length 50 because a plain literal would end at the NUL: 23 bytes stand
  // before it, then the NUL itself, then 26 bytes of end tags.
  const std::vector<ScanCase> cases = {
      {"no root", "<?xml version=\"1.0\"?>", "error: the part has no root element"},
      {"no sheetData", sheet(""), "error: the root has no sheetData element"},
      {"self-closed root", "<worksheet/>", "error: the root has no sheetData element"},
      {"unclosed sheetData", "<worksheet><sheetData><row>", "row()error: the part ends before sheetData is closed"},
      {"mismatched end tag", sheet("<sheetData><row></x:row></sheetData>"), "row()error: an end tag does not match its start tag"},
      {"mismatch inside a cell", sheet("<sheetData><row><c><v>1</f></c></row></sheetData>"),
       "row()error: an end tag does not match its start tag"},
      {"mismatch before sheetData", "<worksheet><cols><col></cols><sheetData/></worksheet>",
       "error: an end tag does not match its start tag"},
      {"unquoted value", sheet("<sheetData><row><c r=A1/></row></sheetData>"), "row()error: an attribute value is not quoted"},
      {"attributes run together", sheet("<sheetData><row><c r=\"A1\"s=\"1\"/></row></sheetData>"),
       "row()error: attributes are not separated"},
      {"attribute without value", sheet("<sheetData><row hidden/></sheetData>"), "error: an attribute has no value"},
      {"unclosed value", "<worksheet><sheetData><row r=\"1/>", "error: an attribute value is not closed"},
      {"unclosed comment", sheet("<sheetData><!-- x </sheetData>"), "error: a comment is not closed"},
      {"unclosed CDATA", sheet("<sheetData><row><c><v><![CDATA[1</v></c></row></sheetData>"),
       "row()error: a CDATA section is not closed"},
      {"declaration inside", sheet("<sheetData><?xml version=\"1.0\"?></sheetData>"),
       "error: an XML declaration stands inside an element"},
      {"document type inside", sheet("<sheetData><!DOCTYPE x></sheetData>"), "error: a markup declaration is not allowed here"},
      {"bad tag", sheet("<sheetData><row>< c/></row></sheetData>"), "row()error: a tag is malformed"},
      {"NUL byte", sheet(std::string("<sheetData><row><c><v>1\0</v></c></row></sheetData>", 50)), "row()error: the text holds a NUL byte"},
      {"ends in a tag", "<worksheet><sheetData><row><c r=\"A1\"", "row()error: the part ends inside a start tag"},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(scanTrace(c.part), c.trace) << c.what;
}

// A declaration after other markup before the root (a CDATA section, a document type, text) is
// still the document's declaration to the parser: one closed early by its own "/>" would make
// the parser read a later "?>" as "/>", so the parser refuses such a part as the scanner does,
// and takes a sound one as the scanner does.
TEST(SheetDataScanner, ReadsADeclarationAfterMarkupBeforeTheRootAsTheParserDoes) {
  // The instruction after the cell supplies the later "?>" that a declaration closed early would
  // run on to.
  const std::string body = "\n<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><?p q?></row></sheetData></worksheet>";
  struct DeclarationCase {
    const char* what;
    std::string before;
    // The one expected answer for all three checks below: the declaration check, the tree parser
    // and the scanner.
    bool sound;
  };
  const std::vector<DeclarationCase> cases = {
      {"after CDATA, closed early", "<![CDATA[x]]><?Xml version=\"1.0\" a=\"\"/>", false},
      {"after a document type, closed early", "<!DOCTYPE worksheet><?xml version=\"1.0\"/>", false},
      {"after text and CDATA, closed early", "x<![CDATA[]]>y<?xml a=\"1\"/>", false},
      {"after CDATA, sound", "<![CDATA[x]]><?xml version=\"1.0\"?>", true},
  };
  for (const DeclarationCase& c : cases) {
    const std::string part = c.before + body;
    EXPECT_EQ(xmlDeclarationsEndAtTheirClose(part), c.sound) << c.what;
    const Outcome<XmlDocument> parsed = makeXMLDocument(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    EXPECT_EQ(static_cast<bool>(parsed), c.sound) << c.what;
    const std::string trace = scanTrace(part);
    // The word "error" occurs in none of these parts, so finding it in the trace means that the
    // scanner reported one.
    EXPECT_EQ(trace.find("error") == std::string::npos, c.sound) << c.what << ": " << trace;
  }
}

// Ranges are half open: begin is the offset of the first byte and end is one past the last. The
// part has no white space between tags, so each range ends where the next tag starts, and the
// expected ends can be found by searching for that tag.
TEST(SheetDataScanner, GivesTheOffsetsOfEveryPart) {
  const std::string part =
      "<worksheet><sheetData a=\"1\"><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><f>1</f><is><t>x</t></is><v/></c></row></sheetData></worksheet>";
  // Finds the first match, so the searched text has to be unique up to that point. That is why the
  // formula's content is looked up as 1</f>, since a bare 1 would match the attribute of
  // sheetData.
  const auto at = [&](std::string_view text, std::size_t from = 0) { return part.find(text, from); };
  SheetDataScanner scanner(part);
  // After start() the start tag of sheetData is known before any event has been asked for.
  ASSERT_TRUE(scanner.start());
  EXPECT_EQ(scanner.bounds().startTag, (XmlByteRange{at("<sheetData"), at("<row")}));
  ASSERT_EQ(scanner.next(), SheetDataScanner::Event::Row);
  EXPECT_EQ(scanner.row().startTag, (XmlByteRange{at("<row"), at("<c ")}));
  ASSERT_EQ(scanner.next(), SheetDataScanner::Event::Cell);
  const ScannedCell& cell = scanner.cell();
  EXPECT_EQ(cell.startTag, (XmlByteRange{at("<c "), at("<f>")}));
  EXPECT_EQ(cell.element, (XmlByteRange{at("<c "), at("</row>")}));
  // An assertion that stops the test, because the lines below use the child pointers without
  // checking them.
  ASSERT_EQ(cell.children.size(), 3u);
  EXPECT_EQ(cell.formula()->element, (XmlByteRange{at("<f>"), at("<is>")}));
  EXPECT_EQ(cell.formula()->content, (XmlByteRange{at("1</f>"), at("</f>")}));
  EXPECT_EQ(cell.inlineString()->element, (XmlByteRange{at("<is>"), at("<v/>")}));
  EXPECT_EQ(cell.inlineString()->content, (XmlByteRange{at("<t>"), at("</is>")}));
  EXPECT_EQ(cell.value()->element, (XmlByteRange{at("<v/>"), at("</c>")}));
  // A self-closed v still counts as a value child; only its content range is empty.
  EXPECT_TRUE(cell.value()->content.empty());
  EXPECT_EQ(cell.r, "A1");
  EXPECT_EQ(cell.t, "inlineStr");
  EXPECT_FALSE(cell.s.has_value());
  ASSERT_EQ(scanner.next(), SheetDataScanner::Event::RowEnd);
  // The end of the row is checked here and not at the Row event, because it is known only once the
  // end tag has been read.
  EXPECT_EQ(scanner.row().element, (XmlByteRange{at("<row"), at("</sheetData>")}));
  ASSERT_EQ(scanner.next(), SheetDataScanner::Event::End);
  EXPECT_EQ(scanner.bounds().endTag, (XmlByteRange{at("</sheetData>"), at("</worksheet>")}));
  EXPECT_EQ(scanner.bounds().content(), (XmlByteRange{at("<row"), at("</sheetData>")}));
  // Asking again after the end is allowed and gives End once more.
  EXPECT_EQ(scanner.next(), SheetDataScanner::Event::End);

  const std::string empty = "<worksheet><x:sheetData/></worksheet>";
  SheetDataScanner closed(empty);
  EXPECT_EQ(closed.next(), SheetDataScanner::Event::End);
  EXPECT_TRUE(closed.bounds().selfClosed);
  // The root's start tag takes 11 bytes and the self-closed element 14, so the range runs from 11
  // to 25.
  EXPECT_EQ(closed.bounds().element(), (XmlByteRange{11, 25}));
  EXPECT_TRUE(closed.bounds().content().empty());
}

// Every cut of a sheet ends in an error or the end, never past the bytes given.
TEST(SheetDataScanner, EveryTruncationEndsCleanly) {
  const std::string part = sheet(
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">B1&amp;\"x\"</f><v><![CDATA[x]]></v></c>"
      "<!-- c --><c r=\"B1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t xml:space=\"preserve\"> y </t></r></is></c></row></sheetData>");
  // The 12 is the length of the sheetData end tag, so even the longest cut, one byte short of
  // whole, lacks its final bracket and must give an error.
  const std::size_t whole = part.find("</sheetData>") + 12;
  for (std::size_t length = 0; length < whole; ++length) {
    const std::string cut = part.substr(0, length);  // its own allocation: a sanitizer sees any overrun
    SheetDataScanner scanner(cut);
    // Row is only a starting value that lets the loop run at least once, even for the empty cut.
    SheetDataScanner::Event event = SheetDataScanner::Event::Row;
    for (int guard = 0; guard < 100 && event != SheetDataScanner::Event::Error && event != SheetDataScanner::Event::End;
         ++guard)
      event = scanner.next();
    EXPECT_EQ(event, SheetDataScanner::Event::Error) << length;
    // The offset may equal the size, for an error found at the very end of the cut, but may not
    // lie beyond it.
    EXPECT_LE(scanner.errorOffset(), cut.size());
  }
}

TEST(SheetDataScanner, RepairsTextThatIsNotUtf8WhenAsked) {
  const std::string part = sheet("<sheetData><row><c r=\"\xFF\"><v>a\xC3<!-- -->\xA9</v></c></row></sheetData>");
  SheetDataScanner plain(part);
  SheetDataScanner repairing(part, true);
  // These loops have no guard: they end only because the part holds a cell and nothing before it
  // is refused.
  while (plain.next() != SheetDataScanner::Event::Cell) {}
  while (repairing.next() != SheetDataScanner::Event::Cell) {}
  // C3 and A9 are the two bytes of one character, split by a comment. Without repair the pieces
  // are joined byte for byte and the character comes out whole.
  EXPECT_EQ(plain.cell().valueText, "a\xC3\xA9");
  // Each text piece is repaired on its own, as a parsed document's nodes are.
  EXPECT_EQ(repairing.cell().valueText, "a\xEF\xBF\xBD\xEF\xBF\xBD");
  // For attributes the repair is asked for in the call to value(), apart from the flag given to
  // the scanner.
  EXPECT_EQ(repairing.cell().attributes.front().value(true), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnell
