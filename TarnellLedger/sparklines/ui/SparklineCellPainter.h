#pragma once
// Draws sparklines inside the grid's cells during its paint. Each group's dataset is built
// on first sight of one of its cells in a render generation and shared by all its cells, kept
// in a cache bounded by cost and count (a group let go is read again when next painted); a cell
// is drawn straight from it, thinned to its width, so painting holds no bitmaps, queues no work
// and an idle window does nothing.
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
#include "sparklines/SparklineDatasetCache.h"
#include "sparklines/SparklineRendering.h"

class QPainter;

namespace tarnell {

// Strokes and fills a sparkline figure.
void drawSparklineFigure(QPainter& painter, const sparklines::SparklineFigure& figure);

class SparklineCellPainter {
 public:
  // Draws the sparkline of the cell, if the shown sheet has one there; true when one lives
  // there (drawn, or failed with its sentence).
  bool paint(QPainter& painter, const Sheet& sheet, Address cell, const QRectF& rect, std::uint64_t generation,
             const Workbook& book, const sparklines::SparklineCellValue& value);
  // The sentence of the cell's sparkline when its group cannot be drawn, else nothing.
  std::optional<std::string> failure(Address cell) const;
  // The sentence of the cell's group when its dataset could not be built; a group kept as read
  // (unsupported) draws nothing and has none.
  std::optional<std::string> datasetFailure(Address cell) const;
  // Datasets built in this generation, a group read again after the cache let it go counted
  // again (tests and benchmarks).
  std::size_t builtDatasets() const { return built_; }
  // The datasets held now (tests and benchmarks).
  const sparklines::SparklineDatasetCache& datasets() const { return datasets_; }

 private:
  void reset(const Sheet& sheet, std::uint64_t generation);

  std::uint64_t generation_ = 0;
  std::string sheetID_;
  bool ready_ = false;
  std::vector<sparklines::SparklineGroup> groups_;
  sparklines::SparklineLocations locations_;
  sparklines::SparklineDatasetCache datasets_;
  std::size_t built_ = 0;
};

}  // namespace tarnell
