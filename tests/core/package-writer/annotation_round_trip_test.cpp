// Notes and hyperlinks of real workbooks through the package: read into the model, kept byte for
// byte while unchanged, and after edits (a note and a link changed, a note added on a sheet
// without notes, a link removed) saved, read back equal, with every other part untouched.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "model/Annotations.h"
#include "notes/NoteEdits.h"
#include "structure/CellGeometry.h"
#include "structure/StructureEdits.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "heavy_test.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

Workbook annotationTripOpened(const std::filesystem::path& file) {
  ImportOutcome opened = importExcelWorkbook(file.string());
  EXPECT_TRUE(opened) << file << ": " << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// What a reader sees of a sheet's notes and links (identities and kept XML left out).
struct AnnotationTripView {
  std::vector<std::vector<std::string>> notes;
  std::vector<std::vector<std::string>> links;
  bool operator==(const AnnotationTripView&) const = default;
};

AnnotationTripView annotationTripView(const Sheet& sheet) {
  AnnotationTripView view;
  if (sheet.notes)
    for (const CellNote& note : *sheet.notes) view.notes.push_back({note.address, note.author, note.text});
  if (sheet.hyperlinks)
    for (const CellHyperlink& record : *sheet.hyperlinks) {
      const std::optional<HyperlinkFields> link = hyperlinkFields(record);
      if (!link) continue;
      view.links.push_back({cellKey(link->range.start) + ":" + cellKey(link->range.end), link->target.value_or("-"),
                            link->location.value_or("-"), link->tooltip.value_or("-"), link->display.value_or("-")});
    }
  std::sort(view.notes.begin(), view.notes.end());
  return view;
}

bool annotationTripIsAnnotationPart(const std::string& name) {
  return name.find("comments") != std::string::npos || name.ends_with(".vml") || name.ends_with(".rels");
}

struct AnnotationTripCase {
  const char* file;
  std::size_t notes;  // notes of the whole workbook
  std::size_t links;  // links of the whole workbook
};

const std::vector<AnnotationTripCase>& annotationTripCases() {
  static const std::vector<AnnotationTripCase> cases = {
      {"45544.xlsx", 3, 0}, {"57838.xlsx", 2, 0}, {"DataValidationEvaluations.xlsx", 1, 0},
      {"52716.xlsx", 0, 49}, {"51626.xlsx", 0, 5}, {"61605.xlsx", 0, 1},
  };
  return cases;
}

TEST(AnnotationRoundTrip, CorpusNotesAndLinksAreReadAndAnUnchangedSaveWritesNoAnnotationPart) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  for (const AnnotationTripCase& item : annotationTripCases()) {
    const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / item.file;
    const Workbook book = annotationTripOpened(file);
    std::size_t notes = 0;
    std::size_t links = 0;
    for (const Sheet& sheet : book.sheets) {
      EXPECT_NE(sheet.unmodeledNotes, std::optional<bool>(true)) << item.file << " " << sheet.name;
      EXPECT_NE(sheet.unmodeledHyperlinks, std::optional<bool>(true)) << item.file << " " << sheet.name;
      notes += sheet.notes ? sheet.notes->size() : 0;
      links += sheet.hyperlinks ? sheet.hyperlinks->size() : 0;
    }
    EXPECT_EQ(notes, item.notes) << item.file;
    EXPECT_EQ(links, item.links) << item.file;
    savetest::ScratchFolder folder;
    const std::filesystem::path destination = folder.path() / "same.xlsx";
    const Outcome<void> saved = saveWorkbook(book, destination);
    ASSERT_TRUE(saved.ok()) << item.file << ": " << saved.error().message;
    const savetest::Parts source = savetest::readPackage(file);
    const savetest::Parts written = savetest::readPackage(destination);
    for (const auto& [name, bytes] : source) {
      if (!annotationTripIsAnnotationPart(name)) continue;
      ASSERT_TRUE(written.count(name)) << item.file << " " << name;
      EXPECT_EQ(written.at(name), bytes) << item.file << " " << name;
    }
  }
}

// A kept element's text without the attributes the writer renumbers.
std::string annotationTripWithoutIDs(const std::optional<std::string>& xml) {
  static const std::regex ids(R"#( (id|shapeId|authorId)="[^"]*")#");
  return xml ? std::regex_replace(*xml, ids, "") : std::string("-");
}

// The edits of the round trips: the first note's text, a note added on the first sheet without
// notes (or beside the notes when every sheet has some), the first link's tooltip and target,
// another link of a sheet with several removed. `edited` gets the positions of the sheets.
Workbook annotationTripEdited(const Workbook& original, std::set<std::size_t>& edited) {
  Workbook book = original;
  const auto apply = [&](std::size_t index, Outcome<Workbook> next) {
    EXPECT_TRUE(next.ok()) << next.error().message;
    if (!next) return;
    book = std::move(next).value();
    edited.insert(index);
  };
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (!book.sheets[i].notes) continue;
    CellNote note = book.sheets[i].notes->front();
    const Address at = *parseAddress(note.address);
    note.text += " (edited)";
    apply(i, validateNoteEdit(book, book.sheets[i].id, at.row, at.col, note));
    break;
  }
  std::size_t bare = 0;
  while (bare < book.sheets.size() && (book.sheets[bare].notes || book.sheets[bare].readOnlyReason)) ++bare;
  if (bare == book.sheets.size()) bare = 0;
  CellNote added;
  added.id = "added";
  added.author = "Ada Tester";
  added.text = "First line\nsecond & <third>";
  apply(bare, validateNoteEdit(book, book.sheets[bare].id, 40, 7, added));
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    if (!book.sheets[i].hyperlinks) continue;
    const std::string id = book.sheets[i].id;  // the sheets are replaced by each edit
    const std::size_t count = book.sheets[i].hyperlinks->size();
    std::optional<HyperlinkFields> link = hyperlinkFields(book.sheets[i].hyperlinks->front());
    if (!link) continue;
    link->tooltip = "Edited tip";
    if (link->target) link->target = "https://example.org/edited?x=1&y=2";
    else if (!link->location) link->location = "A1";
    const Address at = link->range.start;
    apply(i, validateHyperlinkEdit(book, id, at.row, at.col, link));
    if (count >= 2) {
      const std::optional<HyperlinkFields> other = hyperlinkFields(book.sheets[i].hyperlinks->front());
      apply(i, validateHyperlinkEdit(book, id, other->range.start.row, other->range.start.col, std::nullopt));
      EXPECT_EQ(book.sheets[i].hyperlinks->size(), count - 1);
    }
    break;
  }
  return book;
}

// Every workbook edited, saved and read back.
TEST(AnnotationRoundTrip, EditedNotesAndLinksAreSavedAndReadBackWithOtherPartsUntouched) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  for (const AnnotationTripCase& item : annotationTripCases()) {
    SCOPED_TRACE(item.file);
    const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / item.file;
    const Workbook original = annotationTripOpened(file);
    std::set<std::size_t> edited;
    const Workbook book = annotationTripEdited(original, edited);
    savetest::ScratchFolder folder;
    const std::filesystem::path destination = folder.path() / "edited.xlsx";
    const Outcome<void> saved = saveWorkbook(book, destination);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const Workbook reopened = annotationTripOpened(destination);
    ASSERT_EQ(reopened.sheets.size(), book.sheets.size());
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      EXPECT_EQ(annotationTripView(reopened.sheets[i]), annotationTripView(book.sheets[i])) << book.sheets[i].name;
      EXPECT_NE(reopened.sheets[i].unmodeledNotes, std::optional<bool>(true));
      EXPECT_NE(reopened.sheets[i].unmodeledHyperlinks, std::optional<bool>(true));
      // Notes left alone keep their rich text and their shape.
      if (!original.sheets[i].notes) continue;
      for (const CellNote& before : *original.sheets[i].notes) {
        if (before.address == original.sheets[i].notes->front().address) continue;
        const CellNote* after = noteAtCell(reopened.sheets[i], parseAddress(before.address)->row,
                                           parseAddress(before.address)->col);
        ASSERT_NE(after, nullptr) << before.address;
        EXPECT_EQ(annotationTripWithoutIDs(after->sourceXML), annotationTripWithoutIDs(before.sourceXML));
        EXPECT_EQ(annotationTripWithoutIDs(after->shapeXML), annotationTripWithoutIDs(before.shapeXML));
      }
    }
    // Only the edited sheets, their relationships, note parts and the package's lists change.
    std::set<std::string> mayChange = {"[Content_Types].xml", "xl/calcChain.xml"};
    for (std::size_t i : edited) {
      const std::string& path = original.source->paths.at(original.sheets[i].id);
      mayChange.insert(path);
      const std::size_t slash = path.rfind('/');
      mayChange.insert(path.substr(0, slash) + "/_rels" + path.substr(slash) + ".rels");
      const AnnotationPaths paths = annotationPaths(original.sheets[i].annotationSource);
      if (paths.commentsPath) mayChange.insert(*paths.commentsPath);
      if (paths.vmlPath) mayChange.insert(*paths.vmlPath);
    }
    const savetest::Parts source = savetest::readPackage(file);
    const savetest::Parts written = savetest::readPackage(destination);
    for (const auto& [name, bytes] : source) {
      if (mayChange.contains(name)) continue;
      ASSERT_TRUE(written.count(name)) << name;
      EXPECT_EQ(written.at(name), bytes) << name;
    }
  }
}

// Rows inserted above notes and links, and a block of cells moved with its note and link: the
// saved file holds them at their new places.
TEST(AnnotationRoundTrip, InsertedRowsAndMovedCellsCarryNotesAndLinksThroughSave) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  struct Case {
    const char* file;
    bool move;  // a cell move, else two rows inserted at the top
  };
  for (const Case& item : std::vector<Case>{{"51626.xlsx", false}, {"52716.xlsx", false}, {"57838.xlsx", false},
                                            {"57838.xlsx", true}, {"52716.xlsx", true}}) {
    SCOPED_TRACE(std::string(item.file) + (item.move ? " move" : " insert"));
    const std::filesystem::path file = std::filesystem::path(TARNELL_CORPUS_DIR) / item.file;
    const Workbook original = annotationTripOpened(file);
    std::size_t index = 0;
    while (index < original.sheets.size() && !original.sheets[index].notes && !original.sheets[index].hyperlinks) ++index;
    ASSERT_LT(index, original.sheets.size());
    const Sheet& sheet = original.sheets[index];
    Outcome<Workbook> edited = Workbook{};
    if (item.move) {
      const Address from = sheet.notes ? *parseAddress(sheet.notes->front().address)
                                       : hyperlinkFields(sheet.hyperlinks->front())->range.start;
      CellGeometryEdit move;
      move.kind = CellGeometryKind::moveCells;
      move.sheetID = sheet.id;
      move.range = MergeRange{from, from};
      move.target = Address{from.row + 60, from.col + 3};
      edited = applyCellGeometryEdit(move, original);
    } else {
      edited = applyRowColumnEdit(original, sheet.id, true, 0, 2, false);
    }
    ASSERT_TRUE(edited.ok()) << edited.error().message;
    ASSERT_NE(annotationTripView(edited->sheets[index]), annotationTripView(sheet));

    savetest::ScratchFolder folder;
    const std::filesystem::path destination = folder.path() / "moved.xlsx";
    const Outcome<void> saved = saveWorkbook(*edited, destination);
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    const Workbook reopened = annotationTripOpened(destination);
    ASSERT_EQ(reopened.sheets.size(), edited->sheets.size());
    for (std::size_t i = 0; i < reopened.sheets.size(); ++i)
      EXPECT_EQ(annotationTripView(reopened.sheets[i]), annotationTripView(edited->sheets[i])) << reopened.sheets[i].name;
    // A moved note's shape moved with it.
    if (edited->sheets[index].notes)
      for (const CellNote& note : *reopened.sheets[index].notes) {
        const Address at = *parseAddress(note.address);
        ASSERT_TRUE(note.shapeXML);
        EXPECT_NE(note.shapeXML->find("<x:Row>" + std::to_string(at.row) + "</x:Row>"), std::string::npos) << *note.shapeXML;
      }
  }
}

bool annotationTripLibreOfficeInstalled() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// Another program reads the saved notes and links: LibreOffice converts each edited file to a
// package of its own, which reads back with the same notes (authors, texts) and links
// (ranges, targets, locations); the authors are compared in the package LibreOffice reads.
TARNELL_HEAVY_TEST(AnnotationRoundTrip, LibreOfficeKeepsTheSavedNotesAndLinks) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  if (!annotationTripLibreOfficeInstalled()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Every case saved first, then converted in one LibreOffice start.
  savetest::ScratchFolder folder;
  std::vector<Workbook> books;
  std::vector<std::filesystem::path> saved;
  for (const AnnotationTripCase& item : annotationTripCases()) {
    SCOPED_TRACE(item.file);
    const Workbook original = annotationTripOpened(std::filesystem::path(TARNELL_CORPUS_DIR) / item.file);
    std::set<std::size_t> edited;
    books.push_back(annotationTripEdited(original, edited));
    saved.push_back(folder.path() / ("saved" + std::to_string(saved.size()) + ".xlsx"));
    ASSERT_TRUE(saveWorkbook(books.back(), saved.back()).ok());
  }
  const std::vector<std::filesystem::path> out =
      savetest::libreOfficeConvertAll(saved, "xlsx", "xlsx", folder.path() / "office");
  for (std::size_t c = 0; c < books.size(); ++c) {
    SCOPED_TRACE(annotationTripCases()[c].file);
    const Workbook& book = books[c];
    const Workbook converted = annotationTripOpened(out[c]);
    ASSERT_EQ(converted.sheets.size(), book.sheets.size());
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      AnnotationTripView expected = annotationTripView(book.sheets[i]);
      AnnotationTripView read = annotationTripView(converted.sheets[i]);
      // LibreOffice writes a link's text as its display and keeps no link tooltips, and it
      // reads no note authors from any package (its own converted originals lose them too).
      // A link with neither target nor location (a tooltip over a header) leads nowhere for it.
      for (auto* links : {&expected.links, &read.links}) {
        for (std::vector<std::string>& link : *links) link.resize(3);
        std::erase_if(*links, [](const std::vector<std::string>& link) { return link[1] == "-" && link[2] == "-"; });
        std::sort(links->begin(), links->end());
      }
      for (auto* notes : {&expected.notes, &read.notes})
        for (std::vector<std::string>& note : *notes) note.erase(note.begin() + 1);
      EXPECT_EQ(read.notes, expected.notes) << book.sheets[i].name;
      EXPECT_EQ(read.links, expected.links) << book.sheets[i].name;
    }
  }
}

}  // namespace
}  // namespace tarnell
