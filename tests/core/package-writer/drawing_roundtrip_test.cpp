// Pictures and charts of real workbooks through a save: read with their anchors, kept byte for
// byte when untouched, moved and deleted with only their own anchor, relationship and media
// changing, inserted beside a chart.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "charts/DrawingModel.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlElements.h"
#include "save_fixture.h"
#include "heavy_test.h"

namespace tarnell {
namespace {

// Only joins the name to the corpus directory and doesn't look at the disk. Each test here starts
// with TARNELL_SKIP_WITHOUT_CORPUS before it asks for a path.
std::filesystem::path drawingCorpusFile(const char* name) { return std::filesystem::path(TARNELL_CORPUS_DIR) / name; }

// A failed import is recorded with EXPECT, which doesn't stop the test, and an empty workbook is
// returned. Tests that need a particular sheet therefore assert that they found it before using
// it.
Workbook drawingCorpusBook(const char* name) {
  ImportOutcome opened = importExcelWorkbook(drawingCorpusFile(name).string());
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
  return opened ? std::move(opened).value() : Workbook{};
}

// Decodes the sheet's picture records into separate values, and gives an empty list when the sheet
// has none. Changing a returned image leaves the sheet as it was: an edit has to go through
// charts::setDrawingAnchor or charts::removeDrawing by id, or be put back as a record.
std::vector<charts::WorkbookImage> drawingCorpusImages(const Sheet& sheet) {
  std::vector<charts::WorkbookImage> images;
  if (sheet.images)
    for (const PreservedRecord& record : *sheet.images) images.push_back(*charts::imageFromRecord(record));
  return images;
}

// The first sheet with a picture that can be moved, and that picture.
std::pair<Sheet*, charts::WorkbookImage> firstMovablePicture(Workbook& book) {
  // The sheets are walked by reference because the returned pointer points into book.sheets. It
  // stays usable only while that workbook lives and its sheet list isn't reallocated. The image
  // beside it is a copy.
  for (Sheet& sheet : book.sheets)
    for (const charts::WorkbookImage& image : drawingCorpusImages(sheet))
      if (!image.unsupported) return {&sheet, image};
  // A null sheet means that no picture can be moved. The image is then only a default value, so
  // callers assert on the pointer first.
  return {nullptr, {}};
}

TEST(DrawingRoundTrip, ConditionalFormattingSamplesReadsItsPictures) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  Workbook book = drawingCorpusBook("ConditionalFormattingSamples.xlsx");
  std::size_t pictures = 0;
  // A set, so a part shown by several pictures counts once: twenty insertions leave sixteen names.
  std::set<std::string> media;
  for (const Sheet& sheet : book.sheets)
    for (const charts::WorkbookImage& image : drawingCorpusImages(sheet)) {
      ++pictures;
      EXPECT_EQ(image.fileExtension, "png");
      // Their empty source rectangles crop nothing: every picture can be moved.
      EXPECT_FALSE(image.unsupported) << *image.unsupported;
      EXPECT_FALSE(image.name.empty());
      EXPECT_GT(image.anchor.width, 0);
      // A PNG file opens with an eight-byte signature whose second byte is 'P'. More than eight
      // bytes means that something follows the signature.
      EXPECT_GT(image.data.size(), 8u);
      EXPECT_EQ(image.data[1], 'P');
      // Fatal, unlike the checks above it, because the next lines dereference the origin.
      ASSERT_TRUE(image.origin);
      EXPECT_TRUE(image.origin->partPath && image.origin->partPath->rfind("xl/media/image", 0) == 0);
      media.insert(*image.origin->partPath);
    }
  // Twenty pictures show the sixteen PNG parts (some drawings share one).
  EXPECT_EQ(pictures, 20u);
  EXPECT_EQ(media.size(), 16u);
}

TEST(DrawingRoundTrip, UnmodelledDrawingsAreCountedAndKept) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  Workbook box = drawingCorpusBook("WithTextBox.xlsx");
  std::int64_t unmodelled = 0;
  for (const Sheet& sheet : box.sheets) {
    // A sheet without a count adds zero, so the sum covers the whole workbook wherever the text
    // box lies. The text box must show up in this count and not as a picture.
    unmodelled += sheet.drawingUnmodeledCount.value_or(0);
    EXPECT_FALSE(sheet.images && !sheet.images->empty());
  }
  EXPECT_EQ(unmodelled, 1);
  for (const char* name : {"58325_db.xlsx", "51470.xlsx"}) {
    Workbook book = drawingCorpusBook(name);
    for (const Sheet& sheet : book.sheets) {
      EXPECT_FALSE(sheet.images && !sheet.images->empty()) << name;
      EXPECT_FALSE(sheet.charts && !sheet.charts->empty()) << name;
    }
    savetest::ScratchFolder folder;
    const std::filesystem::path destination = folder.path() / "kept.xlsx";
    ASSERT_TRUE(saveWorkbook(book, destination).ok()) << name;
    const savetest::Parts before = savetest::readPackage(drawingCorpusFile(name));
    const savetest::Parts after = savetest::readPackage(destination);
    // The test looks at the whole path, so everything under a "drawings" folder is compared, its
    // relationship parts included. The presence check is fatal because at() throws for a name that
    // the saved package lacks.
    for (const auto& [part, bytes] : before)
      if (part.find("drawing") != std::string::npos || part.find("media") != std::string::npos) {
        ASSERT_TRUE(after.count(part)) << name << " " << part;
        EXPECT_EQ(after.at(part), bytes) << name << " " << part;
      }
  }
}

TEST(DrawingRoundTrip, UnchangedMovedAndDeletedPictures) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path source = drawingCorpusFile("ConditionalFormattingSamples.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  savetest::ScratchFolder folder;

  // Untouched: every part keeps its bytes.
  Workbook book = drawingCorpusBook("ConditionalFormattingSamples.xlsx");
  ASSERT_TRUE(saveWorkbook(book, folder.path() / "same.xlsx").ok());
  // Compares the two packages as a whole: a part added, lost or renamed by the save fails here
  // just as a changed byte does.
  EXPECT_EQ(savetest::readPackage(folder.path() / "same.xlsx"), original);

  // Moved: only its anchor changes, in its drawing part.
  auto [sheet, moved] = firstMovablePicture(book);
  // sheet points into book, so the edit below reaches the workbook that is saved. moved is a copy
  // and keeps the anchor and origin as they were read, for the comparisons after the save.
  ASSERT_NE(sheet, nullptr);
  DrawingAnchor anchor = moved.anchor;
  anchor.start = Address{anchor.start.row + 3, anchor.start.col + 1};
  anchor.offsetX = 0.5;
  // As the grid moves a picture: a one-cell anchor of the size it showed.
  anchor.end.reset();
  anchor.endOffsetX.reset();
  anchor.endOffsetY.reset();
  ASSERT_TRUE(charts::setDrawingAnchor(*sheet, moved.id, anchor));
  ASSERT_TRUE(saveWorkbook(book, folder.path() / "moved.xlsx").ok());
  const savetest::Parts movedParts = savetest::readPackage(folder.path() / "moved.xlsx");
  for (const auto& [part, bytes] : original) {
    ASSERT_TRUE(movedParts.count(part)) << part;
    // The worksheet parts and xl/workbook.xml may be written anew by a save with an edit, so they
    // only have to be present. The moved picture's drawing part must differ, which is checked
    // after the loop. Other parts, media included, must keep their bytes.
    if (part != moved.origin->drawingPath && part.rfind("xl/worksheets/", 0) != 0 && part != "xl/workbook.xml") {
      EXPECT_EQ(movedParts.at(part), bytes) << part;
    }
  }
  EXPECT_NE(movedParts.at(moved.origin->drawingPath), original.at(moved.origin->drawingPath));
  // The file holds offsets as whole EMU, 9525 to a pixel at 96 dpi: 0.5 * 9525 = 4762.5, written
  // as 4763. Read back, that is 4763 / 9525 = 0.50005, which is why the offset is compared below
  // with a tolerance of 1e-3 and not exactly.
  EXPECT_NE(movedParts.at(moved.origin->drawingPath).find("<xdr:colOff>4763</xdr:colOff>"), std::string::npos);
  ImportOutcome reopened = importExcelWorkbook((folder.path() / "moved.xlsx").string());
  ASSERT_TRUE(reopened);
  // The picture is found again by its origin, the place in the package it was read from, which a
  // move doesn't change. Its position can't serve as the key, since that is what was edited.
  std::optional<charts::WorkbookImage> found;
  for (const Sheet& each : reopened->sheets)
    for (const charts::WorkbookImage& image : drawingCorpusImages(each))
      if (image.origin == moved.origin) found = image;
  ASSERT_TRUE(found);
  const charts::WorkbookImage again = *found;
  EXPECT_EQ(again.anchor.start, anchor.start);
  EXPECT_NEAR(again.anchor.offsetX, 0.5, 1e-3);
  EXPECT_NEAR(again.anchor.width, anchor.width, 1e-3);
  EXPECT_EQ(again.data, moved.data);

  // Deleted: its media part is gone, the other pictures keep their bytes.
  Workbook deleting = drawingCorpusBook("ConditionalFormattingSamples.xlsx");
  // This workbook was read afresh because book still holds the move. The deletion is then the only
  // difference from the source package.
  auto [target, gone] = firstMovablePicture(deleting);
  ASSERT_NE(target, nullptr);
  ASSERT_TRUE(charts::removeDrawing(*target, gone.id));
  ASSERT_TRUE(saveWorkbook(deleting, folder.path() / "deleted.xlsx").ok());
  const savetest::Parts deletedParts = savetest::readPackage(folder.path() / "deleted.xlsx");
  // Holds because no other picture shows this part. Some drawings in this workbook share a media
  // part, and a shared one would still be needed after one of its pictures is deleted.
  EXPECT_FALSE(deletedParts.count(*gone.origin->partPath));
  // Content types name a part with a leading slash, which partPath doesn't have, so it is added
  // for the search. An entry left behind would name a part that is no longer in the package.
  EXPECT_EQ(deletedParts.at("[Content_Types].xml").find("/" + *gone.origin->partPath), std::string::npos);
  for (const auto& [part, bytes] : original) {
    if (part.rfind("xl/media/", 0) == 0 && part != *gone.origin->partPath) {
      EXPECT_EQ(deletedParts.at(part), bytes) << part;
    }
  }
  ImportOutcome reread = importExcelWorkbook((folder.path() / "deleted.xlsx").string());
  ASSERT_TRUE(reread) << reread.error().error.message;
  std::size_t left = 0;
  for (const Sheet& each : reread->sheets) left += drawingCorpusImages(each).size();
  // One fewer than the twenty pictures that the workbook holds when read.
  EXPECT_EQ(left, 19u);
}

TEST(DrawingRoundTrip, APictureInsertedBesideAChart) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  const std::filesystem::path source = drawingCorpusFile("60509.xlsx");
  const savetest::Parts original = savetest::readPackage(source);
  Workbook book = drawingCorpusBook("60509.xlsx");
  Sheet* sheet = nullptr;
  for (Sheet& each : book.sheets)
    if (each.charts && !each.charts->empty()) sheet = &each;
  ASSERT_NE(sheet, nullptr);
  // A 1 by 1 PNG.
  const std::vector<std::uint8_t> png = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49,
      0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99, 0x3D,
      0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // The origin stays unset, since this picture wasn't read from any package. With no end cell
  // either, it is placed by its start cell and its size, and 600 by 150 shows that the size comes
  // from the anchor and not from the 1 by 1 PNG.
  charts::WorkbookImage image;
  image.id = "inserted";
  image.name = "dot.png";
  image.data = png;
  image.fileExtension = "png";
  image.anchor.start = Address{3, 2};
  image.anchor.width = 600;
  image.anchor.height = 150;
  // The sheet has a chart but may have no picture list yet, so editOrCreate supplies one to append
  // to.
  sheet->images.editOrCreate().push_back(charts::imageRecord(image));
  savetest::ScratchFolder folder;
  ASSERT_TRUE(saveWorkbook(book, folder.path() / "inserted.xlsx").ok());
  const savetest::Parts saved = savetest::readPackage(folder.path() / "inserted.xlsx");
  // Adding a picture to the sheet that holds the chart must leave the chart's own part byte for
  // byte the same.
  EXPECT_EQ(saved.at("xl/charts/chart1.xml"), original.at("xl/charts/chart1.xml"));
  ImportOutcome reopened = importExcelWorkbook((folder.path() / "inserted.xlsx").string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  std::vector<charts::WorkbookImage> images;
  std::size_t chartCount = 0;
  for (const Sheet& each : reopened->sheets) {
    for (charts::WorkbookImage& one : drawingCorpusImages(each)) images.push_back(one);
    chartCount += each.charts ? each.charts->size() : 0;
  }
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].data, png);
  EXPECT_EQ(images[0].name, "dot.png");
  // The extra parentheses keep the comma inside the braces from being taken as a separator between
  // macro arguments.
  EXPECT_EQ(images[0].anchor.start, (Address{3, 2}));
  EXPECT_NEAR(images[0].anchor.width, 600, 1e-6);
  EXPECT_NEAR(images[0].anchor.height, 150, 1e-6);
  EXPECT_EQ(chartCount, 1u);
}

// Part names are compared without regard to case: a sheet part renamed "Sheet2.xml" keeps its
// relationships in "sheet2.xml.rels", and a drawing named "Drawing1.xml" by its relationship
// is "drawing1.xml" in the archive. The charts are read, an edited one is written, and the
// saved package holds the same part names, each once.
TEST(DrawingRoundTrip, PartNamesThatDifferInCaseStillLeadToTheCharts) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::Parts parts = savetest::readPackage(drawingCorpusFile("WithTwoCharts.xlsx"));
  // Replaces the first occurrence only. A text that isn't found fails the test, so the package
  // can't go on unchanged unnoticed. The ASSERT leaves just this lambda, not the test that calls
  // it.
  const auto replaceIn = [&](const std::string& part, const std::string& from, const std::string& to) {
    std::string& bytes = parts.at(part);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << part << " " << from;
    bytes.replace(at, from.size(), to);
  };
  // The sheet part, its workbook relationship and its content type all take the new case, while
  // "sheet2.xml.rels" keeps the old one. That leaves the relationships part as the only name that
  // disagrees.
  parts["xl/worksheets/Sheet2.xml"] = parts.at("xl/worksheets/sheet2.xml");
  parts.erase("xl/worksheets/sheet2.xml");
  replaceIn("xl/_rels/workbook.xml.rels", "worksheets/sheet2.xml", "worksheets/Sheet2.xml");
  replaceIn("[Content_Types].xml", "/xl/worksheets/sheet2.xml", "/xl/worksheets/Sheet2.xml");
  // The mismatch the other way round: here the relationship's target changes case and the part in
  // the archive keeps its name.
  replaceIn("xl/worksheets/_rels/sheet3.xml.rels", "drawings/drawing2.xml", "drawings/Drawing2.xml");
  savetest::ScratchFolder folder;
  const std::filesystem::path source = folder.path() / "cases.xlsx";
  {
    const std::vector<std::uint8_t> packed = savetest::pack(parts);
    // The stream is a temporary that is destroyed at the end of this statement. That closes the
    // file, so its bytes are written out before the import opens it.
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(packed.data()),
                                                  static_cast<std::streamsize>(packed.size()));
  }
  ImportOutcome opened = importExcelWorkbook(source.string());
  ASSERT_TRUE(opened) << opened.error().error.message;
  Workbook book = std::move(opened).value();
  std::vector<charts::WorkbookChart> found;
  Sheet* edited = nullptr;
  for (Sheet& sheet : book.sheets)
    if (sheet.charts)
      for (const PreservedRecord& record : *sheet.charts) {
        found.push_back(*charts::chartFromRecord(record));
        // Keeps the first sheet with a chart, which is the sheet that found[0] came from. The edit
        // below relies on the two belonging together.
        if (!edited) edited = &sheet;
      }
  ASSERT_EQ(found.size(), 2u);
  ASSERT_FALSE(found[0].unsupported) << *found[0].unsupported;
  charts::WorkbookChart retitled = found[0];
  retitled.title = "Retitled";
  // Replaces the sheet's whole chart list, so a second chart on this sheet would be dropped. The
  // two titles expected at the end show that the other chart survives. The retitled copy keeps the
  // origin of the chart it was made from.
  edited->charts = std::vector<PreservedRecord>{charts::chartRecord(retitled)};
  const std::filesystem::path saved = folder.path() / "saved.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());

  const savetest::Parts written = savetest::readPackage(saved);
  std::set<std::string> before, after;
  // The calculation chain is left out of the expected names but not out of the written ones, so
  // the saved package must not contain one. Names are compared here with regard to case, so a part
  // written under both spellings would show up as an extra name.
  for (const auto& [name, bytes] : parts)
    if (name.find("calcChain") == std::string::npos) before.insert(name);
  for (const auto& [name, bytes] : written) after.insert(name);
  EXPECT_EQ(after, before);
  const std::string partPath = *found[0].origin->partPath;
  EXPECT_NE(written.at(partPath), parts.at(partPath));
  EXPECT_NE(written.at(partPath).find("Retitled"), std::string::npos);
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  std::vector<std::string> titles;
  for (const Sheet& sheet : reopened->sheets)
    if (sheet.charts)
      for (const PreservedRecord& record : *sheet.charts) titles.push_back(charts::chartFromRecord(record)->title);
  // Titles come in sheet order: the edited chart first, then the untouched one with the title it
  // had.
  EXPECT_EQ(titles, (std::vector<std::string>{"Retitled", "Chart"}));
}

// What LibreOffice finds in a saved file converted to its own format: the pictures placed on
// the sheets (draw:image), the files under Pictures/, and the embedded objects (charts).
// Nothing when LibreOffice is not installed.
struct OfficeDrawings {
  std::size_t images = 0;
  std::size_t pictureFiles = 0;
  std::size_t objects = 0;
};
// What LibreOffice finds in each of `files`, all converted in one start, in their order: nothing
// for a file it could not convert, and nothing for any when it is not installed.
std::vector<std::optional<OfficeDrawings>> officeDrawingsOfEach(const std::vector<std::filesystem::path>& files,
                                                                const std::filesystem::path& work) {
  // Each slot starts out empty and slot i belongs to files[i], so a caller can tell a file that
  // failed from one without drawings, which gets a value with zero counts.
  std::vector<std::optional<OfficeDrawings>> each(files.size());
  if (!savetest::libreOfficeInstalled()) return each;
  const std::vector<std::filesystem::path> converted = savetest::libreOfficeConvertAll(files, "ods", "ods", work);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A conversion that failed is recognised by its missing output file. Its slot stays empty and
    // the remaining files are still counted.
    if (!std::filesystem::exists(converted[i])) continue;
    OfficeDrawings found;
    for (const auto& [name, bytes] : savetest::readPackage(converted[i])) {
      if (name.rfind("Pictures/", 0) == 0) ++found.pictureFiles;
      if (name != "content.xml") continue;
      const XmlDocument document = savetest::parse(bytes);
      // A frame holds a picture, or an object with a picture standing in for it.
      for (pugi::xml_node frame : descendantElements(document.root(), "frame")) {
        if (firstChildElement(frame, "object")) ++found.objects;
        else if (firstChildElement(frame, "image")) ++found.images;
      }
    }
    each[i] = found;
  }
  return each;
}

TARNELL_HEAVY_TEST(DrawingRoundTrip, LibreOfficeFindsTheSavedPictures) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  savetest::ScratchFolder folder;
  // The pictures of a sheet as our reader finds them in a saved file.
  const auto ourPictures = [](const std::filesystem::path& file, const std::string& sheetName) {
    ImportOutcome read = importExcelWorkbook(file.string());
    EXPECT_TRUE(read) << read.error().error.message;
    if (read)
      for (const Sheet& each : read->sheets)
        if (each.name == sheetName) return each.images ? each.images->size() : std::size_t{0};
    // Stands for a file that can't be read or a sheet that isn't there, and no real count equals
    // it. In the check after the deletion, adding one wraps it to 0, which can't match either,
    // because the sheet held at least the picture that was found.
    return std::numeric_limits<std::size_t>::max();
  };
  Workbook moving = drawingCorpusBook("ConditionalFormattingSamples.xlsx");
  auto [sheet, picture] = firstMovablePicture(moving);
  ASSERT_NE(sheet, nullptr);
  // Counted before any edit: the move must keep this number and the deletion must lower it by one.
  const std::size_t pictures = sheet->images ? sheet->images->size() : 0;
  DrawingAnchor anchor = picture.anchor;
  anchor.start.row += 5;
  anchor.end.reset();
  anchor.endOffsetX.reset();
  anchor.endOffsetY.reset();
  ASSERT_TRUE(charts::setDrawingAnchor(*sheet, picture.id, anchor));
  ASSERT_TRUE(saveWorkbook(moving, folder.path() / "moved.xlsx").ok());
  EXPECT_EQ(ourPictures(folder.path() / "moved.xlsx", sheet->name), pictures);

  // Works on the workbook that was already moved and saved, so deleted.xlsx differs from
  // moved.xlsx by this one picture. The id still finds it after the move.
  ASSERT_TRUE(charts::removeDrawing(*sheet, picture.id));
  ASSERT_TRUE(saveWorkbook(moving, folder.path() / "deleted.xlsx").ok());
  EXPECT_EQ(ourPictures(folder.path() / "deleted.xlsx", sheet->name) + 1, pictures);

  Workbook chart = drawingCorpusBook("60509.xlsx");
  Sheet* chartSheet = nullptr;
  for (Sheet& each : chart.sheets)
    if (each.charts && !each.charts->empty()) chartSheet = &each;
  ASSERT_NE(chartSheet, nullptr);
  // Taken from a sheet of the other workbook that still has a movable picture after the deletion.
  // It is a copy, so the changes below don't touch that workbook.
  charts::WorkbookImage inserted = drawingCorpusImages(*firstMovablePicture(moving).first).front();
  inserted.id = "inserted";
  // The origin names parts of the package the picture was read from, which don't apply in this
  // workbook. Without it the picture is saved as a new one.
  inserted.origin.reset();
  inserted.anchor = anchor;
  chartSheet->images.editOrCreate().push_back(charts::imageRecord(inserted));
  ASSERT_TRUE(saveWorkbook(chart, folder.path() / "inserted.xlsx").ok());
  EXPECT_EQ(ourPictures(folder.path() / "inserted.xlsx", chartSheet->name), 1u);

  // The skip comes after the checks made with our own reader, so those still run on a machine
  // without LibreOffice.
  if (!savetest::libreOfficeInstalled())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading of the saved files is not checked";
  // The original and the three saved files as LibreOffice reads them, in one start.
  const std::vector<std::optional<OfficeDrawings>> office = officeDrawingsOfEach(
      {drawingCorpusFile("ConditionalFormattingSamples.xlsx"), folder.path() / "moved.xlsx",
       folder.path() / "deleted.xlsx", folder.path() / "inserted.xlsx"},
      folder.path());
  const std::optional<OfficeDrawings>& original = office[0];
  ASSERT_TRUE(original);
  // Without this, a conversion that found no pictures at all would satisfy the comparison with the
  // moved file as 0 == 0.
  ASSERT_GT(original->images, 0u);
  const std::optional<OfficeDrawings>& moved = office[1];
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->images, original->images);
  const std::optional<OfficeDrawings>& deleted = office[2];
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->images + 1, original->images);
  const std::optional<OfficeDrawings>& both = office[3];
  ASSERT_TRUE(both);
  // The inserted picture and the chart are counted apart: one image and one object.
  EXPECT_EQ(both->images, 1u);
  EXPECT_GE(both->pictureFiles, 1u);
  EXPECT_EQ(both->objects, 1u);
}

// A chart whose rows are all hidden after it was read (Hide Rows over the sheet) is saved as it
// was anchored and read back: it is still the sheet's chart, with its end cell and the height
// of its rows when shown.
TEST(DrawingRoundTrip, AChartOverHiddenRowsIsReadBack) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  Workbook book = drawingCorpusBook("45544.xlsx");
  Sheet* sheet = nullptr;
  for (Sheet& each : book.sheets)
    if (each.name == "Top Five Industries") sheet = &each;
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->charts && sheet->charts->size() == 1);
  const charts::WorkbookChart chart = *charts::chartFromRecord(sheet->charts->front());
  // The chart must have an end cell to begin with, or comparing the end cells after the save would
  // show nothing.
  ASSERT_TRUE(chart.anchor.end);
  std::vector<std::int64_t> hidden;
  for (std::int64_t row = 0; row < 10'000; ++row) hidden.push_back(row);
  // Rows count from zero, so this hides rows 1 to 10,000 of the sheet and replaces whatever list
  // of hidden rows it had.
  sheet->hiddenRows = std::move(hidden);

  savetest::ScratchFolder folder;
  const std::filesystem::path saved = folder.path() / "hidden.xlsx";
  ASSERT_TRUE(saveWorkbook(book, saved).ok());
  ImportOutcome reopened = importExcelWorkbook(saved.string());
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  const Sheet* read = nullptr;
  for (const Sheet& each : reopened->sheets)
    if (each.name == "Top Five Industries") read = &each;
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(read->charts && read->charts->size() == 1);
  // A chart that the reader couldn't place might be counted here as an unmodelled drawing, so zero
  // confirms that it came back as a chart.
  EXPECT_EQ(read->drawingUnmodeledCount.value_or(0), 0);
  const charts::WorkbookChart back = *charts::chartFromRecord(read->charts->front());
  EXPECT_EQ(back.anchor.start, chart.anchor.start);
  EXPECT_EQ(back.anchor.end, chart.anchor.end);
  // The height must not shrink to nothing with its rows hidden: it is the same value that was read
  // while they were shown.
  EXPECT_DOUBLE_EQ(back.anchor.height, chart.anchor.height);

  // LibreOffice leaves out a chart whose rows are all hidden (in a file made so by hand as
  // well): the rows shown again in the reopened workbook, its save shows every chart.
  if (!savetest::libreOfficeInstalled())
    GTEST_SKIP() << "LibreOffice (soffice) is not installed; its reading of the saved file is not checked";
  for (Sheet& each : reopened->sheets)
    if (each.name == "Top Five Industries") each.hiddenRows.reset();
  const std::filesystem::path shown = folder.path() / "shown.xlsx";
  ASSERT_TRUE(saveWorkbook(*reopened, shown).ok());
  const std::vector<std::optional<OfficeDrawings>> office =
      officeDrawingsOfEach({drawingCorpusFile("45544.xlsx"), shown}, folder.path());
  ASSERT_TRUE(office[0] && office[1]);
  EXPECT_EQ(office[1]->objects, office[0]->objects);
  // The source must show at least two objects, so the equality above can't pass on two empty
  // readings.
  EXPECT_GE(office[0]->objects, 2u);
}

}  // namespace
}  // namespace tarnell
