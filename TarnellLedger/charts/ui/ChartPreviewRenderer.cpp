#include "charts/ui/ChartPreviewRenderer.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <QColor>
#include <QPainter>
#include <QString>

#include "base/OperationCancellation.h"
#include "charts/ui/ChartPainter.h"

namespace tarnell::charts {

std::string paintChartPreview(QPainter& painter, const WorkbookChart& chart, const ChartPreviewData& data,
                              double pixelScale) {
  preview::ChartPainter renderer(painter, chart, data, pixelScale);
  return renderer.paint();
}

Outcome<ChartPreviewPicture> renderChartPreview(const WorkbookChart& chart, const ChartPreviewData& data, QSize pixels) {
  checkCancellation();
  ChartPreviewPicture picture;
  if (data.unsupported) {
    picture.message = data.unsupported;
    return picture;
  }
  const int width = std::clamp(pixels.width(), 1, kMaxChartPreviewWidth);
  const int height = std::clamp(pixels.height(), 1, kMaxChartPreviewHeight);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return FileError(kChartPreviewAllocation);
  // 72 dots to the inch: a point of the chart is a pixel before scaling.
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  image.fill(Qt::white);
  const double scale = std::min(width / std::max(chart.anchor.width, 1.0), height / std::max(chart.anchor.height, 1.0));
  {
    QPainter painter(&image);
    painter.scale(scale, scale);
    picture.summary = paintChartPreview(painter, chart, data, scale);
  }
  picture.image = std::move(image);
  return picture;
}

namespace {

// A sentence on white at the preview's size, so the grid shows it where the chart would be.
ChartPreviewPicture chartSentencePicture(const std::string& sentence, int pixelWidth, int pixelHeight) {
  ChartPreviewPicture picture;
  picture.message = sentence;
  QImage written(std::clamp(pixelWidth, 1, kMaxChartPreviewWidth), std::clamp(pixelHeight, 1, kMaxChartPreviewHeight),
                 QImage::Format_ARGB32_Premultiplied);
  if (written.isNull()) return picture;
  written.fill(Qt::white);
  {
    QPainter painter(&written);
    painter.setPen(QColor(0x55, 0x55, 0x55));
    painter.drawText(written.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                     QString::fromStdString(sentence));
  }
  picture.image = std::move(written);
  return picture;
}

}  // namespace

std::function<ChartPreviewPicture(int pixelWidth, int pixelHeight)> sheetChartRender(const WorkbookChart& chart,
                                                                                     const Sheet& sheet,
                                                                                     const Workbook& book,
                                                                                     FormulaEngine& engine) {
  // Data that cannot be read, and any failure while reading it, is the chart's sentence: the
  // grid never waits for a picture that will not come.
  std::optional<ChartPreviewData> data;
  std::string failure = kChartPreviewFailed;
  try {
    Outcome<ChartPreviewData> read = chartPreviewSeries(chart, sheet, book, engine);
    if (read) data = std::move(*read);
    else if (!read.error().message.empty()) failure = read.error().message;
  } catch (const UserCancelledError&) {
    throw;
  } catch (const std::exception&) {
  }
  if (!data)
    return [failure](int pixelWidth, int pixelHeight) { return chartSentencePicture(failure, pixelWidth, pixelHeight); };
  return [chart, data = std::move(*data)](int pixelWidth, int pixelHeight) -> ChartPreviewPicture {
    Outcome<ChartPreviewPicture> picture = renderChartPreview(chart, data, QSize(pixelWidth, pixelHeight));
    if (!picture)
      return chartSentencePicture(picture.error().message.empty() ? std::string(kChartPreviewFailed)
                                                                  : picture.error().message,
                                  pixelWidth, pixelHeight);
    if (!picture->image.isNull() || !picture->message) return std::move(*picture);
    return chartSentencePicture(*picture->message, pixelWidth, pixelHeight);
  };
}

}  // namespace tarnell::charts