// Picture previews: the size is judged from the header before any pixel buffer exists (80
// million pixels at most), thumbnails keep within their longest side, read-only pictures show
// their sentence and broken data its own.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <vector>

#include "charts/ui/ImagePreview.h"

namespace tarnell::charts {
namespace {

std::uint32_t previewTestCRC(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void previewTestPut32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG that is only its signature and a header declaring that size: no pixels follow.
std::vector<std::uint8_t> previewTestHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  previewTestPut32(bytes, 13);
  const std::size_t chunk = bytes.size();
  bytes.insert(bytes.end(), {'I', 'H', 'D', 'R'});
  previewTestPut32(bytes, width);
  previewTestPut32(bytes, height);
  bytes.insert(bytes.end(), {8, 6, 0, 0, 0});
  previewTestPut32(bytes, previewTestCRC(bytes, chunk));
  // An empty data chunk and the end: the reader finds the header complete.
  for (const char* name : {"IDAT", "IEND"}) {
    previewTestPut32(bytes, 0);
    const std::size_t start = bytes.size();
    bytes.insert(bytes.end(), name, name + 4);
    previewTestPut32(bytes, previewTestCRC(bytes, start));
  }
  return bytes;
}

WorkbookImage previewTestImage(std::vector<std::uint8_t> data) {
  WorkbookImage image;
  image.id = "p";
  image.name = "Logo";
  image.data = std::move(data);
  image.fileExtension = "png";
  return image;
}

TEST(ImagePreview, SizesAreJudgedFromTheHeader) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    const char* message;
  };
  // The empty data chunk has no pixels: a size within the limit fails only at the decode.
  // Within the limit the header passes and only the missing pixels fail the decode.
  for (const Case& c : {Case{100'000, 100'000, kInvalidImageMessage}, Case{10'000, 8'001, kInvalidImageMessage},
                        Case{10'000, 8'000, kUndecodableImageMessage}}) {
    const DrawingBitmap bitmap = decodeImagePreview(previewTestImage(previewTestHeaderOnly(c.width, c.height)), 800, 600);
    EXPECT_TRUE(bitmap.image.isNull());
    EXPECT_EQ(bitmap.message.value_or(""), c.message) << c.width << "x" << c.height;
  }
  EXPECT_EQ(decodeImagePreview(previewTestImage({1, 2, 3}), 10, 10).message.value_or(""), kInvalidImageMessage);
  WorkbookImage kept = previewTestImage({});
  kept.unsupported = kCroppedPictureMessage;
  EXPECT_EQ(decodeImagePreview(kept, 10, 10).message.value_or(""), kCroppedPictureMessage);
}

TEST(ImagePreview, ThumbnailsKeepWithinTheirLongestSide) {
  QImage source(3'000, 2'000, QImage::Format_RGB32);
  source.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  source.save(&buffer, "JPEG");
  const WorkbookImage image = previewTestImage(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  const std::optional<ImageHeader> header = readImageHeader(image.data);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->fileExtension, "jpg");
  EXPECT_EQ(header->width, 3'000);
  const DrawingBitmap large = decodeImagePreview(image, 3'000, 2'000);
  EXPECT_EQ(large.image.width(), 1'600);
  EXPECT_EQ(large.summary, "Logo. Image.");
  const DrawingBitmap small = decodeImagePreview(image, 40, 30);
  EXPECT_EQ(std::max(small.image.width(), small.image.height()), 64);
  // A PNG cut short shows its sentence.
  QByteArray png;
  QBuffer pngBuffer(&png);
  pngBuffer.open(QIODevice::WriteOnly);
  source.save(&pngBuffer, "PNG");
  std::vector<std::uint8_t> truncated(png.begin(), png.begin() + png.size() / 3);
  const DrawingBitmap broken = decodeImagePreview(previewTestImage(truncated), 100, 100);
  EXPECT_TRUE(broken.image.isNull());
  EXPECT_EQ(broken.message.value_or(""), kUndecodableImageMessage);
}

}  // namespace
}  // namespace tarnell::charts
