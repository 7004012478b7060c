// The package parts the notes and hyperlinks writer touches: new part names chosen against the
// package's list, relationships shared and dropped, the last note's removal leaving the header
// and footer drawing alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "model/Annotations.h"
#include "notes/NoteEdits.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/AnnotationWriter.h"
#include "package-writer/SavePipeline.h"
#include "package/NativeArchive.h"
#include "save_fixture.h"
#include "structure/StructureEdits.h"

namespace tarnell {
namespace {

// Callers append a bare type name such as comments, vmlDrawing or hyperlink, so the trailing slash
// has to stay.
constexpr const char* kAnnotationWriterRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Two sheets; the first has a note at B2 shown by xl/drawings/vmlDrawing1.vml and a header
// picture drawn by xl/drawings/vmlDrawingHF1.vml; the package also holds xl/Comments2.xml.
savetest::Parts annotationWriterParts() {
  // The added parts hang together by Id: sheet1.xml names rV and rH, and its relationships part
  // maps those to the two drawings. The Ids have to agree in both places, and the tests below
  // search for them literally.
  savetest::Parts parts = savetest::twoSheetParts();
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  const std::string markup = R"(<legacyDrawing r:id="rV"/><legacyDrawingHF r:id="rH"/>)";
  // Inserting before the last closing tag puts both elements at the end of the sheet,
  // legacyDrawing ahead of legacyDrawingHF as the schema orders them.
  sheet.insert(sheet.rfind("</worksheet>"), markup);
  // The r: prefix used by the inserted elements must be bound on the root, but declaring it twice
  // would make the XML malformed. The 11 is the length of "<worksheet ", so the declaration lands
  // in front of the first attribute, and its own trailing space separates the two.
  if (sheet.find("xmlns:r=") == std::string::npos)
    sheet.replace(sheet.find("<worksheet ") + 11, 0,
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" ");
  // Both drawings carry the same vmlDrawing type, so only the Id tells the notes' drawing from the
  // header's. Targets are relative to xl/worksheets: ../comments1.xml means xl/comments1.xml.
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      std::string(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
      R"(<Relationship Id="rC" Type=")" + kAnnotationWriterRel + R"(comments" Target="../comments1.xml"/>)" +
      R"(<Relationship Id="rV" Type=")" + kAnnotationWriterRel + R"(vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)" +
      R"(<Relationship Id="rH" Type=")" + kAnnotationWriterRel + R"(vmlDrawing" Target="../drawings/vmlDrawingHF1.vml"/>)" +
      "</Relationships>";
  // The bold run matters: it is formatting that can be looked for after a save to tell whether the
  // note's runs were kept or rewritten.
  parts["xl/comments1.xml"] =
      R"(<comments xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><authors><author>Ann</author></authors>)"
      R"(<commentList><comment ref="B2" authorId="0"><text><r><rPr><b/></rPr><t>Rich</t></r></text></comment></commentList></comments>)";
  // Row and Column count from zero, so 1 and 1 are the cell B2 that the comment's ref names.
  parts["xl/drawings/vmlDrawing1.vml"] =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" xmlns:x="urn:schemas-microsoft-com:office:excel">)"
      R"(<v:shapetype id="_x0000_t202" coordsize="21600,21600"/><v:shape id="_x0000_s1025" type="#_x0000_t202">)"
      R"(<x:ClientData ObjectType="Note"><x:Anchor>2, 15, 1, 10, 4, 15, 5, 4</x:Anchor><x:Row>1</x:Row><x:Column>1</x:Column></x:ClientData></v:shape></xml>)";
  parts["xl/drawings/vmlDrawingHF1.vml"] = R"(<xml xmlns:v="urn:schemas-microsoft-com:vml"><v:shape id="LH"/></xml>)";
  // No relationship added here points at this part. It is there to occupy a name: the capital C
  // makes it collide with xl/comments2.xml only when case is ignored.
  parts["xl/Comments2.xml"] = "<comments/>";
  return parts;
}

// Packs the parts and imports them as a real file would be. A failed import is recorded without
// ending the test and yields an empty Workbook, so a caller should check the sheets before
// indexing them.
Workbook annotationWriterBook(const savetest::Parts& parts) {
  const std::vector<std::uint8_t> bytes = savetest::pack(parts);
  ImportOutcome opened = importExcelWorkbook(std::make_shared<const ByteBuffer>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// Saves under a fixed name and reads the package back as parts. Each save in these tests has a
// scratch folder of its own, so no result can come from an earlier save.
savetest::Parts annotationWriterSaved(const Workbook& book, const savetest::ScratchFolder& folder) {
  const std::filesystem::path destination = folder.path() / "saved.xlsx";
  const Outcome<void> saved = saveWorkbook(book, destination);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message);
  return savetest::readPackage(destination);
}

// A plain substring search, so the expected pieces depend on the exact attribute order and spacing
// the writer produces.
bool annotationWriterHas(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(AnnotationWriter, ANewNotesPartIsNamedAgainstThePackageListWithoutRegardToCase) {
  // Numbers 1 and 2 are both taken once case is ignored, which leaves 3. The result keeps the case
  // of the stem passed in, not that of the names in the list.
  EXPECT_EQ(nextFreePartPath("xl/comments", ".xml", {"xl/Comments1.xml", "xl/COMMENTS2.XML"}), "xl/comments3.xml");
  // A taken number counts only for its own stem: comments1.xml does not stop the first drawing
  // from getting number 1.
  EXPECT_EQ(nextFreePartPath("xl/drawings/vmlDrawing", ".vml", {"xl/comments1.xml"}), "xl/drawings/vmlDrawing1.vml");

  const savetest::Parts parts = annotationWriterParts();
  const Workbook book = annotationWriterBook(parts);
  ASSERT_EQ(book.sheets.size(), 2u);
  ASSERT_TRUE(book.sheets[0].notes);
  // The existing note has to arrive in the model, not as unmodeled content, before adding one
  // elsewhere says anything about the first sheet.
  ASSERT_FALSE(book.sheets[0].unmodeledNotes);
  CellNote note;
  note.id = "n";
  note.author = "Bo";
  note.text = "Fresh";
  // Row and column count from zero, so 4 and 2 are cell C5. The edit returns a new workbook and
  // leaves book as it was.
  const Outcome<Workbook> edited = validateNoteEdit(book, book.sheets[1].id, 4, 2, note);
  ASSERT_TRUE(edited.ok());
  savetest::ScratchFolder folder;
  const savetest::Parts written = annotationWriterSaved(*edited, folder);
  // xl/comments2.xml would be the same part as xl/Comments2.xml.
  ASSERT_TRUE(written.count("xl/comments3.xml"));
  EXPECT_FALSE(written.count("xl/comments2.xml"));
  // Each stem is numbered separately: vmlDrawing1.vml is taken, so the drawing gets 2 while the
  // notes part got 3.
  ASSERT_TRUE(written.count("xl/drawings/vmlDrawing2.vml"));
  const std::string& relationships = written.at("xl/worksheets/_rels/sheet2.xml.rels");
  // New targets are written from the package root with a leading slash, unlike the relative ones
  // in the fixture.
  EXPECT_TRUE(annotationWriterHas(relationships, R"(Target="/xl/comments3.xml")"));
  EXPECT_TRUE(annotationWriterHas(relationships, R"(Target="/xl/drawings/vmlDrawing2.vml")"));
  // Only the start of the element is checked, because the Id the writer picks is not part of what
  // is promised here.
  EXPECT_TRUE(annotationWriterHas(written.at("xl/worksheets/sheet2.xml"), "<legacyDrawing r:id="));
  EXPECT_TRUE(annotationWriterHas(written.at("[Content_Types].xml"), "/xl/comments3.xml"));
  // The drawing repeats the cell in zero-based numbers, and it must name the same cell as the
  // notes part or the note's box would belong elsewhere.
  EXPECT_TRUE(annotationWriterHas(written.at("xl/drawings/vmlDrawing2.vml"), "<x:Row>4</x:Row><x:Column>2</x:Column>"));
  // The first sheet's parts are untouched.
  for (const char* name : {"xl/comments1.xml", "xl/drawings/vmlDrawing1.vml", "xl/worksheets/_rels/sheet1.xml.rels"})
    EXPECT_EQ(written.at(name), parts.at(name)) << name;
  // Reading the result back shows that the new parts are found through their relationships, not
  // just present in the package.
  const Workbook reopened = annotationWriterBook(written);
  ASSERT_TRUE(reopened.sheets[1].notes);
  EXPECT_EQ(reopened.sheets[1].notes->front().address, "C5");
  EXPECT_EQ(reopened.sheets[1].notes->front().author, "Bo");
  EXPECT_EQ(reopened.sheets[1].notes->front().text, "Fresh");
  EXPECT_FALSE(reopened.sheets[1].unmodeledNotes);
}

TEST(AnnotationWriter, RemovingTheLastNoteKeepsTheHeaderPictureDrawing) {
  const savetest::Parts parts = annotationWriterParts();
  const Workbook book = annotationWriterBook(parts);
  // Passing no note removes the one at the cell. Row 1, column 1 is B2, the sheet's only note, so
  // the notes part and its drawing lose their last use.
  const Outcome<Workbook> edited = validateNoteEdit(book, book.sheets[0].id, 1, 1, std::nullopt);
  ASSERT_TRUE(edited.ok());
  savetest::ScratchFolder folder;
  const savetest::Parts written = annotationWriterSaved(*edited, folder);
  const std::string& relationships = written.at("xl/worksheets/_rels/sheet1.xml.rels");
  // The relationships for the notes and their drawing go, while rH stays. As rV and rH share one
  // type, removing by type alone would take the header picture with it.
  EXPECT_FALSE(annotationWriterHas(relationships, "Id=\"rC\""));
  EXPECT_FALSE(annotationWriterHas(relationships, "Id=\"rV\""));
  EXPECT_TRUE(annotationWriterHas(relationships, "Id=\"rH\""));
  const std::string& sheet = written.at("xl/worksheets/sheet1.xml");
  // The trailing space keeps this search from matching legacyDrawingHF, which must still be there.
  EXPECT_FALSE(annotationWriterHas(sheet, "<legacyDrawing "));
  EXPECT_TRUE(annotationWriterHas(sheet, "<legacyDrawingHF r:id=\"rH\"/>"));
  // The parts stay, unreferenced.
  EXPECT_TRUE(written.count("xl/comments1.xml"));
  // This drawing is still reached through rH, so losing it would leave the header with a broken
  // relationship.
  EXPECT_TRUE(written.count("xl/drawings/vmlDrawingHF1.vml"));
  const Workbook reopened = annotationWriterBook(written);
  EXPECT_FALSE(reopened.sheets[0].notes);
  EXPECT_FALSE(reopened.sheets[0].unmodeledNotes);
}

TEST(AnnotationWriter, AnEditedNoteLosesItsRunsAndAnUnchangedOneKeepsThem) {
  const savetest::Parts parts = annotationWriterParts();
  const Workbook book = annotationWriterBook(parts);
  // A copy, changed in two steps below. Each edit is applied to the original book, so the second
  // one does not build on the first.
  CellNote note = book.sheets[0].notes->front();
  note.author = "Cy";  // a new author, the text unchanged
  Outcome<Workbook> edited = validateNoteEdit(book, book.sheets[0].id, 1, 1, note);
  ASSERT_TRUE(edited.ok());
  savetest::ScratchFolder folder;
  savetest::Parts written = annotationWriterSaved(*edited, folder);
  // The new author is appended, so Ann keeps index 0 even though no note uses it now, and Cy gets
  // index 1, which the note's authorId must show.
  EXPECT_TRUE(annotationWriterHas(written.at("xl/comments1.xml"), "<authors><author>Ann</author><author>Cy</author></authors>"));
  // The runs survive because the text is the same; a change of author alone must not cost the note
  // its formatting.
  EXPECT_TRUE(annotationWriterHas(written.at("xl/comments1.xml"), R"(authorId="1"><text><r><rPr><b/></rPr><t>Rich</t>)"));
  note.text = "Plain & new";
  edited = validateNoteEdit(book, book.sheets[0].id, 1, 1, note);
  ASSERT_TRUE(edited.ok());
  savetest::ScratchFolder other;
  written = annotationWriterSaved(*edited, other);
  // Changed text no longer fits the old runs, so it is written as one plain t element with the
  // ampersand escaped and spaces preserved.
  EXPECT_TRUE(annotationWriterHas(written.at("xl/comments1.xml"), R"(<text><t xml:space="preserve">Plain &amp; new</t></text>)"));
  EXPECT_FALSE(annotationWriterHas(written.at("xl/comments1.xml"), "<b/>"));
}

TEST(AnnotationWriter, LinksShareRelationshipsAndDropTheOnesNoLinkUses) {
  const savetest::Parts parts = annotationWriterParts();
  const Workbook book = annotationWriterBook(parts);
  const std::string sheetID = book.sheets[1].id;
  Workbook next = book;
  // Each call edits the result of the one before, so the links pile up in next. A failed ASSERT
  // leaves only this lambda, with next unchanged, and the test carries on.
  const auto add = [&](const MergeRange& range, std::optional<std::string> target, std::optional<std::string> location) {
    HyperlinkFields link;
    link.id = cellKey(range.start);
    link.range = range;
    link.target = std::move(target);
    link.location = std::move(location);
    Outcome<Workbook> edited = validateHyperlinkEdit(next, sheetID, range.start.row, range.start.col, link);
    ASSERT_TRUE(edited.ok()) << edited.error().message;
    next = std::move(edited).value();
  };
  // Four cases: B2 with an address, B3:C4 with the same address plus a location, A6 with a
  // location only, and A7 with an address of its own that is removed later.
  add(MergeRange{{1, 1}, {1, 1}}, "https://example.org/", std::nullopt);
  add(MergeRange{{2, 1}, {3, 2}}, "https://example.org/", "part2");
  add(MergeRange{{5, 0}, {5, 0}}, std::nullopt, "Sheet1!A1");
  add(MergeRange{{6, 0}, {6, 0}}, "https://old.example/", std::nullopt);
  savetest::ScratchFolder folder;
  const savetest::Parts first = annotationWriterSaved(next, folder);
  const std::string& sheet = first.at("xl/worksheets/sheet2.xml");
  // A single cell is still written as a range. This link and the next both use rId1, since the
  // location sits on the hyperlink element and the relationship holds just the address.
  EXPECT_TRUE(annotationWriterHas(sheet, R"(<hyperlink ref="B2:B2" r:id="rId1"/>)")) << sheet;
  EXPECT_TRUE(annotationWriterHas(sheet, R"(<hyperlink ref="B3:C4" location="part2" r:id="rId1"/>)")) << sheet;
  // A link inside the workbook has no address, so it gets no r:id and needs no relationship.
  EXPECT_TRUE(annotationWriterHas(sheet, R"(<hyperlink ref="A6:A6" location="Sheet1!A1"/>)")) << sheet;
  const std::string& relationships = first.at("xl/worksheets/_rels/sheet2.xml.rels");
  // The first and last occurrence must coincide; a second relationship for the shared address
  // would fail here.
  EXPECT_EQ(relationships.find("https://example.org/"), relationships.rfind("https://example.org/"));

  // Saved, reopened, the last link removed: its relationship goes, the others stay.
  const Workbook reopened = annotationWriterBook(first);
  // Row 6, column 0 is A7. The sheet's id is taken from the reopened workbook, the one being
  // edited.
  const Outcome<Workbook> removed = validateHyperlinkEdit(reopened, reopened.sheets[1].id, 6, 0, std::nullopt);
  ASSERT_TRUE(removed.ok());
  savetest::ScratchFolder again;
  const savetest::Parts second = annotationWriterSaved(*removed, again);
  EXPECT_FALSE(annotationWriterHas(second.at("xl/worksheets/_rels/sheet2.xml.rels"), "old.example"));
  EXPECT_TRUE(annotationWriterHas(second.at("xl/worksheets/_rels/sheet2.xml.rels"), "https://example.org/"));
  // No link left: the hyperlinks element goes.
  Workbook none = *removed;
  // Clears the whole collection directly instead of removing links one by one, so the writer meets
  // a sheet with no hyperlinks at all.
  none.sheets[1].hyperlinks.reset();
  savetest::ScratchFolder last;
  const savetest::Parts third = annotationWriterSaved(none, last);
  EXPECT_FALSE(annotationWriterHas(third.at("xl/worksheets/sheet2.xml"), "hyperlink"));
  // The shared address goes only now, when the last links using it are gone. The relationships
  // part itself is still expected in the package.
  EXPECT_FALSE(annotationWriterHas(third.at("xl/worksheets/_rels/sheet2.xml.rels"), "example.org"));
}

TEST(AnnotationWriter, RelationshipFindersMatchExactly) {
  // Entries a and b are near misses placed before c: one has the wrong case in TargetMode, the
  // other has none. A looser match would return one of them first. Entries d and e give a drawing
  // by relative and by rooted target.
  const XmlDocument document = savetest::parse(
      std::string(R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
      R"(<Relationship Id="a" Type=")" + kAnnotationWriterRel + R"(hyperlink" Target="https://x/" TargetMode="external"/>)" +
      R"(<Relationship Id="b" Type=")" + kAnnotationWriterRel + R"(hyperlink" Target="https://x/"/>)" +
      R"(<Relationship Id="c" Type=")" + kAnnotationWriterRel + R"(hyperlink" Target="https://x/" TargetMode="External"/>)" +
      R"(<Relationship Id="d" Type=")" + kAnnotationWriterRel + R"(vmlDrawing" Target="../drawings/vmlDrawing1.vml"/>)" +
      R"(<Relationship Id="e" Type=")" + kAnnotationWriterRel + R"(vmlDrawing" Target="/xl/drawings/vmlDrawing2.vml"/>)" +
      "</Relationships>");
  std::vector<pugi::xml_node> elements;
  // Nodes are handles into the document and do not own it, so document must outlive this list.
  for (pugi::xml_node child = document.root().first_child(); child; child = child.next_sibling()) elements.push_back(child);
  EXPECT_EQ(std::string(findHyperlinkRelationship(elements, "https://x/").attribute("Id").value()), "c");
  // Addresses are compared with case, so the capital X finds nothing and an empty node comes back.
  EXPECT_FALSE(findHyperlinkRelationship(elements, "https://X/"));
  // The sheet's path is the base for relative targets: ../drawings/vmlDrawing1.vml seen from
  // xl/worksheets is xl/drawings/vmlDrawing1.vml. A rooted target ignores it.
  const char* sheet = "xl/worksheets/sheet1.xml";
  EXPECT_EQ(std::string(findVMLDrawingRelationship(elements, sheet, "xl/drawings/vmlDrawing1.vml").attribute("Id").value()), "d");
  EXPECT_EQ(std::string(findVMLDrawingRelationship(elements, sheet, "xl/drawings/vmlDrawing2.vml").attribute("Id").value()), "e");
  EXPECT_FALSE(findVMLDrawingRelationship(elements, sheet, "xl/drawings/vmlDrawing3.vml"));
}

// A new workbook's notes and links, and those of a duplicated sheet, get parts of their own.
TEST(AnnotationWriter, NewWorkbooksAndDuplicatedSheetsWriteTheirOwnParts) {
  Workbook fresh = newWorkbook();
  CellNote note;
  note.id = "n";
  note.author = "Ann";
  note.text = "New";
  fresh = *validateNoteEdit(fresh, fresh.sheets[0].id, 2, 2, note);
  HyperlinkFields link;
  link.id = "l";
  // The range is A1:B1. The check after reopening asks at column 1, not at the start, so it also
  // shows that the whole range came back.
  link.range = MergeRange{{0, 0}, {0, 1}};
  link.target = "https://example.org/";
  fresh = *validateHyperlinkEdit(fresh, fresh.sheets[0].id, 0, 0, link);
  savetest::ScratchFolder folder;
  const savetest::Parts written = annotationWriterSaved(fresh, folder);
  const Workbook reopened = annotationWriterBook(written);
  ASSERT_TRUE(reopened.sheets[0].notes);
  EXPECT_EQ(reopened.sheets[0].notes->front().address, "C3");
  EXPECT_EQ(reopened.sheets[0].notes->front().text, "New");
  ASSERT_TRUE(hyperlinkAtCell(reopened.sheets[0], 0, 1));
  EXPECT_EQ(hyperlinkAtCell(reopened.sheets[0], 0, 1)->target, std::optional<std::string>("https://example.org/"));

  // Without the header picture and the workbook extensions, which keep a sheet from being copied.
  savetest::Parts parts = annotationWriterParts();
  std::string& workbook = parts["xl/workbook.xml"];
  // The 9 is the length of "</extLst>", so the count runs from the opening tag through the end of
  // the closing one.
  workbook.erase(workbook.find("<extLst>"), workbook.find("</extLst>") + 9 - workbook.find("<extLst>"));
  std::string& first = parts["xl/worksheets/sheet1.xml"];
  // The length comes from the same markup the fixture inserted; if that text changes, this one has
  // to change with it.
  first.erase(first.find("<legacyDrawingHF"), std::string(R"(<legacyDrawingHF r:id="rH"/>)").size());
  const Workbook book = annotationWriterBook(parts);
  const Outcome<Workbook> copied = duplicateSheetInWorkbook(book, book.sheets[0].id);
  ASSERT_TRUE(copied.ok()) << copied.error().message;
  savetest::ScratchFolder other;
  const savetest::Parts saved = annotationWriterSaved(*copied, other);
  const Workbook again = annotationWriterBook(saved);
  ASSERT_EQ(again.sheets.size(), 3u);
  // The copy is expected right after its source, which moves the old second sheet to index 2. That
  // sheet has no note, so only 0 and 1 are checked.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}}) {
    ASSERT_TRUE(again.sheets[i].notes) << i;
    EXPECT_EQ(again.sheets[i].notes->front().text, "Rich") << i;
    EXPECT_FALSE(again.sheets[i].unmodeledNotes) << i;
  }
  // If both sheets pointed at one notes part, editing the notes of one would change the other's.
  EXPECT_NE(annotationPaths(again.sheets[0].annotationSource).commentsPath,
            annotationPaths(again.sheets[1].annotationSource).commentsPath);
}

}  // namespace
}  // namespace tarnell
