/*
 * Finds a worksheet's drawing part through its relationships, collects the anchors at the top
 * level of that part, measures them in grid units and reads a chart or a picture from each.
 * Two-cell anchors are measured against running sums built once per sheet, so the sheet's sizes,
 * hidden rows and columns and filter state must be filled in beforehand. An anchor that cannot be
 * measured or yields neither object is counted, whereas a chart that does not read or a missing
 * image part ends the whole read with an error.
 */
#include "package-reader/DrawingCharts.h"

#include <set>
#include <string>

#include "calculation/CalculationRequest.h"
#include "model/Queries.h"
#include "model/Uuid.h"
#include "model/ValueText.h"
#include "package-reader/ChartPartImport.h"
#include "package-reader/ChartXmlReading.h"
#include "package-reader/FeaturePresence.h"
#include "package/XmlElements.h"

namespace tarnell::charts {

namespace {

// With 914,400 EMU to the inch this gives 96 grid units an inch: an extent of 952,500 EMU becomes
// 100 units.
constexpr double kEmuPerGridUnit = 9'525;

// Text that does not parse as a number counts as 0, so a marker with an unusable offset sits at
// the corner of its cell.
double drawingChildNumber(pugi::xml_node element, std::string_view name) {
  return doubleFromString(firstChildElement(element, name).text().get()).value_or(0);
}

double drawingAttributeNumber(pugi::xml_node element, std::string_view name) {
  return doubleFromString(xmlAttributeString(name, element).value_or("")).value_or(0);
}

struct DrawingMarker {
  std::int64_t row = 0;
  std::int64_t column = 0;
  double x = 0;
  double y = 0;
};

// Row and column are required and must lie on the sheet; the offsets fall back to 0.
std::optional<DrawingMarker> readDrawingMarker(std::string_view name, pugi::xml_node anchor) {
  const pugi::xml_node marker = firstChildElement(anchor, name);
  if (!marker) return std::nullopt;
  const std::optional<std::int64_t> row = chartInteger(std::string(firstChildElement(marker, "row").text().get()));
  const std::optional<std::int64_t> column = chartInteger(std::string(firstChildElement(marker, "col").text().get()));
  // DrawingSheetSizes indexes its sums with these values without a check of its own, so a negative
  // index or one at or past the sheet's limit has to be refused here.
  if (!row || !column || *row < 0 || *row >= kMaxRows || *column < 0 || *column >= kMaxColumns) return std::nullopt;
  // The fields run row, column, x, y: the column offset goes to x and the row offset to y, the
  // reverse of the order of the first two.
  return DrawingMarker{*row, *column, drawingChildNumber(marker, "colOff") / kEmuPerGridUnit,
                       drawingChildNumber(marker, "rowOff") / kEmuPerGridUnit};
}

bool drawingPictureAttributeSet(pugi::xml_node element, std::string_view name) {
  const std::optional<std::string> value = xmlAttributeString(name, element);
  return value && (*value == "1" || *value == "true");
}

// The picture of one anchor: its first `pic`, whose blip names an image relationship of the
// drawing. Nothing when the anchor holds no such picture (it is then only counted).
Outcome<std::optional<WorkbookImage>> readDrawingPicture(ExcelArchive& archive, pugi::xml_node anchorElement,
                                                         const DrawingAnchor& anchor,
                                                         const std::vector<PackageRelationship>& relationships,
                                                         const std::string& drawingPath, std::size_t index) {
  const pugi::xml_node picture = firstChildElement(anchorElement, "pic");
  const pugi::xml_node fill = firstChildElement(picture, "blipFill");
  const pugi::xml_node blip = firstChildElement(fill, "blip");
  const std::optional<std::string> embed = blip ? xmlAttributeString("r:embed", blip) : std::nullopt;
  const std::optional<std::string> mediaPath = relationshipTarget(embed, "image", relationships);
  if (!mediaPath) return std::optional<WorkbookImage>();
  WorkbookImage image;
  image.id = newUUIDText();
  image.name = "Image";
  if (std::optional<std::string> name =
          xmlAttributeString("name", firstChildElement(firstChildElement(picture, "nvPicPr"), "cNvPr")))
    image.name = *name;
  // Looking for the last dot or slash together keeps a dot in a folder name from counting:
  // "media/a.PNG" gives "PNG", while "media.v2/a" stops at the slash and leaves the extension as
  // it was.
  const std::size_t dot = mediaPath->find_last_of("./");
  if (dot != std::string::npos && (*mediaPath)[dot] == '.') image.fileExtension = mediaPath->substr(dot + 1);
  // The preview list below is in lower case and matched exactly, so "PNG" has to become "png"
  // first.
  for (char& c : image.fileExtension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  image.anchor = anchor;
  // The index is the position among all collected anchors, including those that are merely
  // counted, so it still finds the anchor in the drawing part.
  image.origin = DrawingOrigin{drawingPath, static_cast<std::int64_t>(index), embed, *mediaPath};
  static const std::set<std::string, std::less<>> kPreviewed = {"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp"};
  // The directory gives the size: a part too large to preview is never inflated.
  const std::optional<std::uint64_t> size = archive.partSize(*mediaPath);
  // A relationship that names an absent part is an error that ends the whole drawing read; it is
  // not counted as an unmodeled object.
  if (!size) return FileError(std::string(archive_messages::kMissingPart) + *mediaPath);
  // The choice rests on the extension and the stored size, not on the content; a picture of
  // exactly the limit is still loaded.
  if (kPreviewed.count(image.fileExtension) && *size <= kMaxPreviewedPictureBytes) {
    Outcome<SharedBytes> bytes = archive.partData(*mediaPath);
    if (!bytes) return bytes.error();
    image.data.assign((*bytes)->begin(), (*bytes)->end());
  } else {
    image.unsupported = kUnpreviewablePictureMessage;
  }
  const pugi::xml_node transform = firstChildElement(firstChildElement(picture, "spPr"), "xfrm");
  // This check and the crop check below overwrite any earlier message, so the last one that
  // applies is kept: a flipped and cropped PNG reports the crop. Bytes already loaded stay in the
  // picture.
  if (transform && (xmlAttributeString("rot", transform) || drawingPictureAttributeSet(transform, "flipH") ||
                    drawingPictureAttributeSet(transform, "flipV")))
    image.unsupported = kRotatedPictureMessage;
  // An empty source rectangle (as Excel writes for every picture) crops nothing.
  if (const pugi::xml_node crop = firstChildElement(fill, "srcRect"))
    for (const char* side : {"l", "t", "r", "b"})
      if (drawingAttributeNumber(crop, side) != 0) image.unsupported = kCroppedPictureMessage;
  return std::optional<WorkbookImage>(std::move(image));
}

}  // namespace

// Fills working lists of single sizes and sums them twice, before and after the hidden entries are
// set to 0. The work covers the whole sheet whatever its content, which is why one instance should
// serve all anchors of a sheet.
DrawingSheetSizes::DrawingSheetSizes(const Sheet& sheet) {
  // Every row and column at its default size, then the stored sizes, then the hidden ones at 0.
  std::vector<double> rows(static_cast<std::size_t>(kMaxRows), sheet.defaultRowHeight.value_or(29));
  std::vector<double> columns(static_cast<std::size_t>(kMaxColumns), sheet.defaultColumnWidth.value_or(136));
  // Indexes outside the sheet are dropped, so a stray stored size or hidden row cannot write past
  // the lists.
  const auto place = [](std::vector<double>& sizes, std::int64_t index, double size) {
    if (index >= 0 && index < static_cast<std::int64_t>(sizes.size())) sizes[static_cast<std::size_t>(index)] = size;
  };
  if (sheet.heights)
    for (const auto& [key, size] : *sheet.heights)
      if (const std::optional<std::int64_t> row = chartInteger(key)) place(rows, *row, size);
  for (const auto& [key, size] : *sheet.widths)
    if (const std::optional<std::int64_t> column = chartInteger(key)) place(columns, *column, size);
  // Entry i is the total of the sizes before i, and one extra entry holds the grand total: sizes
  // 29, 40, 29 give 0, 29, 69, 98.
  const auto runningSums = [](const std::vector<double>& sizes, std::vector<double>& sums) {
    sums.assign(sizes.size() + 1, 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) sums[i + 1] = sums[i] + sizes[i];
  };
  // These sums must be taken before the hidden entries are zeroed below, or the size that rows and
  // columns have when shown would be lost.
  runningSums(rows, unhiddenRowTops_);
  runningSums(columns, unhiddenColumnLefts_);
  if (sheet.hiddenRows)
    for (std::int64_t row : *sheet.hiddenRows) place(rows, row, 0);
  // Rows left out by a filter are zeroed like hidden ones. A row in both lists is simply set to 0
  // twice.
  for (std::int64_t row : filterExcludedRows(sheet)) place(rows, row, 0);
  if (sheet.hiddenColumns)
    for (std::int64_t column : *sheet.hiddenColumns) place(columns, column, 0);
  runningSums(rows, rowTops_);
  runningSums(columns, columnLefts_);
}

// With tops 0, 29, 69, 98 the rows from 1 to 3 measure 98 - 29 = 69, which covers rows 1 and 2.
// Neither index is checked; a `to` below `from` gives a negative result or 0.
double DrawingSheetSizes::rowsBetween(std::int64_t from, std::int64_t to, bool shown) const {
  const std::vector<double>& tops = shown ? rowTops_ : unhiddenRowTops_;
  return tops[static_cast<std::size_t>(to)] - tops[static_cast<std::size_t>(from)];
}

double DrawingSheetSizes::columnsBetween(std::int64_t from, std::int64_t to, bool shown) const {
  const std::vector<double>& lefts = shown ? columnLefts_ : unhiddenColumnLefts_;
  return lefts[static_cast<std::size_t>(to)] - lefts[static_cast<std::size_t>(from)];
}

// Builds the sums of the whole sheet for this one anchor. A caller with several anchors should
// build DrawingSheetSizes once and use the other overload.
std::optional<DrawingAnchor> readDrawingAnchor(pugi::xml_node element, const Sheet& sheet) {
  return readDrawingAnchor(element, DrawingSheetSizes(sheet));
}

// An absolute anchor takes position and size straight from the file. The others start at the
// `from` marker and get their size from a usable `to` marker, or else from `ext`.
std::optional<DrawingAnchor> readDrawingAnchor(pugi::xml_node element, const DrawingSheetSizes& sizes) {
  DrawingAnchor anchor;
  const pugi::xml_node position = firstChildElement(element, "pos");
  const pugi::xml_node extent = firstChildElement(element, "ext");
  // An absoluteAnchor without `pos` or `ext` falls into the marker branch, where it needs a `from`
  // marker to be kept.
  if (chartLocalName(element) == "absoluteAnchor" && position && extent) {
    anchor.offsetX = drawingAttributeNumber(position, "x") / kEmuPerGridUnit;
    anchor.offsetY = drawingAttributeNumber(position, "y") / kEmuPerGridUnit;
    anchor.width = drawingAttributeNumber(extent, "cx") / kEmuPerGridUnit;
    anchor.height = drawingAttributeNumber(extent, "cy") / kEmuPerGridUnit;
    anchor.absolute = true;
  } else {
    const std::optional<DrawingMarker> from = readDrawingMarker("from", element);
    if (!from) return std::nullopt;
    anchor.start = Address{from->row, from->column};
    anchor.offsetX = from->x;
    anchor.offsetY = from->y;
    const std::optional<DrawingMarker> to = readDrawingMarker("to", element);
    // One-cell anchors, which have no `to`, also pass through here, as does a `to` that lies above
    // or left of `from`. The stored extent then gives the size, and no end address is set.
    if (!to || to->row < from->row || to->column < from->column) {
      if (!extent) return std::nullopt;
      anchor.width = drawingAttributeNumber(extent, "cx") / kEmuPerGridUnit;
      anchor.height = drawingAttributeNumber(extent, "cy") / kEmuPerGridUnit;
    } else {
      anchor.end = Address{to->row, to->column};
      anchor.endOffsetX = to->x;
      anchor.endOffsetY = to->y;
      // From column 1 at x 10 to column 3 at x 20, with columns 136 wide, the width is 20 - 10 +
      // 272 = 282.
      double width = to->x - from->x + sizes.columnsBetween(from->column, to->column);
      double height = to->y - from->y + sizes.rowsBetween(from->row, to->row);
      // Over rows or columns hidden since it was placed a drawing shows no size, yet it is still
      // there: it keeps the size those rows and columns give when shown, and so is not lost.
      if (!(width > 0)) width = to->x - from->x + sizes.columnsBetween(from->column, to->column, false);
      // If the two rows spanned are hidden, offsets 5 and 3 give 3 - 5 + 0 = -2; with both rows at
      // 29 the second measure gives 3 - 5 + 58 = 56. The negated test also catches a NaN.
      if (!(height > 0)) height = to->y - from->y + sizes.rowsBetween(from->row, to->row, false);
      anchor.width = width;
      anchor.height = height;
    }
  }
  // Both branches end here, so sizes read from the file meet the same final check as measured
  // ones.
  if (!isValidAnchor(anchor)) return std::nullopt;
  return anchor;
}

Outcome<DrawingChartsRead> readDrawingCharts(ExcelArchive& archive, std::string_view sheetPath, pugi::xml_node root,
                                             const Sheet& sheet, const ThemePalette& themePalette) {
  DrawingChartsRead read;
  const std::optional<std::string> drawingID = xmlAttributeString("r:id", firstChildElement(root, "drawing"));
  if (!drawingID) return read;
  const std::optional<std::string> drawingPath =
      relationshipTarget(drawingID, "drawing", readPartRelationships(archive, sheetPath));
  if (!drawingPath) {
    // The sheet names a drawing but no drawing relationship matches, so it counts as one unmodeled
    // object instead of passing as a sheet without drawings.
    read.unmodeledCount = 1;
    return read;
  }
  // A drawing the package does not hold is no drawing; one that does not read is kept as it
  // is and reported. Only the chart parts a drawing names must read.
  if (!archive.hasPart(*drawingPath)) return read;
  Outcome<XmlDocument> drawing = archive.xmlDocument(*drawingPath);
  if (!drawing) {
    read.unmodeledCount = 1;
    return read;
  }
  const std::vector<PackageRelationship> relationships = readPartRelationships(archive, *drawingPath);
  // These nodes point into the document held by `drawing`, which therefore has to stay alive until
  // the loop below is done.
  std::vector<pugi::xml_node> anchors;
  for (pugi::xml_node child = drawing->root().first_child(); child; child = child.next_sibling()) {
    const std::string_view name = chartLocalName(child);
    if (child.type() == pugi::node_element &&
        (name == "oneCellAnchor" || name == "twoCellAnchor" || name == "absoluteAnchor"))
      anchors.push_back(child);
  }
  // Exactly 1,000 anchors are accepted. The test comes before the sums are built or any chart or
  // picture is read.
  if (anchors.size() > 1'000) return FileError(kTooManyDrawingObjects);
  // Sizes are summed once per sheet: each two-cell anchor is then measured by subtraction.
  std::optional<DrawingSheetSizes> sizes;
  // Without anchors the sums are not built; the loop that dereferences `sizes` then does not run
  // either.
  if (!anchors.empty()) sizes.emplace(sheet);
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const std::optional<DrawingAnchor> anchor = readDrawingAnchor(anchors[i], *sizes);
    const pugi::xml_node frame = firstChildElement(anchors[i], "graphicFrame");
    // The chart element may sit at any depth in the frame; if there are several, the first is
    // used.
    const std::vector<pugi::xml_node> chartElements = descendantElements(frame, "chart");
    const std::optional<std::string> chartID =
        chartElements.empty() ? std::nullopt : xmlAttributeString("r:id", chartElements.front());
    const std::optional<std::string> chartPath = relationshipTarget(chartID, "chart", relationships);
    // Measuring decides first: an anchor without a usable position is counted even if its chart
    // relationship resolves.
    if (!anchor) {
      ++read.unmodeledCount;
      continue;
    }
    // A frame whose chart does not resolve is also tried as a picture, and is counted if it holds
    // none.
    if (!frame || !chartPath) {
      // Shapes and groups are kept in the package; the model does not hold them.
      Outcome<std::optional<WorkbookImage>> picture =
          readDrawingPicture(archive, anchors[i], *anchor, relationships, *drawingPath, i);
      if (!picture) return picture.error();
      if (*picture) read.images.push_back(std::move(**picture));
      else ++read.unmodeledCount;
      continue;
    }
    Outcome<WorkbookChart> chart = readChartPart(archive, *chartPath, *anchor, themePalette);
    // One failing chart part discards the charts and pictures read so far and returns its error.
    if (!chart) return chart.error();
    // readChartPart is not given the drawing's path or the anchor's index, so the origin is filled
    // in here.
    chart->origin = DrawingOrigin{*drawingPath, static_cast<std::int64_t>(i), chartID, *chartPath};
    read.charts.push_back(std::move(chart).value());
  }
  return read;
}

}  // namespace tarnell::charts
