#pragma once
// Writers of chart part fragments: data labels, axes, titles, trendlines and error bars,
// solid colours and data references with their caches. Each changes only what the model holds
// and what changed, so formatting the model does not know survives a save. New elements take
// their parent's prefix; DrawingML elements are made with the "a" prefix.
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "charts/ChartModel.h"
#include "model/Cell.h"

namespace tarnell::charts {

inline constexpr const char* kDrawingMLNamespace = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kChartNamespace = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Child orders of the chart part's elements.
inline constexpr std::array<std::string_view, 13> kChartElementOrder = {
    "title", "autoTitleDeleted", "pivotFmts", "view3D", "floor", "sideWall", "backWall",
    "plotArea", "legend", "plotVisOnly", "dispBlanksAs", "showDLblsOverMax", "extLst"};
inline constexpr std::array<std::string_view, 17> kPlotElementOrder = {
    "barDir", "grouping", "scatterStyle", "varyColors", "ser", "dLbls", "dropLines", "hiLowLines", "upDownBars",
    "marker", "smooth", "gapWidth", "overlap", "serLines", "firstSliceAng", "axId", "extLst"};
inline constexpr std::array<std::string_view, 21> kSeriesOrder = {
    "idx", "order", "tx", "spPr", "invertIfNegative", "pictureOptions", "marker", "explosion", "dPt", "dLbls", "trendline",
    "errBars", "cat", "val", "xVal", "yVal", "bubbleSize", "bubble3D", "smooth", "shape", "extLst"};
inline constexpr std::array<std::string_view, 27> kAxisOrder = {
    "axId", "scaling", "delete", "axPos", "majorGridlines", "minorGridlines", "title", "numFmt", "majorTickMark",
    "minorTickMark", "tickLblPos", "spPr", "txPr", "crossAx", "crosses", "crossesAt", "auto", "lblAlgn", "lblOffset",
    "tickLblSkip", "tickMarkSkip", "noMultiLvlLbl", "crossBetween", "majorUnit", "minorUnit", "dispUnits", "extLst"};
inline constexpr std::array<std::string_view, 13> kPlotAreaOrder = {
    "layout", "barChart", "lineChart", "areaChart", "pieChart", "scatterChart", "catAx",
    "valAx", "dateAx", "serAx", "dTable", "spPr", "extLst"};

// The shortest decimal text that reads back as the same double, with ".0" on whole numbers
// and exponent form for very small and large magnitudes (3.0, 2.5, 1e-05).
std::string chartNumberText(double value);
// Sets the `val` attribute.
void setChartVal(pugi::xml_node element, std::string_view value);
// The first child of that local name, else a new one at its place in `order`, with `val` set.
pugi::xml_node setChildVal(pugi::xml_node parent, std::string_view name, std::string_view value,
                           std::span<const std::string_view> order);
// The element's first child with that local name in the DrawingML main namespace; else a new
// "a:" element appended as its last child.
pugi::xml_node drawingMLChild(pugi::xml_node element, std::string_view name);

void writeChartDataLabels(const std::optional<ChartDataLabels>& labels, const std::optional<ChartDataLabels>& imported,
                          pugi::xml_node parent, std::span<const std::string_view> parentOrder, bool force);
void writeChartAxis(const std::optional<ChartAxisOptions>& options, const std::optional<ChartAxisOptions>& imported,
                    pugi::xml_node axis, bool force);
// Writes the parent's title as rich text, or removes it for an empty text.
void writeChartTitle(std::string_view text, pugi::xml_node parent);
void writeChartAnalytics(const ChartSeries& series, const ChartSeries* source, pugi::xml_node ser, bool force);
// Writes a solid colour "#RRGGBB" as the fill (line false) or the outline (line true) of the
// shape properties, in the place the schema gives it.
void writeShapeSolidColor(pugi::xml_node spPr, std::string_view color, bool line, double opacity);
// The outline of the shape properties without fill: no line is drawn.
void writeShapeNoLine(pugi::xml_node spPr);
// Writes the container (tx, cat, val, xVal, yVal) with a numeric or text reference and, given
// values, its cache. A cache that already holds the same values is left as it is.
// The points of a chart part's caches kept as text beside its tree. A chart may cache 100,000
// points; as nodes they would be parsed into the tree and walked again to write it. Here each
// cache's points stand in the tree as one processing instruction, whose target is unique to
// this object, and their text replaces it as the part is written.
class ChartCacheTexts {
 public:
  ChartCacheTexts();
  // Stands `text`, points exactly as the tree would be written with them, in `cache`.
  void add(pugi::xml_node cache, std::string text);
  // Takes the placeholders out of `cache` (its points are written again).
  void removeFrom(pugi::xml_node cache) const;
  // The document as serializeDocument writes it, each placeholder replaced by its text, handed
  // to `put` a piece at a time; false as soon as `put` refuses a piece.
  bool write(const pugi::xml_document& document, const std::function<bool(std::string_view)>& put) const;

 private:
  std::string target_;
  std::vector<std::string> texts_;
};

// With `texts`, the cache's points are kept there rather than added to the tree.
void writeChartDataReference(pugi::xml_node parent, std::string_view containerName, std::string_view formula,
                             const std::optional<std::vector<Value>>& values, bool numeric,
                             const std::optional<std::string>& formatCode, ChartCacheTexts* texts = nullptr);

}  // namespace tarnell::charts
