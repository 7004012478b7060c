#pragma once
// Draws sparklines inside the grid's cells during its paint. Each group's dataset is built
// once per render generation (on first sight of one of its cells) and shared by all its cells;
// a cell is drawn straight from it, thinned to its width, so painting holds no bitmaps, queues
// no work and an idle window does nothing.
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "model/Workbook.h"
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
  // Groups whose dataset was built in this generation (tests and benchmarks).
  std::size_t builtDatasets() const;

 private:
  void reset(const Sheet& sheet, std::uint64_t generation);

  std::uint64_t generation_ = 0;
  std::string sheetID_;
  bool ready_ = false;
  std::vector<sparklines::SparklineGroup> groups_;
  sparklines::SparklineLocations locations_;
  std::vector<std::optional<Outcome<sparklines::SharedSparklineDataset>>> datasets_;
};

}  // namespace tarnell
