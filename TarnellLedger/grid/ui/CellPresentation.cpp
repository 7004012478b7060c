/*
 * Turns a cell's look into laid-out text with its place in the cell, and later paints it. The
 * public makers all end in presentationOfLook, which prepares the text, fits numbers to the width,
 * lays the lines out and notes whether they need a clip. drawCellPresentation then paints from the
 * fill up to the borders without measuring text again. Positions are kept relative to the cell's
 * corner, so one presentation can be drawn at any place, but only at the size it was built for.
 * Building and drawing must agree on which rotations swap width and height.
 */
#include "grid/ui/CellPresentation.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "formatting/CustomNumberFormat.h"
#include "theme/Theme.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {

constexpr double kDefaultFontSize = 11;
// The icon box starts 4 points from the cell's left edge and is at most 16 wide, so it ends by 20;
// the text inset of 4 moved by this shift starts at 24, clear of it.
constexpr double kIconShift = 20;

QColor hexColor(const std::string& text, const RGBColor& fallback) { return toQColor(colorFromHex(text, fallback)); }

// An explicit setting wins. Natural alignment falls through to the kind of value: numbers right,
// booleans centred, other text on the leading side, which follows its reading direction.
// AlignAbsolute keeps an explicit left or right from being mirrored in right-to-left text.
Qt::Alignment alignmentOf(const CellLook& look) {
  switch (look.horizontal) {
    case CellHorizontal::left: return Qt::AlignLeft | Qt::AlignAbsolute;
    case CellHorizontal::center: return Qt::AlignHCenter;
    case CellHorizontal::right: return Qt::AlignRight | Qt::AlignAbsolute;
    case CellHorizontal::justify: return Qt::AlignJustify;
    case CellHorizontal::natural: break;
  }
  if (look.kind == CellTextKind::numeric) return Qt::AlignRight | Qt::AlignAbsolute;
  if (look.kind == CellTextKind::boolean) return Qt::AlignHCenter;
  return Qt::AlignLeading;
}

// Line feeds become line separators, which the layout breaks at; stacked text gets one
// character (grapheme) per line.
QString shownText(const CellLook& look) {
  QString text = QString::fromUtf8(look.text->data(), static_cast<qsizetype>(look.text->size()));
  if (look.stacked) {
    QString stacked;
    // Cutting at graphemes keeps a letter and its combining marks on one line: "e" followed by
    // U+0301 is two QChars but one stacked character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
      if (next <= start) continue;
      if (!stacked.isEmpty()) stacked.append(QChar::LineSeparator);
      stacked.append(text.mid(start, next - start));
      start = next;
    }
    text = stacked;
  }
  // The pair must go first: replaced one by one, its two characters would become two separators
  // and leave a blank line between.
  text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  text.replace(QLatin1Char('\r'), QChar::LineSeparator);
  return text;
}

QTextCharFormat runFormat(const CellStyle& style, CellFontCache* fonts) {
  QTextCharFormat format;
  format.setFont(fonts ? fonts->fontOf(style) : cellFont(style));
  format.setForeground(hexColor(style.foreground, kDefaultInkColor));
  return format;
}

}  // namespace

namespace {

// A number format's "*x": as many x as fit the free width of the line, where the format put
// the fill (one line of plain text only; wrapped, stacked and rich text keep their text).
void repeatFillCharacter(QString& text, const CellLook& look, const QFont& font, double width) {
  if (!look.repeat || look.wrap || look.stacked || !look.runs.empty() || look.repeat->character.empty()) return;
  if (text.contains(QChar::LineSeparator)) return;
  const QString character = QString::fromStdString(look.repeat->character);
  const QFontMetricsF metrics(font);
  const double characterWidth = metrics.horizontalAdvance(character);
  if (characterWidth <= 0) return;
  // With a width of 80, text 30 wide and a fill character 8 wide, 50 / 8 = 6.25 gives 6 copies.
  // Text wider than the line gives a negative quotient, which the clamp turns into 0.
  const double free = width - metrics.horizontalAdvance(text);
  // A cell is at most a few thousand points wide; the bound keeps a hair-thin glyph harmless.
  const qsizetype count = std::clamp<qsizetype>(static_cast<qsizetype>(std::floor(free / characterWidth)), 0, 4096);
  if (count == 0) return;
  // `at` counts UTF-8 bytes while QString counts UTF-16 units, so the text before it is decoded to
  // learn the position: after a euro sign `at` is 3 but the position is 1.
  const qsizetype at = QString::fromUtf8(look.text->data(), static_cast<qsizetype>(look.repeat->at)).size();
  text.insert(std::min(at, text.size()), character.repeated(count));
}

// A number that does not fit its cell on one line is shown as "#" signs filling the cell, never
// cut: a cut number reads as a different number. A number in the General form first drops
// digits to fit (fewer decimals, then the exponent form).
QString numberHashes(const QFontMetricsF& metrics, double width) {
  const double hashWidth = metrics.horizontalAdvance(QLatin1Char('#'));
  // At least one sign is shown, even in a column narrower than a "#" or when the free width is
  // negative.
  const qsizetype count =
      hashWidth > 0 ? std::clamp<qsizetype>(static_cast<qsizetype>(std::floor(width / hashWidth)), 1, 4096) : 1;
  return QString(count, QLatin1Char('#'));
}

// `measured` is the text's width when the caller has it from its layout: the text is not
// shaped again to learn it.
void fitNumberOrHashes(QString& text, const CellLook& look, const QFont& font, double width,
                       std::optional<double> measured = std::nullopt) {
  // Only a one-line number may be replaced; text, booleans and wrapped or stacked numbers keep
  // what they show, however wide.
  if (look.kind != CellTextKind::numeric || look.wrap || look.stacked || text.isEmpty()) return;
  const QFontMetricsF metrics(font);
  const double textWidth = measured ? *measured : metrics.horizontalAdvance(text);
  if (textWidth <= width) return;
  if (look.generalNumber && look.runs.empty()) {
    const std::string shown = text.toStdString();
    // The fitting routine proposes shorter forms and this callback measures each in the cell's
    // font. When no form fits, the result is empty and the signs below take over.
    const std::optional<std::string> fitted =
        fitGeneralNumberText(*look.generalNumber, width, [&](std::string_view candidate) {
          // The first candidate is the whole number as shown: its width is known.
          if (candidate == shown) return textWidth;
          return metrics.horizontalAdvance(QString::fromUtf8(candidate.data(), static_cast<qsizetype>(candidate.size())));
        });
    if (fitted) {
      text = QString::fromStdString(*fitted);
      return;
    }
  }
  text = numberHashes(metrics, width);
}

// Does the work for all the makers. The look is moved into the result first and read from there,
// as `lookValue` is spent after that. `fonts` may be null; each font is then made anew.
CellPresentation presentationOfLook(const Cell& cell, CellLook lookValue, QSizeF cellSize, CellFontCache* fonts) {
  CellPresentation presentation;
  presentation.look = std::move(lookValue);
  const CellLook& look = presentation.look;
  presentation.fill = toQColor(look.fill);
  // A cell without text carries just its look and fill, and the drawing skips the text step.
  if (!look.text) return presentation;

  // Here 180 is not upside down but a quarter turn the other way, as the drawing computes 90 - 180
  // = -90 degrees. Both values run the text along the cell's height, so a cell 64 wide and 20 high
  // is laid out in a box 20 wide and 64 high.
  const bool swapped = look.rotation == 90 || look.rotation == 180;
  const QSizeF box = swapped ? QSizeF(cellSize.height(), cellSize.width()) : cellSize;
  QRectF inset(4, 2, box.width() - 8, box.height() - 4);
  if (look.icon) inset = QRectF(inset.x() + kIconShift, inset.y(), std::max(inset.width() - kIconShift, 0.0), inset.height());

  QString text = shownText(look);
  const QFont font = fonts ? fonts->fontOf(look.style) : cellFont(look.style);
  // The indent is taken off here for fitting only; the layout below works from the full inset
  // width and applies the indent itself.
  const double freeWidth = std::max(inset.width(), 1.0) - std::max(look.indent, 0.0);
  repeatFillCharacter(text, look, font, freeWidth);
  // A plain one-line number is measured by its own layout below, not shaped twice.
  const bool numberOnOneLine = look.kind == CellTextKind::numeric && !look.wrap && !look.stacked && look.runs.empty() &&
                               !text.contains(QChar::LineSeparator);
  if (!numberOnOneLine) fitNumberOrHashes(text, look, font, freeWidth);
  const double lineWidth = std::max(inset.width(), 1.0);
  double height = 0;
  // Lays out `shown` and leaves the height of its lines in `height`, which starts again from 0 on
  // each call because a number may be laid out twice.
  const auto layOut = [&](const QString& shown) {
    auto made = std::make_shared<QTextLayout>(shown, font);
    QTextOption option(alignmentOf(look));
    option.setWrapMode(look.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    made->setTextOption(option);
    if (!look.runs.empty()) {
      QList<QTextLayout::FormatRange> ranges;
      qsizetype start = 0;
      for (const RichRun& run : look.runs) {
        const qsizetype length = QString::fromStdString(run.text).size();
        // The shown text can be shorter than the runs, as when "#" signs have replaced a number:
        // runs starting past its end are dropped, and the last one is cut to what remains.
        if (start >= shown.size()) break;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start);
        range.length = static_cast<int>(std::min(length, shown.size() - start));
        range.format = runFormat(run.styleBox.value(), fonts);
        ranges.append(range);
        start += length;
      }
      made->setFormats(ranges);
    }
    // The layout is kept for repeated drawing. Without this QTextLayout discards most of its
    // shaping after endLayout and has to redo it to draw.
    made->setCacheEnabled(true);
    height = 0;
    made->beginLayout();
    for (bool first = true;; first = false) {
      QTextLine line = made->createLine();
      if (!line.isValid()) break;
      // Only the first line is indented. The bound leaves it at least 1 point wide when the indent
      // exceeds the cell.
      const double indent = first ? std::min(look.indent, lineWidth - 1) : 0;
      line.setLineWidth(lineWidth - indent);
      line.setPosition(QPointF(indent, height));
      height += line.height();
      // Lines below the cell cannot be seen: stop laying them out.
      if (height > inset.height() + line.height()) break;
    }
    made->endLayout();
    return made;
  };
  auto layout = layOut(text);
  // NoWrap leaves the line at its full natural width, so this comparison shows whether the number
  // fits. The second layout is made only for one that does not.
  if (numberOnOneLine && !text.isEmpty() && layout->lineCount() > 0 && layout->lineAt(0).naturalTextWidth() > freeWidth) {
    fitNumberOrHashes(text, look, font, freeWidth, layout->lineAt(0).naturalTextWidth());
    layout = layOut(text);
  }

  const double textHeight = std::min(inset.height(), std::ceil(height));
  double y = inset.bottom() - textHeight;
  if (look.vertical == CellVertical::top) y = inset.top();
  if (look.vertical == CellVertical::center) y = inset.top() + std::max((inset.height() - textHeight) / 2, 0.0);
  presentation.textRect = QRectF(inset.left(), y, inset.width(), textHeight + 1);
  // The test holds the lines against the upright cell, so it is made only for text that is drawn
  // upright.
  if (look.rotation == 0) {
    // Text inside the cell needs no clip. Across, a margin covers glyphs reaching a little past
    // their advance (italics). Lines start below the cell's top; the foot of the last line's
    // descent, which seldom holds ink, may reach 2 units past the bottom, where the row below
    // paints its fill over it (or the page's clip ends the area).
    const QRectF cell(1, 0, cellSize.width() - 2, cellSize.height() + 2);
    bool inside = true;
    for (int i = 0; inside && i < layout->lineCount(); ++i)
      inside = cell.contains(layout->lineAt(i).naturalTextRect().translated(presentation.textRect.topLeft()));
    presentation.textInside = inside;
  }
  presentation.text = std::move(layout);
  // An estimate of the memory held, not a measurement: 10 plain characters cost 2 * 10 + 512 =
  // 532. GridPresentationCache adds up such costs to decide when to evict, so at its default
  // limits cells this small reach the 4,096 entries before the bytes.
  presentation.bytes = 2 * static_cast<std::int64_t>(text.size()) + 512 +
                       256 * static_cast<std::int64_t>(cell.richRuns() ? cell.richRuns()->size() : 0);
  return presentation;
}

}  // namespace

// A linear search over at most 64 entries. The six fields compared are those kept in an entry;
// colour is not among them, as it is set on the text or the pen. `characterGlyphs_` is not
// compared either, so the entries hold for one setting of it. Nothing is evicted: once the cache
// is full, a further style gets a new font on each call.
QFont CellFontCache::fontOf(const CellStyle& style) {
  for (const Entry& entry : entries_) {
    if (entry.bold == style.bold && entry.size == style.fontSize && entry.italic == style.italic &&
        entry.strike == style.strike && entry.name == style.fontName && entry.underline == style.underline)
      return entry.font;
  }
  QFont font = characterGlyphs_ ? withCharacterGlyphs(cellFont(style)) : cellFont(style);
  // A workbook uses a few fonts; a run over more makes the rest as it meets them.
  constexpr std::size_t kCellFontCacheEntries = 64;
  if (entries_.size() < kCellFontCacheEntries)
    entries_.push_back(Entry{style.fontName, style.fontSize, style.bold, style.italic, style.underline, style.strike, font});
  return font;
}

// `earlier` may be null. When its look is equal, the returned copy shares the same text layout
// instead of building another. The size is not compared, so `earlier` must have been built for
// this `cellSize`.
CellPresentation presentationOfCellLook(const Cell& cell, CellLook look, QSizeF cellSize,
                                        const CellPresentation* earlier) {
  if (earlier && earlier->look == look) return *earlier;
  return presentationOfLook(cell, std::move(look), cellSize, nullptr);
}

CellPresentation makeCellPresentation(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                                      std::string_view displayText, QSizeF cellSize) {
  return presentationOfLook(cell, makeCellLook(cell, value, conditional, displayText), cellSize, nullptr);
}

CellPresentation makeCellPresentation(const Cell& cell, const Value& value, const ConditionalPaint& conditional,
                                      const FormattedText& display, QSizeF cellSize, CellFontCache* fonts) {
  return presentationOfLook(cell, makeCellLook(cell, value, conditional, display), cellSize, fonts);
}

void drawBorderLine(QPainter& painter, const std::optional<BorderEdge>& edge, const QRectF& cell, CellEdge side) {
  if (!edge || edge->style.empty() || edge->style == "none") return;
  QPen pen(hexColor(edge->color, RGBColor{0, 0, 0, 1}));
  // A flat cap ends the line at the cell's corners; the other caps would carry it half its width
  // further, into the neighbours.
  pen.setCapStyle(Qt::FlatCap);
  const std::string& style = edge->style;
  double width = 1;
  if (style == "hair") width = 0.5;
  if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot" ||
      style == "slantDashDot") {
    width = 2;
  }
  if (style == "thick") width = 3;
  // The order of these tests matters: "mediumDashDotDot" also contains "DashDot", so the longer
  // name is sought first. The capital D finds the prefixed names, the bare lower-case ones are
  // compared whole, and "ashed" catches both "dashed" and "mediumDashed".
  if (style.find("DashDotDot") != std::string::npos || style == "dashDotDot") {
    pen.setStyle(Qt::DashDotDotLine);
  } else if (style.find("DashDot") != std::string::npos || style == "dashDot") {
    pen.setStyle(Qt::DashDotLine);
  } else if (style.find("ashed") != std::string::npos) {
    pen.setStyle(Qt::DashLine);
  } else if (style == "dotted" || style == "hair") {
    pen.setStyle(Qt::DotLine);
  }
  // Every line lies inside its own cell: a line centred on the cell's edge would be half under
  // the neighbour painted after it, which hid thin lines on the bottom and right edges.
  const auto lineAt = [&](double inset) {
    switch (side) {
      case CellEdge::left:
        return QLineF(cell.left() + inset, cell.top(), cell.left() + inset, cell.bottom());
      case CellEdge::right:
        return QLineF(cell.right() - inset, cell.top(), cell.right() - inset, cell.bottom());
      case CellEdge::top:
        return QLineF(cell.left(), cell.top() + inset, cell.right(), cell.top() + inset);
      case CellEdge::bottom:
        break;
    }
    return QLineF(cell.left(), cell.bottom() - inset, cell.right(), cell.bottom() - inset);
  };
  if (style == "double") {
    // Two lines of one point with one point between them.
    pen.setWidthF(1);
    painter.setPen(pen);
    // Centred at 0.5 and 2.5, the lines cover 0 to 1 and 2 to 3 points from the edge, the same
    // depth as a thick line.
    painter.drawLine(lineAt(0.5));
    painter.drawLine(lineAt(2.5));
    return;
  }
  pen.setWidthF(width);
  painter.setPen(pen);
  // Half the width as inset puts the outer side of the line on the cell's edge: a thick left
  // border of a cell at x = 100 is centred at 101.5 and covers 100 to 103.
  painter.drawLine(lineAt(width / 2));
}

// Paints one picture of a named icon set at the left of the cell, centred on its height. A name
// outside the list draws nothing. The name also steers the rest: its first digit is the number of
// pictures, and "Gray", "Arrows" and "Symbols" within it choose colour and shape.
void drawConditionalIcon(QPainter& painter, const std::string& set, std::int64_t index, const QRectF& r) {
  static constexpr std::array<const char*, 10> kSets{"3Arrows",   "3ArrowsGray", "3TrafficLights1", "3TrafficLights2",
                                                     "3Symbols",  "3Symbols2",   "4Arrows",         "4ArrowsGray",
                                                     "5Arrows",   "5ArrowsGray"};
  if (std::find_if(kSets.begin(), kSets.end(), [&](const char* name) { return set == name; }) == kSets.end()) return;
  const std::int64_t count = set[0] >= '0' && set[0] <= '9' ? set[0] - '0' : 3;
  const std::int64_t last = count - 1;
  // `index` counts from 1 and `i` from 0. Values out of range go to the nearest end: for
  // "4Arrows", 0 gives the first picture and 9 gives i = 3, the last.
  const std::int64_t i = index < 1 ? 0 : std::min(index, last);
  static constexpr std::array<const char*, 3> kThree{"#DA4A49", "#E5AC25", "#46A359"};
  static constexpr std::array<const char*, 4> kFour{"#DA4A49", "#E5AC25", "#8BBC56", "#46A359"};
  static constexpr std::array<const char*, 5> kFive{"#DA4A49", "#DA4A49", "#E5AC25", "#46A359", "#46A359"};
  std::string hex;
  if (set.find("Gray") != std::string::npos) {
    hex = "#777777";
  } else if (count == 3) {
    hex = kThree[static_cast<std::size_t>(i)];
  } else if (count == 4) {
    hex = kFour[static_cast<std::size_t>(i)];
  } else {
    hex = kFive[static_cast<std::size_t>(std::min<std::int64_t>(i, 4))];
  }
  const QColor color = hexColor(hex, kDefaultInkColor);
  // The icon follows the row height within 8 to 16 points: a row of 20 gives 14.
  const double s = std::min(std::max(r.height() - 6, 8.0), 16.0);
  const QRectF box(r.left() + 4, r.center().y() - s / 2, s, s);

  // The clip, the transform and the brush set below must not reach the later layers of the cell,
  // hence the save and the restore at the end.
  painter.save();
  painter.setClipRect(r, Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (set.find("Arrows") != std::string::npos) {
    double direction = 0;
    if (count == 3) {
      static constexpr std::array<double, 3> kDirections{180, 90, 0};
      direction = kDirections[static_cast<std::size_t>(i)];
    } else {
      // The arrow path points up at 0 degrees, and QPainter turns it clockwise. Four arrows step
      // by 60 (180, 120, 60, 0) and five by 45, from down for the first to up for the last.
      direction = 180 - static_cast<double>(i) * 180 / static_cast<double>(last);
    }
    painter.translate(box.center());
    painter.rotate(direction);
    // The path is drawn in a unit square around the origin, so it must be moved, turned and scaled
    // in this order. The pen scales with it: 0.045 at s = 14 is a line of 0.63 points.
    painter.scale(s, s);
    QPainterPath path;
    path.moveTo(-0.2, 0.45);
    for (const QPointF point : {QPointF(0.2, 0.45), QPointF(0.2, -0.03), QPointF(0.46, -0.03), QPointF(0, -0.48),
                                QPointF(-0.46, -0.03), QPointF(-0.2, -0.03)}) {
      path.lineTo(point);
    }
    path.closeSubpath();
    painter.fillPath(path, color);
    QPen pen(QColor(0, 0, 0, static_cast<int>(0.25 * 255)));
    pen.setWidthF(0.045);
    painter.strokePath(path, pen);
  } else if (set.find("Symbols") != std::string::npos) {
    static const std::array<QString, 3> kGlyphs{QString(QChar(0x00D7)), QStringLiteral("!"), QString(QChar(0x2713))};
    if (set == "3Symbols") {
      QColor pale = color;
      pale.setAlphaF(0.12f);
      painter.setPen(Qt::NoPen);
      painter.setBrush(pale);
      painter.drawEllipse(box);
    }
    QFont font = interfaceFont(s + 2, QFont::Bold);
    painter.setFont(font);
    painter.setPen(color);
    // The wider rectangle keeps the box's centre and gives the glyph, whose font size is s + 2,
    // room beyond the box.
    painter.drawText(box.adjusted(-4, -4, 4, 4), Qt::AlignCenter, kGlyphs[static_cast<std::size_t>(std::min<std::int64_t>(i, 2))]);
  } else {
    painter.setBrush(color);
    QPen pen(QColor(0, 0, 0, static_cast<int>(0.3 * 255)));
    pen.setWidthF(set == "3TrafficLights2" ? 1.4 : 0.7);
    painter.setPen(pen);
    painter.drawEllipse(box);
  }
  painter.restore();
}

// Paints the layers in a fixed order, each over the ones before: fill, data bar, selection tint,
// icon, extra drawing, grid lines, text, borders. `r` gives the place and must have the size the
// presentation was built for.
void drawCellPresentation(QPainter& painter, const CellPresentation& presentation, bool showGridLines, bool selected,
                          const std::function<void()>& extraDrawing, const QRectF& r) {
  const CellLook& look = presentation.look;
  painter.fillRect(r, presentation.fill);
  if (look.bar) {
    const QRectF b = r.adjusted(2, 3, -2, -3);
    QColor color = hexColor(look.bar->color, kDefaultInkColor);
    color.setAlphaF(0.42f);
    // `start` and `end` are fractions of the inner width: in a cell 104 wide, 0.25 to 0.75 of the
    // inner 100 paints from 27 to 77 points right of the cell's edge.
    painter.fillRect(QRectF(b.left() + look.bar->start * b.width(), b.top(), (look.bar->end - look.bar->start) * b.width(),
                            b.height()),
                     color);
  }
  if (selected) {
    QColor tint = toQColor(ThemeCenter::shared().palette().selection);
    tint.setAlphaF(0.055f);
    painter.fillRect(r, tint);
  }
  if (look.icon) drawConditionalIcon(painter, look.icon->set, look.icon->index, r);
  // Called without a save around it, so painter state it changes and does not put back carries on
  // into the steps below.
  if (extraDrawing) extraDrawing();
  if (showGridLines) {
    QColor line = toQColor(kDefaultLineColor);
    line.setAlphaF(0.7f);
    painter.setPen(QPen(line, 1));
    painter.drawLine(QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()));
    painter.drawLine(QPointF(r.right(), r.top()), QPointF(r.right(), r.bottom()));
  }
  if (presentation.text && presentation.textInside) {
    // No clip to set and take back: on a PDF page each one rewrites the page's whole clip.
    const QPen pen = painter.pen();
    painter.setPen(hexColor(look.style.foreground, kDefaultInkColor));
    presentation.text->draw(&painter, presentation.textRect.topLeft() + r.topLeft());
    painter.setPen(pen);
  } else if (presentation.text) {
    painter.save();
    painter.setClipRect(r, Qt::IntersectClip);
    painter.setPen(hexColor(look.style.foreground, kDefaultInkColor));
    const std::int64_t rotation = look.rotation;
    if (rotation >= 1 && rotation <= 180) {
      // Values to 90 turn the text upward by that many degrees, and those from 91 to 180 downward
      // by the excess over 90: 135 gives -45. QPainter's positive angles run clockwise, hence the
      // minus sign in the rotation.
      const double angle = rotation <= 90 ? static_cast<double>(rotation) : 90.0 - static_cast<double>(rotation);
      painter.translate(r.center());
      painter.rotate(-angle);
      const bool swapped = rotation == 90 || rotation == 180;
      const double w = swapped ? r.height() : r.width();
      const double h = swapped ? r.width() : r.height();
      // The origin now lies at the cell's centre, so half the layout box is taken off to make the
      // text turn about its middle. `w` and `h` must be exchanged for the same rotations as when
      // the layout was built.
      presentation.text->draw(&painter, presentation.textRect.topLeft() - QPointF(w / 2, h / 2));
    } else {
      presentation.text->draw(&painter, presentation.textRect.topLeft() + r.topLeft());
    }
    painter.restore();
  }
  // Borders come last so that neither the grid lines nor the text cover them.
  if (look.style.borders) {
    const CellBorders& borders = *look.style.borders;
    drawBorderLine(painter, borders.left, r, CellEdge::left);
    drawBorderLine(painter, borders.right, r, CellEdge::right);
    drawBorderLine(painter, borders.top, r, CellEdge::top);
    drawBorderLine(painter, borders.bottom, r, CellEdge::bottom);
  }
}

}  // namespace tarnell
