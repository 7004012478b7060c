// Reading a worksheet's notes and hyperlinks: what the model holds, and what marks the sheet's
// notes or links as kept read-only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_helpers.h"
#include "model/Annotations.h"
#include "package-reader/NotesImport.h"

namespace tarnell {
namespace {

using packagetest::Package;

// Ends in a slash so that a bare type name can follow: adding comments gives the full relationship
// type .../relationships/comments.
const std::string kNotesImportRel = std::string(packagetest::kRelationshipsNamespace) + "/";

// A one-sheet package with a comments part (when given), a legacy drawing (when given) and
// the worksheet's extra markup and relationships.
Package notesImportPackage(const std::string& comments, const std::string& vml, const std::string& after = "",
                           const std::string& relationships = "") {
  // The ids c and v belong to the entries added here, so a caller's own relationships must use
  // other ids, as t, h and m do below.
  std::string entries = relationships;
  std::string markup = after;
  // The target is relative to xl/worksheets, so ../comments1.xml resolves to xl/comments1.xml, the
  // path the part is stored under further down. The two must change together.
  if (!comments.empty()) entries += "<Relationship Id=\"c\" Type=\"" + kNotesImportRel + "comments\" Target=\"../comments1.xml\"/>";
  if (!vml.empty()) {
    entries += "<Relationship Id=\"v\" Type=\"" + kNotesImportRel + "vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/>";
    // Goes after the caller's markup, so a hyperlinks element comes before it in the sheet. The r
    // prefix it uses is declared by sheetDataXml.
    markup += "<legacyDrawing r:id=\"v\"/>";
  }
  Package package = packagetest::minimalPackage();
  package.set("xl/worksheets/sheet1.xml", packagetest::sheetDataXml("", "", markup));
  // Without an entry the relationships part is left out altogether, so the "nothing" case tests a
  // sheet that has no such part rather than an empty one.
  if (!entries.empty())
    package.set("xl/worksheets/_rels/sheet1.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + entries +
                    "</Relationships>");
  if (!comments.empty()) package.set("xl/comments1.xml", comments);
  if (!vml.empty()) package.set("xl/drawings/vmlDrawing1.vml", vml);
  return package;
}

// Ann is author 0 and Bo is author 1, so an authorId of 2 points past the list. The `extra` markup
// lands after the comment list, still inside the root.
std::string notesImportComments(const std::string& list, const std::string& extra = "") {
  return "<comments xmlns=\"" + std::string(packagetest::kMainNamespace) +
         "\"><authors><author>Ann</author><author>Bo</author></authors><commentList>" + list + "</commentList>" + extra +
         "</comments>";
}

// The text goes in as raw XML, so a caller can pass either a bare t element or formatted runs.
std::string notesImportComment(const std::string& ref, int author, const std::string& text) {
  return "<comment ref=\"" + ref + "\" authorId=\"" + std::to_string(author) + "\"><text>" + text + "</text></comment>";
}

// With `withType` false the shapes still refer to _x0000_t202, but the drawing no longer defines
// that type.
std::string notesImportDrawing(const std::string& shapes, bool withType = true) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
         std::string(withType ? "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\"/>" : "") + shapes + "</xml>";
}

// Row and column are strings so that a test can write values no cell index can hold, such as -1 or
// 99999999999. They count from 0: "1" and "1" place the note at B2.
std::string notesImportShape(const std::string& row, const std::string& col, const std::string& kind = "Note") {
  return "<v:shape type=\"#_x0000_t202\"><x:ClientData ObjectType=\"" + kind + "\"><x:Row>" + row + "</x:Row><x:Column>" +
         col + "</x:Column></x:ClientData></v:shape>";
}

// An absent list and an empty one both come back as an empty vector, so a test that cares about
// the difference has to look at sheet.notes itself.
std::vector<std::string> notesImportAddresses(const Sheet& sheet) {
  std::vector<std::string> out;
  if (sheet.notes)
    for (const CellNote& note : *sheet.notes) out.push_back(note.address);
  return out;
}

// Each case goes through a whole import and is judged on two things: which notes were read and
// whether the sheet was marked. Most irregular cases still read B2, which shows that a mark does
// not discard the good notes.
TEST(NotesImport, NotesAreReadWithTheirShapesAndIrregularDefinitionsMarkTheSheet) {
  struct Case {
    const char* name;
    Package package;
    std::vector<std::string> notes;  // addresses read, in order
    bool marked;
  };
  // Written with dollar signs and a lower-case letter, yet expected back as B2, so the reader has
  // to normalize the reference.
  const std::string b2 = notesImportComment("$b$2", 0, "<r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> plain</t></r>");
  std::vector<Case> cases;
  cases.push_back({"a note with its shape", notesImportPackage(notesImportComments(b2), notesImportDrawing(notesImportShape("1", "1"))),
                   {"B2"}, false});
  // $b$2 and B2 name the same cell. One note stays for it and the sheet is marked, which works
  // only if addresses are compared after normalizing.
  cases.push_back({"a repeated address", notesImportPackage(notesImportComments(b2 + notesImportComment("B2", 1, "<t>x</t>")), ""),
                   {"B2"}, true});
  // Author 2 does not exist, as the list ends at 1. The comment is left out instead of being read
  // with an empty author.
  cases.push_back({"an author past the list", notesImportPackage(notesImportComments(notesImportComment("A1", 2, "<t>x</t>")), ""),
                   {}, true});
  cases.push_back({"a comment without text", notesImportPackage(notesImportComments("<comment ref=\"A1\" authorId=\"0\"/>"), ""),
                   {}, true});
  // The first shape belongs to B2. The second sits at row 4, column 4, which is E5, where there is
  // no comment.
  cases.push_back({"a shape without its comment",
                   notesImportPackage(notesImportComments(b2), notesImportDrawing(notesImportShape("1", "1") + notesImportShape("4", "4"))),
                   {"B2"}, true});
  // The Button shape is no note, so it must not produce one, but it is content the notes do not
  // account for and so it marks the sheet.
  cases.push_back({"a form control beside the notes",
                   notesImportPackage(notesImportComments(b2),
                                      notesImportDrawing(notesImportShape("1", "1") + notesImportShape("7", "7", "Button"))),
                   {"B2"}, true});
  cases.push_back({"a foreign drawing element",
                   notesImportPackage(notesImportComments(b2), notesImportDrawing(notesImportShape("1", "1") + "<v:rect/>")),
                   {"B2"}, true});
  cases.push_back({"a shape type the drawing lacks",
                   notesImportPackage(notesImportComments(b2), notesImportDrawing(notesImportShape("1", "1"), false)), {"B2"}, true});
  // 99999999999 is above 4294967295, the largest unsigned 32-bit number. The comment itself is
  // sound, so B2 is still read.
  cases.push_back({"a row beyond 32 bits",
                   notesImportPackage(notesImportComments(b2), notesImportDrawing(notesImportShape("99999999999", "1"))), {"B2"}, true});
  cases.push_back({"a negative column",
                   notesImportPackage(notesImportComments(b2), notesImportDrawing(notesImportShape("1", "-1"))), {"B2"}, true});
  cases.push_back({"an extension list", notesImportPackage(notesImportComments(b2, "<extLst/>"), ""), {"B2"}, true});
  // The package holds no part at the target. The relationship alone must mark the sheet, and the
  // import must still succeed.
  cases.push_back({"threaded comments",
                   notesImportPackage(notesImportComments(b2), "", "",
                                      "<Relationship Id=\"t\" Type=\"http://schemas.microsoft.com/office/2017/10/"
                                      "relationships/threadedComment\" Target=\"../threadedComments/t1.xml\"/>"),
                   {"B2"}, true});
  // A drawing whose shape has no comments part behind it yields no notes, yet the sheet is marked.
  cases.push_back({"a drawing without comments", notesImportPackage("", notesImportDrawing(notesImportShape("1", "1"))), {}, true});
  cases.push_back({"nothing", notesImportPackage("", ""), {}, false});
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    const Workbook book = packagetest::imported(item.package);
    const Sheet& sheet = book.sheets.front();
    EXPECT_EQ(notesImportAddresses(sheet), item.notes);
    // The mark is either true or absent. An explicit false would fail here, so a regular sheet
    // must leave the field unset.
    EXPECT_EQ(sheet.unmodeledNotes, item.marked ? std::optional<bool>(true) : std::nullopt);
    // A list that is present must hold at least one note. The address check above cannot see this,
    // since it reads an empty list and an absent one alike.
    EXPECT_FALSE(sheet.notes && sheet.notes->empty());
  }
  // A sheet without annotations leaves these optional fields unset, so code may take their
  // presence to mean that something was read.
  const Workbook plain = packagetest::imported(notesImportPackage("", ""));
  EXPECT_FALSE(plain.sheets.front().annotationSource);
  EXPECT_FALSE(plain.sheets.front().hyperlinks);
  EXPECT_FALSE(plain.sheets.front().unmodeledHyperlinks);
}

// Follows one note with a shape and one without through the import, checking the readable fields
// as well as the XML fragments kept beside them.
TEST(NotesImport, ANoteKeepsItsTextAuthorAndTheXMLItCameFrom) {
  const std::string b2 = notesImportComment("$b$2", 1, "<r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> plain</t></r>");
  const Workbook book = packagetest::imported(
      notesImportPackage(notesImportComments(b2 + notesImportComment("C3", 0, "<t>bare</t>")),
                         notesImportDrawing(notesImportShape("1", "1"))));
  const Sheet& sheet = book.sheets.front();
  // These two are ASSERTs because the lines below dereference the list and index its second note.
  ASSERT_TRUE(sheet.notes);
  ASSERT_EQ(sheet.notes->size(), 2u);
  const CellNote& note = sheet.notes->front();
  EXPECT_EQ(note.author, "Bo");
  // The text of both runs is joined with nothing between them. The blank comes from the second
  // run, where xml:space="preserve" keeps it.
  EXPECT_EQ(note.text, "Bold plain");
  EXPECT_EQ(note.originalText, std::optional<std::string>("Bold plain"));
  EXPECT_EQ(note.sourceAddress, std::optional<std::string>("B2"));
  EXPECT_EQ(note.id.size(), 36u);
  ASSERT_TRUE(note.sourceXML && note.shapeXML && note.shapeTypeXML);
  EXPECT_NE(note.sourceXML->find("<b/>"), std::string::npos);
  EXPECT_NE(note.shapeTypeXML->find("_x0000_t202"), std::string::npos);
  // The shape element declares no namespace of its own; xmlns:x stands on the drawing's root. The
  // reader has to copy the declaration into the fragment, or the x:ClientData inside could not be
  // parsed alone.
  EXPECT_NE(note.shapeXML->find("xmlns:x="), std::string::npos);  // stands alone
  EXPECT_FALSE((*sheet.notes)[1].shapeXML);                        // C3 has no shape
  // The relationship targets start with ../, but the paths kept here are full package paths,
  // already resolved against the sheet's folder.
  const AnnotationPaths paths = annotationPaths(sheet.annotationSource);
  EXPECT_EQ(paths.commentsPath, std::optional<std::string>("xl/comments1.xml"));
  EXPECT_EQ(paths.vmlPath, std::optional<std::string>("xl/drawings/vmlDrawing1.vml"));
  // Compares addresses, not contents: the lookup must return the sheet's own note rather than a
  // copy. Indexes count from 0, so 1, 1 is B2, and the cell next to it has no note.
  EXPECT_EQ(noteAtCell(sheet, 1, 1), &note);
  EXPECT_EQ(noteAtCell(sheet, 1, 2), nullptr);
}

TEST(NotesImport, ACommentsPartThePackageLacksFailsTheOpen) {
  // Even with an empty comment list the comments text is not empty, so the relationship is
  // written. Removing the part afterwards leaves that relationship pointing at nothing.
  Package package = notesImportPackage(notesImportComments(""), "");
  package.remove("xl/comments1.xml");
  // refusal() returns "(imported)" on success, so this asks only that the package is refused,
  // whatever the sentence says.
  EXPECT_NE(packagetest::refusal(package), "(imported)");
}

TEST(NotesImport, HyperlinksAreReadAndIrregularOnesMarkTheSheet) {
  // The target holds a raw blank, and the check further down expects it back unchanged, neither
  // encoded nor cut.
  const std::string external = "<Relationship Id=\"h\" Type=\"" + kNotesImportRel +
                               "hyperlink\" Target=\"https://example.org/a b\" TargetMode=\"External\"/>";
  // The same kind of relationship without TargetMode="External". A link that uses it is dropped
  // and the sheet marked.
  const std::string noMode = "<Relationship Id=\"m\" Type=\"" + kNotesImportRel + "hyperlink\" Target=\"https://x/\"/>";
  struct Case {
    const char* name;
    std::string markup;
    // The number of links expected in the model. Zero also covers a sheet whose list is absent.
    std::size_t links;
    bool marked;
  };
  // Overlapping links, here A1:A3 and A2, are both kept and only mark the sheet. A link that
  // cannot be resolved, or whose range is reversed, is dropped as well. With two lists the link of
  // the first is still read. A tooltip with neither target nor location counts as a regular link.
  const std::vector<Case> cases = {
      {"a target and a location",
       "<hyperlinks><hyperlink ref=\"B2\" r:id=\"h\" tooltip=\"Tip\" display=\"Shown\"/><hyperlink ref=\"C3:D4\" "
       "location=\"'My Sheet'!A1\"/></hyperlinks>",
       2, false},
      {"overlapping ranges", "<hyperlinks><hyperlink ref=\"A1:A3\" location=\"B2\"/><hyperlink ref=\"A2\" location=\"B3\"/></hyperlinks>",
       2, true},
      {"a relationship without its mode", "<hyperlinks><hyperlink ref=\"A1\" r:id=\"m\"/></hyperlinks>", 0, true},
      {"an unknown relationship", "<hyperlinks><hyperlink ref=\"A1\" r:id=\"zz\"/></hyperlinks>", 0, true},
      {"a reversed range", "<hyperlinks><hyperlink ref=\"B2:A1\" location=\"A1\"/></hyperlinks>", 0, true},
      {"two lists", "<hyperlinks><hyperlink ref=\"A1\" location=\"B1\"/></hyperlinks><hyperlinks/>", 1, true},
      {"a tooltip alone", "<hyperlinks><hyperlink ref=\"A1\" tooltip=\"Sort\" display=\"ID\"/></hyperlinks>", 1, false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Both relationships are present in every case, and two cases expect no mark, so a
    // relationship that no link uses does not mark the sheet.
    const Workbook book = packagetest::imported(notesImportPackage("", "", item.markup, external + noMode));
    const Sheet& sheet = book.sheets.front();
    EXPECT_EQ(sheet.hyperlinks ? sheet.hyperlinks->size() : 0u, item.links);
    EXPECT_EQ(sheet.unmodeledHyperlinks, item.marked ? std::optional<bool>(true) : std::nullopt);
  }
  const Workbook book = packagetest::imported(notesImportPackage("", "", cases[0].markup, external));
  const Sheet& sheet = book.sheets.front();
  const std::optional<HyperlinkFields> first = hyperlinkAtCell(sheet, 1, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->target, std::optional<std::string>("https://example.org/a b"));
  EXPECT_EQ(first->tooltip, std::optional<std::string>("Tip"));
  EXPECT_EQ(first->display, std::optional<std::string>("Shown"));
  EXPECT_FALSE(first->location);
  // 3, 3 is D4, the last cell of C3:D4, so the lookup has to cover the whole range and not just
  // its first cell. The range counts from 0 and includes both ends.
  const std::optional<HyperlinkFields> second = hyperlinkAtCell(sheet, 3, 3);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->range, (MergeRange{{2, 2}, {3, 3}}));
  EXPECT_EQ(second->location, std::optional<std::string>("'My Sheet'!A1"));
  EXPECT_FALSE(second->target);
  EXPECT_FALSE(hyperlinkAtCell(sheet, 0, 0));
}

// Each range gives its first and last cell as row and column, both included. Neighbours that only
// touch must not count as overlapping.
TEST(NotesImport, TheOverlapSweepFindsEveryKindOfSharedCell) {
  struct Case {
    std::vector<MergeRange> ranges;
    bool overlap;
  };
  // The ranges are not sorted, and the answer must not depend on that. In the sixth case the
  // second range starts higher up, at row 0, and runs to row 6, so it meets the first in rows 5
  // and 6 of column 7.
  const std::vector<Case> cases = {
      {{}, false},
      {{{{0, 0}, {0, 0}}, {{0, 1}, {0, 1}}}, false},
      {{{{0, 0}, {2, 0}}, {{1, 0}, {1, 0}}}, true},
      {{{{0, 0}, {1, 1}}, {{2, 2}, {2, 2}}, {{1, 1}, {3, 3}}}, true},  // shares B2 only
      {{{{0, 0}, {0, 9}}, {{1, 0}, {1, 9}}, {{0, 10}, {5, 10}}}, false},
      {{{{5, 5}, {9, 9}}, {{0, 7}, {6, 7}}}, true},   // reaches down into the first
      {{{{0, 3}, {9, 3}}, {{4, 0}, {4, 8}}}, true},   // a cross
      {{{{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}}, true},   // the same cell
      {{{{0, 0}, {3, 0}}, {{4, 0}, {4, 0}}, {{0, 1}, {9, 1}}}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(anyRangesOverlap(cases[i].ranges), cases[i].overlap) << i;
  // 100,000 links side by side, then one more over the last.
  std::vector<MergeRange> many;
  // The row is i % 50,000 and the column i / 50,000, giving two full columns of single cells with
  // none shared. Comparing every pair would take about five billion checks, so this size also
  // shows that the search scales.
  for (std::int64_t i = 0; i < 100'000; ++i) many.push_back(MergeRange{{i % 50'000, i / 50'000}, {i % 50'000, i / 50'000}});
  EXPECT_FALSE(anyRangesOverlap(many));
  // Covers the last row of both columns, so it shares a cell with two links already there.
  many.push_back(MergeRange{{49'999, 0}, {49'999, 1}});
  EXPECT_TRUE(anyRangesOverlap(many));
}

}  // namespace
}  // namespace tarnell
