#pragma once
// The pictures of a sheet and the drawing objects as one list: a sheet keeps its pictures as
// preserved records (`Sheet::images`) holding exactly the JSON form of `WorkbookImage`, as it
// keeps its charts. `DrawingItem` is how the grid, the object commands and the previews see a
// chart or a picture alike, in the order they are stacked on the sheet.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/FileError.h"
#include "charts/ChartModel.h"
#include "model/FeatureTypes.h"
#include "model/Sheet.h"

namespace tarnell::charts {

inline constexpr const char* kDrawingObjectLimitMessage = "A worksheet can contain up to 1,000 drawing objects.";
inline constexpr std::int64_t kMaxDrawingObjects = 1'000;
inline constexpr const char* kRotatedPictureMessage =
    "Rotated or reflected source pictures are preserved; positioning is read-only.";
inline constexpr const char* kCroppedPictureMessage = "Cropped source pictures are preserved; positioning is read-only.";
inline constexpr const char* kUnpreviewablePictureMessage =
    "This image format or size is preserved but cannot be previewed.";

struct WorkbookImage {
  std::string id;
  std::string name;
  std::vector<std::uint8_t> data;  // the media part's bytes as stored
  std::string fileExtension;       // lower case, without the dot
  DrawingAnchor anchor;
  std::optional<DrawingOrigin> origin;
  std::optional<DrawingOrigin> copyOrigin;
  std::optional<std::string> unsupported;

  friend bool operator==(const WorkbookImage&, const WorkbookImage&) = default;
};

// JSON: keys are the field names, "data" in Base64 with padding; optional fields only when
// present; a missing required key or a value of the wrong type fails with the decoder's
// sentence; unknown keys are ignored.
nlohmann::json imageJSON(const WorkbookImage& image);
// `withData` false leaves `data` empty (and unread): the grid lists pictures without decoding
// their bytes, which only a preview or the writer needs.
Outcome<WorkbookImage> decodeImageJSON(const nlohmann::json& value, bool withData = true);
PreservedRecord imageRecord(const WorkbookImage& image);
Outcome<WorkbookImage> imageFromRecord(const PreservedRecord& record, bool withData = true);

// One chart or picture as the sheet shows it. Exactly one of `chart` and `image` is set; the
// picture is listed without its bytes, which `record` still holds.
struct DrawingItem {
  std::string id;
  std::string name;  // the chart's title or the picture's name
  DrawingAnchor anchor;
  std::optional<WorkbookChart> chart;
  std::optional<WorkbookImage> image;
  PreservedRecord record;  // the stored record of the chart or picture

  bool isChart() const { return chart.has_value(); }
  const std::optional<std::string>& unsupported() const { return chart ? chart->unsupported : image->unsupported; }
  const std::optional<DrawingOrigin>& origin() const { return chart ? chart->origin : image->origin; }
  const std::optional<DrawingOrigin>& copyOrigin() const { return chart ? chart->copyOrigin : image->copyOrigin; }
};

// The sheet's charts (in list order) then its pictures, sorted stably by the anchor index of
// their origin (else of their copy's origin, else last): objects read from a file keep their
// stacking order, objects made here lie above them. Records that do not decode are left out.
std::vector<DrawingItem> drawingItems(const Sheet& sheet);
// The stacking key of one item.
std::int64_t drawingOrderKey(const DrawingItem& item);

// Charts, pictures and the drawing objects the model does not hold.
std::int64_t drawingObjectCount(const Sheet& sheet);
// The limit's sentence when one more object would pass 1,000.
Outcome<void> checkRoomForDrawing(const Sheet& sheet);

// Gives the chart or picture with that id (the first of each without an `unsupported` text) the
// anchor; false when nothing changed.
bool setDrawingAnchor(Sheet& sheet, std::string_view id, const DrawingAnchor& anchor);
// Removes every chart and picture with that id, preserved ones included; false when none was.
bool removeDrawing(Sheet& sheet, std::string_view id);

// The size an inserted picture of that many pixels takes: within 600 by 400 points, its aspect
// kept, never enlarged.
std::pair<double, double> insertedImageSize(std::int64_t pixelWidth, std::int64_t pixelHeight);

}  // namespace tarnell::charts
