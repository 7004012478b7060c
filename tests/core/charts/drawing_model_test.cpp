// The picture model and the drawing list: JSON coding, anchor validity, stacking order, the
// 1,000-object limit, anchors and deletions by id, and the size of an inserted picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "charts/DrawingModel.h"
#include "model/Queries.h"
#include "model/Sheet.h"
#include "package-reader/DrawingCharts.h"

namespace tarnell::charts {
namespace {

// Builds a small picture whose bytes include 0 and 255, so coding that stops at a zero byte or
// mangles high bytes shows up. With an anchor index the picture gets an origin, as if read from a
// drawing part; without one it counts as made here, and that decides its place in the stacking
// order.
WorkbookImage modelImage(std::string id, std::optional<std::int64_t> anchorIndex = std::nullopt) {
  WorkbookImage image;
  image.id = std::move(id);
  image.name = "Logo";
  image.data = {0, 1, 2, 255};
  image.fileExtension = "png";
  image.anchor.width = 10;
  image.anchor.height = 10;
  if (anchorIndex) image.origin = DrawingOrigin{"xl/drawings/drawing1.xml", *anchorIndex, "rId1", "xl/media/image1.png"};
  return image;
}

TEST(DrawingModel, JsonAndAnchorValidity) {
  const WorkbookImage image = modelImage("a", 2);
  const nlohmann::json encoded = imageJSON(image);
  // The bytes 00 01 02 FF split into the six-bit values 0, 0, 4, 2 and 63, 48, plus two padding
  // signs, which gives this base64 text.
  EXPECT_EQ(encoded["data"], "AAEC/w==");
  EXPECT_EQ(encoded["anchor"].size(), 5u);  // only the required keys
  EXPECT_FALSE(encoded.contains("copyOrigin"));
  EXPECT_EQ(*decodeImageJSON(encoded), image);
  // With false as the second argument the decode still succeeds but leaves the bytes out, so the
  // result no longer equals the stored picture.
  EXPECT_TRUE(decodeImageJSON(encoded, false)->data.empty());
  // An absent origin and an unknown key must not make the decode fail, whereas losing any one of
  // the five keys below must.
  nlohmann::json bare = encoded;
  bare.erase("origin");
  bare["unknown"] = 1;
  EXPECT_FALSE(decodeImageJSON(bare)->origin);
  for (const char* required : {"id", "name", "data", "fileExtension", "anchor"}) {
    nlohmann::json missing = encoded;
    missing.erase(required);
    EXPECT_FALSE(decodeImageJSON(missing)) << required;
  }

  struct AnchorCase {
    double width;
    double height;
    std::int64_t row;
    bool valid;
  };
  // Sizes must be above 0 and at most 20,000, and the zero-based start row at most 99,999. The
  // first four rows each break one bound; the last sits on the upper width and row bounds together
  // and still passes.
  for (const AnchorCase& c : std::vector<AnchorCase>{{0, 10, 0, false},
                                                     {10, -1, 0, false},
                                                     {20'000.5, 10, 0, false},
                                                     {10, 10, 100'000, false},
                                                     {20'000, 10, 99'999, true}}) {
    DrawingAnchor anchor;
    anchor.start.row = c.row;
    anchor.width = c.width;
    anchor.height = c.height;
    EXPECT_EQ(isValidAnchor(anchor), c.valid) << c.width << " " << c.height << " " << c.row;
  }
}

TEST(DrawingModel, StackingLimitAnchorsAndDeletion) {
  Sheet sheet = defaultSheet();
  WorkbookChart made;
  made.id = "made";
  made.title = "Made";
  made.anchor.width = made.anchor.height = 10;
  WorkbookChart read = made;
  read.id = "read";
  read.origin = DrawingOrigin{"xl/drawings/drawing1.xml", 3, "rId9", "xl/charts/chart1.xml"};
  sheet.charts = std::vector<PreservedRecord>{chartRecord(made), chartRecord(read)};
  // The picture read from the file is stored second, so the order expected below cannot come from
  // storage order: anchor index 1 is "early", 3 is "read", and the two objects without an origin
  // follow.
  sheet.images = std::vector<PreservedRecord>{imageRecord(modelImage("late")), imageRecord(modelImage("early", 1))};
  std::vector<std::string> order;
  for (const DrawingItem& item : drawingItems(sheet)) order.push_back(item.id);
  // Read objects by anchor index, then what was made here, charts first.
  EXPECT_EQ(order, (std::vector<std::string>{"early", "read", "made", "late"}));

  DrawingAnchor moved = made.anchor;
  moved.start = Address{4, 2};
  EXPECT_TRUE(setDrawingAnchor(sheet, "early", moved));
  // Setting the same anchor again returns false, since nothing changes; the result tells a change
  // from a mere match of the id.
  EXPECT_FALSE(setDrawingAnchor(sheet, "early", moved));
  // The moved picture keeps its slot in the list, and its bytes survive the rewrite of its record.
  EXPECT_EQ(imageFromRecord((*sheet.images)[1])->anchor, moved);
  EXPECT_EQ(imageFromRecord((*sheet.images)[1])->data, modelImage("x").data);
  EXPECT_TRUE(removeDrawing(sheet, "read"));
  EXPECT_FALSE(removeDrawing(sheet, "read"));
  EXPECT_EQ(sheet.charts->size(), 1u);

  // 600 charts, 300 pictures and 100 unmodelled objects leave no room; 999 do.
  Sheet full = defaultSheet();
  // Only the counts matter here, so one record with one id is repeated. 600 + 300 + 100 is 1,000
  // and is refused; with 99 unmodelled objects the total is 999 and one more fits.
  full.charts = std::vector<PreservedRecord>(600, chartRecord(made));
  full.images = std::vector<PreservedRecord>(300, imageRecord(modelImage("i")));
  full.drawingUnmodeledCount = 100;
  EXPECT_EQ(checkRoomForDrawing(full).error().message, kDrawingObjectLimitMessage);
  full.drawingUnmodeledCount = 99;
  EXPECT_TRUE(checkRoomForDrawing(full).ok());

  // Both sides shrink by one factor: 1200 wide comes down to 600 and 800 high to 400, each halving
  // the other side too. A picture that already fits is not enlarged.
  EXPECT_EQ(insertedImageSize(1200, 300), (std::pair<double, double>{600, 150}));
  EXPECT_EQ(insertedImageSize(100, 50), (std::pair<double, double>{100, 50}));
  EXPECT_EQ(insertedImageSize(300, 800), (std::pair<double, double>{150, 400}));
}

TEST(DrawingModel, TwoCellAnchorsMeasureVisibleColumns) {
  pugi::xml_document document;
  document.load_string(
      "<xdr:twoCellAnchor xmlns:xdr='x'><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>190500</xdr:colOff>"
      "<xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to></xdr:twoCellAnchor>");
  Sheet sheet = defaultSheet();
  // With no widths or default sizes of its own, the sheet falls back on the built-in sizes that
  // the numbers below rest on.
  sheet.widths.edit().clear();
  sheet.defaultColumnWidth.reset();
  sheet.defaultRowHeight.reset();
  const std::optional<DrawingAnchor> anchor = readDrawingAnchor(document.document_element(), sheet);
  ASSERT_TRUE(anchor);
  // The end cell adds only its offset. Columns 1 and 2 give 136 each, and 190500 EMU at 9525 per
  // pixel gives 20, so 292; rows 0 and 1 give 29 each, so 58.
  EXPECT_DOUBLE_EQ(anchor->width, 292);
  EXPECT_DOUBLE_EQ(anchor->height, 58);
  sheet.hiddenColumns = std::vector<std::int64_t>{2};
  // Hiding column 2 takes its 136 away: 136 + 20 = 156.
  EXPECT_DOUBLE_EQ(readDrawingAnchor(document.document_element(), sheet)->width, 156);
  // Every row it spans hidden: the drawing shows no height, yet it is read, with the height
  // those rows have when shown (a drawing left out would be lost from the workbook).
  sheet.hiddenRows = std::vector<std::int64_t>{0, 1};
  const std::optional<DrawingAnchor> overHidden = readDrawingAnchor(document.document_element(), sheet);
  ASSERT_TRUE(overHidden);
  EXPECT_DOUBLE_EQ(overHidden->height, 58);
  EXPECT_DOUBLE_EQ(overHidden->width, 156);
  EXPECT_EQ(overHidden->end, (Address{2, 3}));
  // With both whole columns hidden, only the 20-pixel offset into column 3 is left. That is still
  // a width above 0, so the hidden columns are not measured as if shown.
  sheet.hiddenColumns = std::vector<std::int64_t>{1, 2};
  sheet.hiddenRows.reset();
  EXPECT_DOUBLE_EQ(readDrawingAnchor(document.document_element(), sheet)->width, 20);
}

}  // namespace
}  // namespace tarnell::charts
