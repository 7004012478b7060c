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

QToolButton* styleToolbarToggle(const QString& text, const QString& name) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setAccessibleName(name);
  button->setToolTip(name);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QColor styleToolbarColor(const RGBColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

QButtonGroup* styleToolbarSegments(QHBoxLayout* layout, QWidget* owner, const QStringList& labels, const QString& name) {
  auto* group = new QButtonGroup(owner);
  group->setExclusive(false);  // a style without the attribute shows no segment
  for (int i = 0; i < labels.size(); ++i) {
    QToolButton* segment = styleToolbarToggle(labels[i], name + QStringLiteral(" ") + labels[i]);
    group->addButton(segment, i);
    layout->addWidget(segment);
  }
  return group;
}

}  // namespace

StyleToolbar::StyleToolbar(QWidget* parent) : QWidget(parent) {
  beep = [] { QApplication::beep(); };
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  family = makeFontFamilyBox(140);
  family->setAccessibleName(QStringLiteral("Font family"));
  layout->addWidget(family);
  // A typed name goes on Return; a name chosen from the list goes once the box holds it.
  connect(family->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const std::string name = family->currentText().toStdString();
    if (!name.empty()) send("fontChanged:", {{"value", name}});
  });
  connect(family, &QComboBox::activated, this, [this](int) {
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
  layout->addWidget(size);
  connect(size, &QLineEdit::returnPressed, this, [this] { sizeEntered(); });

  italic = styleToolbarToggle(QStringLiteral("I"), QStringLiteral("Italic"));
  layout->addWidget(italic);
  connect(italic, &QToolButton::clicked, this, [this](bool on) { send("italicChanged:", {{"value", on}}); });
  underline = styleToolbarToggle(QStringLiteral("U"), QStringLiteral("Underline"));
  layout->addWidget(underline);
  connect(underline, &QToolButton::clicked, this, [this](bool on) { send("underlineChanged:", {{"value", on}}); });

  horizontal = styleToolbarSegments(layout, this, {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                                    QStringLiteral("Align"));
  connect(horizontal, &QButtonGroup::idClicked, this, [this](int id) { send("horizontalChanged:", nlohmann::json::object(), id); });
  vertical = styleToolbarSegments(layout, this, {QStringLiteral("Top"), QStringLiteral("Middle"), QStringLiteral("Bottom")},
                                  QStringLiteral("Align"));
  connect(vertical, &QButtonGroup::idClicked, this, [this](int id) { send("verticalChanged:", nlohmann::json::object(), id); });

  foreground = new ColorWell(styleToolbarColor(kDefaultInkColor), QStringLiteral("Text color"));
  layout->addWidget(foreground);
  foreground->chosen = [this](const QColor& color) { send("foregroundChanged:", {{"value", storedColorText(color)}}); };
  background = new ColorWell(Qt::white, QStringLiteral("Background color"));
  layout->addWidget(background);
  background->chosen = [this](const QColor& color) { send("backgroundChanged:", {{"value", storedColorText(color)}}); };

  wrap = styleToolbarToggle(QStringLiteral("Wrap"), QStringLiteral("Wrap"));
  layout->addWidget(wrap);
  connect(wrap, &QToolButton::clicked, this, [this](bool on) { send("wrapChanged:", {{"value", on}}); });
  layout->addStretch(1);
}

void StyleToolbar::send(const std::string& id, const nlohmann::json& args, int tag) {
  if (perform) perform(id, args, tag);
}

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
  QWidget* typing = QApplication::focusWidget();
  if (typing != family && typing != family->lineEdit()) family->setCurrentText(QString::fromStdString(state.family));
  if (typing != size) size->setText(QString::fromStdString(state.size));
  italic->setChecked(state.italic);
  underline->setChecked(state.underline);
  for (QAbstractButton* button : horizontal->buttons()) button->setChecked(horizontal->id(button) == state.horizontal);
  for (QAbstractButton* button : vertical->buttons()) button->setChecked(vertical->id(button) == state.vertical);
  foreground->setColor(styleToolbarColor(state.foreground));
  background->setColor(styleToolbarColor(state.background));
  wrap->setChecked(state.wrap);
}

}  // namespace tarnell
