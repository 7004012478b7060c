/*
 * Paints sparklines into grid cells and remembers what it needs between paints. paint first makes
 * sure that the groups and the cell lookup belong to the current sheet and generation, then finds
 * the cell's group, takes its dataset from the cache or builds it, and hands the resulting figure
 * to drawSparklineFigure. Failed reads are cached like good ones, which is how datasetFailure can
 * later report their sentence without reading any cell. The lookup stores indexes into the group
 * list, so both are replaced together in reset.
 */
#include "sparklines/ui/SparklineCellPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "base/OperationCancellation.h"

namespace tarnell {

namespace {

namespace sp = sparklines;

QColor sparklinePainterColor(const RGBColor& color) { return QColor::fromRgbF(color.red, color.green, color.blue, color.alpha); }

QRectF sparklinePainterRect(const sp::SparklineRect& rect) { return QRectF(rect.x, rect.y, rect.width, rect.height); }

}  // namespace

void drawSparklineFigure(QPainter& painter, const sp::SparklineFigure& figure) {
  if (figure.empty()) return;
  painter.save();
  // Intersecting keeps any clip the grid has already set. The outer save and restore give the
  // painter back unchanged.
  painter.setClipRect(sparklinePainterRect(figure.cell), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (figure.axis) {
    // Drawn before the plot clip is set, so a zero line on the plot's edge does not lose half its
    // width.
    painter.setPen(QPen(sparklinePainterColor(figure.axisColor), 0.5));
    painter.drawLine(QPointF(figure.axis->first.x, figure.axis->first.y), QPointF(figure.axis->second.x, figure.axis->second.y));
  }
  if (!figure.pieces.empty() || !figure.bars.empty()) {
    painter.save();
    painter.setClipRect(sparklinePainterRect(figure.plot), Qt::IntersectClip);
    if (!figure.pieces.empty()) {
      QPainterPath path;
      // All pieces go into one path; each moveTo starts a separate stretch, so gaps stay open.
      for (const std::vector<sp::SparklineFigurePoint>& piece : figure.pieces) {
        path.moveTo(piece.front().x, piece.front().y);
        for (std::size_t i = 1; i < piece.size(); ++i) path.lineTo(piece[i].x, piece[i].y);
      }
      QPen pen(sparklinePainterColor(figure.seriesColor), figure.lineWidth);
      pen.setCapStyle(Qt::FlatCap);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      // Without this the path would also be filled with whatever brush the caller had set.
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    }
    for (const sp::SparklineFigure::Bar& bar : figure.bars) painter.fillRect(sparklinePainterRect(bar.rect), sparklinePainterColor(bar.color));
    // Lifts the plot clip so that markers at the edge can reach into the cell's margin.
    painter.restore();
  }
  painter.setPen(Qt::NoPen);
  for (const sp::SparklineFigure::Marker& marker : figure.markers) {
    painter.setBrush(sparklinePainterColor(marker.color));
    painter.drawEllipse(QRectF(marker.centre.x - 1.5, marker.centre.y - 1.5, 3, 3));
  }
  painter.restore();
}

void SparklineCellPainter::reset(const Sheet& sheet, std::uint64_t generation) {
  generation_ = generation;
  sheetID_ = sheet.id;
  ready_ = true;
  groups_ = sp::sheetSparklineGroups(sheet);
  locations_ = sp::sparklineLocationMap(groups_);
  datasets_.clear();
  built_ = 0;
}

bool SparklineCellPainter::paint(QPainter& painter, const Sheet& sheet, Address cell, const QRectF& rect,
                                 std::uint64_t generation, const Workbook& book, const sp::SparklineCellValue& value) {
  if (!sheet.sparklines) {
    // Forces a reset should sparklines return within the same generation, and makes the failure
    // lookups answer nothing meanwhile.
    if (ready_ && !groups_.empty()) ready_ = false;
    return false;
  }
  if (!ready_ || generation != generation_ || sheet.id != sheetID_) reset(sheet, generation);
  const auto found = locations_.find(cell);
  if (found == locations_.end()) return false;
  const auto [g, line] = found->second;
  const sp::SparklineGroup& group = groups_[g];
  if (group.unsupported) return true;
  // The local entry shares ownership of the dataset, so it stays usable for this paint whatever
  // the cache keeps.
  std::optional<sp::SparklineDatasetCache::Entry> dataset = datasets_.find(g);
  if (!dataset) {
    try {
      dataset = sp::sparklinePreviewSeries(group, sheet, book, value);
    } catch (const UserCancelledError&) {
      // Nothing is stored after a cancelled read, so the next paint tries again.
      return true;
    }
    ++built_;
    datasets_.store(g, *dataset);
  }
  // A failed entry draws nothing, but the cell still counts as holding a sparkline.
  if (!*dataset) return true;
  const sp::SparklineFigure figure =
      sp::sparklineFigure(group, ***dataset, line, sp::SparklineRect{rect.x(), rect.y(), rect.width(), rect.height()});
  drawSparklineFigure(painter, figure);
  return true;
}

std::optional<std::string> SparklineCellPainter::failure(Address cell) const {
  const auto found = locations_.find(cell);
  if (!ready_ || found == locations_.end()) return std::nullopt;
  const sp::SparklineGroup& group = groups_[found->second.first];
  if (group.unsupported) return group.unsupported;
  return datasetFailure(cell);
}

std::optional<std::string> SparklineCellPainter::datasetFailure(Address cell) const {
  const auto found = locations_.find(cell);
  if (!ready_ || found == locations_.end()) return std::nullopt;
  // Looks only at what is held now, so a group not yet painted, or let go by the cache, reports
  // nothing.
  const std::optional<sp::SparklineDatasetCache::Entry> dataset = datasets_.peek(found->second.first);
  if (dataset && !*dataset) return dataset->error().message;
  return std::nullopt;
}

}  // namespace tarnell
