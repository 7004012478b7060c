#pragma once
// Writing a worksheet's drawing: the drawing part is patched, not rebuilt. Anchors the model
// does not describe stay as they are; only the anchors of charts and pictures that are new,
// copied, moved, resized, renamed or deleted change. New charts get their chart part, new
// pictures their media part; copies take their anchor (and, for a chart, a copy of its part)
// from the source package, with everything in it the model does not describe.
//
// All of it fails by throwing PackageWriteError with the sentence the user is shown.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/FeatureTypes.h"
#include "model/Sheet.h"
#include "model/Workbook.h"
#include "package/XmlDocument.h"

namespace tarnell {

class ExcelArchive;
class FormulaEngine;

inline constexpr const char* kSpreadsheetDrawingNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline constexpr const char* kDrawingContentType = "application/vnd.openxmlformats-officedocument.drawing+xml";
inline constexpr const char* kInvalidDrawingGeometryMessage = "A drawing contains invalid geometry.";
inline constexpr const char* kUnextendableDrawingMessage =
    "This worksheet has a drawing type that cannot be safely extended.";
inline constexpr const char* kUnsupportedNewChartMessage = "A new chart must use a supported definition.";
inline constexpr const char* kNoDrawingIDsMessage = "No drawing IDs are available.";
inline constexpr const char* kUnsupportedNewImageMessage = "Insert a supported raster image of up to 20 MB.";
inline constexpr const char* kMissingImageAnchorMessage = "The source image anchor is missing.";
inline constexpr const char* kReplacedImageMessage =
    "Replace an imported image by deleting it and inserting the replacement, preserving shared source media.";
inline constexpr const char* kUncopyableAnchorMessage = "The source drawing anchor cannot be copied.";
inline constexpr const char* kUnresolvedCopiedRelationshipMessage = "A copied drawing has an unresolved relationship.";
inline constexpr const char* kMissingCopiedPartMessage = "A copied drawing\u2019s related part is missing.";

// The oneCellAnchor, twoCellAnchor and absoluteAnchor children of a drawing root, in order.
std::vector<pugi::xml_node> drawingAnchorElements(pugi::xml_node root);
// Declares a, c and r on the root where it binds no namespace to the prefix yet.
void declareDrawingNamespaces(pugi::xml_node root);
// Places the anchor's geometry: reuses `existing` (rebuilt under another name when the kind
// of anchor changes, in its place), or makes a new anchor before the drawing's extension list.
pugi::xml_node writeAnchor(const DrawingAnchor& anchor, pugi::xml_node existing, pugi::xml_node drawingRoot);
// The frame of a new chart and the picture of a new image, appended to the anchor.
void writeChartFrame(pugi::xml_node anchor, std::uint64_t shapeID, std::string_view name, std::string_view relationID,
                     const DrawingAnchor& model);
void writePicture(pugi::xml_node anchor, std::uint64_t shapeID, std::string_view name, std::string_view relationID,
                  const DrawingAnchor& model);

// A detached copy of the source anchor the origin names (nothing without an origin), its
// relationships carried into `targetRelationships`; the origin's own relationship becomes
// `relationID`.
std::optional<XmlDocument> copySourceAnchor(const std::optional<DrawingOrigin>& origin, std::string_view relationID,
                                            ExcelArchive& archive, pugi::xml_node targetRelationships);
// Copies a source part, and its relationships part when it has one, to a new path.
void copySourcePart(std::string_view sourcePath, std::string_view newPath, const std::filesystem::path& folder,
                    ExcelArchive& archive);

// Brings the worksheet's drawing in the folder into agreement with the sheet's charts and
// pictures (see above); `worksheetRoot` is the worksheet's open tree, which gains a `drawing`
// element when the drawing is new. Returns the chart and media parts whose objects were
// deleted: once every sheet is written, those nothing kept reaches any more are removed
// (removeUnreachedParts).
std::set<std::string> writeDrawings(const Sheet& baseline, const Sheet& sheet, pugi::xml_node worksheetRoot,
                                    std::string_view sheetPath, const std::filesystem::path& folder,
                                    ExcelArchive& archive, const Workbook& workbook, FormulaEngine* engine,
                                    bool refreshCaches);

}  // namespace tarnell
