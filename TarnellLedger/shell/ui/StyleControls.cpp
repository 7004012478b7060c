/*
 * Builds the style toolbar as one row of widgets and makes it reflect a given cell style. The
 * constructor creates the controls through small helpers and lays them out from left to right, but
 * connects no signals itself. showStyle turns a style into a StyleControlsState and copies it into
 * the same controls, leaving a field alone while it has the keyboard focus. The bold button comes
 * from the caller and the zoom box shows a view setting, so showStyle touches neither.
 */
#include "shell/ui/StyleControls.h"

#include <QApplication>

#include "model/CellStyle.h"
#include "formatting/StyleControlsState.h"

#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

#include "common/number_text.h"
#include "formatting/ui/CellFont.h"
#include "shell/ui/SegmentedControl.h"
#include "theme/ui/ThemeCenter.h"
#include "theme/ui/ThemedControls.h"

namespace tarnell {

namespace {

// The button takes no focus, so clicking it leaves the keyboard with the grid or field that had
// it.
QToolButton* toggleButton(const char* symbol, const QString& description, const QString& toolTip) {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  button->setCheckable(true);
  button->setText(symbolGlyph(symbol));
  button->setAccessibleDescription(description);
  button->setToolTip(toolTip);
  button->setFixedWidth(24);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// The colour is painted through a style sheet, and QColor::name() gives it as #rrggbb without
// alpha, so white becomes #ffffff. paintWell in showStyle repeats this style sheet, so a change to
// border or radius belongs in both.
QToolButton* colorWell(const QColor& color, const QString& toolTip) {
  auto* well = new QToolButton;
  well->setToolTip(toolTip);
  well->setFixedWidth(32);
  well->setFocusPolicy(Qt::NoFocus);
  well->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #b8c2bd; border-radius: 3px; }")
                          .arg(color.name()));
  return well;
}

// Needs exactly three labels and symbols in matching order, as the loop runs over fixed indexes 0
// to 2.
SegmentedControl* alignment(const QStringList& labels, const char* const symbols[3], const QString& name,
                            const QString& toolTip) {
  auto* control = new SegmentedControl(labels);
  control->setAccessibleName(name);
  control->setToolTip(toolTip);
  control->setFixedWidth(96);
  for (int i = 0; i < 3; ++i) {
    QToolButton* segment = control->segment(i);
    // The tooltip is made from the label: "Left" gives "Align left".
    segment->setToolTip(QStringLiteral("Align ") + labels[i].toLower());
    segment->setAccessibleDescription(labels[i]);
    const QString glyph = symbolGlyph(symbols[i]);
    // When there is no glyph for the symbol, the segment keeps its text label instead of going
    // blank.
    if (!glyph.isEmpty()) segment->setText(glyph);
    segment->setFont(interfaceFont(10));
  }
  return control;
}
}  // namespace

StyleControls::StyleControls(SheetWindowController* owner, QToolButton* boldButton) : owner_(owner) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(7);
  const InterfacePalette& palette = ThemeCenter::shared().palette();

  family = makeFontFamilyBox(130);
  family->setCurrentText(QStringLiteral("Carlito"));
  family->setFont(interfaceFont(11));
  layout->addWidget(family);

  size = new QLineEdit(QStringLiteral("11"));
  size->setAlignment(Qt::AlignCenter);
  size->setToolTip(QStringLiteral("Font size in points"));
  size->setFont(interfaceFont(11));
  size->setFixedWidth(40);
  layout->addWidget(size);

  boldButton->setFixedWidth(24);
  // Adding the button to the layout makes it a child of this toolbar, which then deletes it along
  // with the other controls.
  layout->addWidget(boldButton);
  italic = toggleButton("italic", QStringLiteral("Italic"), QStringLiteral("Italic"));
  layout->addWidget(italic);
  underline = toggleButton("underline", QStringLiteral("Underline"), QStringLiteral("Underline"));
  layout->addWidget(underline);

  // The order here, in the labels and in the segment indexes must agree, because showStyle selects
  // a segment by number.
  static const char* const kHorizontal[3] = {"text.alignleft", "text.aligncenter", "text.alignright"};
  static const char* const kVertical[3] = {"align.vertical.top", "align.vertical.center", "align.vertical.bottom"};
  horizontal = alignment({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")}, kHorizontal,
                         QStringLiteral("Horizontal alignment"), QStringLiteral("Align text within the selected cells"));
  layout->addWidget(horizontal);
  vertical = alignment({QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")}, kVertical,
                       QStringLiteral("Vertical alignment"),
                       QStringLiteral("Position text at the top, middle, or bottom of the selected cells"));
  layout->addWidget(vertical);

  layout->addWidget(makeThemedLabel(QStringLiteral("Text"), palette.muted, 10, QFont::Normal));
  foreground = colorWell(toQColor(kDefaultInkColor), QStringLiteral("Text color"));
  layout->addWidget(foreground);
  layout->addWidget(makeThemedLabel(QStringLiteral("Fill"), palette.muted, 10, QFont::Normal));
  background = colorWell(Qt::white, QStringLiteral("Background color"));
  layout->addWidget(background);

  wrap = new QToolButton;
  wrap->setText(QStringLiteral("Wrap"));
  wrap->setCheckable(true);
  wrap->setAutoRaise(true);
  wrap->setFont(interfaceFont(11));
  wrap->setFixedWidth(46);
  wrap->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(wrap);
  QToolButton* fitRow = makeThemedButton(QStringLiteral("Fit row"), "arrow.up.and.down",
                                         QStringLiteral("Fit row height to wrapped text"));
  fitRow->setFixedWidth(70);
  layout->addWidget(fitRow);
  layout->addStretch(1);

  zoom = new QComboBox;
  // Each entry carries its level as item data, so the number can be read without parsing the text
  // "100%".
  for (const int level : kZoomLevels) zoom->addItem(QString::fromStdString(number_text::general(level) + "%"), level);
  // Index 4 is 100 in kZoomLevels (50, 65, 75, 85, 100). Adding a level before it means changing
  // this index.
  zoom->setCurrentIndex(4);
  zoom->setToolTip(QStringLiteral("View zoom"));
  zoom->setFont(interfaceFont(11));
  zoom->setFixedWidth(68);
  layout->addWidget(zoom);
}

// Setting values from code makes Qt emit toggled and textChanged but not clicked or textEdited.
// Handlers that apply a style should listen to the latter, or showing a style would apply it
// again.
void StyleControls::showStyle(const CellStyle& style) {
  const StyleControlsState state = styleControlsState(style);
  QWidget* typing = QApplication::focusWidget();
  // The focus may sit on the combo box or on the line edit inside it, so both are checked before
  // the text is replaced.
  if (typing != family && typing != family->lineEdit()) family->setCurrentText(QString::fromStdString(state.family));
  if (typing != size) size->setText(QString::fromStdString(state.size));
  italic->setChecked(state.italic);
  underline->setChecked(state.underline);
  horizontal->setSelectedSegment(state.horizontal);
  vertical->setSelectedSegment(state.vertical);
  const auto paintWell = [](QToolButton* well, const RGBColor& color) {
    well->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #b8c2bd; border-radius: 3px; }")
                            .arg(toQColor(color).name()));
    // The colour name is also kept as a property, so it can be read back without taking the style
    // sheet apart.
    well->setProperty("shownColor", toQColor(color).name());
  };
  paintWell(foreground, state.foreground);
  paintWell(background, state.background);
  wrap->setChecked(state.wrap);
}

}  // namespace tarnell
