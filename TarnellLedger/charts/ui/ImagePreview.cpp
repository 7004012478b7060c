/*
 * Turns stored picture bytes into a scaled-down QImage with a summary, or into a message when that
 * cannot be done. A record is first parsed into an image, and both overloads then follow one path:
 * read the header, check the pixel count, decode at reduced size. Every reader works over a buffer
 * that borrows the caller's bytes, and no state outlives a call.
 */
#include "charts/ui/ImagePreview.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>

namespace tarnell::charts {

namespace {

// The vector must outlive the returned array and any buffer opened on it, and must not be resized
// meanwhile.
QByteArray imagePreviewBytes(const std::vector<std::uint8_t>& data) {
  // The reader only reads: the bytes are not copied.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

std::string imagePreviewExtension(const QByteArray& format) {
  const std::string name = format.toLower().toStdString();
  if (name == "jpeg" || name == "jpg") return "jpg";
  if (name == "tif" || name == "tiff") return "tiff";
  return name;
}

}  // namespace

bool imagePixelSizeAllowed(std::int64_t width, std::int64_t height) {
  // Dividing instead of multiplying keeps huge sizes from overflowing, and the height test before
  // it rules out division by zero. At height 8,000 the widest allowed picture is 10,000 pixels; at
  // 8,001 it is 9,999.
  return width > 0 && height > 0 && width <= kMaxImagePixels / height;
}

std::optional<ImageHeader> readImageHeader(const std::vector<std::uint8_t>& data) {
  if (data.empty()) return std::nullopt;
  QByteArray bytes = imagePreviewBytes(data);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) return std::nullopt;
  const QSize size = reader.size();
  if (!size.isValid() || size.width() < 1 || size.height() < 1) return std::nullopt;
  return ImageHeader{imagePreviewExtension(reader.format()), size.width(), size.height()};
}

DrawingBitmap decodeImagePreview(const WorkbookImage& image, int pixelWidth, int pixelHeight) {
  DrawingBitmap bitmap;
  if (image.unsupported) {
    bitmap.message = *image.unsupported;
    return bitmap;
  }
  const std::optional<ImageHeader> header = readImageHeader(image.data);
  if (!header || !imagePixelSizeAllowed(header->width, header->height)) {
    bitmap.message = kInvalidImageMessage;
    return bitmap;
  }
  QByteArray bytes = imagePreviewBytes(image.data);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  // The thumbnail is at most 1,600 pixels a side; the limit only has to hold that and the
  // reader's own buffers for the largest allowed picture.
  reader.setAllocationLimit(400);
  const int largest = std::max(64, std::min(1'600, std::max(pixelWidth, pixelHeight)));
  // The cap at 1.0 means a small picture is never enlarged. A 4000 × 3000 picture requested at 800
  // × 600 gets scale 0.2.
  const double scale = std::min(1.0, static_cast<double>(largest) / static_cast<double>(std::max(header->width, header->height)));
  // Adding 0.5 rounds to the nearest pixel. The floor of 1 keeps very thin pictures decodable:
  // 10000 × 2 at scale 0.08 would otherwise have height 0.
  const QSize scaled(std::max(1, static_cast<int>(header->width * scale + 0.5)),
                     std::max(1, static_cast<int>(header->height * scale + 0.5)));
  reader.setScaledSize(scaled);
  QImage decoded = reader.read();  // the first frame of a GIF or TIFF
  if (decoded.isNull()) {
    bitmap.message = kUndecodableImageMessage;
    return bitmap;
  }
  bitmap.image = std::move(decoded);
  bitmap.summary = image.name + ". Image.";
  return bitmap;
}

DrawingBitmap decodeImagePreview(const PreservedRecord& record, int pixelWidth, int pixelHeight) {
  Outcome<WorkbookImage> image = imageFromRecord(record);
  if (!image) {
    DrawingBitmap failed;
    failed.message = kInvalidImageMessage;
    return failed;
  }
  return decodeImagePreview(*image, pixelWidth, pixelHeight);
}

}  // namespace tarnell::charts
