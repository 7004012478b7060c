#pragma once
// Pictures decoded for the screen and for pages: a thumbnail of at most 1,600 pixels on its
// longest side, never the full picture, and the header-only look at a picture file that
// Insert Image takes its type and size from.
#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "charts/DrawingModel.h"

namespace tarnell::charts {

inline constexpr const char* kInvalidImageMessage = "The image is invalid or exceeds 80 million pixels.";
inline constexpr const char* kUndecodableImageMessage = "The image preview could not be decoded.";
inline constexpr std::int64_t kMaxImagePixels = 80'000'000;

// A rendered drawing: an image, or (without one) the sentence shown in its place.
struct DrawingBitmap {
  QImage image;
  std::optional<std::string> message;
  std::string summary;
};

// What a picture's header says: the type as a file extension ("png", "jpg", "gif", "tiff",
// "bmp", or the reader's own name for other types) and its size in pixels.
struct ImageHeader {
  std::string fileExtension;
  std::int64_t width = 0;
  std::int64_t height = 0;
};
// Nothing when no reader knows the data or it has no positive size.
std::optional<ImageHeader> readImageHeader(const std::vector<std::uint8_t>& data);
// Whether a size is positive and at most 80 million pixels.
bool imagePixelSizeAllowed(std::int64_t width, std::int64_t height);

// The preview of a picture for that many pixels: the picture's own sentence when it is kept
// read-only, else a thumbnail with the longest side max(64, min(1600, requested)); a failure
// is a bitmap with its sentence. The size is checked from the header before any pixel buffer
// is made. Safe on any thread.
DrawingBitmap decodeImagePreview(const WorkbookImage& image, int pixelWidth, int pixelHeight);
// The same for a picture as the sheet stores it; a record that does not read gives the invalid
// image's sentence.
DrawingBitmap decodeImagePreview(const PreservedRecord& record, int pixelWidth, int pixelHeight);

}  // namespace tarnell::charts
