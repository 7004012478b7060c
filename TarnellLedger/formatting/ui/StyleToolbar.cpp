/*
 * Builds the row of style controls and turns what the user does in them into a command id with
 * arguments, which `send` hands to `perform`. `showStyle` goes the other way and writes a cell's
 * style into the same controls. The buttons, the size field and the family box report through
 * signals that `setChecked`, `setText` and `setCurrentText` do not emit, so showing a style
 * through them sends no command back. Empty font names are dropped and sizes are tested before
 * anything is sent.
 */
#include "formatting/ui/StyleToolbar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "formatting/BorderStroke.h"
#include "formatting/StyleCommands.h"
#include "formatting/ui/CellFont.h"
#include "formatting/ui/ColorWell.h"
#include "model/CellStyle.h"
#include "formatting/StyleControlsState.h"

namespace tarnell {

namespace {

constexpr int kStyleToolbarSpacing = 6;

QToolButton* styleToolbarToggle(const QString& text, const QString& name) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setAccessibleName(name);
  button->setToolTip(name);
  // A click leaves the keyboard focus where it was, so `showStyle` still sees a text field as
  // being typed in after a toggle is pressed.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QColor styleToolbarColor(const RGBColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// The segments of one alignment, side by side in one control that folds as a whole.
QButtonGroup* styleToolbarSegments(FoldingRow& row, int spacing, const QStringList& labels, const QString& name) {
  auto* segments = new QWidget;
  auto* layout = new QHBoxLayout(segments);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // A button group is no widget and the layout does not own it, so the row is its parent and
  // deletes it.
  auto* group = new QButtonGroup(&row);
  // Clicking one segment therefore does not clear its neighbours, and clicking a checked one
  // unchecks it but still reports its id. The next `showStyle` puts the checks right.
  group->setExclusive(false);  // a style without the attribute shows no segment
  for (int i = 0; i < labels.size(); ++i) {
    QToolButton* segment = styleToolbarToggle(labels[i], name + QStringLiteral(" ") + labels[i]);
    // The label's position becomes the id, which is both the tag sent with the command and the
    // number `showStyle` compares, so the labels must keep their order.
    group->addButton(segment, i);
    layout->addWidget(segment);
  }
  row.addItem(segments);
  return group;
}

}  // namespace

StyleToolbar::StyleToolbar(QWidget* parent) : FoldingRow(kStyleToolbarSpacing, parent) {
  beep = [] { QApplication::beep(); };

  family = makeFontFamilyBox(140);
  family->setAccessibleName(QStringLiteral("Font family"));
  addItem(family);
  // A typed name goes on Return; a name chosen from the list goes once the box holds it.
  connect(family->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const std::string name = family->currentText().toStdString();
    if (!name.empty()) send("fontChanged:", {{"value", name}});
  });
  connect(family, &QComboBox::activated, this, [this](int) {
    // The zero timer runs on a later pass of the event loop, when the box's text has settled. With
    // `this` as its context the call is dropped if the toolbar is destroyed first.
    QTimer::singleShot(0, this, [this] {
      const std::string name = family->currentText().toStdString();
      if (!name.empty()) send("fontChanged:", {{"value", name}});
    });
  });

  size = new QLineEdit(QStringLiteral("11"));
  size->setAlignment(Qt::AlignCenter);
  size->setAccessibleName(QStringLiteral("Font size"));
  size->setToolTip(QStringLiteral("Font size in points"));
  size->setFixedWidth(44);
  addItem(size);
  connect(size, &QLineEdit::returnPressed, this, [this] { sizeEntered(); });

  italic = styleToolbarToggle(QStringLiteral("I"), QStringLiteral("Italic"));
  addItem(italic);
  // `clicked` carries the state after the click, so the value sent is the new setting and not the
  // one being left.
  connect(italic, &QToolButton::clicked, this, [this](bool on) { send("italicChanged:", {{"value", on}}); });
  underline = styleToolbarToggle(QStringLiteral("U"), QStringLiteral("Underline"));
  addItem(underline);
  connect(underline, &QToolButton::clicked, this, [this](bool on) { send("underlineChanged:", {{"value", on}}); });

  horizontal = styleToolbarSegments(*this, kStyleToolbarSpacing, {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                                    QStringLiteral("Align"));
  // The choice travels as the tag and the arguments are an empty object: Center sends
  // "horizontalChanged:" with tag 1.
  connect(horizontal, &QButtonGroup::idClicked, this, [this](int id) { send("horizontalChanged:", nlohmann::json::object(), id); });
  vertical = styleToolbarSegments(*this, kStyleToolbarSpacing, {QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")},
                                  QStringLiteral("Align"));
  connect(vertical, &QButtonGroup::idClicked, this, [this](int id) { send("verticalChanged:", nlohmann::json::object(), id); });

  foreground = new ColorWell(styleToolbarColor(kDefaultInkColor), QStringLiteral("Text color"));
  addItem(foreground);
  foreground->chosen = [this](const QColor& color) { send("foregroundChanged:", {{"value", storedColorText(color)}}); };
  background = new ColorWell(Qt::white, QStringLiteral("Background color"));
  addItem(background);
  background->chosen = [this](const QColor& color) { send("backgroundChanged:", {{"value", storedColorText(color)}}); };

  wrap = styleToolbarToggle(QStringLiteral("Wrap"), QStringLiteral("Wrap"));
  addItem(wrap);
  connect(wrap, &QToolButton::clicked, this, [this](bool on) { send("wrapChanged:", {{"value", on}}); });
}

// Without a `perform` the command is dropped silently. Controls other than the segments send tag
// 0, which is also the id of Left and Top, so a receiver must go by the command id before reading
// the tag.
void StyleToolbar::send(const std::string& id, const nlohmann::json& args, int tag) {
  if (perform) perform(id, args, tag);
}

// A refused size beeps and stays in the field to be corrected. An accepted one is sent as the
// typed text, not as the parsed number, so the receiver has to parse it again.
void StyleToolbar::sizeEntered() {
  const std::string text = size->text().toStdString();
  if (!fontSizeFromText(text)) {
    if (beep) beep();
    return;
  }
  send("sizeChanged:", {{"value", text}});
}

void StyleToolbar::showStyle(const CellStyle& style) {
  const StyleControlsState state = styleControlsState(style);
  // The family box is editable and the focus normally sits in its inner line edit, so both widgets
  // are tested. Without these tests a refresh would overwrite a half-typed name or size.
  QWidget* typing = QApplication::focusWidget();
  if (typing != family && typing != family->lineEdit()) family->setCurrentText(QString::fromStdString(state.family));
  if (typing != size) size->setText(QString::fromStdString(state.size));
  italic->setChecked(state.italic);
  underline->setChecked(state.underline);
  // A state that matches no id leaves the whole group unchecked. This works only because the group
  // is not exclusive: an exclusive one keeps its last checked button down.
  for (QAbstractButton* button : horizontal->buttons()) button->setChecked(horizontal->id(button) == state.horizontal);
  for (QAbstractButton* button : vertical->buttons()) button->setChecked(vertical->id(button) == state.vertical);
  foreground->setColor(styleToolbarColor(state.foreground));
  background->setColor(styleToolbarColor(state.background));
  wrap->setChecked(state.wrap);
}

}  // namespace tarnell
