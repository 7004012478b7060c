#pragma once
// Resizing columns and rows from the header edges and fitting them to their content: where
// the draggable edges are, the live size of a drag, and the workbook that stores a size.
// Text measuring is the window's; it reaches the fit through callbacks.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "grid/GridGeometry.h"
#include "model/Workbook.h"

namespace tarnell {

inline constexpr double kResizeMinimumColumnWidth = 20;
inline constexpr double kResizeMaximumColumnWidth = 1790;
inline constexpr double kResizeMinimumRowHeight = 12;
inline constexpr double kResizeMaximumRowHeight = 409.0 * 4.0 / 3.0;
inline constexpr double kFitColumnStartWidth = 60;
inline constexpr double kFitRowStartHeight = 20;
inline constexpr std::int64_t kMaxFitCount = 1'000;
inline constexpr const char* kTooManyColumnsToFit = "Select up to 1,000 columns to fit at once.";
inline constexpr const char* kTooManyRowsToFit = "Select up to 1,000 rows to fit at once.";

// A draggable header edge: the column or row it resizes and its rectangle (grid coordinates).
struct HeaderResizeZone {
  bool row = false;
  std::int64_t index = 0;  // sheet column, or sheet row
  GridRect rect;
  bool operator==(const HeaderResizeZone&) const = default;
};

// The zones of the visible header edges, column zones (frozen first) then row zones (scrolled
// first); a point inside several belongs to the first. Each is 10 screen points wide at
// magnification `m`.
std::vector<HeaderResizeZone> headerResizeZones(const GridGeometry& geometry, const GridRect& viewport, double m);
std::optional<HeaderResizeZone> headerResizeZoneAt(const std::vector<HeaderResizeZone>& zones, double x, double y);

// A header drag in progress: the size it started from and the size it has reached.
struct HeaderResizeDrag {
  bool row = false;
  std::int64_t index = 0;
  double originX = 0;  // pointer position when the drag began, in window points
  double originY = 0;
  double startSize = 0;
  double draftSize = 0;
};

// Starts a drag on a zone: the width the column has on screen, or the row's stored height.
HeaderResizeDrag beginHeaderResizeDrag(const HeaderResizeZone& zone, const GridGeometry& geometry, const Sheet& sheet,
                                       double windowX, double windowY);
// The drag's size for a pointer at (x, y) in window points (y grows downwards): widths grow to
// the right (to the left on a right-to-left sheet), heights downwards; clamped to the limits.
double draggedHeaderSize(const HeaderResizeDrag& drag, double windowX, double windowY, double m, bool rightToLeft);
// The geometry's stand-in for the dragged size.
GridResizeDraft resizeDraftOf(const HeaderResizeDrag& drag);

// The stored size of a column or row, or the sheet's default, else 136 and 29.
double storedColumnWidth(const Sheet& sheet, std::int64_t column);
double storedRowHeight(const Sheet& sheet, std::int64_t row);

// The workbook with one column width or several row heights stored on the sheet; nothing when
// the change is out of range or too small to matter.
std::optional<Workbook> resizedColumnWorkbook(const Workbook& book, const std::string& sheetID, std::int64_t column,
                                              double width);
std::optional<Workbook> resizedRowWorkbook(const Workbook& book, const std::string& sheetID, std::int64_t row,
                                           double height);
Workbook withColumnWidths(const Workbook& book, const std::string& sheetID, const std::map<std::int64_t, double>& widths);
Workbook withRowHeights(const Workbook& book, const std::string& sheetID, const std::map<std::int64_t, double>& heights);

// Fit to content. The measure callbacks answer the width of a cell's display text, or the
// height of its text laid out at a given width.
using CellTextWidth = std::function<double(std::int64_t row, std::int64_t col, const Cell& cell)>;
using CellTextHeight = std::function<double(std::int64_t row, std::int64_t col, const Cell& cell, double width)>;
using CellLayoutWidth = std::function<double(std::int64_t row, std::int64_t col)>;

// The fitted width of each target column (hidden columns left out): the widest measured cell
// plus 10, from 60, within the limits. Merged cells count only as the top-left of a range one
// column wide.
std::map<std::int64_t, double> fittedColumnWidths(const Sheet& sheet, const std::set<std::int64_t>& columns,
                                                  const CellTextWidth& measure);
// The fitted height of each row: the tallest measured cell plus 6, from 20 (rows inside a
// merge of several rows never below their current height), within the limits. Cells in hidden
// columns do not count; merged cells count only as the top-left of a range one row high,
// measured at the range's width less 8.
std::map<std::int64_t, double> fittedRowHeights(const Sheet& sheet, const std::set<std::int64_t>& rows,
                                                const CellTextHeight& measure, const CellLayoutWidth& cellWidth);

// The columns (or rows) from the primary selection's anchor to its head; the alert sentence
// for more than 1,000.
std::variant<std::set<std::int64_t>, std::string> selectedColumnsToFit(const Selection& selection);
std::variant<std::set<std::int64_t>, std::string> selectedRowsToFit(
    const Selection& selection, const std::optional<std::vector<std::int64_t>>& displayedRows);

}  // namespace tarnell
