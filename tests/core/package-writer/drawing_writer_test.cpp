// The drawing writer on small packages: anchor geometry and its kinds, new drawings with their
// parts, relationships and content types, shape ids, media shared until its last picture goes,
// copies taken from the source with their external links, and kept-only chart copies.
#include <gtest/gtest.h>

#include "corpus_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "charts/DrawingModel.h"
#include "model/Workbook.h"
#include "package-reader/ExcelImport.h"
#include "package-writer/DrawingWriter.h"
#include "package-writer/PartAccess.h"
#include "package-writer/SavePipeline.h"
#include "package/XmlElements.h"
#include "save_fixture.h"

namespace tarnell {
namespace {

// Opens the root element and leaves it open, so each user appends its anchors and the closing tag.
// Only the xdr and a prefixes are declared here: the anchor test can then see c and r being added,
// and the fixture pictures below declare r on the very elements that use it.
constexpr const char* kWriterDrawingHead =
    R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)";

// Takes the row before the column, and offsets and sizes in pixels; one pixel becomes 9525 units
// in the file. The anchor has no end and is not absolute, so it is written as a one-cell anchor
// unless the caller sets one of those afterwards.
DrawingAnchor writerAnchor(std::int64_t row, std::int64_t col, double x, double y, double width, double height) {
  DrawingAnchor anchor;
  anchor.start = Address{row, col};
  anchor.offsetX = x;
  anchor.offsetY = y;
  anchor.width = width;
  anchor.height = height;
  return anchor;
}

// Serializes from the root element, which makes the result usable as a before-and-after snapshot
// of the whole drawing.
std::string writerText(const XmlDocument& document) { return serializeElement(document.root()); }

// Gives the message of a PackageWriteError, or an empty string when the action throws nothing, so
// comparing with an expected message also fails if the call succeeds. Exceptions of other types
// pass through to the test framework.
std::string writerMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const PackageWriteError& error) {
    return error.error().message;
  }
  return {};
}

TEST(DrawingWriter, AnchorGeometryAndKinds) {
  // One-cell anchors round halves away from zero; the frame's size is cut toward zero.
  XmlDocument drawing = savetest::parse(std::string(kWriterDrawingHead) + "<xdr:extLst/></xdr:wsDr>");
  // An empty node as the second argument asks for a new anchor; passing an existing anchor asks
  // for that one to be rewritten. The returned anchor is then filled by writePicture, which needs
  // the same geometry again for the frame's size.
  pugi::xml_node one = writeAnchor(writerAnchor(2, 1, 0.5, -0.5, 100.5, 20), {}, drawing.root());
  writePicture(one, 7, "Logo", "rId3", writerAnchor(2, 1, 0.5, -0.5, 100.5, 20));
  // Traced through: 0.5 x 9525 = 4762.5 gives 4763, and -0.5 gives -4763. The width 100.5 x 9525 =
  // 957262.5 appears twice, as 957263 in the anchor's ext and as 957262 in the picture's own
  // a:ext, so the two must not share one rounding.
  EXPECT_EQ(serializeElement(one),
            "<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>4763</xdr:colOff><xdr:row>2</xdr:row>"
            "<xdr:rowOff>-4763</xdr:rowOff></xdr:from><xdr:ext cx=\"957263\" cy=\"190500\"/><xdr:pic><xdr:nvPicPr>"
            "<xdr:cNvPr id=\"7\" name=\"Logo\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\"/></xdr:cNvPicPr>"
            "</xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"rId3\"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>"
            "<xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"957262\" cy=\"190500\"/></a:xfrm><a:prstGeom "
            "prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>");
  // New anchors go before the extension list; c and r are declared, a is kept.
  EXPECT_EQ(localNameOf(drawing.root().last_child()), "extLst");
  EXPECT_TRUE(drawing.root().attribute("xmlns:c"));
  EXPECT_TRUE(drawing.root().attribute("xmlns:r"));

  // An absolute anchor ignores an end; a two-cell anchor's absent end offsets are 0.
  DrawingAnchor absolute = writerAnchor(0, 0, 10, 20, 30, 40);
  // The offsets become the position from the sheet's corner: 10 x 9525 = 95250 and 20 x 9525 =
  // 190500. The end set on the next line must leave no trace, because the absolute flag decides
  // the kind before the end does.
  absolute.absolute = true;
  absolute.end = Address{5, 5};
  EXPECT_EQ(serializeElement(writeAnchor(absolute, {}, drawing.root())),
            "<xdr:absoluteAnchor><xdr:pos x=\"95250\" y=\"190500\"/><xdr:ext cx=\"285750\" cy=\"381000\"/></xdr:absoluteAnchor>");
  // The end is given as row 3, column 2, while the file lists the column first, hence col 2 and
  // then row 3 in the expected text. Only the end marker is compared here.
  DrawingAnchor two = writerAnchor(1, 1, 0, 0, 30, 40);
  two.end = Address{3, 2};
  EXPECT_NE(serializeElement(writeAnchor(two, {}, drawing.root()))
                .find("<xdr:to><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"),
            std::string::npos);

  // A two-cell anchor with editAs becomes a one-cell anchor in its place, its content kept.
  XmlDocument existing = savetest::parse(
      std::string(kWriterDrawingHead) +
      R"(<xdr:sp/><xdr:twoCellAnchor editAs="oneCell" macro="m"><xdr:from/><xdr:to/><xdr:pic><x/></xdr:pic><xdr:clientData/></xdr:twoCellAnchor><xdr:sp/></xdr:wsDr>)");
  // The anchor sits between two xdr:sp elements so that the expected text also proves its
  // position. Afterwards editAs and xdr:to are gone, macro and the picture remain, and the size is
  // 50 x 9525 = 476250 by 60 x 9525 = 571500.
  const pugi::xml_node old = firstChildElement(existing.root(), "twoCellAnchor");
  writeAnchor(writerAnchor(4, 2, 0, 0, 50, 60), old, existing.root());
  EXPECT_NE(writerText(existing).find(
                R"(<xdr:sp/><xdr:oneCellAnchor macro="m"><xdr:from><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="476250" cy="571500"/><xdr:pic><x/></xdr:pic><xdr:clientData/></xdr:oneCellAnchor><xdr:sp/>)"),
            std::string::npos)
      << writerText(existing);

  // Invalid geometry changes nothing.
  for (const DrawingAnchor& bad : {writerAnchor(0, 0, 0, 0, 0, 10), writerAnchor(0, 0, 0, 0, 10, -1),
                                   writerAnchor(0, 0, 0, 0, 10, 20'000.5), writerAnchor(100'000, 0, 0, 0, 10, 10)}) {
    // The snapshot is taken anew for each bad anchor: a zero width, a negative height, a height of
    // 20,000.5 and a row of 100,000. The anchor handed over is the one-cell anchor written just
    // above, so the geometry has to be checked before the old element is touched.
    const std::string before = writerText(existing);
    EXPECT_EQ(writerMessage([&] { writeAnchor(bad, firstChildElement(existing.root(), "oneCellAnchor"), existing.root()); }),
              kInvalidDrawingGeometryMessage);
    EXPECT_EQ(writerText(existing), before);
  }
}

// A package of two sheets whose first sheet has a drawing with two pictures sharing one media
// part, a hyperlink on the first one, and a shape with the given id.
savetest::Parts writerPictureParts(const std::string& shapeID = "2") {
  savetest::Parts parts = savetest::twoSheetParts();
  std::string& types = parts["[Content_Types].xml"];
  // The Default entry covers the existing png by its extension, while the drawing needs an
  // Override of its own because its extension is plain xml.
  types.insert(types.find("</Types>"),
               R"(<Default Extension="png" ContentType="image/png"/><Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)");
  std::string& sheet = parts["xl/worksheets/sheet1.xml"];
  // Adds the r prefix to the worksheet root, without which the r:id inserted next would be
  // unbound. The search text must match the shared fixture exactly: if it is not found, replace
  // throws std::out_of_range and the test stops there.
  sheet.replace(sheet.find("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"),
                std::string("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">").size(),
                R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)");
  sheet.insert(sheet.find("</worksheet>"), R"(<drawing r:id="rId1"/>)");
  parts["xl/worksheets/_rels/sheet1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/></Relationships>)";
  // Builds one picture of 100 by 50 pixels (952500 by 476250) at row 1, column 1. Both pictures
  // embed the same rId2, which is what makes the media shared; link is raw XML placed inside
  // cNvPr, or empty for none.
  const auto picture = [](const char* id, const char* name, const char* link) {
    return std::string(R"(<xdr:oneCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="952500" cy="476250"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=")") +
           id + R"(" name=")" + name + "\">" + link +
           R"(</xdr:cNvPr><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:embed="rId2"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="476250"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/></xdr:oneCellAnchor>)";
  };
  // The order matters to the tests: First is image 0 and Second is image 1. The box after them is
  // not read as an image and counts as one unmodeled object. With the default shapeID the
  // identifiers in use are 3, 4 and 2.
  parts["xl/drawings/drawing1.xml"] =
      std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + kWriterDrawingHead +
      picture("3", "First", R"(<a:hlinkClick xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId5"/>)") +
      picture("4", "Second", "") +
      R"(<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx="9525" cy="9525"/><xdr:sp><xdr:nvSpPr><xdr:cNvPr id=")" +
      shapeID + R"(" name="Box"/></xdr:nvSpPr></xdr:sp><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>)";
  parts["xl/drawings/_rels/drawing1.xml.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/><Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External"/></Relationships>)";
  // Only the eight signature bytes are PNG, the rest is plain text. Reading does not depend on
  // pixels that decode, since a picture with these bytes is expected to come back without an
  // unsupported message.
  parts["xl/media/image1.png"] = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";
  return parts;
}

// Carries a package through the whole path: the parts are packed, written to a file and imported
// into book; a test then edits book and calls save, which returns the parts of the saved file.
// Source and result lie in the same scratch folder, so a test can also reopen saved.xlsx while
// this object lives.
struct WriterPackage {
  savetest::ScratchFolder folder;
  Workbook book;

  explicit WriterPackage(const savetest::Parts& parts) {
    const std::vector<std::uint8_t> bytes = savetest::pack(parts);
    const std::filesystem::path source = folder.path() / "source.xlsx";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the import on the next line opens it; a named stream would still hold it
    // open.
    std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
    ImportOutcome opened = importExcelWorkbook(source.string());
    // Fatal assertions cannot be used in a constructor, so a failed import is recorded as a test
    // failure and book stays default-constructed.
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().error.message);
    if (opened) book = std::move(opened).value();
  }
  // Decodes the sheet's records into separate images, or gives an empty list when the sheet has
  // none. Changing an image from this list does not change book; a test has to push a record made
  // by imageRecord, or call removeDrawing with the image's id.
  std::vector<charts::WorkbookImage> images(std::size_t sheet) const {
    std::vector<charts::WorkbookImage> list;
    if (book.sheets[sheet].images)
      for (const PreservedRecord& record : *book.sheets[sheet].images) list.push_back(*charts::imageFromRecord(record));
    return list;
  }
  // Saves; the saved parts, or the failure's sentence as the only part "error".
  savetest::Parts save() const {
    // Every call writes the same saved.xlsx, so the file on disk is that of the latest save.
    // Callers look for the "error" key first, because a failed save returns no other part.
    const std::filesystem::path destination = folder.path() / "saved.xlsx";
    const Outcome<void> saved = saveWorkbook(book, destination);
    if (!saved) return {{"error", saved.error().message}};
    return savetest::readPackage(destination);
  }
};

TEST(DrawingWriter, PicturesReadOnlyAndUnreadAsTheirPartsSay) {
  // Works on its own copy of the parts and changes the first match only. In the drawing that is
  // the picture First, which is why the checks below look at image 0.
  const auto replaced = [](savetest::Parts parts, const std::string& part, const std::string& from, const std::string& to) {
    std::string& text = parts[part];
    text.replace(text.find(from), from.size(), to);
    return parts;
  };
  const std::string drawing = "xl/drawings/drawing1.xml";
  // The rot attribute marks the picture as rotated by being there, even with the value 0. The
  // flips below differ: flipH="0" and flipV="false" are read by value and leave the picture
  // supported.
  WriterPackage rotated(replaced(writerPictureParts(), drawing, "<a:xfrm>", "<a:xfrm rot=\"0\">"));
  EXPECT_EQ(rotated.images(0)[0].unsupported, charts::kRotatedPictureMessage);
  WriterPackage flippedOff(replaced(writerPictureParts(), drawing, "<a:xfrm>", "<a:xfrm flipH=\"0\" flipV=\"false\">"));
  EXPECT_FALSE(flippedOff.images(0)[0].unsupported);
  WriterPackage cropped(replaced(writerPictureParts(), drawing, "<a:stretch>", "<a:srcRect l=\"100\"/><a:stretch>"));
  EXPECT_EQ(cropped.images(0)[0].unsupported, charts::kCroppedPictureMessage);

  // A drawing behind an external relationship yields no images, yet it is still counted as one
  // unmodeled object rather than dropped silently.
  WriterPackage external(replaced(writerPictureParts(), "xl/worksheets/_rels/sheet1.xml.rels",
                                  "Target=\"../drawings/drawing1.xml\"", "Target=\"../drawings/drawing1.xml\" TargetMode=\"External\""));
  EXPECT_FALSE(external.book.sheets[0].images);
  EXPECT_EQ(external.book.sheets[0].drawingUnmodeledCount, 1);

  // A part over 20,000,000 bytes is left unread: the directory gives its size.
  savetest::Parts large = writerPictureParts();
  // One byte over the limit. Both pictures share this part and both stay in the list, with empty
  // data and a message in place of the bytes.
  large["xl/media/image1.png"] = std::string(20'000'001, '\0');
  WriterPackage big(large);
  ASSERT_EQ(big.images(0).size(), 2u);
  EXPECT_TRUE(big.images(0)[0].data.empty());
  EXPECT_EQ(big.images(0)[0].unsupported, charts::kUnpreviewablePictureMessage);

  // 1,000 anchors read; 1,001 refuse the workbook.
  for (const int count : {1'000, 1'001}) {
    // Each anchor holds just a shape, so every one of them counts as unmodeled and the count can
    // be compared with 1,000 directly.
    std::string anchors;
    for (int i = 0; i < count; ++i)
      anchors += R"(<xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="9525" cy="9525"/><xdr:sp/><xdr:clientData/></xdr:absoluteAnchor>)";
    savetest::Parts many = writerPictureParts();
    many[drawing] = std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + kWriterDrawingHead + anchors + "</xdr:wsDr>";
    const std::vector<std::uint8_t> bytes = savetest::pack(many);
    // Imported from memory instead of through WriterPackage, whose constructor would report the
    // refusal expected for 1,001 anchors as a failure.
    ImportOutcome opened = importExcelWorkbook(SharedBytes(std::make_shared<const ByteBuffer>(bytes)));
    if (count == 1'000) {
      ASSERT_TRUE(opened);
      EXPECT_EQ(opened->sheets[0].drawingUnmodeledCount, 1'000);
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().error.message, "A worksheet contains more than 1,000 drawing objects.");
    }
  }
}

TEST(DrawingWriter, SharedMediaStaysUntilItsLastPictureGoes) {
  WriterPackage package(writerPictureParts());
  // The list is read once, before anything is removed, so that the ids of both pictures remain at
  // hand for the two removals.
  const std::vector<charts::WorkbookImage> images = package.images(0);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(package.book.sheets[0].drawingUnmodeledCount.value_or(0), 1);
  ASSERT_TRUE(charts::removeDrawing(package.book.sheets[0], images[0].id));
  // Second still embeds rId2, so the media part and its relationship must both outlive First.
  savetest::Parts one = package.save();
  ASSERT_FALSE(one.count("error")) << one["error"];
  EXPECT_TRUE(one.count("xl/media/image1.png"));
  EXPECT_NE(one["xl/drawings/_rels/drawing1.xml.rels"].find("media/image1.png"), std::string::npos);
  EXPECT_EQ(one["xl/drawings/drawing1.xml"].find("name=\"First\""), std::string::npos);
  // The removals add up in the same book, and this save again starts from that book, not from the
  // file saved before. Now no picture uses rId2, so the relationship and the media part go
  // together.
  ASSERT_TRUE(charts::removeDrawing(package.book.sheets[0], images[1].id));
  savetest::Parts none = package.save();
  ASSERT_FALSE(none.count("error")) << none["error"];
  EXPECT_FALSE(none.count("xl/media/image1.png"));
  EXPECT_EQ(none["xl/drawings/_rels/drawing1.xml.rels"].find("image1.png"), std::string::npos);
  // The unmodelled shape stays.
  EXPECT_NE(none["xl/drawings/drawing1.xml"].find("name=\"Box\""), std::string::npos);
}

TEST(DrawingWriter, NewPicturesGetTheirPartsAndShapeIDs) {
  WriterPackage package(writerPictureParts());
  // Neither origin nor copyOrigin is set, which makes this a new picture written from its own
  // data. The three bytes are no real image: the file extension, not the content, decides whether
  // it is accepted.
  charts::WorkbookImage image;
  image.id = "new";
  image.name = "Added";
  image.fileExtension = "png";
  image.data = {1, 2, 3};
  image.anchor = writerAnchor(3, 2, 0, 0, 600, 150);
  // On the sheet without a drawing: a new drawing part, relationship and worksheet element.
  package.book.sheets[1].images.editOrCreate().push_back(charts::imageRecord(image));
  savetest::Parts saved = package.save();
  ASSERT_FALSE(saved.count("error")) << saved["error"];
  // The name image1.png is taken by the other sheet's media, so the new part gets number 2; the
  // drawing is numbered 2 for the same reason.
  EXPECT_EQ(saved["xl/media/image2.png"], std::string("\x01\x02\x03", 3));
  // The new part is given an Override although the fixture's Default already covers png.
  EXPECT_NE(saved["[Content_Types].xml"].find(R"(<Override PartName="/xl/media/image2.png" ContentType="image/png"/>)"),
            std::string::npos);
  EXPECT_NE(saved["[Content_Types].xml"].find("/xl/drawings/drawing2.xml"), std::string::npos);
  EXPECT_NE(saved["xl/worksheets/_rels/sheet2.xml.rels"].find(
                R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="/xl/drawings/drawing2.xml")"),
            std::string::npos);
  EXPECT_NE(saved["xl/worksheets/sheet2.xml"].find("<drawing r:id=\"rId1\"/></worksheet>"), std::string::npos);
  EXPECT_NE(saved["xl/drawings/drawing2.xml"].find(R"(<cNvPr id="1" name="Added"/>)"), std::string::npos);
  // Sheet 1 was not edited, so its drawing has to come through the save byte for byte.
  EXPECT_EQ(saved["xl/drawings/drawing1.xml"], writerPictureParts()["xl/drawings/drawing1.xml"]);
  ImportOutcome reopened = importExcelWorkbook(SharedBytes(std::make_shared<const ByteBuffer>(
      savetest::readBytes(package.folder.path() / "saved.xlsx"))));
  ASSERT_TRUE(reopened) << reopened.error().error.message;
  ASSERT_TRUE(reopened->sheets[1].images);
  const charts::WorkbookImage back = *charts::imageFromRecord(reopened->sheets[1].images->front());
  EXPECT_EQ(back.data, image.data);
  // Whole pixels survive the round trip exactly: 600 x 9525 = 5715000 divides back to 600.
  EXPECT_EQ(back.anchor, image.anchor);

  // Beside a shape numbered 4294967295 no identifier is left; a bad extension is refused.
  WriterPackage full(writerPictureParts("4294967295"));
  // 4294967295 is the largest 32-bit unsigned number. Identifiers 1 and 2 are free in this
  // drawing, yet the save is refused: numbering continues from the highest one in use and does not
  // fill gaps.
  full.book.sheets[0].images.edit().push_back(charts::imageRecord(image));
  EXPECT_EQ(full.save()["error"], kNoDrawingIDsMessage);
  image.fileExtension = "webp";
  WriterPackage webp(writerPictureParts());
  // A fresh package is used, because the one above would already fail for want of identifiers.
  webp.book.sheets[0].images.edit().push_back(charts::imageRecord(image));
  EXPECT_EQ(webp.save()["error"], kUnsupportedNewImageMessage);
}

TEST(DrawingWriter, CopiesComeFromTheSourceWithTheirLinks) {
  WriterPackage package(writerPictureParts());
  charts::WorkbookImage copy = package.images(0)[0];
  copy.id = "copy";
  // Moving origin to copyOrigin turns the picture from one read in place into a copy that still
  // names its source. Both fields are needed: the writer finds the XML, the media and the link
  // through copyOrigin, and an empty origin says that sheet 2 has no such anchor yet.
  copy.copyOrigin = copy.origin;
  copy.origin.reset();
  package.book.sheets[1].images.editOrCreate().push_back(charts::imageRecord(copy));
  savetest::Parts saved = package.save();
  ASSERT_FALSE(saved.count("error")) << saved["error"];
  const std::string& drawing = saved["xl/drawings/drawing2.xml"];
  const std::string& relationships = saved["xl/drawings/_rels/drawing2.xml.rels"];
  // The copy shares the media through a relationship of its own; its link stays external.
  EXPECT_NE(relationships.find(R"(Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="/xl/media/image1.png")"),
            std::string::npos) << relationships;
  // The source used rId2 for the image and rId5 for the link; the new drawing numbers them rId1
  // and rId2. The references inside the copied XML must be rewritten to match, or the picture's
  // embed would point at the hyperlink.
  EXPECT_NE(relationships.find(R"(Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.com/" TargetMode="External")"),
            std::string::npos) << relationships;
  EXPECT_NE(drawing.find(R"(r:embed="rId1")"), std::string::npos) << drawing;
  // The shape id is renumbered as well, from 3 in the source to 1, the first in the new drawing.
  EXPECT_NE(drawing.find(R"(<xdr:cNvPr id="1" name="First"><a:hlinkClick xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId2"/>)"),
            std::string::npos) << drawing;
  EXPECT_FALSE(saved.count("xl/media/image2.png"));
}

TEST(DrawingWriter, AKeptOnlyChartCopyIsWrittenFromItsSource) {
  TARNELL_SKIP_WITHOUT_CORPUS(TARNELL_CORPUS_DIR);
  ImportOutcome opened = importExcelWorkbook((std::filesystem::path(TARNELL_CORPUS_DIR) / "60509.xlsx").string());
  ASSERT_TRUE(opened);
  Workbook book = std::move(opened).value();
  // The loop does not stop at the first match, so the last sheet with charts is used. The pointer
  // stays valid because no sheet is added to the book afterwards.
  Sheet* sheet = nullptr;
  for (Sheet& each : book.sheets)
    if (each.charts && !each.charts->empty()) sheet = &each;
  ASSERT_NE(sheet, nullptr);
  // The record is edited as JSON, with the same move from origin to copyOrigin as for the picture
  // above. The unsupported text marks the chart as kept only, so its part has to come from the
  // source and not from the model.
  nlohmann::json copy = sheet->charts->front().json();
  copy["id"] = "copied";
  copy["copyOrigin"] = copy["origin"];
  copy.erase("origin");
  copy["unsupported"] = "Kept as read.";
  sheet->charts.edit().push_back(PreservedRecord(copy));
  savetest::ScratchFolder folder;
  const Outcome<void> saved = saveWorkbook(book, folder.path() / "copy.xlsx");
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  savetest::Parts parts = savetest::readPackage(folder.path() / "copy.xlsx");
  const savetest::Parts original = savetest::readPackage(std::filesystem::path(TARNELL_CORPUS_DIR) / "60509.xlsx");
  // The copy gets a part of its own with exactly the bytes of the source chart, and the original
  // part is unchanged beside it.
  EXPECT_EQ(parts["xl/charts/chart2.xml"], original.at("xl/charts/chart1.xml"));
  EXPECT_EQ(parts["xl/charts/chart1.xml"], original.at("xl/charts/chart1.xml"));
  // An unsupported chart that is neither read nor copied is still refused.
  copy.erase("copyOrigin");
  // With origin and copyOrigin both gone there is no source to take the part from. The earlier
  // copy is still in the book, so this one chart is enough to refuse the whole save.
  copy["id"] = "made";
  sheet->charts.edit().push_back(PreservedRecord(copy));
  EXPECT_EQ(saveWorkbook(book, folder.path() / "refused.xlsx").error().message, kUnsupportedNewChartMessage);
}

}  // namespace
}  // namespace tarnell
