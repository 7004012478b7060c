/*
 * Renders one worksheet to PDF bytes in memory, and paints the same pages on any painter that
 * works at 96 units to the inch. renderSheetPDF() plans the job, opens a PDF writer on a buffer
 * and calls paintPrintPages(), which calculates the workbook once and then paints one page per
 * tile of the plan. On a page the order is header and footer, headings, cells, then drawings.
 * Coordinates nest: device units, then points, then sheet units under the tile's scale. Warnings
 * collect in a shared list and let the job go on, while a returned error ends it.
 */
#include "printing/ui/SheetPdfRenderer.h"

#include <QBuffer>
#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "base/OperationCancellation.h"
#include "calculation/FormulaEngine.h"
#include "charts/ChartPreviewData.h"
#include "charts/DrawingModel.h"
#include "charts/ui/ChartPreviewRenderer.h"
#include "charts/ui/ImagePreview.h"
#include "conditional/ConditionalPaint.h"
#include "conditional/ConditionalStatistics.h"
#include "tables/TablePainting.h"
#include "formatting/CellValueText.h"
#include "formatting/CustomNumberFormat.h"
#include "formatting/ui/CellFont.h"
#include "grid/ui/CellPresentation.h"
#include "model/Address.h"
#include "printing/HeaderFooterCodes.h"
#include "printing/PrintJobContext.h"
#include "sparklines/ui/SparklineCellPainter.h"

namespace tarnell {
namespace {

// A page 612 points wide is 816 device units. The resolution set on the writer must stay at 96 for
// this to hold.
constexpr double kPdfDeviceUnitsPerPoint = 96.0 / 72.0;  // the device draws at 96 units to the inch
// Checked before each further page and once more on the finished file.
constexpr qint64 kPdfByteLimit = 100'000'000;
// Counted in bytes of pixels. A picture of 1600 by 1200 at four bytes a pixel costs 7,680,000, so
// four of that size fit and a fifth pushes out the least recently used.
constexpr qsizetype kPdfDrawingCacheCost = 32'000'000;
constexpr const char* kPdfSparklineWarning = "Some sparklines cannot be previewed: ";
constexpr const char* kPdfUnsupportedDrawing = "Unsupported drawing";

// Keeps the order in which warnings were first met and drops repeats, so a problem found in many
// cells gives one sentence.
void pdfAppendWarning(std::vector<std::string>& warnings, const std::string& warning) {
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
}

// The table comes before Qt's own colour names: "yellow" gives #FFF3CE and not Qt's yellow. Text
// that Qt cannot read as a colour, such as six hex digits without the #, gives black.
QColor pdfHexColor(const std::string& text) {
  static const std::map<std::string, std::string> named = {{"teal", "#176B57"}, {"mint", "#EAF5F0"}, {"yellow", "#FFF3CE"},
                                                           {"blue", "#EAF0FF"}, {"rose", "#FCE8E6"}, {"white", "#FFFFFF"}};
  const auto found = named.find(text);
  const QColor color(QString::fromStdString(found == named.end() ? text : found->second));
  return color.isValid() ? color : QColor(Qt::black);
}

// One laid-out line of a header or footer section.
struct PdfHeaderPiece {
  QString text;
  QFont font;
  QColor color;
  double rise = 0;  // points upward
};
// Pieces stand side by side on one baseline. width is the sum of their advances, ascent is the
// distance from the line's top to that baseline, and height adds the deepest descent.
struct PdfHeaderLine {
  std::vector<PdfHeaderPiece> pieces;
  double width = 0;
  double ascent = 0;
  double height = 0;
};

// Fonts are sized so that one unit of the painter's point space is one point on paper: the
// device draws 96 units to the inch, and its fonts take their sizes from that.
QFont pdfHeaderFont(const HeaderFooterStyle& style, double factor) {
  // Qt needs a font size above zero, hence the floor of 0.1.
  double size = std::max(style.size * factor, 0.1);
  if (style.baseline != 0) size *= 0.7;
  QFont font(QString::fromStdString(style.family));
  // For 12 points on paper the font is set to 9: at 96 units to the inch that is 12 units, and the
  // page's 96/72 scale makes it 16 device units, which is 12 points.
  font.setPointSizeF(size / kPdfDeviceUnitsPerPoint);
  font.setBold(style.bold);
  font.setItalic(style.italic);
  font.setUnderline(style.underline != 0);
  font.setStrikeOut(style.strike);
  return withCharacterGlyphs(font);
}

// Breaks the runs of a section into lines and measures them. A run goes on in the line the last
// one left open, so one line can mix fonts; there is at least one line even for an empty section.
std::vector<PdfHeaderLine> pdfHeaderLines(const HeaderFooterSection& section, double factor) {
  std::vector<PdfHeaderLine> lines(1);
  for (const HeaderFooterRun& run : section) {
    const QFont font = pdfHeaderFont(run.style, factor);
    const QColor color = pdfHexColor(run.style.color);
    // Taken from the full size, not the reduced one: 10 points at factor 1 with a baseline of 1
    // rises 3.5 points, and with -1 it sinks by 3.5.
    const double rise = run.style.size * factor * run.style.baseline * 0.35;
    const QStringList parts = QString::fromStdString(run.text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
      // Each line break opens a new line, even where no text follows: "A", two breaks and "B" make
      // three lines, the middle one without pieces.
      if (i > 0) lines.emplace_back();
      if (parts[i].isEmpty()) continue;
      lines.back().pieces.push_back({parts[i], font, color, rise});
    }
  }
  for (PdfHeaderLine& line : lines) {
    double ascent = 0, descent = 0;
    for (const PdfHeaderPiece& piece : line.pieces) {
      const QFontMetricsF metrics(piece.font);
      line.width += metrics.horizontalAdvance(piece.text);
      // A raised piece needs more room above the baseline and a lowered one more room below it, so
      // neither is cut off by the section's clip.
      ascent = std::max(ascent, metrics.ascent() + std::max(piece.rise, 0.0));
      descent = std::max(descent, metrics.descent() + std::max(-piece.rise, 0.0));
    }
    // A blank line has no font of its own and takes the height of the default style, so it still
    // pushes the next line down.
    if (line.pieces.empty()) {
      const QFontMetricsF metrics(pdfHeaderFont(HeaderFooterStyle{}, factor));
      ascent = metrics.ascent();
      descent = metrics.descent();
    }
    line.ascent = ascent;
    line.height = ascent + descent;
  }
  return lines;
}

// Draws the page's header and footer in point space; returns its warnings, sorted.
std::vector<std::string> pdfDrawHeaderFooter(QPainter& painter, const SheetPrintSettings& settings,
                                             const PrintHeaderContext& context, std::int64_t pageIndex, double scale,
                                             double pageWidth, double pageHeight) {
  std::vector<std::string> warnings;
  // The caller must have checked that headerFooter is set.
  const PrintHeaderFooter& texts = *settings.headerFooter;
  // Margins are kept in inches: 0.7 becomes 50.4 points.
  double leftSide = settings.left * 72;
  double rightSide = settings.right * 72;
  if (!texts.alignWithMargins.value_or(true)) {
    leftSide = rightSide = 36;
    appendHeaderFooterWarning(kHeaderFooterFixedAlignmentWarning, warnings);
  }
  const double available = std::max(0.0, pageWidth - leftSide - rightSide);
  const double factor = texts.scaleWithDocument.value_or(true) ? scale : 1.0;
  for (bool header : {true, false}) {
    const std::string text = headerFooterPageText(texts, header, pageIndex, context.page);
    if (text.empty()) continue;
    const HeaderFooterParse parsed = parseHeaderFooterCodes(text, context);
    for (const std::string& warning : parsed.warnings) appendHeaderFooterWarning(warning, warnings);
    // Starts afresh for the header and for the footer, so overlaps are looked for among the three
    // sections of the same band.
    std::vector<QRectF> placed;
    for (int index = 0; index < 3; ++index) {
      if (headerFooterSectionText(parsed.sections[index]).empty()) continue;
      // A factor within a millionth of 1 counts as 1, so rounding left by the division of the
      // scale does not alter the font sizes.
      const std::vector<PdfHeaderLine> lines =
          pdfHeaderLines(parsed.sections[index], std::abs(factor - 1) > 0.000001 ? factor : 1.0);
      double measured = 0, height = 0;
      for (const PdfHeaderLine& line : lines) {
        measured = std::max(measured, line.width);
        height += line.height;
      }
      // Text wider than the space between the sides is not wrapped or shrunk; the clip below cuts
      // it.
      const double width = std::ceil(std::min(measured, available));
      height = std::ceil(height);
      // The middle section is centred on the paper, not between the margins: 100 points wide on a
      // 612-point page starts at 256.
      const double x = index == 0 ? leftSide : index == 1 ? (pageWidth - width) / 2 : pageWidth - rightSide - width;
      // A header hangs down from its distance to the top edge, and a footer grows upward. On a
      // 792-point page with a footer distance of 0.3 inches and 14 points of text, y is 792 - 21.6
      // - 14 = 756.4.
      const double y = header ? settings.header * 72 : pageHeight - settings.footer * 72 - height;
      const QRectF rect(x, y, width, height);
      for (const QRectF& other : placed)
        if (other.intersects(rect)) appendHeaderFooterWarning(kHeaderFooterOverlapWarning, warnings);
      placed.push_back(rect);
      // Text that reaches past the margin into the cell area is still drawn; it just earns a
      // warning.
      if ((header && rect.bottom() > settings.top * 72) || (!header && rect.top() < pageHeight - settings.bottom * 72))
        appendHeaderFooterWarning(kHeaderFooterIntoAreaWarning, warnings);
      painter.save();
      painter.setClipRect(rect.adjusted(0, 0, 1, 1), Qt::IntersectClip);
      double baseline = y;
      for (const PdfHeaderLine& line : lines) {
        // The baseline moves by the ascent before the line is drawn and by the rest of the height
        // after it, so lines with different fonts stack without overlapping.
        baseline += line.ascent;
        double cursor = x;
        for (const PdfHeaderPiece& piece : line.pieces) {
          painter.save();
          // y grows downward, so a positive rise is subtracted.
          painter.translate(cursor, baseline - piece.rise);
          painter.setFont(piece.font);
          painter.setPen(piece.color);
          painter.drawText(QPointF(0, 0), piece.text);
          painter.restore();
          cursor += QFontMetricsF(piece.font).horizontalAdvance(piece.text);
        }
        baseline += line.height - line.ascent;
      }
      painter.restore();
    }
  }
  std::sort(warnings.begin(), warnings.end());
  return warnings;
}

// A run of rows or columns that lie together on a page, with the place in the tile, in sheet
// units, where it starts.
struct PdfSegment {
  IndexSpan span;
  double offset = 0;
};

// Splits one axis of a tile into its repeated titles and its body, titles first. With title row 0
// of height 20 and body rows 40 to 60, the title starts at 0 and the body at 20. Without a page
// the fallback is the single segment. The spans are not clamped here, so they must lie within the
// offsets.
std::vector<PdfSegment> pdfAxisSegments(const std::vector<double>& offsets, const std::optional<PrintAxisPage>& page,
                                        IndexSpan fallback) {
  std::vector<PdfSegment> out;
  if (!page) return {PdfSegment{fallback, 0}};
  double at = 0;
  for (const std::optional<IndexSpan>& span : {page->title, page->body}) {
    if (!span) continue;
    out.push_back(PdfSegment{*span, at});
    at += offsets[static_cast<std::size_t>(span->second + 1)] - offsets[static_cast<std::size_t>(span->first)];
  }
  return out;
}

// The offsets are running totals with one entry more than there are rows or columns. With {0, 20,
// 50, 50}, index 1 measures 30, and index 2 measures 0, as a hidden one does. Indexes past the end
// are clamped and also measure 0. The list must not be empty.
double pdfSpan(const std::vector<double>& offsets, std::int64_t first, std::int64_t last) {
  const std::size_t size = offsets.size() - 1;
  const std::size_t a = static_cast<std::size_t>(std::clamp<std::int64_t>(first, 0, static_cast<std::int64_t>(size)));
  const std::size_t b = static_cast<std::size_t>(std::clamp<std::int64_t>(last + 1, 0, static_cast<std::int64_t>(size)));
  return offsets[b] - offsets[a];
}

// Start of a row or column; an index past the end gives the far edge of the last one.
double pdfOffset(const std::vector<double>& offsets, std::int64_t index) {
  return offsets[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(offsets.size() - 1)))];
}

// Everything a page needs that does not change from page to page: the job's values, its
// sparkline datasets (one per group) and its drawings, each rendered once for the whole job.
struct PdfSheetPainter {
  // The references are borrowed, so what they name must outlive this painter.
  const Workbook& book;
  const Sheet& sheet;
  const PrintPlan& plan;
  FormulaEngine& engine;
  const ConditionalStatisticsMap& statistics;
  std::vector<std::string>& warnings;
  bool date1904 = false;
  NumberFormatCache formats;
  CellFontCache fonts;  // the render's own thread's, each character its own glyph
  // Each merge is listed under every row it covers within the plan's rows, so a lookup for a cell
  // reads one row's merges. The pointers lead into the sheet's own list.
  std::map<std::int64_t, std::vector<const MergeRange*>> mergesByRow;
  SparklineCellPainter sparklines;
  sparklines::SparklineCellValue sparklineValue;
  std::vector<charts::DrawingItem> drawings;
  // Holds shared pointers, so a bitmap pushed out of the cache stays alive while a page is still
  // drawing it.
  QCache<QString, std::shared_ptr<const charts::DrawingBitmap>> bitmaps{kPdfDrawingCacheCost};

  const MergeRange* mergeAt(std::int64_t row, std::int64_t col) const {
    const auto found = mergesByRow.find(row);
    if (found == mergesByRow.end()) return nullptr;
    for (const MergeRange* merge : found->second)
      if (merge->start.col <= col && col <= merge->end.col) return merge;
    return nullptr;
  }

  // Paints the cells of a range with the range's top left corner at the painter's origin. Rows and
  // columns without size are skipped. The caller sets the clip, which matters because a merged
  // cell can reach beyond the range.
  void paintSection(QPainter& painter, const MergeRange& range, double sectionWidth, bool rightToLeft) {
    const std::vector<double>& columns = plan.geometry.columns;
    const std::vector<double>& rows = plan.geometry.rows;
    const double cx = pdfOffset(columns, range.start.col);
    const double ry = pdfOffset(rows, range.start.row);
    // Kept per section, so a merge that crosses a page break is painted again, whole, on the next
    // page and each clip shows its part.
    std::set<const MergeRange*> drawn;
    for (std::int64_t r = range.start.row; r <= range.end.row; ++r) {
      if (pdfSpan(rows, r, r) <= 0) continue;
      checkCancellation();
      for (std::int64_t c = range.start.col; c <= range.end.col; ++c) {
        if (pdfSpan(columns, c, c) <= 0) continue;
        MergeRange cellRange{{r, c}, {r, c}};
        // A merged range is drawn once per section, whole, from its first cell met.
        if (const MergeRange* merge = mergeAt(r, c)) {
          if (!drawn.insert(merge).second) continue;
          cellRange = *merge;
        }
        const double w = pdfSpan(columns, cellRange.start.col, cellRange.end.col);
        const double h = pdfSpan(rows, cellRange.start.row, cellRange.end.row);
        // Negative for a merge that starts before the section: with columns 60 wide, a section
        // from column 3 and a merge from column 1, x is 60 - 180 = -120.
        double x = pdfOffset(columns, cellRange.start.col) - cx;
        // Mirrors the place and not the content: in a section 300 wide, a first column of 60 goes
        // from 0 to 240.
        if (rightToLeft) x = sectionWidth - x - w;
        const double y = pdfOffset(rows, cellRange.start.row) - ry;
        // For a merge, content and value come from its first cell, even when that cell is hidden
        // or on another page.
        const Cell cell = sheet.cellAt(cellRange.start.row, cellRange.start.col);
        const Value value = engine.cellValue(sheet.id, cellRange.start);
        // Table shading first, then conditional formatting over it, as the grid paints.
        const CellStyle shaded = sheet.tables && !sheet.tables->empty()
                                     ? sheetTablesPaint(sheet, cell.style(), cellRange.start.row, cellRange.start.col)
                                     : cell.style();
        ConditionalPaint paint;
        paint.style = shaded;
        if (sheet.conditionalFormats && !sheet.conditionalFormats->empty())
          paint = conditionalPaint(shaded, value, cellRange.start.row, cellRange.start.col, *sheet.conditionalFormats,
                                   statistics);
        const FormattedText text = cellDisplayText(value, cell.style(), date1904, &formats);
        const CellPresentation presentation = makeCellPresentation(cell, value, paint, text, QSizeF(w, h), &fonts);
        const QRectF rect(x, y, w, h);
        if (!sheet.sparklines) {
          drawCellPresentation(painter, presentation, plan.settings.gridLines, false, {}, rect);
          continue;
        }
        // A sparkline lies over the fill and under the gridlines and the text.
        const Address at = cellRange.start;
        drawCellPresentation(painter, presentation, plan.settings.gridLines, false,
                             [&] { sparklines.paint(painter, sheet, at, rect, 0, book, sparklineValue); }, rect);
        // Asked after painting, which is when the dataset is used. Cells that fail with the same
        // reason add one warning between them.
        if (const std::optional<std::string> failed = sparklines.datasetFailure(at)) {
          checkCancellation();
          pdfAppendWarning(warnings, kPdfSparklineWarning + *failed);
        }
      }
    }
  }

  // The picture of a drawing at its printed size, made once for the job: a chart from the job's
  // calculation, a picture decoded from its bytes, or a sentence in place of either.
  Outcome<std::shared_ptr<const charts::DrawingBitmap>> bitmapOf(const charts::DrawingItem& item, double width,
                                                                 double height) {
    // The size is not part of the key. It follows from the anchor and the plan's geometry, which
    // do not change during a job, so a drawing that spans several pages has the same size on each.
    const QString key = QString::fromStdString(item.id);
    if (const auto* found = bitmaps.object(key)) return *found;
    // Up to two pixels per sheet unit, within 1600 by 1200. 400 by 300 gets factor 2 and 800 by
    // 600 pixels; 3200 by 600 gets 0.5 and 1600 by 300.
    const double factor = std::min({2.0, 1'600 / std::max(width, 1.0), 1'200 / std::max(height, 1.0)});
    const int pixelWidth = std::max(1, static_cast<int>(std::ceil(factor * width)));
    const int pixelHeight = std::max(1, static_cast<int>(std::ceil(factor * height)));
    auto bitmap = std::make_shared<charts::DrawingBitmap>();
    if (item.chart) {
      // A copy, so that the anchor can take the printed size while the sheet's chart stays as it
      // is.
      charts::WorkbookChart chart = *item.chart;
      chart.anchor.width = width;
      chart.anchor.height = height;
      Outcome<charts::ChartPreviewData> data = charts::chartPreviewSeries(chart, sheet, book, engine);
      // An error here ends the whole job. A message in the finished picture does not:
      // paintDrawings() prints it in place of the image.
      if (!data) return data.error();
      Outcome<charts::ChartPreviewPicture> picture = charts::renderChartPreview(chart, *data, QSize(pixelWidth, pixelHeight));
      if (!picture) return picture.error();
      bitmap->image = std::move(picture->image);
      bitmap->message = std::move(picture->message);
      bitmap->summary = std::move(picture->summary);
    } else {
      *bitmap = charts::decodeImagePreview(item.record, pixelWidth, pixelHeight);
    }
    // A drawing without an image still costs a little, so its message is cached as well.
    const qsizetype cost = bitmap->image.isNull() ? 256 : bitmap->image.bytesPerLine() * bitmap->image.height();
    // The cache owns the new pointer and may drop the entry at once if it costs too much, so the
    // result is returned from the local pointer and not read back.
    bitmaps.insert(key, new std::shared_ptr<const charts::DrawingBitmap>(bitmap), cost);
    return std::shared_ptr<const charts::DrawingBitmap>(std::move(bitmap));
  }

  // The charts and pictures over a section, in stacking order, cut by the section's clip.
  Outcome<void> paintDrawings(QPainter& painter, const MergeRange& range, double sectionWidth, double sectionHeight,
                              bool rightToLeft) {
    const std::vector<double>& columns = plan.geometry.columns;
    const std::vector<double>& rows = plan.geometry.rows;
    const double cx = pdfOffset(columns, range.start.col);
    const double ry = pdfOffset(rows, range.start.row);
    const auto lastIndex = [](const std::vector<double>& offsets) { return static_cast<std::int64_t>(offsets.size()) - 1; };
    for (const charts::DrawingItem& item : drawings) {
      const DrawingAnchor& anchor = item.anchor;
      double x = anchor.offsetX;
      double y = anchor.offsetY;
      if (!anchor.absolute.value_or(false)) {
        // The last index is the far edge of the sheet's planned area, not a cell, so a drawing
        // must start before it.
        if (anchor.start.col < 0 || anchor.start.row < 0 || anchor.start.col >= lastIndex(columns) ||
            anchor.start.row >= lastIndex(rows))
          continue;
        x += columns[static_cast<std::size_t>(anchor.start.col)];
        y += rows[static_cast<std::size_t>(anchor.start.row)];
      }
      double width = anchor.width;
      double height = anchor.height;
      if (anchor.end) {
        // The end may lie on the far edge itself. With x at 120, an end column starting at 300 and
        // an end offset of 10, the width is 190. An end outside the planned area leaves the
        // anchor's stored size in use.
        if (anchor.end->col >= 0 && anchor.end->col <= lastIndex(columns))
          width = columns[static_cast<std::size_t>(anchor.end->col)] + anchor.endOffsetX.value_or(0) - x;
        if (anchor.end->row >= 0 && anchor.end->row <= lastIndex(rows))
          height = rows[static_cast<std::size_t>(anchor.end->row)] + anchor.endOffsetY.value_or(0) - y;
      }
      width = std::max(width, 0.0);
      height = std::max(height, 0.0);
      // Written as a negation so that a size that is not a number is skipped too.
      if (!(width > 0) || !(height > 0)) continue;
      // Tested before the bitmap is made, so a drawing that appears in no section is never
      // rendered. Touching the edge counts as outside.
      if (x >= cx + sectionWidth || x + width <= cx || y >= ry + sectionHeight || y + height <= ry) continue;
      QRectF local(x - cx, y - ry, width, height);
      // Mirrored within the section: 100 wide at 20 in a section of 500 moves to 380.
      if (rightToLeft) local.moveLeft(sectionWidth - local.right());
      Outcome<std::shared_ptr<const charts::DrawingBitmap>> made = bitmapOf(item, width, height);
      if (!made) return made.error();
      const charts::DrawingBitmap* bitmap = made->get();
      if (!bitmap->image.isNull()) {
        painter.drawImage(local, bitmap->image);
        continue;
      }
      // No image could be made, so a white box with the reason stands in its place and the reason
      // joins the warnings.
      const std::string text = bitmap->message.value_or(kPdfUnsupportedDrawing);
      pdfAppendWarning(warnings, text);
      painter.save();
      painter.fillRect(local, Qt::white);
      painter.setPen(QPen(QColor(Qt::lightGray)));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(local);
      QFont font;
      font.setPointSizeF(11 * 0.75);  // 11 sheet units
      painter.setFont(withCharacterGlyphs(font));
      painter.setPen(QColor(Qt::darkGray));
      painter.drawText(local.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       QString::fromStdString(text));
      painter.restore();
    }
    return {};
  }
};

}  // namespace

// Paints each tile of the plan as one page. The painter must already be active on a device of 96
// units to the inch, and warnings is added to, not cleared. Returned errors leave the painter's
// saved states balanced, so the caller can simply end it.
Outcome<void> paintPrintPages(QPainter& painter, const Workbook& book, const Sheet& sheet, const PrintPlan& plan,
                              const std::optional<std::string>& filePath, std::chrono::system_clock::time_point now,
                              const std::function<bool()>& nextPage, std::vector<std::string>& warnings) {
  const SheetPrintSettings& s = plan.settings;
  PrintHeaderContext context;
  if (s.headerFooter) {
    Outcome<PrintHeaderContext> made = makePrintHeaderContext(book, sheet, filePath, now);
    if (!made) return made.error();
    context = std::move(*made);
  } else {
    context.sheetName = sheet.name;
    context.filePath = filePath;
    context.now = now;
  }
  // Set after the branches because the first one replaces the whole context.
  context.totalPages = static_cast<std::int64_t>(plan.tiles.size());

  // Calculated once before the first page, so cells, conditional formats, sparklines and charts
  // read their values from the same engine.
  FormulaEngine engine([&book] { return book; });
  engine.calculateNow();
  FormulaEngine::BookScope scope(engine, book);
  checkCancellation();
  ConditionalStatisticsMap statistics;
  if (sheet.conditionalFormats && !sheet.conditionalFormats->empty()) {
    Outcome<ConditionalStatisticsMap> computed = previewConditionalFormatting(
        book, [&engine](const Sheet& of, std::int64_t row, std::int64_t col, const Cell&) {
          return engine.cellValue(of.id, Address{row, col});
        });
    if (!computed) return computed.error();
    statistics.swap(*computed);
  }
  // The values follow the order of the fields in PdfSheetPainter, so a field added or moved there
  // must be matched here.
  PdfSheetPainter cells{book, sheet, plan, engine, statistics, warnings, workbookUsesDate1904(book), {}, CellFontCache(true),
                        {}, {}, {}, {}};
  cells.sparklineValue = [&engine](const std::string& sheetID, Address at) { return engine.cellValue(sheetID, at); };
  cells.drawings = charts::drawingItems(sheet);
  // Stops at the end of the plan's rows, so a merge reaching far below the printed area does not
  // fill the map.
  if (sheet.merges)
    for (const MergeRange& merge : *sheet.merges)
      for (std::int64_t r = merge.start.row; r <= merge.end.row && r < static_cast<std::int64_t>(plan.geometry.rows.size()); ++r)
        cells.mergesByRow[r].push_back(&merge);

  const bool rightToLeft = sheet.rightToLeft.value_or(false);
  // With a first number of 5 the third page is numbered 7. The number is ignored unless its switch
  // is on.
  const std::int64_t firstNumber = s.useFirstPageNumber.value_or(false) ? s.firstPageNumber.value_or(1) : 1;
  for (std::size_t p = 0; p < plan.tiles.size(); ++p) {
    checkCancellation();
    // Not asked for the first page, which is open as soon as the painter begins.
    if (p > 0 && !nextPage()) return FileError(std::string(kPdfTooLargeMessage));
    const PrintTile& tile = plan.tiles[p];
    const double scale = tile.scale;
    painter.save();
    painter.scale(kPdfDeviceUnitsPerPoint, kPdfDeviceUnitsPerPoint);  // points from here on
    painter.fillRect(QRectF(0, 0, plan.pageWidth, plan.pageHeight), Qt::white);
    if (s.headerFooter) {
      context.page = static_cast<std::int64_t>(p) + firstNumber;
      // A sheet unit is 0.75 points at full size, so dividing gives the document's zoom: a tile
      // scale of 0.375 makes header text half as large.
      for (const std::string& warning :
           pdfDrawHeaderFooter(painter, s, context, static_cast<std::int64_t>(p), scale / 0.75, plan.pageWidth, plan.pageHeight))
        appendHeaderFooterWarning(warning, warnings);
    }
    // Room in points for row numbers and column letters. It is taken from the printable area and
    // does not shrink with the tile's scale.
    const double bandWidth = s.headings ? 30 : 0;
    const double bandHeight = s.headings ? 20 : 0;
    const double printableWidth = plan.pageWidth - (s.left + s.right) * 72 - bandWidth;
    const double printableHeight = plan.pageHeight - (s.top + s.bottom) * 72 - bandHeight;
    // In a right-to-left sheet the row numbers stand on the right, so the cells start at the
    // margin itself.
    double x0 = s.left * 72 + (rightToLeft ? 0 : bandWidth);
    // Centred when the tile fits: with 481.2 points of room and a tile of 400 units at 0.75, the
    // shift is (481.2 - 300) / 2 = 90.6. A tile that is too wide stays at the margin.
    if (s.centered && (printableWidth - tile.width * scale) / 2 >= 0) x0 += (printableWidth - tile.width * scale) / 2;
    double y0 = s.top * 72 + bandHeight;
    if (s.verticallyCentered) y0 += std::max((printableHeight - tile.height * scale) / 2, 0.0);
    painter.translate(x0, y0);
    painter.scale(scale, scale);  // sheet units
    const std::vector<PdfSegment> columnSegments =
        pdfAxisSegments(plan.geometry.columns, tile.columnPage, IndexSpan{tile.range.start.col, tile.range.end.col});
    const std::vector<PdfSegment> rowSegments =
        pdfAxisSegments(plan.geometry.rows, tile.rowPage, IndexSpan{tile.range.start.row, tile.range.end.row});
    if (s.headings) {
      QFont headingFont;
      headingFont.setPointSizeF(9);
      painter.setFont(withCharacterGlyphs(headingFont));
      painter.setPen(QColor(Qt::darkGray));
      // The painter now works in sheet units, so band sizes are turned back: at a scale of 0.75
      // the 20 points are about 26.7 units.
      const double sheetUnitsPerPoint = 1.0 / scale;
      for (const PdfSegment& segment : columnSegments)
        for (std::int64_t c = segment.span.first; c <= segment.span.second; ++c) {
          const double w = pdfSpan(plan.geometry.columns, c, c);
          if (w <= 0) continue;
          // Counted from the segment's first column, so body columns follow directly after
          // repeated title columns, however far apart they are in the sheet.
          double x = segment.offset + pdfOffset(plan.geometry.columns, c) - pdfOffset(plan.geometry.columns, segment.span.first);
          if (rightToLeft) x = tile.width - x - w;
          painter.drawText(QRectF(x + 4, -20 * sheetUnitsPerPoint, w, 20 * sheetUnitsPerPoint), Qt::AlignLeft | Qt::AlignVCenter,
                           QString::fromStdString(columnLetters(c)));
        }
      for (const PdfSegment& segment : rowSegments)
        for (std::int64_t r = segment.span.first; r <= segment.span.second; ++r) {
          const double h = pdfSpan(plan.geometry.rows, r, r);
          if (h <= 0) continue;
          const double y = segment.offset + pdfOffset(plan.geometry.rows, r) - pdfOffset(plan.geometry.rows, segment.span.first) + 2;
          const double x = rightToLeft ? tile.width + 3 : -30 * sheetUnitsPerPoint;
          painter.drawText(QRectF(x, y, 30 * sheetUnitsPerPoint - 3, h), Qt::AlignLeft | Qt::AlignTop, QString::number(r + 1));
        }
    }
    // Set after the headings, which lie outside this rectangle at negative coordinates or past the
    // tile's width.
    painter.setClipRect(QRectF(0, 0, std::min(printableWidth / scale, tile.width), std::min(printableHeight / scale, tile.height)),
                        Qt::IntersectClip);
    // Two segments on each axis give up to four sections: the corner of both titles, the title
    // rows, the title columns and the body.
    for (const PdfSegment& rowSegment : rowSegments)
      for (const PdfSegment& columnSegment : columnSegments) {
        const MergeRange range{{rowSegment.span.first, columnSegment.span.first}, {rowSegment.span.second, columnSegment.span.second}};
        const double width = pdfSpan(plan.geometry.columns, range.start.col, range.end.col);
        const double height = pdfSpan(plan.geometry.rows, range.start.row, range.end.row);
        if (width <= 0 || height <= 0) continue;
        painter.save();
        painter.translate(rightToLeft ? tile.width - columnSegment.offset - width : columnSegment.offset, rowSegment.offset);
        // Keeps merges and drawings that run past the section out of its neighbours.
        painter.setClipRect(QRectF(0, 0, width, height), Qt::IntersectClip);
        cells.paintSection(painter, range, width, rightToLeft);
        // After the cells, so charts and pictures lie on top of them.
        Outcome<void> drawn = cells.drawings.empty() ? Outcome<void>{} : cells.paintDrawings(painter, range, width, height, rightToLeft);
        painter.restore();
        if (!drawn) {
          // The inner state is already restored; this undoes the page's own before leaving.
          painter.restore();
          return drawn.error();
        }
      }
    painter.restore();
  }
  return {};
}

// Plans and paints the sheet into a byte array and returns it with the plan and the warnings. The
// list starts with those known before painting, and painting adds to it. On an error no partial
// PDF is returned.
Outcome<WorkbookPrintResult> renderSheetPDF(const Workbook& book, std::string_view sheetID,
                                            const std::optional<std::string>& filePath,
                                            std::chrono::system_clock::time_point now) {
  const auto found = std::find_if(book.sheets.begin(), book.sheets.end(), [&](const Sheet& s) { return s.id == sheetID; });
  if (found == book.sheets.end()) return FileError(std::string(kSheetMissingMessage));
  const Sheet& sheet = *found;
  Outcome<PrintPlan> plan = planPrintJob(book, sheet);
  if (!plan) return plan.error();
  WorkbookPrintResult result;
  result.warnings = initialPrintWarnings(sheet);
  {
    // The writer sends many small pieces: room for a few hundred pages up front saves copying
    // the document as it grows.
    result.data.reserve(static_cast<qsizetype>(std::min<std::size_t>(plan->tiles.size(), 1000) * 16'384));
    // The buffer writes straight into result.data, so the result must not be moved while the
    // buffer is open.
    QBuffer buffer(&result.data);
    if (!buffer.open(QIODevice::WriteOnly)) return FileError(std::string(kPdfContextMessage));
    QPdfWriter writer(&buffer);
    writer.setResolution(96);
    writer.setCreator(QString());
    // The plan's width and height are used as they stand, even when the page is wider than high,
    // so the orientation stays Portrait; Landscape would turn the page a second time.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(plan->pageWidth, plan->pageHeight), QPageSize::Point, QString(),
                                               QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer)) return FileError(std::string(kPdfContextMessage));
    // The size is tested before a page is added, so the file can pass the limit by what the last
    // page and the closing data bring. The check after painting covers that.
    const auto nextPage = [&]() { return buffer.size() <= kPdfByteLimit && writer.newPage(); };
    Outcome<void> painted = paintPrintPages(painter, book, sheet, *plan, filePath, now, nextPage, result.warnings);
    // Ending the painter finishes the PDF, so the size below is that of the complete file.
    painter.end();
    if (!painted) return painted.error();
  }
  if (result.data.size() > kPdfByteLimit) return FileError(std::string(kPdfTooLargeMessage));
  // Moved last, since painting reads the plan by reference. The preview prints from this copy
  // later.
  result.plan = std::move(*plan);
  return result;
}

}  // namespace tarnell
