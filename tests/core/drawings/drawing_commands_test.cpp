// The object commands on values, and reading a chosen picture file: a move stored as one
// "Position Object" change, deletion, the Image Position answers and their refusals, Insert
// Image's limits, and a file read that never blocks on a pipe nor reads past the limit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "charts/DrawingModel.h"
#include "commands/CommandRegistry.h"
#include "drawings/DrawingCommands.h"
#include "drawings/ImageFile.h"
#include "model/WorkbookJSON.h"

namespace tarnell {
namespace {

// Runs object commands on plain values, with no document or window involved. The fixture holds a
// new workbook whose first sheet carries one picture, "pic", 100 wide and 50 high. Its run method
// hands a registered command a context and JSON arguments and returns the effect without
// committing it, so successive calls on one fixture start from the same book. A test then reads
// the effect's change: a Workbook holds the new state, monostate means nothing changed, and a
// Refusal carries the message. The last test also reads files directly, to check the limits on
// picture data.
struct DrawingCommandBook {
  std::shared_ptr<Workbook> book = std::make_shared<Workbook>(newWorkbook());

  DrawingCommandBook() {
    charts::WorkbookImage image;
    image.id = "pic";
    image.name = "Logo";
    image.data = {1, 2, 3};
    image.fileExtension = "png";
    image.anchor.width = 100;
    image.anchor.height = 50;
    book->sheets.front().images = std::vector<PreservedRecord>{charts::imageRecord(image)};
  }
  // The selection is the single cell C4 (row 3, column 2, counted from zero), and areas repeats
  // it. Insert Image takes its anchor from here, so moving the selection changes what that test
  // must expect.
  CommandEffect run(const char* id, nlohmann::json args) const {
    CommandContext context;
    context.book = book;
    context.sheetID = book->sheets.front().id;
    context.selection = Selection{Address{3, 2}, Address{3, 2}};
    context.areas = {context.selection};
    context.args = std::move(args);
    return CommandRegistry::shared().run(id, context);
  }
  // std::get throws when the change is not a Workbook, which fails the test. The reference points
  // into the effect, so the effect must outlive it.
  static const Sheet& shown(const CommandEffect& effect) { return std::get<Workbook>(effect.change).sheets.front(); }
};

TEST(DrawingCommands, PositionDeleteAndImagePosition) {
  const DrawingCommandBook book;
  DrawingAnchor anchor;
  anchor.start = Address{4, 1};
  anchor.width = 80;
  anchor.height = 40;
  const CommandEffect moved = book.run("positionObject:", {{"object", "pic"}, {"anchor", *toJSONValue(anchor)}});
  ASSERT_TRUE(std::holds_alternative<Workbook>(moved.change));
  EXPECT_EQ(moved.undoName, "Position Object");
  // Comparing the whole anchor shows that start, width and height survive both the JSON argument
  // and the stored record.
  EXPECT_EQ(charts::imageFromRecord(DrawingCommandBook::shown(moved).images->front())->anchor, anchor);
  // An unchanged or invalid anchor changes nothing.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      book.run("positionObject:", {{"object", "pic"}, {"anchor", *toJSONValue(charts::imageFromRecord(book.book->sheets.front().images->front())->anchor)}}).change));
  // A size of less than one EMU would be written as 0 and read back as no picture; one EMU is
  // kept.
  for (const double width : {0.0, 0.4 / 9'525}) {
    // Start and height stay valid, so only the width can cause the result. At 9,525 EMU to the
    // unit, 0.4 / 9,525 is 0.4 EMU, which rounds to 0.
    anchor.width = width;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        book.run("positionObject:", {{"object", "pic"}, {"anchor", *toJSONValue(anchor)}}).change))
        << width;
  }
  anchor.width = 1.0 / 9'525;
  EXPECT_TRUE(std::holds_alternative<Workbook>(
      book.run("positionObject:", {{"object", "pic"}, {"anchor", *toJSONValue(anchor)}}).change));

  // Deleting the last picture leaves a list that is present but empty, unlike the absent list
  // tested at the end.
  const CommandEffect deleted = book.run("deleteSelectedObject:", {{"object", "pic"}});
  EXPECT_EQ(deleted.undoName, "Delete Object");
  EXPECT_TRUE(DrawingCommandBook::shown(deleted).images->empty());

  // The cell reference is accepted in lower case and with dollar signs: "$c$5" becomes row 4,
  // column 2. A width of 20,000 is the largest accepted here, as 20,000.5 is refused below.
  const CommandEffect placed = book.run(
      "editSelectedObject:", {{"object", "pic"}, {"Top-left cell", "$c$5"}, {"Width in points", "20000"}, {"Height in points", "30"}});
  ASSERT_TRUE(std::holds_alternative<Workbook>(placed.change));
  const DrawingAnchor stored = charts::imageFromRecord(DrawingCommandBook::shown(placed).images->front())->anchor;
  EXPECT_EQ(stored.start, (Address{4, 2}));
  EXPECT_DOUBLE_EQ(stored.width, 20'000);
  // One width just over the top, one zero, one that is no number, and one too small to store:
  // 0.00004 × 9,525 is about 0.38 EMU, which rounds to 0.
  for (const char* width : {"20000.5", "0", "wide", "0.00004"})
    EXPECT_EQ(std::get<Refusal>(book.run("editSelectedObject:", {{"object", "pic"}, {"Top-left cell", "C5"},
                                                                 {"Width in points", width}, {"Height in points", "30"}})
                                    .change)
                  .message,
              kInvalidImagePositionMessage)
        << width;
  // The object list on a sheet without objects says so.
  DrawingCommandBook empty;
  empty.book->sheets.front().images.reset();
  EXPECT_EQ(std::get<Refusal>(empty.run("showObjects:", {{"button", "Show"}}).change).message, kNoDrawingObjectsMessage);
}

TEST(DrawingCommands, InsertImageAndItsFile) {
  const DrawingCommandBook book;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tarnell-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "wide.png";
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // command reads them. They are no real PNG: the format and pixel size come from the arguments.
  std::ofstream(file, std::ios::binary) << "bytes of a picture";
  const nlohmann::json args = {{"path", file.string()}, {"format", "png"}, {"pixelWidth", 1200}, {"pixelHeight", 300}, {"id", "new"}};
  const CommandEffect inserted = book.run("insertImage:", args);
  ASSERT_TRUE(std::holds_alternative<Workbook>(inserted.change));
  EXPECT_EQ(inserted.undoName, "Insert Image");
  // The new picture is expected after "pic", at the end of the list.
  const charts::WorkbookImage image = *charts::imageFromRecord(DrawingCommandBook::shown(inserted).images->back());
  EXPECT_EQ(image.id, "new");
  EXPECT_EQ(image.name, "wide.png");
  EXPECT_EQ(image.anchor.start, (Address{3, 2}));
  // 1,200 by 300 pixels become 600 by 150: both sides are halved, so the 4:1 proportion stays.
  EXPECT_DOUBLE_EQ(image.anchor.width, 600);
  EXPECT_DOUBLE_EQ(image.anchor.height, 150);

  nlohmann::json webp = args;
  webp["format"] = "webp";
  EXPECT_EQ(std::get<Refusal>(book.run("insertImage:", webp).change).message, kUnsupportedImageTypeMessage);
  nlohmann::json huge = args;
  // 10,000 × 8,001 is 80,010,000 pixels and is refused; one row less gives exactly 80,000,000 and
  // passes.
  huge["pixelHeight"] = 8'001;
  huge["pixelWidth"] = 10'000;
  EXPECT_EQ(std::get<Refusal>(book.run("insertImage:", huge).change).message, kInvalidInsertedImageMessage);
  huge["pixelHeight"] = 8'000;
  EXPECT_TRUE(std::holds_alternative<Workbook>(book.run("insertImage:", huge).change));

  // A file of 20,000,001 bytes, a pipe and a device are refused without reading them whole.
  std::filesystem::resize_file(file, 20'000'001);
  EXPECT_EQ(readImageFileData(file).error().message, kImageTooLargeMessage);
  std::filesystem::resize_file(file, 20'000'000);
  EXPECT_EQ(readImageFileData(file)->size(), 20'000'000u);
  const std::filesystem::path fifo = folder / "pipe.png";
  // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
  // here, so a plain blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(readImageFileData(fifo).error().message, kImageUnavailableMessage);
  // This device never reaches an end, so a read that waits for one would not return.
  EXPECT_EQ(readImageFileData("/dev/zero").error().message, kImageUnavailableMessage);
  EXPECT_EQ(readImageFileData(folder / "missing.png").error().message, kImageUnavailableMessage);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnell
