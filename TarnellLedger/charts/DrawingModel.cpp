/*
 * Turns the picture records of a sheet into images and back, and handles charts and pictures
 * together as one stacked list. Reading goes from record to JSON to WorkbookImage, with
 * ImageFieldReader carrying the first error past the remaining fields. Listing and moving decode
 * pictures without their bytes, so a move patches the stored JSON instead of rebuilding the
 * record. Removal does not decode at all and looks at the raw "id" alone.
 */
#include "charts/DrawingModel.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "model/Queries.h"
#include "model/WorkbookJSON.h"

namespace tarnell::charts {

namespace {

using json = nlohmann::json;

// Reads the fields of one image object, remembering the first failure.
struct ImageFieldReader {
  const json& object;
  std::optional<FileError> failure;

  // A null result has three causes: an earlier failure, an optional key that is absent, or a
  // required one that is absent, which also sets failure. An explicit JSON null counts as absent.
  // The pointer leads into object, so it is valid no longer than that JSON.
  const json* find(const char* key, bool required) {
    if (failure) return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
      if (required) failure = FileError(kJSONMissingSentence);
      return nullptr;
    }
    return &*found;
  }
  void text(const char* key, std::string& out) {
    if (const json* v = find(key, true)) {
      if (v->is_string()) out = v->get<std::string>();
      else failure = FileError(kJSONFormatSentence);
    }
  }
  void optionalText(const char* key, std::optional<std::string>& out) {
    if (const json* v = find(key, false)) {
      if (v->is_string()) out = v->get<std::string>();
      else failure = FileError(kJSONFormatSentence);
    }
  }
  template <typename T>
  void value(const char* key, bool required, std::optional<T>& out) {
    if (const json* v = find(key, required)) {
      Outcome<T> decoded = fromJSONValue<T>(*v);
      if (decoded) out = std::move(decoded).value();
      else failure = decoded.error();
    }
  }
};

}  // namespace

// "data" is written from image.data as it stands, so an image decoded with withData false must not
// be saved through here: its stored bytes would be replaced by nothing.
json imageJSON(const WorkbookImage& image) {
  json object = {{"id", image.id},
                 {"name", image.name},
                 {"data", base64Encode(image.data)},
                 {"fileExtension", image.fileExtension}};
  if (Outcome<json> anchor = toJSONValue(image.anchor)) object["anchor"] = std::move(anchor).value();
  if (image.origin)
    if (Outcome<json> origin = toJSONValue(*image.origin)) object["origin"] = std::move(origin).value();
  if (image.copyOrigin)
    if (Outcome<json> origin = toJSONValue(*image.copyOrigin)) object["copyOrigin"] = std::move(origin).value();
  if (image.unsupported) object["unsupported"] = *image.unsupported;
  return object;
}

// Fields are read in a fixed order and the error is checked once at the end, because the reader
// skips the fields after a failure. With "name" missing and "anchor" malformed, the missing name
// is what gets reported.
Outcome<WorkbookImage> decodeImageJSON(const json& value, bool withData) {
  if (!value.is_object()) return FileError(kJSONFormatSentence);
  ImageFieldReader read{value, std::nullopt};
  WorkbookImage image;
  read.text("id", image.id);
  read.text("name", image.name);
  read.text("fileExtension", image.fileExtension);
  // Even without withData the key must exist and hold a string; malformed Base64 goes unnoticed
  // until the bytes are asked for.
  if (const json* data = read.find("data", true)) {
    if (!data->is_string()) {
      read.failure = FileError(kJSONFormatSentence);
    } else if (withData) {
      std::optional<std::vector<std::uint8_t>> bytes = base64Decode(data->get_ref<const std::string&>());
      if (bytes) image.data = std::move(*bytes);
      else read.failure = FileError(kJSONFormatSentence);
    }
  }
  std::optional<DrawingAnchor> anchor;
  read.value("anchor", true, anchor);
  if (anchor) image.anchor = *anchor;
  read.value("origin", false, image.origin);
  read.value("copyOrigin", false, image.copyOrigin);
  read.optionalText("unsupported", image.unsupported);
  if (read.failure) return *read.failure;
  return image;
}

PreservedRecord imageRecord(const WorkbookImage& image) { return PreservedRecord(imageJSON(image)); }

Outcome<WorkbookImage> imageFromRecord(const PreservedRecord& record, bool withData) {
  return decodeImageJSON(record.json(), withData);
}

std::int64_t drawingOrderKey(const DrawingItem& item) {
  if (item.origin()) return item.origin()->anchorIndex;
  if (item.copyOrigin()) return item.copyOrigin()->anchorIndex;
  return std::numeric_limits<std::int64_t>::max();
}

std::vector<DrawingItem> drawingItems(const Sheet& sheet) {
  std::vector<DrawingItem> items;
  if (sheet.charts)
    for (const PreservedRecord& record : *sheet.charts) {
      Outcome<WorkbookChart> chart = chartFromRecord(record);
      if (!chart) continue;
      DrawingItem item{chart->id, chart->title, chart->anchor, std::nullopt, std::nullopt, record};
      // The item has copied id, title and anchor by now; moving the chart any earlier would make
      // those reads use a moved-from object.
      item.chart = std::move(chart).value();
      items.push_back(std::move(item));
    }
  if (sheet.images)
    for (const PreservedRecord& record : *sheet.images) {
      Outcome<WorkbookImage> image = imageFromRecord(record, false);
      if (!image) continue;
      DrawingItem item{image->id, image->name, image->anchor, std::nullopt, std::nullopt, record};
      item.image = std::move(image).value();
      items.push_back(std::move(item));
    }
  // Charts were appended first, so on equal keys they stay ahead of pictures. A chart without
  // origins, a chart with index 2 and a picture with index 1 come out as the picture, chart 2,
  // then the chart without origins.
  std::stable_sort(items.begin(), items.end(), [](const DrawingItem& a, const DrawingItem& b) {
    return drawingOrderKey(a) < drawingOrderKey(b);
  });
  return items;
}

// Counts stored records, including those that do not decode, so the result can exceed the size of
// drawingItems.
std::int64_t drawingObjectCount(const Sheet& sheet) {
  const std::int64_t charts = sheet.charts ? static_cast<std::int64_t>(sheet.charts->size()) : 0;
  const std::int64_t images = sheet.images ? static_cast<std::int64_t>(sheet.images->size()) : 0;
  return charts + images + sheet.drawingUnmodeledCount.value_or(0);
}

Outcome<void> checkRoomForDrawing(const Sheet& sheet) {
  if (drawingObjectCount(sheet) >= kMaxDrawingObjects) return FileError(kDrawingObjectLimitMessage);
  return {};
}

// A record marked unsupported is passed over rather than ending the search, so a later one with
// the same id can still match. The first match ends the loop even when its anchor is already
// equal.
bool setDrawingAnchor(Sheet& sheet, std::string_view id, const DrawingAnchor& anchor) {
  bool changed = false;
  if (sheet.charts)
    for (std::size_t i = 0; i < sheet.charts->size(); ++i) {
      Outcome<WorkbookChart> chart = chartFromRecord((*sheet.charts)[i]);
      if (!chart || chart->id != id || chart->unsupported) continue;
      if (chart->anchor != anchor) {
        chart->anchor = anchor;
        sheet.charts.edit()[i] = chartRecord(*chart);
        changed = true;
      }
      break;
    }
  if (sheet.images)
    for (std::size_t i = 0; i < sheet.images->size(); ++i) {
      const PreservedRecord& record = (*sheet.images)[i];
      Outcome<WorkbookImage> image = imageFromRecord(record, false);
      if (!image || image->id != id || image->unsupported) continue;
      if (image->anchor != anchor) {
        // The bytes stay in their stored form: only the anchor of the record changes.
        json changedRecord = record.json();
        if (Outcome<json> written = toJSONValue(anchor)) changedRecord["anchor"] = std::move(written).value();
        sheet.images.edit()[i] = PreservedRecord(std::move(changedRecord));
        changed = true;
      }
      break;
    }
  return changed;
}

// Ids are read from the raw JSON, so records that chartFromRecord or imageFromRecord would reject
// can be removed too.
bool removeDrawing(Sheet& sheet, std::string_view id) {
  bool removed = false;
  const auto idOf = [](const PreservedRecord& record) -> std::string {
    const json& value = record.json();
    if (!value.is_object()) return {};
    const auto found = value.find("id");
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  for (SharedOptional<std::vector<PreservedRecord>>* list : {&sheet.charts, &sheet.images}) {
    if (!*list) continue;
    const auto matches = [&](const PreservedRecord& record) { return idOf(record) == id; };
    // edit() is reached only for a list that holds a match; a list without one is left as it is.
    if (std::none_of((*list)->begin(), (*list)->end(), matches)) continue;
    std::vector<PreservedRecord>& records = list->edit();
    records.erase(std::remove_if(records.begin(), records.end(), matches), records.end());
    removed = true;
  }
  return removed;
}

// Both counts must be above zero, as each is a divisor. The smallest factor wins: 1200 by 600
// pixels gives 0.5, 0.667 and 1, so the size is 600 by 300; 300 by 200 gives 2, 2 and 1 and keeps
// its size.
std::pair<double, double> insertedImageSize(std::int64_t pixelWidth, std::int64_t pixelHeight) {
  const double w = static_cast<double>(pixelWidth);
  const double h = static_cast<double>(pixelHeight);
  const double scale = std::min({600.0 / w, 400.0 / h, 1.0});
  return {scale * w, scale * h};
}

}  // namespace tarnell::charts
